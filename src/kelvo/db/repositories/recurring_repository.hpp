#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/core/patch.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/db/records/recurring.hpp"
#include "kelvo/db/records/transaction.hpp"

namespace kelvo::db {

class DatabaseBackend;
class Statement;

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
