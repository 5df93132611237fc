#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "kelvo/core/worded_error.hpp"
#include "kelvo/database/facades/account_facade.hpp"
#include "kelvo/database/facades/backup_facade.hpp"
#include "kelvo/database/facades/bucket_facade.hpp"
#include "kelvo/database/facades/budget_facade.hpp"
#include "kelvo/database/facades/category_facade.hpp"
#include "kelvo/database/facades/feedback_facade.hpp"
#include "kelvo/database/facades/io_facade.hpp"
#include "kelvo/database/facades/reconciliation_facade.hpp"
#include "kelvo/database/facades/recurring_facade.hpp"
#include "kelvo/database/facades/report_facade.hpp"
#include "kelvo/database/facades/savings_goal_facade.hpp"
#include "kelvo/database/facades/setting_facade.hpp"
#include "kelvo/database/facades/sync_facade.hpp"
#include "kelvo/database/facades/tag_facade.hpp"
#include "kelvo/database/facades/transaction_facade.hpp"
#include "kelvo/db/constants.hpp"
#include "kelvo/db/runtime.hpp"

namespace kelvo::db {

class DatabaseBackend;

// The one data-access object of the program. Building it opens nothing;
// `connect` opens, migrates and prepares the file. The facades forward to
// one shared backend and stay the same objects across close, connect and
// restore.
class Database {
 public:
  explicit Database(std::optional<std::filesystem::path> path = std::nullopt);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::filesystem::path& path() const;
  // The file used when no path is given, as shown to the user; creates
  // nothing.
  static std::filesystem::path default_path_for_display();
  void connect();
  // The program's start: the check of every page runs beside the caller,
  // which shows and writes nothing of the file until `finish_connect` has
  // returned (see `DatabaseRuntime::connect_checking_aside`).
  void connect_checking_aside();
  // For a file another process of the program has open for changes (whose
  // connect refused with DatabaseHeldError): opened for reading only, every
  // write refused (see `DatabaseRuntime::connect_read_only`).
  void connect_read_only();
  bool read_only() const;
  // The files a start left beside the database for the person to remove
  // (`DatabaseRuntime::files_left_beside`).
  const std::vector<core::CatalogWords>& files_left_beside() const;
  bool check_pending() const;
  bool check_ended() const;
  // An older file being upgraded: nothing may read the file until
  // `finish_connect` has returned.
  bool upgrade_pending() const;
  void finish_connect();
  // What the connect repaired in the file, in sentences for the person
  // (indexes rebuilt from their tables); each is handed out once.
  std::vector<core::CatalogWords> take_start_notices();
  void close();
  // Changes with every close: what was read before a restore is stale.
  std::uint64_t connection_generation() const;
  // The storage layer's object (db/backend.hpp), for the layers that work
  // on it directly.
  DatabaseBackend& backend() { return *backend_; }
  // Readies this thread's connection for the commands to come (reads only;
  // see `warm_thread_connection`): run on a thread of its own while the
  // program is idle, it leaves a warm connection for the next thread.
  void warm_thread_connection();

  // Groups facade calls into one transaction on this thread's connection:
  // BEGIN IMMEDIATE ... COMMIT for the outermost block, a savepoint inside
  // another; an exception rolls the block back and goes on to the caller.
  // Reads that decide a write belong inside the block.
  template <class F>
  decltype(auto) atomic(F&& body) {
    return runtime_.atomic(std::forward<F>(body));
  }

 private:
  std::unique_ptr<DatabaseBackend> backend_;
  // The backend as its connection runtime, for `atomic`.
  DatabaseRuntime& runtime_;
  // The file service behind the `io` facade and the budget workbook.
  io::DatabaseIOService io_service_{*backend_};

 public:
  AccountFacade account{*backend_};
  CategoryFacade category{*backend_};
  TagFacade tag{*backend_};
  TransactionFacade transaction{*backend_};
  ReconciliationFacade reconciliation{*backend_};
  RecurringFacade recurring{*backend_};
  SavingsGoalFacade savings_goal{*backend_};
  SettingFacade setting{*backend_};
  BudgetFacade budget{*backend_};
  ReportFacade report{*backend_};
  BucketFacade bucket{*backend_};
  BackupFacade backup{*backend_};
  FeedbackFacade feedback{*backend_};
  SyncFacade sync{*backend_};
  IOFacade io{io_service_};
};

}  // namespace kelvo::db
