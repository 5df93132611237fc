#include "kelvo/db/backup.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "kelvo/core/atomic_file.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/json.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/core/own_files.hpp"
#include "kelvo/core/regular_file.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/backup_checks.hpp"
#include "kelvo/db/file_lock.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/db/ledger_rules.hpp"
#include "kelvo/db/migrations.hpp"
#include "kelvo/db/month_totals.hpp"
#include "kelvo/db/paths.hpp"
#include "kelvo/db/refusal.hpp"
#include "kelvo/db/runtime.hpp"
#include "kelvo/db/sqlite.hpp"

namespace kelvo::db {

namespace fs = std::filesystem;

// The backup, opened as a regular file before anything reads it.
struct BackupFiles {
  core::RegularFile main;
  std::uint32_t page_size = 0;
};

namespace {

const core::Logger& backup_log() {
  static const core::Logger log("kelvo.db.backup");
  return log;
}

// The files SQLite keeps beside a database while it is open or mid-write.
constexpr std::string_view COMPANION_SUFFIXES[] = {"-wal", "-shm", "-journal"};

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path out = path;
  out += std::string(suffix);
  return out;
}

// Absolute form with every link followed, also a link whose target does not
// exist yet (opening such a link creates its target).
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path current = fs::absolute(path, ec);
  if (ec)
    current = path;
  for (int hops = 0; hops < 40 && fs::is_symlink(current, ec); ++hops) {
    const fs::path target = fs::read_symlink(current, ec);
    if (ec)
      break;
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  fs::path canonical = fs::weakly_canonical(current, ec);
  if (ec)
    return current.lexically_normal();
  return canonical;
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) {
    const bool same = fs::equivalent(a, b, ec);
    if (!ec)
      return same;
  }
  return resolved(a) == resolved(b);
}

// The live file itself, or one of the companions whose loss or overwrite
// would damage it.
bool names_live_database(const fs::path& target, const fs::path& live) {
  if (same_file(target, live))
    return true;
  for (const std::string_view suffix : COMPANION_SUFFIXES) {
    if (same_file(target, with_suffix(live, suffix)))
      return true;
  }
  return false;
}

void create_folders(const fs::path& folder) {
  if (folder.empty())
    return;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec)
    throw FileError(fmt::format("Cannot create the folder {}: {}", folder.string(), ec.message()));
}

std::string random_token() {
  static constexpr std::string_view CHARS = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::uniform_int_distribution<std::size_t> pick(0, CHARS.size() - 1);
  std::string token;
  for (int i = 0; i < 8; ++i)
    token.push_back(CHARS[pick(device)]);
  return token;
}

// Prepared copies are "<stem>.restore-<token>.db" beside the live file.
constexpr std::string_view PREPARED_INFIX = ".restore-";
constexpr std::string_view PREPARED_EXTENSION = ".db";
// The live file's companions, moved aside while a prepared copy replaces it,
// are named after that copy: "<copy>.old-wal" and so on.
constexpr std::string_view ASIDE_INFIX = ".old";

fs::path aside_path(const fs::path& prepared, std::string_view suffix) {
  fs::path out = prepared;
  out += std::string(ASIDE_INFIX);
  out += std::string(suffix);
  return out;
}

// Deletes a file if it is there; a failure is logged, not raised.
void discard(const fs::path& path) noexcept {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    backup_log().warning("Cannot delete {}: {}", path.string(), ec.message());
  }
}

// "<stem>.restore-<random>.db" in `folder`, created exclusively, empty and
// closed, and locked for as long as the restore that made it runs.
class PreparedCopy {
 public:
  PreparedCopy(const fs::path& folder, const fs::path& live) {
    const std::string stem = live.stem().string();
    for (int attempt = 0; attempt < 100; ++attempt) {
      const fs::path candidate =
          folder / core::name_within_limit("", stem,
                                           std::string(PREPARED_INFIX) + random_token() +
                                               std::string(PREPARED_EXTENSION));
      if (std::optional<FileLock> lock = FileLock::create_new(candidate)) {
        path_ = candidate;
        lock_ = std::move(*lock);
        // What tells a later start it is the program's own (own_files.hpp).
        core::claim_file(path_);
        made_ = core::identify_made(path_);
        return;
      }
    }
    throw FileError(fmt::format("Cannot create a temporary file in {}", folder.string()));
  }
  // Deletes the copy and its companions, whatever the restore did.
  ~PreparedCopy() {
    lock_.release();
    core::remove_made(path_, made_);
  }
  PreparedCopy(const PreparedCopy&) = delete;
  PreparedCopy& operator=(const PreparedCopy&) = delete;
  const fs::path& path() const { return path_; }
  FileLock& lock() { return lock_; }

 private:
  fs::path path_;
  FileLock lock_;
  core::MadeFile made_;
};

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now; the error of the close (a write it only then failed), or 0.
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Copies the bytes of `from` over `to` (created 0600 when missing, its mode
// kept otherwise). A failure names its own cause: a full disk is "No space
// left on device", not a general input/output error.
void copy_file_over(const fs::path& from, const fs::path& to) {
  const auto fail = [&](int error) {
    throw FileError(
        fmt::format("Cannot copy {} to {}: {}", from.string(), to.string(), errno_text(error)));
  };
  Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0)
    fail(errno);
  Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (out.get() < 0)
    fail(errno);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      fail(errno);
    if (got == 0)
      break;
    for (ssize_t written = 0; written < got;) {
      const ssize_t put =
          ::write(out.get(), buffer.data() + written, static_cast<std::size_t>(got - written));
      if (put < 0 && errno == EINTR)
        continue;
      if (put < 0)
        fail(errno);
      written += put;
    }
  }
  if (const int error = out.close(); error != 0)
    fail(error);
}

// Flushes a file to the disk before it is renamed into place.
void sync_file(const fs::path& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
    throw FileError(
        fmt::format("Cannot write {} to the disk: {}", path.string(), errno_text(errno)));
  }
}

// Gives `path` the permission bits of `model` (a copy takes the live file's
// mode, never the backup's: a read-only backup makes a copy that can be
// written).
void take_mode_of(const fs::path& model, const fs::path& path) {
  struct stat st {};
  if (::stat(model.c_str(), &st) != 0 || ::chmod(path.c_str(), st.st_mode & 07777) != 0) {
    throw FileError(
        fmt::format("Cannot set the permissions of {}: {}", path.string(), errno_text(errno)));
  }
}

// The bytes of an opened backup file, up to the size it had when opened,
// over `to` (created 0600 when missing, its mode kept otherwise).
void copy_opened_file(const core::RegularFile& from, const fs::path& source, const fs::path& to) {
  const auto fail = [&](int error) {
    throw FileError(
        fmt::format("Cannot copy {} to {}: {}", source.string(), to.string(), errno_text(error)));
  };
  Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (out.get() < 0)
    fail(errno);
  std::vector<char> buffer(1 << 16);
  for (std::uint64_t offset = 0; offset < from.size();) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), from.size() - offset));
    const std::size_t got = from.read_at(offset, std::span<char>(buffer.data(), want));
    if (got == 0)
      break;  // the file shrank meanwhile
    for (std::size_t written = 0; written < got;) {
      const ssize_t put = ::write(out.get(), buffer.data() + written, got - written);
      if (put < 0 && errno == EINTR)
        continue;
      if (put < 0)
        fail(errno);
      written += static_cast<std::size_t>(put);
    }
    offset += got;
  }
  if (const int error = out.close(); error != 0)
    fail(error);
}

// ------------------------------------------------------------ the backup file

const CatalogWords NOT_VALID_WORDS{"db.restore.not_valid", {}};

[[noreturn]] void refuse_backup(CatalogWords reason) {
  refuse_file({NOT_VALID_WORDS, std::move(reason)});
}

std::uint32_t big_endian(const std::array<char, 100>& bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Opens a file of the backup: FileNotFoundError for the backup itself when
// it is not there (a companion that is not there is none), and a refusal for
// anything that is not a regular file.
std::optional<core::RegularFile> open_backup_part(const fs::path& path, bool required,
                                                  const fs::path& shown) {
  try {
    return core::RegularFile::open(path);
  } catch (const FileNotFoundError&) {
    if (!required)
      return std::nullopt;
    const std::string message = "Backup file not found: " + shown.string();
    throw BackupNotFoundError(message, {{"db.restore.not_found", {{"path", shown.string()}}}});
  } catch (const core::WordedFileError& e) {
    // A file of another kind, in the words a restore uses for it.
    constexpr std::string_view KIND_PREFIX = "file.not_regular.";
    const std::string& key = e.words().front().key;
    if (key.starts_with(KIND_PREFIX)) {
      throw BackupNotRegularError(e.what(),
                                  {{"db.restore.not_regular." + key.substr(KIND_PREFIX.size()),
                                    {{"path", path.string()}}}});
    }
    throw;
  }
}

// Reads the backup's header before anything is copied: a file that is no
// SQLite database, or whose size is not that of the database its header
// describes (a sparse file, a file cut short), is refused here.
BackupFiles open_backup(const fs::path& source) {
  BackupFiles files{*open_backup_part(source, true, source), 0};
  if (files.main.size() == 0)
    refuse_backup({"db.file.empty", {}});
  std::array<char, 100> header{};
  constexpr std::string_view MAGIC("SQLite format 3\0", 16);
  if (files.main.read_at(0, header) < header.size() ||
      std::memcmp(header.data(), MAGIC.data(), MAGIC.size()) != 0) {
    refuse_backup({"db.file.not_database", {}});
  }
  const std::uint32_t stored_page_size = big_endian(header, 16, 2);
  files.page_size = stored_page_size == 1 ? 65536 : stored_page_size;
  if (files.page_size < 512 || files.page_size > 65536 ||
      (files.page_size & (files.page_size - 1)) != 0) {
    refuse_backup({"db.file.not_database", {}});
  }

  // A log or a journal beside the file would be read into it, and nothing
  // in either says which database it belongs to: one left by another file
  // (or another copy of this one) would make a mixture of both. The backup
  // is taken only as a file alone.
  if (auto wal = open_backup_part(with_suffix(source, "-wal"), false, source)) {
    // Used by SQLite only when its header is a log's of this page size and
    // a frame follows it.
    std::array<char, 100> log_header{};
    const std::uint32_t magic =
        wal->read_at(0, log_header) >= 32 ? big_endian(log_header, 0, 4) : 0;
    constexpr std::uint64_t LOG_HEADER_SIZE = 32;
    constexpr std::uint64_t FRAME_HEADER_SIZE = 24;
    if ((magic == 0x377f0682 || magic == 0x377f0683) &&
        big_endian(log_header, 8, 4) == files.page_size &&
        wal->size() >= LOG_HEADER_SIZE + FRAME_HEADER_SIZE + files.page_size) {
      refuse_file(
          {{"db.restore.companion_beside", {{"path", with_suffix(source, "-wal").string()}}}});
    }
  }
  if (auto journal = open_backup_part(with_suffix(source, "-journal"), false, source)) {
    // Played back only when it starts with a journal's header.
    std::array<char, 100> journal_header{};
    constexpr std::array<unsigned char, 8> JOURNAL_MAGIC = {0xd9, 0xd5, 0x05, 0xf9,
                                                            0x20, 0xa1, 0x63, 0xd7};
    if (journal->read_at(0, journal_header) >= JOURNAL_MAGIC.size() &&
        std::memcmp(journal_header.data(), JOURNAL_MAGIC.data(), JOURNAL_MAGIC.size()) == 0) {
      refuse_file(
          {{"db.restore.companion_beside", {{"path", with_suffix(source, "-journal").string()}}}});
    }
  }

  // The page count of the header holds when it is not zero and was written
  // with the change counter (SQLite's own test).
  const std::uint32_t pages = big_endian(header, 28, 4);
  const bool count_valid = pages != 0 && big_endian(header, 24, 4) == big_endian(header, 92, 4);
  const std::uint64_t described = std::uint64_t{pages} * files.page_size;
  if (count_valid && described != files.main.size()) {
    refuse_backup({"db.file.size_mismatch",
                   {{"size", static_cast<std::int64_t>(files.main.size())},
                    {"expected", static_cast<std::int64_t>(described)}}});
  }
  return files;
}

// Copies the backup, the file alone, into the private copy. Nothing of the
// file's schema runs meanwhile.
void copy_backup(const BackupFiles& files, const fs::path& source, const fs::path& copy) {
  copy_opened_file(files.main, source, copy);
}

// The live file kept under another name while the copy replaces it, so it
// can come back: a second link to it when the file system has links (true),
// else a byte copy.
bool keep_aside(const fs::path& live, const fs::path& aside) {
  std::error_code ec;
  fs::create_hard_link(live, aside, ec);
  if (!ec)
    return true;
  copy_file_over(live, aside);
  take_mode_of(live, aside);
  sync_file(aside);
  return false;
}

// What the program makes as tables, which a file must not hold as views.
bool is_program_table(const std::string& name) {
  return EXPECTED_TABLES().contains(name) || name == LEDGER_TOTALS_TABLE;
}

// A connection to the private copy that trusts nothing in its schema:
// SQLite's defensive mode on, functions of the file's schema limited to the
// harmless ones.
std::unique_ptr<Connection> open_distrusting(const fs::path& copy) {
  auto connection = std::make_unique<Connection>(copy, Connection::Mode::ReadWrite);
  for (const int option : {SQLITE_DBCONFIG_DEFENSIVE, SQLITE_DBCONFIG_TRUSTED_SCHEMA}) {
    const int on = option == SQLITE_DBCONFIG_DEFENSIVE ? 1 : 0;
    if (const int rc = sqlite3_db_config(connection->handle(), option, on, nullptr);
        rc != SQLITE_OK)
      connection->raise(rc);
  }
  return connection;
}

// Clears the private copy of the backup, before anything else runs on it
// (an upgrade would run what it holds on the user's data), of every trigger
// and view, of the ledger's totals and the planner's
// statistics (derived from the rows, so made again from them: a backup's
// own are not trusted), and of every index (the file's own may be built on
// other columns than their text says, or compare otherwise; an upgrade makes
// the ones it reads from the rows, and the rebuilt file has this build's). A
// copy that holds one of the program's tables as a view is refused.
void clear_copy(Connection& connection) {
  struct Object {
    std::string type;
    std::string name;
  };
  std::vector<Object> dropped;
  {
    Statement objects = connection.prepare(
        "SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'view') ORDER BY type, "
        "name");
    while (objects.step()) {
      Object object{objects.text(0), objects.text(1)};
      if (object.type == "view" && is_program_table(object.name))
        refuse_backup({"db.file.table_is_view", {{"table", object.name}}});
      dropped.push_back(std::move(object));
    }
  }
  for (const std::string_view derived :
       {LEDGER_TOTALS_TABLE, std::string_view("sqlite_stat1"), std::string_view("sqlite_stat4")}) {
    if (connection.scalar("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                          {Value(derived)})) {
      dropped.push_back({"table", std::string(derived)});
    }
  }
  {
    Statement indexes = connection.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
    while (indexes.step())
      dropped.push_back({"index", indexes.text(0)});
  }
  if (dropped.empty())
    return;
  in_one_transaction(connection, [&] {
    for (const Object& object : dropped) {
      connection.exec_script(fmt::format("DROP {} IF EXISTS {}", core::upper(object.type),
                                         quote_identifier(object.name)));
    }
  });
  for (const Object& object : dropped) {
    const bool derived = object.type == "table" || object.type == "index" ||
                         (object.type == "trigger" && is_ledger_trigger_name(object.name));
    if (derived) {
      backup_log().info("Dropped the {} {} of the backup being restored, to be made again",
                        object.type, object.name);
    } else {
      backup_log().warning("Removed the {} {} from the backup being restored", object.type,
                           object.name);
    }
  }
}

void rename_over(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) {
    throw FileError(
        fmt::format("Cannot replace {} with {}: {}", to.string(), from.string(), ec.message()));
  }
}

}  // namespace

Json RestoreResult::to_json() const {
  nlohmann::ordered_json out;
  out["restored_from"] = restored_from.string();
  out["source_schema_version"] =
      source_schema_version ? nlohmann::ordered_json(*source_schema_version) : nullptr;
  out["target_schema_version"] = target_schema_version;
  out["migration_applied"] = migration_applied;
  return out;
}

BackupRepository::BackupRepository(DatabaseRuntime& runtime, ReplaceFile replace_file)
    : runtime_(runtime),
      replace_file_(replace_file ? std::move(replace_file) : ReplaceFile(rename_over)) {}

fs::path BackupRepository::create_backup(const fs::path& destination) {
  Connection& live = runtime_.require_connection();
  const fs::path target = expand_user(destination);
  // Checked before anything is created, so a refusal leaves no trace.
  if (names_live_database(target, runtime_.path())) {
    throw ValueError("Select a different file path for the backup.");
  }
  create_folders(target.parent_path());
  // A database another process has open at the path would lose what that
  // process still writes to it (and its log, which goes with the old file).
  std::error_code ec;
  if (fs::is_regular_file(target, ec) && !FileLock::try_lock(target)) {
    refuse_file({{"db.backup.target_in_use", {{"path", target.string()}}}});
  }
  if (live.in_transaction())
    live.exec_script("COMMIT");
  // Written beside the target and moved over it once whole: a failed or
  // killed copy leaves the target (or no file) as it was, and a link there
  // is replaced, never written through.
  core::AtomicFile file(target, {.database = true});
  backup_database(live, file.temporary_path());
  file.commit();
  return target;
}

RestoreResult BackupRepository::restore(const fs::path& source_path) {
  return *restore_if_confirmed(source_path, {});
}

std::optional<RestoreResult> BackupRepository::restore_if_confirmed(
    const fs::path& source_path, const std::function<bool()>& confirm) {
  runtime_.require_connection();
  const fs::path source = expand_user(source_path);
  // Opened, and its header read, before anything else: a pipe, a device, a
  // folder or a socket is refused before anything waits on it or reads it,
  // and a file that cannot be a database before anything is copied. The
  // live file itself is copied through SQLite instead (its header may lag
  // behind its log).
  std::optional<BackupFiles> files;
  if (!same_file(source, runtime_.path()))
    files.emplace(open_backup(source));
  // Held from here until the restored file is connected: no other process
  // may have the old file open (its writes would be lost with it), nor open
  // it meanwhile.
  if (!runtime_.claim_file())
    throw DatabaseInUseError(std::string(DATABASE_IN_USE_MESSAGE),
                             {{"dialog.restore.error.open_elsewhere", {}}});

  const fs::path& live = runtime_.path();
  std::optional<PreparedCopy> prepared;
  Prepared prepared_from;
  try {
    const fs::path folder = live.has_parent_path() ? live.parent_path() : fs::path(".");
    create_folders(folder);
    prepared.emplace(folder, live);
    prepared_from = prepare(files, source, prepared->path());
    if (confirm && !confirm()) {
      // The prepared copy goes with `prepared`.
      runtime_.share_file();
      return std::nullopt;
    }
  } catch (...) {
    runtime_.share_file();
    throw;
  }
  swap_in(prepared->path(), prepared->lock());
  backup_log().info("Restored {} from {} (schema version {})", live.string(), source.string(),
                    prepared_from.version.value_or(0));
  for (const CatalogWords& warning : prepared_from.warnings)
    backup_log().warning("The restored backup {}: {}", source.string(), english(warning));
  return RestoreResult{source, prepared_from.version, SCHEMA_VERSION,
                       prepared_from.migration_applied, std::move(prepared_from.warnings)};
}

namespace {

// Refuses a backup as its inspection classifies it.
void refuse_as_inspected(const SchemaInspection& inspection) {
  const std::optional<int> version = inspection.user_version;
  if (inspection.status == "legacy" && version && *version > SCHEMA_VERSION) {
    refuse_file(
        {{"db.restore.newer_version", {{"version", *version}, {"current", SCHEMA_VERSION}}}});
  }
  if (inspection.status == "legacy") {
    refuse_file({{"db.restore.unsupported_version",
                  {{"version", version ? std::to_string(*version) : std::string("unknown")}}}});
  }
  if (inspection.status == "invalid") {
    refuse_backup(inspection.reason ? *inspection.reason
                                    : sqlite_reason(inspection.error.value_or("")));
  }
  if (inspection.status != "current" && inspection.status != "migratable")
    refuse_file({NOT_VALID_WORDS});
}

// Runs a check of the copy's tables and rows: a store error while it reads
// (a schema SQLite cannot read, damage the page check missed) refuses the
// backup with that error as its reason.
template <class F>
void check_copy(F&& check) {
  std::optional<CatalogWords> fault;
  try {
    fault = std::forward<F>(check)();
  } catch (const DatabaseFullError&) {
    // The disk, not the backup: said as it is.
    throw;
  } catch (const DatabaseError& e) {
    fault = sqlite_reason(e);
  }
  if (fault)
    refuse_backup(std::move(*fault));
}

}  // namespace

namespace {

// Fills `built`, a new file, with this build's tables and the rows of the
// program's tables in `staging` (the backup's private copy, upgraded),
// column by column by name: none of the copy's definitions comes along. A
// column this build always fills that the copy leaves empty in some row
// (as older files may) keeps that row as it is, without its NOT NULL. A row
// that cannot be read whole, or written to this build's tables, refuses the
// backup with the store's words.
void rebuild_from(Connection& built, const fs::path& staging, Connection& reference) {
  std::vector<TableRows> tables;
  std::set<TableColumn> left_empty;
  {
    Connection source(staging, Connection::Mode::ReadOnly);
    tables = rows_to_copy(source, reference);
    left_empty = columns_left_empty(source, reference);
  }
  for (const TableRows& rows : tables) {
    for (const std::string& column : rows.left_out) {
      backup_log().warning(
          "Left out the column {}.{} of the backup being restored, which KELVO does not make",
          rows.table, column);
    }
  }
  for (const auto& [table, column] : left_empty) {
    backup_log().warning("The backup being restored leaves {}.{} empty in some rows; kept so",
                         table, column);
  }
  // Rows are copied as they are: one pointing at a row that does not exist
  // is named by the ledger's checks afterwards, not refused here.
  built.exec_script("PRAGMA foreign_keys = OFF");
  built.execute("ATTACH DATABASE ? AS backup_rows", {staging.string()});
  std::optional<CatalogWords> fault;
  try {
    in_one_transaction(built, [&] {
      create_tables(built, left_empty);
      for (const TableRows& rows : tables) {
        std::string columns;
        for (const std::string& column : rows.columns) {
          columns += columns.empty() ? "" : ", ";
          columns += quote_identifier(column);
        }
        if (columns.empty())
          continue;
        // From the table itself, never through an index of the copy (its
        // row ids go with the rows where they are the key).
        built.exec_script(
            fmt::format("INSERT INTO main.{0} ({1}) SELECT {1} FROM backup_rows.{0} NOT INDEXED",
                        quote_identifier(rows.table), columns));
      }
    });
  } catch (const DatabaseFullError&) {
    // The disk, not the backup: said as it is.
    throw;
  } catch (const DatabaseError& e) {
    fault = sqlite_reason(e);
  }
  built.exec_script("DETACH DATABASE backup_rows");
  built.exec_script("PRAGMA foreign_keys = ON");
  if (fault)
    refuse_backup(std::move(*fault));
}

// SQLite's full check of the file, every index against its table: what it
// found, or nothing when the file is sound.
std::optional<CatalogWords> integrity_fault(Connection& connection) {
  const char* name = sqlite3_db_filename(connection.handle(), "main");
  return page_check_fault(connection, "PRAGMA integrity_check(100)", "db.file.integrity",
                          name != nullptr ? name : "");
}

}  // namespace

BackupRepository::Prepared BackupRepository::prepare(const std::optional<BackupFiles>& files,
                                                     const fs::path& source,
                                                     const fs::path& prepared) {
  const fs::path& live = runtime_.path();
  // Everything below reads a private copy of the backup, never the user's
  // file: opening a database, even read-only, can leave companions beside
  // it or recover its journal into it. Its rows then go into `prepared`, a
  // new file of this build's tables.
  const fs::path folder = prepared.has_parent_path() ? prepared.parent_path() : fs::path(".");
  PreparedCopy staging_copy(folder, live);
  const fs::path& staging = staging_copy.path();
  if (files) {
    copy_backup(*files, source, staging);
  } else {
    backup_database(runtime_.require_connection(), staging);
  }

  const SchemaInspection inspection =
      inspect_database_schema_details(staging, SCHEMA_VERSION, MIN_MIGRATABLE_SCHEMA_VERSION);
  refuse_as_inspected(inspection);
  const bool migratable = inspection.status == "migratable";

  // This build's tables, as the file's are compared with them.
  Connection reference(":memory:", Connection::Mode::ReadWriteCreate);
  create_reference_schema(reference);
  {
    const std::unique_ptr<Connection> distrusting = open_distrusting(staging);
    try {
      clear_copy(*distrusting);
    } catch (const DatabaseFullError&) {
      // The disk, not the backup: said as it is.
      throw;
    } catch (const DatabaseError& e) {
      refuse_backup(sqlite_reason(e));
    }
    // An older file must hold what a file of its version holds (as a start
    // asks of it), and may lack only what its upgrade adds; its upgrade
    // runs on its own tables, so they are judged as a start judges them. A
    // current file's tables are only read.
    if (migratable) {
      if (std::optional<CatalogWords> gap =
              older_layout_gap(staging, inspection.user_version.value_or(0)))
        refuse_backup(std::move(*gap));
    }
    check_copy([&] {
      return table_definition_fault(*distrusting, reference, !migratable,
                                    migratable ? DefinitionUse::in_place : DefinitionUse::copied);
    });
  }

  // An older file is upgraded on the private copy, as a start upgrades it.
  bool migration_applied = false;
  {
    const std::shared_ptr<Connection> copy = runtime_.open_file(staging);
    if (migratable) {
      try {
        migration_applied =
            migrate_database(*copy, inspection.user_version.value_or(0), SCHEMA_VERSION);
      } catch (const DatabaseFullError&) {
        // The disk, not the backup: said as it is.
        throw;
      } catch (const DatabaseError& e) {
        refuse_backup(sqlite_reason(e));
      } catch (const DatabaseSchemaError& e) {
        refuse_backup(sqlite_reason(e));
      }
    }
    // Judged as the upgrade left it.
    if (inspect_database_schema(staging, SCHEMA_VERSION, MIN_MIGRATABLE_SCHEMA_VERSION) !=
        "current") {
      refuse_file({{"db.restore.not_upgraded", {}}});
    }
    if (migratable) {
      check_copy(
          [&] { return table_definition_fault(*copy, reference, true, DefinitionUse::copied); });
    }
    check_copy([&] { return value_type_fault(*copy, reference); });
    check_copy([&] { return long_text_fault(*copy); });
    check_copy([&] { return uniqueness_fault(*copy, reference); });
    copy->exec_script("PRAGMA wal_checkpoint(TRUNCATE)");
    copy->close();
  }

  // The new file goes through what a connect does to the live file, so that
  // whatever of it can fail fails here, before the swap.
  const std::shared_ptr<Connection> built = runtime_.open_file(prepared);
  rebuild_from(*built, staging, reference);
  // The ledger's rules, on the rows as they were copied (before the totals
  // are made from them, which a sum past the integer range would fail).
  check_copy([&] { return ledger_rule_fault(*built, LedgerRules::all); });
  runtime_.initialize_file(*built);
  std::vector<CatalogWords> warnings = ledger_rule_warnings(*built);
  check_copy([&] { return integrity_fault(*built); });
  // Fold everything into the main file so it travels without companions.
  built->exec_script("PRAGMA wal_checkpoint(FULL)");
  built->exec_script("PRAGMA journal_mode=DELETE");
  if (built->in_transaction())
    built->exec_script("COMMIT");
  built->close();
  take_mode_of(live, prepared);
  sync_file(prepared);
  return {inspection.user_version, migration_applied, std::move(warnings)};
}

void BackupRepository::swap_in(const fs::path& prepared, FileLock& prepared_lock) {
  const fs::path& live = runtime_.path();
  // Still exclusive: nobody opens the old file until it is gone or back.
  FileLock old_lock = runtime_.close_keeping_file_lock();
  const auto reconnect_old = [&] {
    try {
      if (old_lock.held()) {
        runtime_.connect(old_lock);
      } else {
        runtime_.connect();
      }
    } catch (const std::exception& e) {
      backup_log().error("Cannot reconnect {} after a failed restore: {}", live.string(), e.what());
    }
  };
  // The companions beside the live path belong to the replaced file; opening
  // the restored file next to them would replay them into it. They move
  // aside under the prepared copy's name before the replace, and so does a
  // second name of the live file itself; all of them come back if the
  // replace or the first connect to the new file fails, and go once it is
  // connected. A start after a kill in between finds them by that name and
  // finishes the same way (remove_abandoned_restore_copies).
  std::vector<std::pair<fs::path, fs::path>> moved;
  const fs::path old_file = aside_path(prepared, "");
  std::optional<FileLock> aside_lock;
  const auto put_companions_back = [&] {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      std::error_code ec;
      core::disclaim_file(it->second);
      fs::rename(it->second, it->first, ec);
      if (ec) {
        backup_log().error("Cannot put {} back as {}: {}", it->second.string(), it->first.string(),
                           ec.message());
      }
    }
  };
  try {
    for (const std::string_view suffix : COMPANION_SUFFIXES) {
      const fs::path companion = with_suffix(live, suffix);
      std::error_code ec;
      if (!fs::exists(companion, ec))
        continue;
      const fs::path aside = aside_path(prepared, suffix);
      fs::rename(companion, aside, ec);
      if (ec) {
        throw FileError(fmt::format("Cannot move {} aside: {}", companion.string(), ec.message()));
      }
      moved.emplace_back(companion, aside);
      core::claim_file(aside);
    }
    // While it is there, a lock on it tells a start elsewhere that this
    // restore still runs: the live file's own lock, when it is a link.
    if (!keep_aside(live, old_file) || !old_lock.held())
      aside_lock = FileLock::try_lock(old_file);
    // (A second link claims the live file too, until it is gone or back.)
    core::claim_file(old_file);
    replace_file_(prepared, live);
    core::disclaim_file(live);
  } catch (...) {
    // The live file is as it was: give it its companions back and open it
    // again so the program keeps its data, then report the failure.
    aside_lock.reset();
    discard(old_file);
    core::disclaim_file(live);
    put_companions_back();
    reconnect_old();
    throw;
  }
  try {
    runtime_.connect(prepared_lock);
  } catch (...) {
    // The restored file cannot be used after all: the old one comes back
    // in its place, without what the attempt left beside the new one.
    for (const std::string_view suffix : COMPANION_SUFFIXES)
      discard(with_suffix(live, suffix));
    std::error_code ec;
    core::disclaim_file(old_file);
    fs::rename(old_file, live, ec);
    if (ec) {
      backup_log().error("Cannot put {} back as {}: {}", old_file.string(), live.string(),
                         ec.message());
    }
    put_companions_back();
    // (Its lock goes first: the connect waits for a lock held on the file.)
    aside_lock.reset();
    reconnect_old();
    throw;
  }
  discard(old_file);
  for (const auto& entry : moved)
    discard(entry.second);
}

namespace {

// What a start says of a file under a restore's name that it leaves in
// place because it cannot tell that a restore made it (no claim: the file
// system keeps none, or the file is not the program's): nothing for a file
// that takes no room of its own (a link, the live file's second name) or
// that a running restore holds.
std::optional<CatalogWords> unproved_leftover(const fs::path& file, const fs::path& live) {
  std::error_code ec;
  if (fs::equivalent(file, live, ec))
    return std::nullopt;
  const std::optional<std::uintmax_t> size = core::unclaimed_leftover_size(file);
  if (!size)
    return std::nullopt;
  backup_log().info("Leaving {}: KELVO cannot tell that it made it", file.string());
  return left_in_place(file, *size);
}

}  // namespace

CatalogWords left_in_place(const fs::path& file, std::uintmax_t size) {
  return {"db.file.left_in_place",
          {{"path", file.string()}, {"size", static_cast<std::int64_t>(size)}}};
}

std::vector<CatalogWords> remove_abandoned_restore_copies(const fs::path& live) {
  std::vector<CatalogWords> kept;
  const fs::path folder = live.has_parent_path() ? live.parent_path() : fs::path(".");
  // The copies' names, cut as `PreparedCopy` cuts them.
  const std::string token_and_extension = "00000000" + std::string(PREPARED_EXTENSION);
  const std::string sample = core::name_within_limit(
      "", live.stem().string(), std::string(PREPARED_INFIX) + token_and_extension);
  const std::string prefix = sample.substr(0, sample.size() - token_and_extension.size());
  std::error_code ec;
  if (live.filename().empty() || !fs::is_directory(folder, ec))
    return kept;

  // Every prepared copy named by one of its files: the copy, its companions,
  // or the live file's companions moved aside under its name.
  std::set<fs::path> copies;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix))
      continue;
    const std::size_t extension = name.find(PREPARED_EXTENSION, prefix.size());
    if (extension == std::string::npos || extension == prefix.size())
      continue;
    const std::string_view token =
        std::string_view(name).substr(prefix.size(), extension - prefix.size());
    if (token.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string_view::npos)
      continue;
    const std::string_view tail =
        std::string_view(name).substr(extension + PREPARED_EXTENSION.size());
    bool known = tail.empty() || tail == ASIDE_INFIX;
    for (const std::string_view suffix : COMPANION_SUFFIXES) {
      known = known || tail == suffix || tail == std::string(ASIDE_INFIX) + std::string(suffix);
    }
    if (known)
      copies.insert(folder / name.substr(0, extension + PREPARED_EXTENSION.size()));
  }

  for (const fs::path& copy : copies) {
    // A copy whose restore still runs (here or in another instance) holds
    // its lock; one whose restore was cut short holds none.
    // Only what the restore claimed is its own (own_files.hpp): a file of
    // the person's under such a name, or a link, is left with every name
    // made from it.
    std::optional<FileLock> lock;
    const bool copy_present = fs::exists(fs::symlink_status(copy, ec));
    const fs::path old_file = aside_path(copy, "");
    if (copy_present && !core::is_claimed(copy)) {
      // Left with every name made from it; the person is told of the copy
      // and of the replaced file, which take a ledger's room each.
      if (auto words = unproved_leftover(copy, live))
        kept.push_back(std::move(*words));
      if (!core::is_claimed(old_file)) {
        if (auto words = unproved_leftover(old_file, live))
          kept.push_back(std::move(*words));
      }
      continue;
    }
    if (copy_present) {
      lock = FileLock::try_lock(copy);
      if (!lock) {
        backup_log().info("Leaving {}: a restore is using it", copy.string());
        continue;
      }
    }
    // The live file's second name: the live file itself while the copy has
    // not replaced it, the replaced one after. A restore whose copy has
    // replaced the live file but is not connected yet holds its lock.
    if (fs::exists(fs::symlink_status(old_file, ec)) && core::is_claimed(old_file)) {
      if (!copy_present && !FileLock::try_lock(old_file)) {
        backup_log().info("Leaving {}: a restore is using it", old_file.string());
        continue;
      }
      discard(old_file);
      // A second link of the live file claimed it too.
      core::disclaim_file(live);
      backup_log().info("Removed {}, left by a restore that was cut short", old_file.string());
    } else if (auto words = unproved_leftover(old_file, live)) {
      kept.push_back(std::move(*words));
    }
    for (const std::string_view suffix : COMPANION_SUFFIXES) {
      const fs::path aside = aside_path(copy, suffix);
      if (!fs::exists(fs::symlink_status(aside, ec)) || !core::is_claimed(aside))
        continue;
      if (!copy_present) {
        // The copy replaced the live file: these belonged to the old one.
        discard(aside);
        backup_log().info("Removed {}, left by a restore that was cut short", aside.string());
        continue;
      }
      // The restore stopped before the copy replaced the live file, which is
      // still the old one: they are its own and go back beside it.
      const fs::path companion = with_suffix(live, suffix);
      if (fs::exists(companion, ec)) {
        backup_log().warning("Keeping {}: {} exists again", aside.string(), companion.string());
        continue;
      }
      core::disclaim_file(aside);
      fs::rename(aside, companion, ec);
      if (ec) {
        backup_log().error("Cannot put {} back as {}: {}", aside.string(), companion.string(),
                           ec.message());
      } else {
        backup_log().info("Put {} back as {}", aside.string(), companion.string());
      }
    }
    if (copy_present) {
      lock.reset();
      if (core::remove_claimed(copy))
        backup_log().info("Removed {}, left by a restore that was cut short", copy.string());
    }
  }
  return kept;
}

}  // namespace kelvo::db
