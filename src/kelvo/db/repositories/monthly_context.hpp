#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kelvo/core/money.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/db/records/monthly_context.hpp"

namespace kelvo::db {

class DatabaseBackend;
struct TransactionRecord;

// Month totals, the default budget's cells and the category's spending
// around one transaction, each from one aggregate query.
class MonthlyContextRepository {
 public:
  explicit MonthlyContextRepository(DatabaseBackend& backend) : db_(backend) {}

  // ValueError for a date that is neither a calendar date nor an ISO
  // date-time, and for an amount the ledger would refuse.
  MonthlyContext build_monthly_context(const MonthlyContextInput& tx);
  MonthlyContext build_monthly_context(const TransactionRecord& tx);

 private:
  DatabaseBackend& db_;
};

}  // namespace kelvo::db
