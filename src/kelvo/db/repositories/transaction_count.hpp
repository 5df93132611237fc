#pragma once

// How many rows a listing holds, without reading them.
#include <cstdint>

namespace kelvo::db {

class DatabaseBackend;
struct TransactionQuery;

// The number of rows `get_transactions` lists for `query` (its limit aside),
// the `matched` of `list_with_totals`: counted over the indexes the
// conditions use, so a question about one account's rows reads that
// account's index entries, not the rows themselves.
std::int64_t count_transactions(DatabaseBackend& backend, const TransactionQuery& query);

}  // namespace kelvo::db
