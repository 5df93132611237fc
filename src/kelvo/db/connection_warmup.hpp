#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvo/core/value.hpp"

namespace kelvo::db {

class Connection;
class DatabaseBackend;

// Makes the calling thread's connection ready for the commands to come, so
// that a connection kept for the next thread serves its first command as it
// serves its tenth: the statements a create of today's expense or income
// reads and writes with are compiled (the writes are compiled, never run),
// the ledger caches of today's month, the two before it and the all-time
// incomes are filled, and the pages the create's insert lands on are read.
// Reads only, outside any transaction: it never takes the write lock and
// changes nothing stored.
void warm_thread_connection(DatabaseBackend& db);

// Reads the pages an insert into `table` would land on into the
// connection's page cache, without writing: the newest row of the table,
// and in each of its indexes the end of the run of keys that begin with the
// columns given in `known` (their values, in the index's order, as far as
// they are given). A new row's key sits there when its other columns grow
// with time (its row id, a time-ordered id, today's date). Partial and
// expression indexes are skipped.
void read_insert_pages(Connection& connection, std::string_view table,
                       const std::vector<std::pair<std::string, core::Value>>& known);

}  // namespace kelvo::db
