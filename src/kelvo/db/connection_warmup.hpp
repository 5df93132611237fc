#pragma once

namespace kelvo::db {

class DatabaseBackend;

// Makes the calling thread's connection ready for the commands to come, so
// that a connection kept for the next thread serves its first command as it
// serves its tenth: the statements a create of today's expense or income
// reads and writes with are compiled (the writes are compiled, never run),
// and the ledger caches of today's month, the two before it and the
// all-time incomes are filled. Reads only, outside any transaction: it never
// takes the write lock and changes nothing stored.
void warm_thread_connection(DatabaseBackend& db);

}  // namespace kelvo::db
