#pragma once

#include <string>
#include <vector>

#include "kelvo/db/sqlite.hpp"

namespace kelvo::test {

// The groups of the ledger totals table that differ from the ledger's rows
// grouped and summed here by plain SQL (an empty list when they agree). The
// rows' amounts must sum within the integer range.
std::vector<std::string> ledger_totals_mismatches(db::Connection& c);

}  // namespace kelvo::test
