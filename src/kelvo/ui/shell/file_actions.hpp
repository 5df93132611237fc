#pragma once

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "kelvo/io/database_io_service.hpp"
#include "kelvo/ui/common/async_work.hpp"

class QProgressDialog;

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

// The list under an import's counts: "Skipped rows:" and a "Row N: reason"
// line for each refused row the report keeps (the reason said from its
// words, else its own text), then "…and N more" for the
// rest; each line after a line break, the list after an empty line. Empty
// when no row was refused.
std::string import_skipped_rows_text(const io::ImportReport& report, std::string_view language);

// Built once by the window over itself. Every flow reports its outcome in a
// message box over the window; nothing it raises leaves it.
class MainWindowFileActions : public QObject {
  Q_OBJECT
 public:
  explicit MainWindowFileActions(MainWindow& window);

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
  // Closes the progress dialog and reports the import's counts, with the
  // rows refused, or its failure, with the rows stored before it.
  void finish_import(const io::ImportReport& report, std::exception_ptr failure);
  // The error under the action's title and text, at its level, followed by
  // `after`. {error} is what the error says in the window's language: its
  // words when it carries them (every refusal of the storage the person can
  // meet does), else its own text.
  void show_error(const char* title_key, const char* body_key, std::exception_ptr error,
                  const std::string& after = {});

  MainWindow& window_;
  // Waits for a running import when it goes.
  AsyncWork imports_;
  // From the start of an import until its outcome has been reported.
  bool import_running_ = false;
  QPointer<QProgressDialog> import_dialog_;
  int progress_delay_ms_ = 400;
};

}  // namespace kelvo::ui
