#include "kelvo/db/start_check.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <ctime>
#include <fstream>
#include <set>
#include <string_view>

#include "kelvo/core/logging.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/db/schema.hpp"

namespace kelvo::db {

namespace fs = std::filesystem;

namespace {

const core::Logger& start_check_log() {
  static const core::Logger log("kelvo.db.start_check");
  return log;
}

// The settings row of the last clean close: "device:inode" of the file at
// its path then.
constexpr std::string_view CLEAN_CLOSE_KEY = "file_closed_cleanly";

// The file at its path, as the record of a clean close names it: device,
// inode and time of last change (seconds, nanoseconds).
std::optional<std::string> identity_at(const fs::path& path) {
  struct stat at {};
  if (::stat(path.c_str(), &at) != 0)
    return std::nullopt;
  return fmt::format("{}:{}:{}:{}", static_cast<unsigned long long>(at.st_dev),
                     static_cast<unsigned long long>(at.st_ino),
                     static_cast<long long>(at.st_mtim.tv_sec),
                     static_cast<long long>(at.st_mtim.tv_nsec));
}

// The rows of a check, as SQLite gives them.
std::vector<std::string> check_rows(Connection& connection, std::string_view check) {
  std::vector<std::string> rows;
  Statement stmt = connection.prepare(check);
  while (stmt.step())
    rows.push_back(stmt.text(0));
  return rows;
}

// The index a row of the full check names when it says that index and its
// table disagree ("row 12 missing from index x", "wrong # of entries in
// index x", "non-unique entry in index x"); nothing for any other fault.
std::optional<std::string> index_fault(std::string_view row) {
  constexpr std::array<std::string_view, 3> SAYINGS = {
      " missing from index ", "wrong # of entries in index ", "non-unique entry in index "};
  for (const std::string_view saying : SAYINGS) {
    const std::size_t at = row.find(saying);
    if (at == std::string_view::npos)
      continue;
    if (saying.front() == ' ' && !row.starts_with("row "))
      continue;
    if (saying.front() != ' ' && at != 0)
      continue;
    std::string name(core::strip(row.substr(at + saying.size())));
    if (!name.empty())
      return name;
  }
  return std::nullopt;
}

// The indexes the rows name when every row is such a fault.
std::optional<std::set<std::string>> index_faults_only(const std::vector<std::string>& rows) {
  std::set<std::string> names;
  for (const std::string& row : rows) {
    std::size_t start = 0;
    while (start <= row.size()) {
      const std::size_t end = std::min(row.find('\n', start), row.size());
      const std::string_view line = core::strip(std::string_view(row).substr(start, end - start));
      start = end + 1;
      if (line.empty() || line.starts_with("***"))
        continue;
      std::optional<std::string> name = index_fault(line);
      if (!name)
        return std::nullopt;
      names.insert(std::move(*name));
    }
  }
  return names;
}

std::uint32_t big_endian(const unsigned char* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

}  // namespace

std::optional<std::int64_t> note_clean_close(Connection& connection,
                                             const fs::path& path) noexcept {
  try {
    struct stat at {};
    if (::stat(path.c_str(), &at) != 0 || connection.in_transaction())
      return std::nullopt;
    // A whole second: what any later write leaves there has its own.
    const std::int64_t seconds = std::time(nullptr);
    Statement note = connection.prepare(
        "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = "
        "excluded.value");
    note.bind(1, std::string(CLEAN_CLOSE_KEY));
    note.bind(2, fmt::format("{}:{}:{}:0", static_cast<unsigned long long>(at.st_dev),
                             static_cast<unsigned long long>(at.st_ino), seconds));
    note.step();
    return seconds;
  } catch (const std::exception& e) {
    start_check_log().warning("Cannot note the clean close of {}: {}", path.string(), e.what());
  }
  return std::nullopt;
}

void seal_clean_close(const fs::path& path, std::int64_t seconds) noexcept {
  const std::array<struct timespec, 2> times{
      {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, {.tv_sec = seconds, .tv_nsec = 0}}};
  if (::utimensat(AT_FDCWD, path.c_str(), times.data(), 0) != 0)
    start_check_log().warning("Cannot seal the clean close of {}", path.string());
}

bool closed_cleanly_here(Connection& connection, const fs::path& path) {
  const std::optional<std::string> identity = identity_at(path);
  if (!identity)
    return false;
  // (A file of an older layout may have no such table: no record.)
  if (!connection.scalar("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'settings'"))
    return false;
  Statement read = connection.prepare("SELECT value FROM settings WHERE key = ?");
  read.bind(1, std::string(CLEAN_CLOSE_KEY));
  return read.step() && read.text(0) == *identity;
}

void forget_clean_close(Connection& connection) {
  Statement forget = connection.prepare("DELETE FROM settings WHERE key = ?");
  forget.bind(1, std::string(CLEAN_CLOSE_KEY));
  forget.step();
}

FullCheck full_check(Connection& reader, const fs::path& file,
                     const std::function<std::shared_ptr<Connection>()>& open_writer) {
  constexpr std::string_view CHECK = "PRAGMA integrity_check";
  constexpr const char* KEY = "db.file.integrity";
  FullCheck result;
  std::vector<std::string> rows;
  try {
    rows = check_rows(reader, CHECK);
  } catch (const DatabaseDiskError&) {
    throw;
  } catch (const DatabaseError&) {
    // A page too damaged for the full check to go on: worded below as any
    // damaged page is.
    rows = {"damaged"};
  }
  if (rows.size() == 1 && core::lower(core::strip(rows.front())) == "ok")
    return result;
  const std::optional<std::set<std::string>> indexes = index_faults_only(rows);
  if (!indexes || indexes->empty()) {
    // Damaged pages are worded as every start words them (the check of
    // every page); what only the full check finds, as that check's.
    result.fault = quick_check_fault(reader, file);
    if (!result.fault)
      result.fault = page_check_fault(reader, CHECK, KEY, file);
    return result;
  }
  // Every table reads whole and only indexes disagree with them: each is
  // rebuilt from its table, and the file checked again.
  const std::shared_ptr<Connection> writer = open_writer();
  try {
    writer->exec_script("BEGIN IMMEDIATE");
    for (const std::string& name : *indexes)
      writer->exec_script("REINDEX " + quote_identifier(name));
    writer->exec_script("COMMIT");
  } catch (const std::exception& e) {
    if (writer->in_transaction())
      writer->exec_script("ROLLBACK");
    start_check_log().warning("Cannot rebuild the indexes of {}: {}", file.string(), e.what());
    result.fault = page_check_fault(reader, CHECK, KEY, file);
    return result;
  }
  result.fault = page_check_fault(*writer, CHECK, KEY, file);
  if (!result.fault) {
    result.rebuilt.assign(indexes->begin(), indexes->end());
    start_check_log().warning("Rebuilt the indexes {} of {} from their tables",
                              fmt::join(result.rebuilt, ", "), file.string());
  }
  return result;
}

CatalogWords rebuilt_indexes_notice(const std::vector<std::string>& rebuilt) {
  return {"db.startup.indexes_rebuilt",
          {{"count", static_cast<std::int64_t>(rebuilt.size())},
           {"indexes", fmt::format("{}", fmt::join(rebuilt, ", "))}}};
}

std::optional<std::uint32_t> logged_application_id(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  std::array<unsigned char, 32> header{};
  if (!in.read(reinterpret_cast<char*>(header.data()), header.size()))
    return std::nullopt;
  const std::uint32_t magic = big_endian(header.data());
  if (magic != 0x377f0682u && magic != 0x377f0683u)
    return std::nullopt;
  const std::uint32_t page_size = big_endian(header.data() + 8);
  if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0)
    return std::nullopt;
  constexpr std::uint32_t APPLICATION_ID_OFFSET = 68;
  std::optional<std::uint32_t> pending;
  std::optional<std::uint32_t> committed;
  std::array<unsigned char, 24> frame{};
  std::array<unsigned char, 4> id{};
  for (std::uint64_t at = header.size();; at += 24 + std::uint64_t{page_size}) {
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(frame.data()), frame.size()))
      break;
    // A frame of an earlier use of the log (other salts) ends what SQLite takes.
    if (!std::equal(frame.begin() + 8, frame.begin() + 16, header.begin() + 16))
      break;
    if (big_endian(frame.data()) == 1) {
      in.seekg(static_cast<std::streamoff>(at + 24 + APPLICATION_ID_OFFSET));
      if (!in.read(reinterpret_cast<char*>(id.data()), id.size()))
        break;
      pending = big_endian(id.data());
    }
    // A commit's last frame gives the size of the file after it.
    if (big_endian(frame.data() + 4) != 0 && pending)
      committed = pending;
  }
  return committed;
}

}  // namespace kelvo::db
