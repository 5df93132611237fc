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

constexpr std::string_view EMPTY_FILE = "Transaction file is empty.";
constexpr std::string_view UNSUPPORTED_EXTENSION = "Unsupported transaction file extension: ";
constexpr std::string_view MISSING_COLUMNS = "Missing required transaction columns: ";
constexpr std::string_view AMBIGUOUS_HEADERS = "Ambiguous transaction headers for '";

// Row refusals of the storage that have a catalog text, by their English
// wording.
constexpr std::string_view INVALID_TYPE = "Invalid type: ";
constexpr std::string_view AMOUNT_REQUIRED = "Amount is required";
constexpr std::string_view AMOUNT_NOT_POSITIVE = "Amount must be positive";
constexpr std::string_view INVALID_MONEY = "Invalid money value: ";
constexpr std::string_view MONEY_OUT_OF_RANGE = "Money value exceeds ";
constexpr std::string_view INVALID_DATE = "Invalid transaction date: ";
constexpr std::string_view INVALID_DATE_END = ". Expected YYYY-MM-DD.";
constexpr std::string_view TOO_MANY_TAGS = "Cannot assign more than ";
constexpr std::string_view TOO_MANY_TAGS_END = " tags to a transaction";
constexpr std::string_view NUL_CHARACTER = "A NUL character is not allowed in column '";
// A workbook's rows that cannot be read as written.
constexpr std::string_view XLSX_CELL = "Cell ";
constexpr std::string_view XLSX_NO_SHARED_STRING = " refers to shared string ";
constexpr std::string_view XLSX_NO_SHARED_STRING_END = ", which the workbook does not have";
constexpr std::string_view XLSX_CELL_TWICE_END = " is stored more than once in its row";
constexpr std::string_view XLSX_ROW = "Row ";
constexpr std::string_view XLSX_ROW_TWICE_END = " is stored more than once in the sheet";
constexpr std::string_view XLSX_ROW_OUT_OF_ORDER_END = " is stored after a later row of the sheet";

// Progress reaches the window at most this often (and once at the end).
constexpr qint64 PROGRESS_INTERVAL_MS = 50;

std::string without_trailing_periods(std::string_view text) {
  std::string out(core::strip(text));
  while (!out.empty() && out.back() == '.')
    out.pop_back();
  return out;
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

std::string column_label(const std::string& column, std::string_view language) {
  return i18n::tr("transactions.column." + column, language, column);
}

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

std::optional<std::string> translate_storage_file_error(const std::exception& error,
                                                        std::string_view language) {
  // A file that is no plain file, a full disk, a failed write: the words
  // the error carries.
  if (std::optional<std::string> worded = worded_text(error, language))
    return worded;
  const std::string_view text = error.what();
  if (dynamic_cast<const ValueError*>(&error) == nullptr)
    return std::nullopt;
  if (text == EMPTY_FILE)
    return i18n::tr("transactions.file_error.empty", language);

  if (text.starts_with(UNSUPPORTED_EXTENSION)) {
    std::string_view rest = text.substr(UNSUPPORTED_EXTENSION.size());
    rest = rest.substr(0, rest.find(" Supported extensions are"));
    return i18n::tr("transactions.file_error.unsupported_extension", language, {},
                    {{"extension", without_trailing_periods(rest)}});
  }

  if (text.starts_with(MISSING_COLUMNS)) {
    std::string columns;
    for (const std::string& piece : split(text.substr(MISSING_COLUMNS.size()), ",")) {
      const std::string name = without_trailing_periods(piece);
      if (name.empty())
        continue;
      if (!columns.empty())
        columns += ", ";
      columns += column_label(name, language);
    }
    return i18n::tr("transactions.file_error.missing_columns", language, {},
                    {{"columns", columns}});
  }

  if (text.starts_with(AMBIGUOUS_HEADERS)) {
    const std::string_view rest = text.substr(AMBIGUOUS_HEADERS.size());
    const std::size_t end = rest.find("': ");
    if (end == std::string_view::npos)
      return std::nullopt;
    const std::vector<std::string> headers = split(rest.substr(end + 3), " and ");
    if (headers.size() != 2)
      return std::nullopt;
    return i18n::tr("transactions.file_error.ambiguous_headers", language, {},
                    {{"first", without_trailing_periods(headers[0])},
                     {"second", without_trailing_periods(headers[1])},
                     {"column", column_label(std::string(rest.substr(0, end)), language)}});
  }
  return std::nullopt;
}

std::string translate_import_row_error(std::string_view message, std::string_view language) {
  const auto between = [&](std::string_view prefix, std::string_view suffix) {
    std::string_view rest = message.substr(prefix.size());
    if (!suffix.empty() && rest.ends_with(suffix))
      rest.remove_suffix(suffix.size());
    return std::string(rest);
  };
  if (message.starts_with(INVALID_TYPE)) {
    return i18n::tr("import.row_error.invalid_type", language, {},
                    {{"type", between(INVALID_TYPE, {})}});
  }
  if (message == AMOUNT_REQUIRED)
    return i18n::tr("import.row_error.amount_required", language);
  if (message == AMOUNT_NOT_POSITIVE)
    return i18n::tr("import.row_error.amount_not_positive", language);
  if (message.starts_with(INVALID_MONEY)) {
    return i18n::tr("import.row_error.invalid_amount", language, {},
                    {{"value", between(INVALID_MONEY, {})}});
  }
  if (message.starts_with(MONEY_OUT_OF_RANGE) && message.find(": ") != std::string_view::npos) {
    return i18n::tr("import.row_error.amount_out_of_range", language, {},
                    {{"value", std::string(message.substr(message.find(": ") + 2))}});
  }
  if (message.starts_with(INVALID_DATE) && message.ends_with(INVALID_DATE_END)) {
    return i18n::tr("import.row_error.invalid_date", language, {},
                    {{"value", between(INVALID_DATE, INVALID_DATE_END)}});
  }
  if (message.starts_with(TOO_MANY_TAGS) && message.ends_with(TOO_MANY_TAGS_END)) {
    return i18n::tr("import.row_error.too_many_tags", language, {},
                    {{"count", between(TOO_MANY_TAGS, TOO_MANY_TAGS_END)}});
  }
  if (message.starts_with(NUL_CHARACTER) && message.ends_with("'")) {
    return i18n::tr("import.row_error.nul_character", language, {},
                    {{"column", column_label(between(NUL_CHARACTER, "'"), language)}});
  }
  if (message.starts_with(XLSX_CELL) && message.ends_with(XLSX_NO_SHARED_STRING_END)) {
    const std::string rest = between(XLSX_CELL, XLSX_NO_SHARED_STRING_END);
    if (const std::size_t at = rest.find(XLSX_NO_SHARED_STRING); at != std::string::npos) {
      return i18n::tr("import.row_error.shared_string", language, {},
                      {{"cell", rest.substr(0, at)},
                       {"index", rest.substr(at + XLSX_NO_SHARED_STRING.size())}});
    }
  }
  if (message.starts_with(XLSX_CELL) && message.ends_with(XLSX_CELL_TWICE_END)) {
    return i18n::tr("import.row_error.duplicate_cell", language, {},
                    {{"cell", between(XLSX_CELL, XLSX_CELL_TWICE_END)}});
  }
  if (message.starts_with(XLSX_ROW) && message.ends_with(XLSX_ROW_TWICE_END)) {
    return i18n::tr("import.row_error.row_repeated", language, {},
                    {{"row", between(XLSX_ROW, XLSX_ROW_TWICE_END)}});
  }
  if (message.starts_with(XLSX_ROW) && message.ends_with(XLSX_ROW_OUT_OF_ORDER_END)) {
    return i18n::tr("import.row_error.row_out_of_order", language, {},
                    {{"row", between(XLSX_ROW, XLSX_ROW_OUT_OF_ORDER_END)}});
  }
  return std::string(message);
}

namespace {

// A refused row's reason in the language: from its words when it has them.
std::string row_error_text(const io::ImportRowError& error, std::string_view language) {
  if (error.words.empty())
    return translate_import_row_error(error.message, language);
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
    show_error("import.error.title", "import.error.body", failure, true, stored);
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
    show_error("export.error.title", "export.error.body", std::current_exception(), true);
  }
}

void MainWindowFileActions::backup(const QString& path) {
  try {
    const fs::path written = window_.database().backup.create(to_path(path));
    window_.notify_user_info(text("dialog.backup.success.title"),
                             catalog_text("dialog.backup.success.body", window_.language(), {},
                                          {{"path", from_path(written).toStdString()}}));
  } catch (...) {
    show_error("dialog.backup.error.title", "dialog.backup.error.body", std::current_exception(),
               false);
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
        warned += "\n" + i18n::tr(warning.key, lang, {}, warning.fields);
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
    show_error("dialog.restore.error.title", "dialog.restore.error.body", std::current_exception(),
               false);
  }
}

void MainWindowFileActions::show_error(const char* title_key, const char* body_key,
                                       std::exception_ptr error, bool translate,
                                       const std::string& after) {
  const std::string lang = window_.language().toStdString();
  with_failure(error, [&](const std::exception* failure) {
    const ErrorDescriptor descriptor = failure != nullptr
                                           ? describe(*failure, window_.language())
                                           : describe_current_exception(window_.language());
    const std::optional<std::string> translated = translate && failure != nullptr
                                                      ? translate_storage_file_error(*failure, lang)
                                                      : std::nullopt;
    const std::string shown = translated ? *translated : descriptor.message.toStdString();
    file_actions_log().warning("{} failed: {}", title_key, shown);
    window_.notify_user_message(
        text(title_key),
        QString::fromStdString(i18n::tr(body_key, lang, {}, {{"error", shown}}) + after),
        descriptor.level);
  });
}

}  // namespace kelvo::ui
