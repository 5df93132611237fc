#pragma once

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kelvo/io/database_io_service.hpp"

class QProgressDialog;

namespace kelvo::db {
class Database;
}

// The File menu's flows: transaction import and export (CSV or XLSX) and
// database backup and restore, with their file pickers, their messages and
// the storage's file errors told in the user's language.
namespace kelvo::ui {

class MainWindow;

// The path an export writes: unchanged when its file name already has an
// extension (a last dot that is neither the name's first nor its last
// character); otherwise ".xlsx" when the case-folded filter names "*.xlsx"
// and not "*.csv", else ".csv".
QString resolve_transaction_export_path(const QString& path, const QString& selected_filter);

// True only when the user answers Yes to the restore question.
bool restore_confirmation(MainWindow& window);

// "kelvo-backup-YYYY-MM-DD.db" for the day (today by default).
QString default_backup_name(std::optional<QDate> day = std::nullopt);

// The catalog text for one of the storage's transaction-file refusals (empty
// file, unsupported extension, missing columns, ambiguous headers), in the
// language; nothing for any other error, which is then shown with its own
// text. Only value errors are translated.
std::optional<std::string> translate_storage_file_error(const std::exception& error,
                                                        std::string_view language);

// Reads one transaction file into the ledger on its own thread. Storage gives
// every thread its own connection, so the window never shares the one this
// import writes through. The outcome is read once the thread has ended.
class TransactionImportWorker : public QThread {
  Q_OBJECT
 public:
  TransactionImportWorker(db::Database& db, std::filesystem::path path)
      : db_(db), path_(std::move(path)) {}

  // Valid after the thread has ended: the counts, or the failure.
  const io::ImportResult& result() const { return result_; }
  const std::exception_ptr& failure() const { return failure_; }

 Q_SIGNALS:
  // Data rows done and data rows in the file; sent a few times a second.
  void progress(qint64 done, qint64 total);

 protected:
  void run() override;

 private:
  db::Database& db_;
  std::filesystem::path path_;
  io::ImportResult result_;
  std::exception_ptr failure_;
};

// Built once by the window over itself. Every flow reports its outcome in a
// message box over the window; nothing it raises leaves it.
class MainWindowFileActions : public QObject {
  Q_OBJECT
 public:
  explicit MainWindowFileActions(MainWindow& window);
  // Waits for a running import.
  ~MainWindowFileActions() override;

  // The File menu's entries: pick the file, then run the flow. A cancelled
  // picker (or a No to the restore question) does nothing at all.
  void on_import_csv();
  void on_export_csv();
  void on_backup();
  void on_restore();

  // The flows on a chosen path. An import runs on a worker behind a progress
  // dialog and ends later, on the GUI thread, with `import_finished`; the
  // other flows are done when they return.
  void import_transactions_file(const QString& path);
  void export_transactions_file(const QString& path);
  void backup(const QString& path);
  void restore(const QString& path);

  bool import_running() const;
  // Blocks until a running import's thread has ended (its outcome is still
  // reported later, from the event loop).
  void wait_for_import();
  // How long an import runs before its progress dialog shows.
  void set_progress_delay_ms(int ms) { progress_delay_ms_ = ms; }

 Q_SIGNALS:
  // An import's outcome has been reported.
  void import_finished();

 private:
  QString text(const char* key) const;
  void finish_import();
  // The error under the action's title and text, at its level. {error} is
  // the error's own text, or with `translate` the catalog text of a storage
  // refusal that has one.
  void show_error(const char* title_key, const char* body_key, std::exception_ptr error,
                  bool translate);

  MainWindow& window_;
  QPointer<TransactionImportWorker> import_worker_;
  QPointer<QProgressDialog> import_dialog_;
  int progress_delay_ms_ = 400;
};

}  // namespace kelvo::ui
