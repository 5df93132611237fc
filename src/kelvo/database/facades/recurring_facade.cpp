/*
 * Forwards the upkeep of recurring templates, and the creation of transactions from them for a
 * given month, to the recurring repository of the backend.
 */
#include "kelvo/database/facades/recurring_facade.hpp"

#include "kelvo/db/backend.hpp"

namespace kelvo::db {

std::vector<RecurringRecord> RecurringFacade::list() {
  return backend_.recurring.get_recurring();
}

std::optional<RecurringRecord> RecurringFacade::get(std::int64_t recurring_id) {
  return backend_.recurring.get_recurring_by_id(recurring_id);
}

RecurringRecord RecurringFacade::create(const NewRecurring& rec) {
  return backend_.recurring.add_recurring(rec);
}

RecurringRecord RecurringFacade::update(std::int64_t recurring_id, const RecurringUpdate& changes) {
  return backend_.recurring.update_recurring(recurring_id, changes);
}

void RecurringFacade::remove(std::int64_t recurring_id) {
  backend_.recurring.delete_recurring(recurring_id);
}

// No record of months already applied is kept here, so a second call for the same month goes to
// the repository just like the first.
std::vector<CreatedTransaction> RecurringFacade::apply_for_month(int year, int month) {
  return backend_.recurring.apply_recurring_for_month(year, month);
}

}  // namespace kelvo::db
