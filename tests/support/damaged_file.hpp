#pragma once

#include <filesystem>
#include <fstream>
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

}  // namespace kelvo::test
