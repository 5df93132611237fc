#pragma once

namespace kelvo::db {

class DatabaseBackend;

// Makes the calling thread's connection ready for the commands to come: the
// statements a command's create reads with are prepared and the ledger
// caches of today's month, the two before it and the all-time incomes are
// filled, so that a connection kept for the next thread serves its first
// command as it serves its tenth. Reads only, outside any transaction: it
// never takes the write lock.
void warm_thread_connection(DatabaseBackend& db);

}  // namespace kelvo::db
