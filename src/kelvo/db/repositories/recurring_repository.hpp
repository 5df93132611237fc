#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/core/patch.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/db/repositories/tag_repository.hpp"
#include "kelvo/db/repositories/transaction_repository.hpp"

namespace kelvo::db {

class DatabaseBackend;
class Statement;

// One monthly template, keys in the order of the template record.
struct RecurringRecord {
  std::int64_t id = 0;
  std::optional<std::int64_t> account_id;
  std::string type;
  core::Money amount;
  std::optional<std::string> description;
  std::optional<std::string> category;
  std::optional<std::int64_t> category_id;
  std::optional<std::string> note;
  std::int64_t day_of_month = 1;
  // Nothing when the template has no account.
  std::optional<std::string> account_name;
  // The name of the category `category_id` names; nothing without one.
  std::optional<std::string> category_name;
  // Short tag records by tag name, their ids, their names joined by ", ".
  std::vector<TagSummary> tags;
  std::vector<std::int64_t> tag_ids;
  std::string tag_names;

  Json to_json() const;
  friend bool operator==(const RecurringRecord&, const RecurringRecord&) = default;
};

// Arguments of `add_recurring`.
struct NewRecurring {
  std::optional<std::int64_t> account_id{};
  std::string tx_type{};
  core::MoneyLike amount{};
  std::optional<std::string> description{};
  std::optional<std::string> category{};
  std::optional<std::string> note{};
  std::int64_t day_of_month = 1;
  // Wins over the category text when given.
  std::optional<std::int64_t> category_id{};
  std::optional<std::vector<std::int64_t>> tag_ids{};
};

// Arguments of `update_recurring`: a field left out keeps the stored value;
// the nullable ones may also be set to nothing.
struct RecurringUpdate {
  core::Patch<std::int64_t> account_id{};
  std::optional<std::string> tx_type{};
  std::optional<core::MoneyLike> amount{};
  core::Patch<std::string> description{};
  core::Patch<std::string> category{};
  core::Patch<std::int64_t> category_id{};
  core::Patch<std::string> note{};
  std::optional<std::int64_t> day_of_month{};
  std::optional<std::vector<std::int64_t>> tag_ids{};
};

// A template's category: the id (when one resolves) and the text stored.
struct RecurringCategory {
  std::optional<std::int64_t> category_id;
  std::optional<std::string> category;
};

// Monthly templates of income and expenses and their monthly apply.
//
// Applying a month records one ledger transaction per template that has an
// account, once per month: the setting "recurring_applied_YYYY-MM" marks a
// month whose apply recorded something.
class RecurringRepository {
 public:
  explicit RecurringRepository(DatabaseBackend& backend) : db_(backend) {}

  // Ordered by id.
  std::vector<RecurringRecord> get_recurring();
  std::optional<RecurringRecord> get_recurring_by_id(std::int64_t rec_id);
  // Creation checks the type, the amount and the day like an update does.
  RecurringRecord add_recurring(const NewRecurring& rec);
  RecurringRecord update_recurring(std::int64_t rec_id, const RecurringUpdate& changes);
  // Its tag links go with it; an unknown id does nothing.
  void delete_recurring(std::int64_t rec_id);
  // All or nothing, in one atomic block. An applied month gives an empty
  // list. ValueError for a month outside 1-12 or a year outside 1900-9999.
  std::vector<CreatedTransaction> apply_recurring_for_month(int year, int month);

  // With an id: that category, which must exist and be of the type. Without:
  // the trimmed text resolved by folded name within the type.
  RecurringCategory resolve_recurring_category(const std::string& tx_type,
                                               const std::optional<std::string>& category,
                                               std::optional<std::int64_t> category_id);

  // The name of a month's marker setting: "recurring_applied_2025-03".
  static std::string applied_marker_key(int year, int month);

 private:
  std::vector<RecurringRecord> query(const std::string& where,
                                     std::initializer_list<core::Value> params);

  DatabaseBackend& db_;
};

}  // namespace kelvo::db
