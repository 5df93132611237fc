/*
 * Forwards connection control and status queries to one backend owned by the object, which the
 * facades declared in the header also share. Opening, finishing and closing act on that backend,
 * so the facades need no rebinding between connections.
 */
#include "kelvo/database/database.hpp"

#include "kelvo/db/backend.hpp"
#include "kelvo/db/connection_warmup.hpp"
#include "kelvo/db/paths.hpp"

namespace kelvo::db {

std::filesystem::path Database::default_path_for_display() {
  return default_db_path_for_display();
}

// The backend must be built first, as the runtime reference and the facades bind to it; the
// header's member order ensures this.
Database::Database(std::optional<std::filesystem::path> path)
    : backend_(std::make_unique<DatabaseBackend>(std::move(path))), runtime_(*backend_) {}

// Defined here because destroying the unique_ptr needs the complete backend type, which the header
// only forward-declares.
Database::~Database() = default;

const std::filesystem::path& Database::path() const {
  return backend_->path();
}

void Database::connect() {
  backend_->connect();
}

void Database::connect_checking_aside() {
  backend_->connect_checking_aside();
}

void Database::connect_read_only() {
  backend_->connect_read_only();
}

bool Database::read_only() const {
  return backend_->read_only();
}

const std::vector<core::CatalogWords>& Database::files_left_beside() const {
  return runtime_.files_left_beside();
}

bool Database::check_pending() const {
  return backend_->check_pending();
}

bool Database::check_ended() const {
  return backend_->check_ended();
}

bool Database::upgrade_pending() const {
  return backend_->upgrade_pending();
}

void Database::finish_connect() {
  backend_->finish_connect();
}

std::vector<core::CatalogWords> Database::take_start_notices() {
  return backend_->take_start_notices();
}

void Database::close() {
  backend_->close();
}

std::uint64_t Database::connection_generation() const {
  return backend_->connection_generation();
}

void Database::warm_thread_connection() {
  // The qualifier is required: unqualified, the name would find this member function instead of
  // the free one.
  db::warm_thread_connection(*backend_);
}

}  // namespace kelvo::db
