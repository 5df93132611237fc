#include "kelvo/db/sqlite.hpp"

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <filesystem>
#include <limits>

#include "kelvo/core/errors.hpp"
#include "kelvo/i18n/i18n.hpp"

namespace kelvo::db {

DatabaseBusyError::DatabaseBusyError(std::string message)
    : Error(std::move(message)), WordedError({core::CatalogWords{"db.file.busy", {}}}) {}

DatabaseReadOnlyError::DatabaseReadOnlyError()
    : Error(i18n::tr("db.file.read_only", "en")),
      WordedError({core::CatalogWords{"db.file.read_only", {}}}) {}

DatabaseFullError::DatabaseFullError()
    : Error(i18n::tr("db.file.disk_full", "en")),
      WordedError({core::CatalogWords{"db.file.disk_full", {}}}) {}

namespace {
std::string disk_error_key(bool read) {
  return read ? "db.file.read_error" : "db.file.disk_error";
}
}  // namespace

DatabaseDiskError::DatabaseDiskError(bool read, const std::string& path)
    : Error(i18n::tr(disk_error_key(read), "en", {}, {{"path", path}})),
      WordedError({core::CatalogWords{disk_error_key(read), {{"path", path}}}}),
      read_(read) {}

bool is_disk_error(int code) {
  return (code & 0xFF) == SQLITE_IOERR;
}

bool is_disk_read_error(int code) {
  return code == SQLITE_IOERR_READ || code == SQLITE_IOERR_SHORT_READ || code == SQLITE_IOERR_MMAP;
}

void throw_sqlite_error(int code, std::string message) {
  if ((code & 0xFF) == SQLITE_CONSTRAINT)
    throw IntegrityError(std::move(message));
  // SQLite's "database is locked" names no cause the person can act on.
  if ((code & 0xFF) == SQLITE_BUSY)
    throw DatabaseBusyError(i18n::tr("db.file.busy", "en"));
  throw OperationalError(std::move(message));
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Connection& connection, std::string_view sql) : connection_(&connection) {
  if (!connection.is_open())
    throw OperationalError("Cannot operate on a closed database.");
  const int rc = sqlite3_prepare_v2(connection.handle(), sql.data(), static_cast<int>(sql.size()),
                                    &stmt_, nullptr);
  ++connection.statements_compiled_;
  if (rc != SQLITE_OK)
    connection.raise(rc);
}

Statement::~Statement() {
  if (stmt_ == nullptr)
    return;
  if (cached_) {
    connection_->release(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), stmt_(other.stmt_), cached_(other.cached_) {
  other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    Statement old(std::move(*this));
    connection_ = other.connection_;
    stmt_ = other.stmt_;
    cached_ = other.cached_;
    other.stmt_ = nullptr;
  }
  return *this;
}

namespace {

int bind_value(sqlite3_stmt* stmt, int index, const Value& value, sqlite3_destructor_type text) {
  if (value.is_null())
    return sqlite3_bind_null(stmt, index);
  if (value.is_bool())
    return sqlite3_bind_int64(stmt, index, value.as_bool() ? 1 : 0);
  if (value.is_int())
    return sqlite3_bind_int64(stmt, index, value.as_int());
  if (value.is_double())
    return sqlite3_bind_double(stmt, index, value.as_double());
  const std::string& chars = value.as_text();
  return sqlite3_bind_text64(stmt, index, chars.data(), chars.size(), text, SQLITE_UTF8);
}

}  // namespace

Statement& Statement::bind(int index, const Value& value) {
  if (const int rc = bind_value(stmt_, index, value, SQLITE_TRANSIENT); rc != SQLITE_OK)
    connection_->raise(rc);
  return *this;
}

Statement& Statement::bind_all_borrowed(std::span<const Value> values) {
  int index = 1;
  for (const Value& v : values) {
    if (const int rc = bind_value(stmt_, index++, v, SQLITE_STATIC); rc != SQLITE_OK)
      connection_->raise(rc);
  }
  return *this;
}

Statement& Statement::bind_all(std::span<const Value> values) {
  int index = 1;
  for (const Value& v : values)
    bind(index++, v);
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW)
    return true;
  if (rc == SQLITE_DONE)
    return false;
  connection_->statement_failed(stmt_);
  connection_->raise(rc);
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const {
  return sqlite3_column_count(stmt_);
}

std::string Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name != nullptr ? name : "";
}

// The mutex is the connection's own (recursive; none when the connection
// was opened without one).
Statement::RowLock::RowLock(const Statement& stmt)
    : mutex_(sqlite3_db_mutex(sqlite3_db_handle(stmt.stmt_))) {
  sqlite3_mutex_enter(mutex_);
}

Statement::RowLock::~RowLock() {
  sqlite3_mutex_leave(mutex_);
}

// Columns are read through their values: one library call per column, where
// the column_* accessors each take the connection's mutex again (a listing
// of a year reads two million columns). The value belongs to the current
// row of this statement, whose connection only its own thread uses.
namespace {

sqlite3_value* column_of(sqlite3_stmt* stmt, int index) {
  return sqlite3_column_value(stmt, index);
}

std::string_view view_of(sqlite3_value* v) {
  const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(v));
  if (data == nullptr)
    return {};
  return {data, static_cast<std::size_t>(sqlite3_value_bytes(v))};
}

std::string text_of(sqlite3_value* v) {
  return std::string(view_of(v));
}

}  // namespace

int Statement::storage_type(int index) const {
  return sqlite3_value_type(column_of(stmt_, index));
}

bool Statement::is_null(int index) const {
  return sqlite3_value_type(column_of(stmt_, index)) == SQLITE_NULL;
}

Value Statement::value(int index) const {
  sqlite3_value* v = column_of(stmt_, index);
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
      return Value();
    case SQLITE_INTEGER:
      return Value(static_cast<long long>(sqlite3_value_int64(v)));
    case SQLITE_FLOAT:
      return Value(sqlite3_value_double(v));
    default:
      return Value(text_of(v));
  }
}

std::int64_t Statement::int64(int index) const {
  return sqlite3_value_int64(column_of(stmt_, index));
}

double Statement::real(int index) const {
  return sqlite3_value_double(column_of(stmt_, index));
}

std::string Statement::text(int index) const {
  return text_of(column_of(stmt_, index));
}

std::optional<std::int64_t> Statement::optional_int64(int index) const {
  sqlite3_value* v = column_of(stmt_, index);
  if (sqlite3_value_type(v) == SQLITE_NULL)
    return std::nullopt;
  return sqlite3_value_int64(v);
}

std::optional<std::string> Statement::optional_text(int index) const {
  sqlite3_value* v = column_of(stmt_, index);
  if (sqlite3_value_type(v) == SQLITE_NULL)
    return std::nullopt;
  return text_of(v);
}

void Statement::text_into(int index, std::string& out) const {
  out.assign(view_of(column_of(stmt_, index)));
}

void Statement::optional_text_into(int index, std::optional<std::string>& out) const {
  sqlite3_value* v = column_of(stmt_, index);
  if (sqlite3_value_type(v) == SQLITE_NULL) {
    out.reset();
    return;
  }
  if (!out)
    out.emplace();
  out->assign(view_of(v));
}

// --------------------------------------------------------------- Connection

namespace {

// "file:" URI of a path with the immutable flag; characters that mean
// something in a URI are percent-encoded.
std::string immutable_uri(const std::filesystem::path& path) {
  std::string uri = "file:";
  for (const char c : std::filesystem::absolute(path).string()) {
    if (c == '%' || c == '?' || c == '#') {
      uri += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      uri.push_back(c);
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

std::int64_t statement_journal_block() {
  constexpr int BLOCK = 1024 * 1024;
  static const std::int64_t block =
      sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, BLOCK) == SQLITE_OK ? BLOCK : 0;
  return block;
}

Connection::Connection(const std::filesystem::path& path, Mode mode) {
  // Serialized: `close` may end a connection that another thread holds.
  int flags = SQLITE_OPEN_FULLMUTEX;
  switch (mode) {
    case Mode::ReadWriteCreate:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
    case Mode::ReadWrite:
      flags |= SQLITE_OPEN_READWRITE;
      break;
    case Mode::ReadOnly:
      flags |= SQLITE_OPEN_READONLY;
      break;
    case Mode::Immutable:
      flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
      break;
  }
  // Before SQLite's first use in the process: no memory statistics (nothing
  // reads them), so an allocation does not take the global memory mutex,
  // and the statement journals' block size. Later, with SQLite already
  // started, the calls change nothing.
  [[maybe_unused]] static const int memory_statistics_off =
      sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  statement_journal_block();
  const std::string name = mode == Mode::Immutable ? immutable_uri(path) : path.string();
  const int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw_sqlite_error(rc, std::move(message));
  }
  sqlite3_extended_result_codes(db_, 1);
  // Statement journals and temporary sorts in memory on every connection,
  // as SQLite keeps them by default only when its build says so. With the
  // temporary store a file, a statement journal spills to a file once it
  // outgrows the block set above, and that spill fails in SQLite 3.40 with
  // "database or disk is full" (no system error) once a statement has
  // written more than a block of its journal and then rewound it: dropping
  // the indexes of a 15,000-row ledger does. A caller that wants the file
  // for a while (the import) switches it itself.
  exec_script("PRAGMA temp_store = MEMORY");
}

Connection::~Connection() {
  close();
}

void Connection::close() {
  // This thread's holds end here: the lock goes with the connection.
  // (`holds_` is only read by the thread that holds.)
  if (holder_.load() == std::this_thread::get_id() && holds_ > 0) {
    for (; holds_ > 0; --holds_)
      sqlite3_mutex_leave(sqlite3_db_mutex(db_));
    holder_.store(std::thread::id{});
  }
  finalize_cached();
  if (db_ != nullptr) {
    // close_v2 defers the release until outstanding statements finish.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

namespace {

// Whether the file system holding the main database of `db` has no room
// left for this process: less than a few pages free, as a full disk leaves
// it. (SQLite's own "database or disk is full" keeps no system error for a
// write the disk took only in part.)
bool no_room_beside(sqlite3* db) {
  const char* file = sqlite3_db_filename(db, "main");
  if (file == nullptr || *file == '\0')
    return false;
  std::filesystem::path folder = std::filesystem::path(file).parent_path();
  if (folder.empty())
    folder = ".";
  struct statvfs room {};
  if (::statvfs(folder.c_str(), &room) != 0)
    return false;
  constexpr unsigned long long LEAST_ROOM = 256ULL * 1024;
  return static_cast<unsigned long long>(room.f_bavail) * room.f_frsize < LEAST_ROOM;
}

// As throw_sqlite_error, for a failure on `db`. A full disk is said so only
// when the system says it: a write that failed for want of room (an
// input/output error to SQLite, "disk I/O error", with the system's ENOSPC
// or EDQUOT), or SQLite's SQLITE_FULL on a file system without room. Any
// other SQLITE_FULL (a table that ran out of row ids, a page limit, a
// temporary file SQLite could not grow) keeps SQLite's own words.
[[noreturn]] void raise_on(sqlite3* db, int code, std::string message) {
  if (db != nullptr && (code & 0xFF) == SQLITE_READONLY && sqlite3_db_readonly(db, "main") == 1)
    throw DatabaseReadOnlyError();
  if (db != nullptr && (code & 0xFF) == SQLITE_FULL) {
    const int error = sqlite3_system_errno(db);
    if (error == ENOSPC || error == EDQUOT || no_room_beside(db))
      throw DatabaseFullError();
  }
  if (db != nullptr && is_disk_error(code)) {
    const int error = sqlite3_system_errno(db);
    if (error == ENOSPC || error == EDQUOT)
      throw DatabaseFullError();
    const int extended = code == (code & 0xFF) ? sqlite3_extended_errcode(db) : code;
    const char* name = sqlite3_db_filename(db, "main");
    throw DatabaseDiskError(is_disk_read_error(extended), name != nullptr ? name : "");
  }
  throw_sqlite_error(code, std::move(message));
}

}  // namespace

void Connection::raise(int code) const {
  raise_on(db_, code, db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
}

void Connection::exec_script(std::string_view sql) {
  if (db_ == nullptr)
    throw OperationalError("Cannot operate on a closed database.");
  const std::string owned(sql);
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, owned.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error != nullptr ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    if (attachment_)
      attachment_->statement_failed(false);
    raise_on(db_, rc, std::move(message));
  }
}

Connection::Hold::Hold(Connection& connection) : connection_(connection) {
  if (connection.db_ == nullptr)
    return;
  sqlite3_mutex_enter(sqlite3_db_mutex(connection.db_));
  connection.holder_.store(std::this_thread::get_id());
  ++connection.holds_;
  held_ = true;
}

Connection::Hold::~Hold() {
  // (Nothing to leave when this thread closed the connection meanwhile.)
  if (!held_ || connection_.holds_ == 0 || connection_.db_ == nullptr)
    return;
  if (--connection_.holds_ == 0)
    connection_.holder_.store(std::thread::id{});
  sqlite3_mutex_leave(sqlite3_db_mutex(connection_.db_));
}

Statement Connection::prepare(std::string_view sql) {
  {
    std::lock_guard lock(cache_mutex_);
    if (db_ == nullptr)
      throw OperationalError("Cannot operate on a closed database.");
    const auto it = idle_.find(sql);
    if (it != idle_.end() && !it->second.empty()) {
      sqlite3_stmt* stmt = it->second.back().stmt;
      it->second.pop_back();
      --idle_count_;
      Statement s(*this, stmt);
      s.cached_ = true;
      return s;
    }
  }
  Statement s(*this, sql);
  // Only a statement whose text is all of `sql` can be found again by it.
  const char* text = sqlite3_sql(s.stmt_);
  s.cached_ = text != nullptr && std::string_view(text) == sql;
  return s;
}

void Connection::flush_write_ahead_log() {
  if (db_ == nullptr)
    throw OperationalError("Cannot operate on a closed database.");
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK ||
      log == nullptr || log->pMethods == nullptr)
    return;
  const int rc = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
  if (rc != SQLITE_OK)
    raise(rc);
}

void Connection::prepare_ahead(std::string_view sql) {
  // Back into the cache as it goes out of scope.
  const Statement compiled = prepare(sql);
}

void Connection::release(sqlite3_stmt* stmt) noexcept {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  // Finalized after the cache's lock is released: a thread holding the
  // connection's own lock (`Hold`) takes the cache's after it, so no SQLite
  // call is made under the cache's lock.
  if (sqlite3_stmt* done = keep(stmt))
    sqlite3_finalize(done);
}

sqlite3_stmt* Connection::keep(sqlite3_stmt* stmt) noexcept {
  std::lock_guard lock(cache_mutex_);
  if (db_ == nullptr)
    return stmt;
  const std::string_view key(sqlite3_sql(stmt));
  auto it = idle_.find(key);
  if (it == idle_.end())
    it = idle_.emplace(std::string(key), std::vector<CachedStatement>{}).first;
  it->second.push_back({stmt, ++use_clock_});
  if (++idle_count_ <= STATEMENT_CACHE_SIZE)
    return nullptr;
  // Evict the least recently used.
  auto oldest = idle_.end();
  std::size_t index = 0;
  for (auto entry = idle_.begin(); entry != idle_.end(); ++entry) {
    for (std::size_t i = 0; i < entry->second.size(); ++i) {
      if (oldest == idle_.end() || entry->second[i].last_used < oldest->second[index].last_used) {
        oldest = entry;
        index = i;
      }
    }
  }
  sqlite3_stmt* evicted = oldest->second[index].stmt;
  oldest->second.erase(oldest->second.begin() + static_cast<std::ptrdiff_t>(index));
  if (oldest->second.empty())
    idle_.erase(oldest);
  --idle_count_;
  return evicted;
}

void Connection::finalize_cached() noexcept {
  decltype(idle_) idle;
  {
    std::lock_guard lock(cache_mutex_);
    idle.swap(idle_);
    idle_count_ = 0;
  }
  for (auto& [sql, statements] : idle) {
    for (const CachedStatement& s : statements)
      sqlite3_finalize(s.stmt);
  }
}

void Connection::statement_failed(sqlite3_stmt* stmt) noexcept {
  if (attachment_)
    attachment_->statement_failed(sqlite3_stmt_readonly(stmt) != 0);
}

void Connection::notify_rolled_back() noexcept {
  if (attachment_)
    attachment_->rolled_back();
}

void Connection::attach(std::unique_ptr<ConnectionAttachment> attachment) {
  attachment_ = std::move(attachment);
}

int Connection::execute(std::string_view sql, std::initializer_list<Value> params) {
  return execute(sql, std::span<const Value>(params.begin(), params.size()));
}

int Connection::execute(std::string_view sql, std::span<const Value> params) {
  Statement stmt = prepare(sql);
  // The parameters outlive the statement's run here.
  stmt.bind_all_borrowed(params);
  stmt.run();
  return changes();
}

std::optional<Value> Connection::scalar(std::string_view sql, std::initializer_list<Value> params) {
  Statement stmt = prepare(sql);
  stmt.bind_all_borrowed(std::span<const Value>(params.begin(), params.size()));
  if (!stmt.step())
    return std::nullopt;
  return stmt.value(0);
}

std::int64_t Connection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(db_);
}

int Connection::changes() const {
  return sqlite3_changes(db_);
}

std::int64_t Connection::total_changes() const {
  return sqlite3_total_changes64(db_);
}

bool Connection::in_transaction() const {
  return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

}  // namespace kelvo::db

namespace kelvo::db {

void backup_database(Connection& source, const std::filesystem::path& destination) {
  Connection target(destination, Connection::Mode::ReadWriteCreate);
  sqlite3_backup* backup = sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
  if (backup == nullptr)
    target.raise(sqlite3_errcode(target.handle()));
  const int step_rc = sqlite3_backup_step(backup, -1);
  const int finish_rc = sqlite3_backup_finish(backup);
  if (step_rc != SQLITE_DONE)
    raise_on(target.handle(), step_rc, sqlite3_errstr(step_rc));
  if (finish_rc != SQLITE_OK)
    target.raise(finish_rc);
  // A copy never carries the mark the live file's runtime put in its
  // header: the copy written back over the live file in place is told
  // apart.
  target.exec_script("PRAGMA application_id = 0");
}

}  // namespace kelvo::db
