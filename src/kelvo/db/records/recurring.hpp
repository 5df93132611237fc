#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/json_fwd.hpp"
#include "kelvo/core/money.hpp"
#include "kelvo/core/patch.hpp"
#include "kelvo/db/records/tag.hpp"

namespace kelvo::db {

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

}  // namespace kelvo::db
