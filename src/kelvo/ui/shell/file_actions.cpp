#include "kelvo/ui/shell/file_actions.hpp"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProgressDialog>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/db/records/backup.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/shell/main_window.hpp"

namespace kelvo::ui {
namespace {

namespace fs = std::filesystem;

const core::Logger& file_actions_log() {
  static const core::Logger instance("kelvo.ui.file_actions");
  return instance;
}

// Progress reaches the window at most this often (and once at the end).
constexpr qint64 PROGRESS_INTERVAL_MS = 50;

fs::path to_path(const QString& path) {
  return fs::path(path.toStdU16String());
}

QString from_path(const fs::path& path) {
  return QString::fromStdU16String(path.u16string());
}

// Runs `present` with the stored failure as a std::exception (nullptr for
// anything else) inside the catch block, so it may describe it.
template <class F>
void with_failure(const std::exception_ptr& failure, F&& present) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    present(&error);
  } catch (...) {
    present(nullptr);
  }
}

}  // namespace

QString resolve_transaction_export_path(const QString& path, const QString& selected_filter) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot > 0 && dot < name.size() - 1)
    return path;
  const QString filter = selected_filter.toCaseFolded();
  if (filter.contains(QStringLiteral("*.xlsx")) && !filter.contains(QStringLiteral("*.csv")))
    return path + QStringLiteral(".xlsx");
  return path + QStringLiteral(".csv");
}

bool restore_confirmation(MainWindow& window) {
  const std::string lang = window.language().toStdString();
  return window.seams().message_boxes->ask_yes_no(
      &window, catalog_text("dialog.restore.confirm.title", lang),
      catalog_text("dialog.restore.confirm.body", lang));
}

QString default_backup_name(std::optional<QDate> day) {
  const QDate date = day.value_or(clock_today());
  return QStringLiteral("kelvo-backup-") + date.toString(QStringLiteral("yyyy-MM-dd")) +
         QStringLiteral(".db");
}

namespace {

// A refused row's reason in the language: from its words when it has them,
// else its own text.
std::string row_error_text(const io::ImportRowError& error, std::string_view language) {
  if (error.words.empty())
    return error.message;
  return i18n::tr_words(error.words, language);
}

}  // namespace

std::string import_skipped_rows_text(const io::ImportReport& report, std::string_view language) {
  if (report.first_errors.empty())
    return {};
  std::string text = "\n\n" + i18n::tr("import.skipped.header", language);
  for (const io::ImportRowError& error : report.first_errors) {
    text += "\n" + i18n::tr("import.skipped.row", language, {},
                            {{"row", error.row}, {"reason", row_error_text(error, language)}});
  }
  const auto listed = static_cast<std::int64_t>(report.first_errors.size());
  if (report.rows.errors > listed) {
    text += "\n" +
            i18n::tr("import.skipped.more", language, {}, {{"count", report.rows.errors - listed}});
  }
  return text;
}

MainWindowFileActions::MainWindowFileActions(MainWindow& window)
    : QObject(&window), window_(window) {}

QString MainWindowFileActions::text(const char* key) const {
  return catalog_text(key, window_.language());
}

void MainWindowFileActions::on_import_csv() {
  const QString path = window_.seams().file_picker->open_file(
      &window_, text("menu.file.import_csv"), QString(), text("file.filter.transactions_all"));
  if (!path.isEmpty())
    import_transactions_file(path);
}

void MainWindowFileActions::on_export_csv() {
  QString selected_filter;
  const QString path = window_.seams().file_picker->save_file(
      &window_, text("menu.file.export_csv"), QStringLiteral("transactions.csv"),
      text("file.filter.transactions_all"), &selected_filter);
  if (!path.isEmpty())
    export_transactions_file(resolve_transaction_export_path(path, selected_filter));
}

void MainWindowFileActions::on_backup() {
  const QString path = window_.seams().file_picker->save_file(
      &window_, text("dialog.backup.title"), default_backup_name(window_.seams().today()),
      text("file.filter.sqlite_db"), nullptr);
  if (!path.isEmpty())
    backup(path);
}

void MainWindowFileActions::on_restore() {
  const QString path = window_.seams().file_picker->open_file(
      &window_, text("dialog.restore.title"), QString(), text("file.filter.sqlite_db"));
  if (path.isEmpty())
    return;
  restore(path);
}

bool MainWindowFileActions::import_running() const {
  return import_running_;
}

void MainWindowFileActions::wait_for_import() {
  imports_.wait_for_all();
}

void MainWindowFileActions::import_transactions_file(const QString& path) {
  // One import at a time; the progress dialog keeps the window's input away
  // once it shows.
  if (import_running())
    return;
  auto* dialog = new QProgressDialog(text("menu.file.import_csv"), QString(), 0, 100, &window_);
  dialog->setObjectName(QStringLiteral("import_progress_dialog"));
  dialog->setWindowTitle(text("menu.file.import_csv"));
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setAutoClose(false);
  dialog->setAutoReset(false);
  dialog->setMinimumDuration(progress_delay_ms_);
  dialog->setValue(0);
  import_dialog_ = dialog;

  import_running_ = true;
  AsyncOptions options;
  options.receiver = this;
  options.on_progress = [this](qint64 done, qint64 total) {
    if (!import_dialog_)
      return;
    if (total <= 0) {
      import_dialog_->setRange(0, 0);
      return;
    }
    import_dialog_->setValue(static_cast<int>(done * 100 / total));
  };
  // Written by the worker, read once it has ended: what was stored and
  // refused, also when the import stops part way.
  auto report = std::make_shared<io::ImportReport>();
  options.on_failure = [this, report](std::exception_ptr failure) {
    finish_import(*report, failure);
  };
  // Storage gives every thread its own connection, so the window never
  // shares the one this import writes through.
  imports_.start(
      [&db = window_.database(), file = to_path(path), report](AsyncTask& task) {
        QElapsedTimer since_report;
        since_report.start();
        return db.io.import_transactions_file(
            file,
            [&](std::int64_t done, std::int64_t total) {
              if (done >= total || since_report.elapsed() >= PROGRESS_INTERVAL_MS) {
                since_report.restart();
                task.report_progress(done, total);
              }
            },
            report.get());
      },
      [this, report](const io::ImportResult&) { finish_import(*report, nullptr); },
      std::move(options));
}

void MainWindowFileActions::finish_import(const io::ImportReport& report,
                                          std::exception_ptr failure) {
  import_running_ = false;
  // Gone before any box opens: a dialog only hidden would still be shown by
  // its own timer once its minimum duration passes, over the box and
  // blocking the window, and a deferred delete does not run inside the box's
  // loop.
  delete import_dialog_.data();

  const std::string lang = window_.language().toStdString();
  const io::ImportResult& rows = report.rows;
  if (failure) {
    // Every failure is reported, including kinds the storage does not name
    // (a damaged workbook container, for one). Rows stored before it stay:
    // the box says how many, and the pages show them.
    std::string stored;
    if (rows.imported > 0) {
      window_.refresh_all();
      stored = "\n\n" + i18n::tr("import.error.stored", lang, {}, {{"count", rows.imported}});
    }
    show_error("import.error.title", "import.error.body", failure, stored);
  } else {
    window_.refresh_all();
    const QString body =
        QString::fromStdString(i18n::tr("import.complete.body", lang, {},
                                        {{"imported", rows.imported}, {"errors", rows.errors}}) +
                               import_skipped_rows_text(report, lang));
    // A file that stored nothing did not complete anything.
    if (rows.imported == 0)
      window_.notify_user_warning(text("import.nothing.title"), body);
    else
      window_.notify_user_info(text("import.complete.title"), body);
  }
  Q_EMIT import_finished();
}

void MainWindowFileActions::export_transactions_file(const QString& path) {
  try {
    const std::int64_t count = window_.database().io.export_transactions_file(to_path(path));
    window_.notify_user_info(text("export.complete.title"),
                             catalog_text("export.complete.body", window_.language(), {},
                                          {{"count", count}, {"path", path.toStdString()}}));
  } catch (...) {
    show_error("export.error.title", "export.error.body", std::current_exception());
  }
}

void MainWindowFileActions::backup(const QString& path) {
  try {
    const fs::path written = window_.database().backup.create(to_path(path));
    window_.notify_user_info(text("dialog.backup.success.title"),
                             catalog_text("dialog.backup.success.body", window_.language(), {},
                                          {{"path", from_path(written).toStdString()}}));
  } catch (...) {
    show_error("dialog.backup.error.title", "dialog.backup.error.body", std::current_exception());
  }
}

void MainWindowFileActions::restore(const QString& path) {
  bool sync_was_running = false;
  try {
    // The restore closes every connection: no import, command or sync
    // request may be using one when it does.
    window_.wait_for_background_work();
    sync_was_running = window_.pause_mobile_sync();
    std::optional<db::RestoreResult> restored;
    try {
      // The question comes once the file has been checked: a file that
      // cannot be restored is refused before anyone is asked to replace
      // the data with it.
      restored = window_.database().backup.restore_if_confirmed(
          to_path(path), [this] { return restore_confirmation(window_); });
    } catch (...) {
      window_.resume_mobile_sync(sync_was_running);
      throw;
    }
    window_.resume_mobile_sync(sync_was_running);
    if (!restored)
      return;
    const db::RestoreResult& result = *restored;
    window_.after_database_restored();
    const std::string lang = window_.language().toStdString();
    const std::string source = from_path(result.restored_from).toStdString();
    const std::string body =
        result.migration_applied
            ? i18n::tr("dialog.restore.success.body_migrated", lang, {},
                       {{"path", source},
                        {"from_version", result.source_schema_version.value_or(0)},
                        {"to_version", result.target_schema_version}})
            : i18n::tr("dialog.restore.success.body", lang, {}, {{"path", source}});
    if (result.warnings.empty()) {
      window_.notify_user_info(text("dialog.restore.success.title"), QString::fromStdString(body));
    } else {
      // Restored as it was; the rows that break the ledger's rules are named
      // so that they can be mended.
      std::string warned = body + "\n\n" + i18n::tr("db.restore.warning.intro", lang);
      for (const db::CatalogWords& warning : result.warnings)
        warned += "\n" + i18n::tr_words(warning, lang);
      window_.notify_user_message(text("dialog.restore.success.title"),
                                  QString::fromStdString(warned), MessageLevel::Warning);
    }
  } catch (const db::DatabaseInUseError& error) {
    const std::string lang = window_.language().toStdString();
    file_actions_log().warning("dialog.restore.error.title failed: {}", error.what());
    window_.notify_user_message(
        text("dialog.restore.error.title"),
        catalog_text("dialog.restore.error.body", lang, {},
                     {{"error", worded_text(error, lang).value_or(error.what())}}),
        MessageLevel::Warning);
  } catch (const db::WordedError& refusal) {
    // The storage's refusal of the backup, in the window's language.
    const std::string lang = window_.language().toStdString();
    std::string reason;
    if (const auto* error = dynamic_cast<const std::exception*>(&refusal)) {
      reason = worded_text(*error, lang).value_or(error->what());
      file_actions_log().warning("dialog.restore.error.title failed: {}", error->what());
    }
    window_.notify_user_message(
        text("dialog.restore.error.title"),
        catalog_text("dialog.restore.error.body", lang, {}, {{"error", reason}}),
        MessageLevel::Error);
  } catch (...) {
    show_error("dialog.restore.error.title", "dialog.restore.error.body", std::current_exception());
  }
}

void MainWindowFileActions::show_error(const char* title_key, const char* body_key,
                                       std::exception_ptr error, const std::string& after) {
  const std::string lang = window_.language().toStdString();
  with_failure(error, [&](const std::exception* failure) {
    const ErrorDescriptor descriptor = failure != nullptr
                                           ? describe(*failure, window_.language())
                                           : describe_current_exception(window_.language());
    const std::string shown = descriptor.message.toStdString();
    file_actions_log().warning("{} failed: {}", title_key, shown);
    window_.notify_user_message(
        text(title_key),
        QString::fromStdString(i18n::tr(body_key, lang, {}, {{"error", shown}}) + after),
        descriptor.level);
  });
}

}  // namespace kelvo::ui
