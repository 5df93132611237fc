#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "kelvo/db/sqlite.hpp"

namespace kelvo::test {

// Adds a table of its own to a closed database file, with enough rows to
// fill a hundred pages at its end.
inline void add_filler_pages(const std::filesystem::path& path) {
  db::Connection c(path, db::Connection::Mode::ReadWrite);
  c.exec_script(
      "CREATE TABLE filler (x BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
      "FROM n WHERE i < 2000) INSERT INTO filler SELECT randomblob(200) FROM n");
}

// Writes garbage over one of the filler's pages (a closed file, after
// `add_filler_pages`): the file's header and schema still read, the check
// of every page does not pass.
inline void damage_a_filler_page(const std::filesystem::path& path) {
  const auto size = std::filesystem::file_size(path);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(size - 3 * 4096 + 16));
  const std::string garbage(2000, '\xff');
  file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

// Stores a row that the date index does not get, as a tool that writes the
// file without its indexes would: the index is taken out of the schema for
// the insert and put back as it was. With `log`, the last change stays in
// the log beside the file, as an exit without a clean close leaves it.
inline void add_row_the_date_index_lacks(const std::filesystem::path& path, bool log = false) {
  std::int64_t root = 0;
  std::string sql;
  {
    db::Connection c(path, db::Connection::Mode::ReadWrite);
    db::Statement index =
        c.prepare("SELECT rootpage, sql FROM sqlite_master WHERE name = 'idx_transactions_date'");
    if (!index.step())
      throw std::runtime_error("the file has no date index");
    root = index.int64(0);
    sql = index.text(1);
    c.exec_script(
        "PRAGMA writable_schema = ON; DELETE FROM sqlite_master WHERE name = "
        "'idx_transactions_date'");
  }
  {
    db::Connection c(path, db::Connection::Mode::ReadWrite);
    c.exec_script(
        "INSERT INTO transactions (account_id, type, amount_cents, payment_method, "
        "is_transfer, is_reconciled, date, created_at, sync_version) SELECT MIN(id), "
        "'expense', 4242, 'cash', 0, 0, '2021-06-01', '2024-01-01 00:00:00', 1 FROM accounts");
  }
  db::Connection c(path, db::Connection::Mode::ReadWrite);
  if (log)
    sqlite3_db_config(c.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  c.exec_script("PRAGMA writable_schema = ON");
  c.execute(
      "INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES ('index', "
      "'idx_transactions_date', 'transactions', ?, ?)",
      {db::Value(root), db::Value(sql)});
}

}  // namespace kelvo::test
