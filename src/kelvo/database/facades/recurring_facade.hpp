#pragma once

#include "kelvo/db/backend.hpp"

namespace kelvo::db {

// The `recurring` facade: forwards to the recurring-template repository.
class RecurringFacade {
 public:
  explicit RecurringFacade(DatabaseBackend& backend) : backend_(backend) {}

  std::vector<RecurringRecord> list() { return backend_.recurring.get_recurring(); }
  std::optional<RecurringRecord> get(std::int64_t recurring_id) {
    return backend_.recurring.get_recurring_by_id(recurring_id);
  }
  RecurringRecord create(const NewRecurring& rec) { return backend_.recurring.add_recurring(rec); }
  RecurringRecord update(std::int64_t recurring_id, const RecurringUpdate& changes) {
    return backend_.recurring.update_recurring(recurring_id, changes);
  }
  // `delete` is a keyword.
  void remove(std::int64_t recurring_id) { backend_.recurring.delete_recurring(recurring_id); }
  std::vector<CreatedTransaction> apply_for_month(int year, int month) {
    return backend_.recurring.apply_recurring_for_month(year, month);
  }

 private:
  DatabaseBackend& backend_;
};

}  // namespace kelvo::db
