#pragma once

#include <string>
#include <vector>

#include "kelvo/db/sqlite.hpp"

namespace kelvo::test {

// The groups of the ledger totals table that differ from the ledger's rows
// grouped and summed here by plain SQL (an empty list when they agree). The
// rows' amounts must sum within the integer range.
std::vector<std::string> ledger_totals_mismatches(db::Connection& c);

// The same per currency: the table's groups, each given its currency by
// the rule (`db::RowCurrency::of`, in C++), summed by currency, month, scope
// and type, against the ledger's rows grouped by the rule's SQL form
// (`db::RowCurrency::sql`). Differences as above.
std::vector<std::string> ledger_currency_mismatches(db::Connection& c);

}  // namespace kelvo::test
