#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/db/records/recurring.hpp"

namespace kelvo::db {
class Database;
}

namespace kelvo::app::view_services {

struct RecurringViewState {
  std::vector<db::RecurringRecord> recurring;
};

// The recurring page. The template record holds `account_id`, `tx_type`,
// `amount`, `description`, `category_id`, `tag_ids`, `note` and
// `day_of_month`, all required (KeyError before anything is written); the
// category name is taken by storage from the id.
class RecurringViewService {
 public:
  explicit RecurringViewService(db::Database& db) : db_(db) {}

  RecurringViewState load_state();
  OperationFeedback create(const db::NewRecurring& input);
  OperationFeedback update(std::int64_t recurring_id, const db::NewRecurring& input);
  // The same from a template record; KeyError for a missing key.
  OperationFeedback create(const Json& record);
  OperationFeedback update(std::int64_t recurring_id, const Json& record);
  OperationFeedback remove(std::int64_t recurring_id);
  // Selects nothing; payload `created_count`, `year`, `month`.
  OperationFeedback apply_for_month(int year, int month);

 private:
  db::Database& db_;
};

}  // namespace kelvo::app::view_services
