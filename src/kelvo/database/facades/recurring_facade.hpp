/*
 * Declares the operations on recurring templates and the step that turns them into transactions of
 * one month, which is why the transaction records are included as well.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kelvo/db/records/recurring.hpp"
#include "kelvo/db/records/transaction.hpp"

namespace kelvo::db {

class DatabaseBackend;

// The `recurring` facade: forwards to the recurring-template repository.
class RecurringFacade {
 public:
  explicit RecurringFacade(DatabaseBackend& backend) : backend_(backend) {}

  std::vector<RecurringRecord> list();
  // The optional lets a lookup come back without a record, so callers must test it before use.
  std::optional<RecurringRecord> get(std::int64_t recurring_id);
  RecurringRecord create(const NewRecurring& rec);
  RecurringRecord update(std::int64_t recurring_id, const RecurringUpdate& changes);
  // `delete` is a keyword.
  void remove(std::int64_t recurring_id);
  std::vector<CreatedTransaction> apply_for_month(int year, int month);

 private:
  // Not owned; the backend must outlive the facade.
  DatabaseBackend& backend_;
};

}  // namespace kelvo::db
