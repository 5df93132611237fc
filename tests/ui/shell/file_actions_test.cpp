/*
 * Drives the window's import, export, backup and restore actions and checks what the user is told
 * and what stays stored. Fakes take the place of the file picker and the message boxes: a test
 * queues a path, calls the action, then compares the recorded box, its level, the dashboard's
 * refresh count and the rows in the database. An import runs on a worker, so tests wait for its
 * end; the other actions are checked as soon as the call returns. The tests of path and wording
 * rules need no window.
 */
#include "kelvo/ui/shell/file_actions.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTimer>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "db/fixtures/legacy_files.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/regular_file.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/db/runtime.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/shell/main_window.hpp"
#include "support/database_fixture.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui {
namespace {

namespace fs = std::filesystem;
using fakes::FakePipeline;
using fakes::wait_for;

// Hands out the paths the test queues (an empty text is a cancel) and
// records how each picker was opened.
class FakeFilePicker final : public FilePicker {
 public:
  // The record has the form "title | folder | filters", which the tests compare as one text.
  QString open_file(QWidget*, const QString& title, const QString& folder,
                    const QString& filters) override {
    opened << title + QStringLiteral(" | ") + folder + QStringLiteral(" | ") + filters;
    return next();
  }
  QString save_file(QWidget*, const QString& title, const QString& proposed, const QString& filters,
                    QString* selected_filter) override {
    opened << title + QStringLiteral(" | ") + proposed + QStringLiteral(" | ") + filters;
    // The filter is handed back through the out parameter, as a real save dialog does, since the
    // export takes its format from it when the name has no extension.
    if (selected_filter != nullptr)
      *selected_filter = filter;
    return next();
  }
  // Used from the front, one for each picker opened. An answer that is not used up stays for the
  // next picker.
  std::deque<QString> answers;
  QString filter;
  QStringList opened;

 private:
  QString next() {
    // With nothing queued the picker acts as cancelled, so a test of cancelling simply queues no
    // path.
    if (answers.empty())
      return {};
    QString answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// Records boxes; questions get the answer the test sets.
class FileAnsweringBoxes final : public MessageBoxes {
 public:
  void show(QWidget*, MessageLevel level, const QString& title, const QString& text) override {
    // Recorded before the hook runs, so code in while_open already finds this box in the list.
    shown.push_back({level, title + QStringLiteral("\n") + text});
    if (while_open)
      while_open();
  }
  bool ask_yes_no(QWidget*, const QString& title, const QString& text) override {
    questions << title + QStringLiteral("\n") + text;
    return answer;
  }
  std::vector<std::pair<MessageLevel, QString>> shown;
  QStringList questions;
  // Yes by default, so a restore goes ahead unless a test sets this to false.
  bool answer = true;
  // Runs while a box is "open", as a real box's own event loop runs.
  std::function<void()> while_open;
};

// Binary mode keeps the bytes as given, which the file that is not UTF-8 depends on. The stream is
// a temporary, so the file is flushed and closed when the statement ends.
void write(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

QString q(const fs::path& path) {
  return QString::fromStdString(path.string());
}

TEST(ExportPathRule, ExtensionsFollowTheNameThenTheFilter) {
  const struct {
    const char* path;
    const char* filter;
    const char* expected;
  } cases[] = {
      {"/tmp/report", "Excel Files (*.xlsx)", "/tmp/report.xlsx"},
      {"/tmp/report", "ARCHIVOS EXCEL (*.XLSX)", "/tmp/report.xlsx"},
      {"/tmp/report", "All Files (*)", "/tmp/report.csv"},
      {"/tmp/report", "Transaction Files (*.csv *.xlsx)", "/tmp/report.csv"},
      {"/tmp/report", "CSV Files (*.csv)", "/tmp/report.csv"},
      {"/tmp/report.txt", "Excel Files (*.xlsx)", "/tmp/report.txt"},
      {"/tmp/.hidden", "Excel Files (*.xlsx)", "/tmp/.hidden.xlsx"},
      {"/tmp/report.", "", "/tmp/report..csv"},
      {"/tmp/v1.2/report", "", "/tmp/v1.2/report.csv"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        resolve_transaction_export_path(QString::fromLatin1(c.path), QString::fromLatin1(c.filter)),
        QString::fromLatin1(c.expected))
        << c.path << " " << c.filter;
  }
  // Month and day are padded to two digits, so the names sort by date.
  EXPECT_EQ(default_backup_name(QDate(2025, 3, 9)), QStringLiteral("kelvo-backup-2025-03-09.db"));
}

// The window says what the storage's errors carry in their words and never
// reads their English text back: a refusal without words, even one worded
// like a known refusal, is shown with its own text in every language.
TEST(StorageFileErrors, OnlyTheirWordsAreTranslatedNeverTheirText) {
  // These errors are built from a text alone, with no catalog words attached. The lookup must
  // therefore find nothing, and describe must fall back to the English text although Spanish is
  // asked for.
  for (const char* text :
       {"Transaction file is empty.", "Missing required transaction columns: type, amount.",
        "Ambiguous transaction headers for 'date': 'Fecha' and 'Date'.",
        "Unsupported transaction file extension: .txt. Supported extensions "
        "are .csv and .xlsx."}) {
    EXPECT_EQ(worded_text(ValueError(text), "es"), std::nullopt) << text;
    EXPECT_EQ(describe(ValueError(text), QStringLiteral("es")).message.toStdString(), text);
  }
  // Built by hand to mix both kinds of row: row 2 has no words and stays in English inside the
  // Spanish list, while rows 3 and 4 have words and are translated.
  io::ImportReport report;
  report.rows = {.imported = 0, .errors = 3};
  report.first_errors = {
      {2, "Amount is required"},
      {3, "Invalid type: transfer", {{"import.row_error.invalid_type", {{"type", "transfer"}}}}},
      {4,
       "Cell B4 is stored more than once in its row",
       {{"import.row_error.duplicate_cell", {{"cell", "B4"}}}}},
  };
  EXPECT_EQ(import_skipped_rows_text(report, "es"),
            "\n\nFilas omitidas:\nFila 2: Amount is required\nFila 3: Tipo no válido: transfer\n"
            "Fila 4: La celda B4 está guardada más de una vez en su fila");
}

// A chosen file that is no regular file, a full disk, a failed write: said
// from the error's catalog words in the language (the English text is never
// read back); other file errors keep their own text.
TEST(StorageFileErrors, AreSaidFromTheirWords) {
  namespace fs = std::filesystem;
  // Each error is made by the core helpers, so the words under test are the ones those helpers
  // attach, with the path as a parameter.
  const struct {
    core::WordedFileError error;
    const char* language;
    std::string expected;
  } cases[] = {
      {core::not_regular_error("/tmp/in.csv", fs::file_type::fifo), "es",
       "'/tmp/in.csv' no es un archivo común (una tubería con nombre)."},
      {core::not_regular_error("/tmp/in.csv", fs::file_type::character), "en",
       "'/tmp/in.csv' is not a regular file (a device)."},
      {core::not_regular_error("/tmp/in.csv", fs::file_type::socket), "es",
       "'/tmp/in.csv' no es un archivo común (un socket)."},
      // A path may hold the words of another kind: only the error's kind counts.
      {core::not_regular_error("/tmp/x' is not a regular file (a device)",
                               fs::file_type::directory),
       "es", "'/tmp/x' is not a regular file (a device)' no es un archivo común (una carpeta)."},
      {core::not_regular_error("/tmp/in.xlsx", fs::file_type::unknown), "es",
       "'/tmp/in.xlsx' no es un archivo común (no es un archivo simple)."},
      {core::file_system_error("/tmp/out.csv", ENOSPC), "es",
       "No queda espacio en el disco para '/tmp/out.csv'. Libera espacio y vuelve a intentarlo."},
      {core::file_system_error("/tmp/out.csv", EACCES), "en",
       "Cannot write '/tmp/out.csv': Permission denied."},
  };
  for (const auto& c : cases) {
    // Checked at both levels: the catalog lookup, and the message that is built on it for a box.
    EXPECT_EQ(worded_text(c.error, c.language), c.expected) << c.error.what();
    EXPECT_EQ(describe(c.error, QString::fromUtf8(c.language)).message.toStdString(), c.expected);
  }
  // Without words, a file error keeps its own text, even one that reads
  // like a refusal of a special file.
  EXPECT_EQ(worded_text(FileError("'/tmp/in.csv' is not a regular file (a named pipe)."), "es"),
            std::nullopt);
  EXPECT_EQ(worded_text(FileError("No such file: '/tmp/in.csv'."), "es"), std::nullopt);
}

// Gives each test a database, a window made on demand and the fakes behind it. The fakes are
// shared with the window, so a test can read them after the action and they outlive a window that
// is replaced.
class FileActionsTest : public test::DatabaseTest {
 protected:
  // Replaces the window of the test. The new one is built before the old one is destroyed, and a
  // reference from an earlier call is no longer valid afterwards. Tests that need a language store
  // it first, so the window starts in it.
  MainWindow& make_window() {
    ShellSeams seams;
    seams.message_boxes = boxes;
    seams.file_picker = picker;
    // A fixed day makes the proposed backup name predictable: kelvo-backup-2025-03-09.db.
    seams.today = [] { return QDate(2025, 3, 9); };
    seams.icons_folder = QStringLiteral(KELVO_SOURCE_ICONS);
    window = std::make_unique<MainWindow>(db, pipeline, std::nullopt, std::move(seams));
    return *window;
  }
  void TearDown() override {
    // The window goes first, while the database it works on is still there.
    window.reset();
    test::DatabaseTest::TearDown();
  }
  // The count belongs to the current window, so a test must read its starting value after
  // make_window.
  int dashboard_refreshes() { return window->page(VIEW_DASHBOARD)->refresh_count(); }
  // Picks `path` for the import and waits for its outcome.
  void import(const fs::path& path) {
    // Queued before the call, because the action asks the picker right away.
    picker->answers.push_back(q(path));
    window->on_import_csv();
    // The call returns while the worker still reads, so the box and the rows can be checked only
    // after this wait.
    ASSERT_TRUE(wait_for([&] { return !window->file_actions().import_running(); }));
  }
  QString last_box() const { return boxes->shown.empty() ? QString() : boxes->shown.back().second; }
  // Needs at least one box; unlike last_box it has no answer for an empty list, so tests check the
  // number of boxes first or call it after an action that always reports.
  MessageLevel last_level() const { return boxes->shown.back().first; }
  std::int64_t transactions() { return count("SELECT COUNT(*) FROM transactions"); }

  // Declared before the window, so it would also be destroyed after it.
  FakePipeline pipeline;
  std::shared_ptr<FileAnsweringBoxes> boxes = std::make_shared<FileAnsweringBoxes>();
  std::shared_ptr<FakeFilePicker> picker = std::make_shared<FakeFilePicker>();
  std::unique_ptr<MainWindow> window;
};

TEST_F(FileActionsTest, ImportReadsTheFileOffTheGuiThreadThenRefreshesAndReports) {
  MainWindow& w = make_window();
  std::string csv = "date,type,amount,account_name,category\n";
  // Enough rows to keep the worker busy while the test looks at the progress dialog.
  for (int i = 0; i < 3000; ++i)
    csv += "2025-03-01,expense,1.50,General,Food\n";
  csv += "2025-03-01,expense,not-a-number,General,Food\n";
  write(dir / "in.csv", csv);
  const int refreshes = dashboard_refreshes();
  // No delay, so the progress dialog is there at once instead of after its usual minimum duration.
  w.file_actions().set_progress_delay_ms(0);
  picker->answers.push_back(q(dir / "in.csv"));
  w.on_import_csv();

  // The flow returns at once; the dialog shows while the worker reads.
  ASSERT_TRUE(w.file_actions().import_running());
  // Looked up by object name among the window's children, which also shows that the window owns
  // the dialog.
  auto* dialog = w.findChild<QProgressDialog*>(QStringLiteral("import_progress_dialog"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  EXPECT_EQ(dialog->labelText(), QStringLiteral("Import transactions…"));
  ASSERT_TRUE(wait_for([&] { return !w.file_actions().import_running(); }));
  // A dialog given to deleteLater stays a child until its deferred delete event is handled.
  // Handling those events here makes the next check independent of the event loop's timing.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(w.findChild<QProgressDialog*>(QStringLiteral("import_progress_dialog")), nullptr);

  EXPECT_EQ(picker->opened,
            QStringList{QStringLiteral("Import transactions… |  | Transaction Files (*.csv "
                                       "*.xlsx);;CSV Files (*.csv);;Excel Files (*.xlsx);;All "
                                       "Files (*)")});
  EXPECT_EQ(transactions(), 3000);
  // One refresh for the whole import, not one for each row.
  EXPECT_EQ(dashboard_refreshes(), refreshes + 1);
  ASSERT_EQ(boxes->shown.size(), 1U);
  EXPECT_EQ(last_level(), MessageLevel::Info);
  // Row numbers count the header as row 1: the 3000 good rows are 2 to 3001, so the bad one is
  // 3002.
  EXPECT_EQ(last_box(), QStringLiteral("Import Complete\nImported: 3000 transaction(s)\n"
                                       "Skipped (errors): 1\n\nSkipped rows:\n"
                                       "Row 3002: Invalid amount: 'not-a-number'"));
}

// The box says what happened: the refused rows with their reasons, the
// first ten of them, and a warning when nothing was stored at all.
TEST_F(FileActionsTest, ImportBoxListsTheRefusedRowsAndWarnsWhenNothingWasStored) {
  // Five bad rows, each for its own reason, at rows 2 to 6. The second has an empty type, so its
  // message ends right after the colon.
  write(dir / "hand_edited.csv",
        "type,amount,account_name\n"
        "transfer,5,Bank\n"
        ",5,Bank\n"
        "expense,-1,Bank\n"
        "expense,,Bank\n"
        "expense,abc,Bank\n");
  std::string many = "type,amount\n";
  // Amounts -1 to -12 fill rows 2 to 13. The box lists the first ten, rows 2 to 11, and counts the
  // other 12 - 10 = 2 in its last line.
  for (int i = 0; i < 12; ++i)
    many += "expense,-" + std::to_string(i + 1) + "\n";
  // One stored row is enough to turn the warning into an information box.
  many += "income,10\n";
  write(dir / "many.csv", many);
  // No row fails here, yet nothing is stored either, so this still has to be a warning.
  write(dir / "header_only.csv", "type,amount\n");
  const struct {
    const char* file;
    const char* language;
    MessageLevel level;
    const char* text;
  } cases[] = {
      {"hand_edited.csv", "es", MessageLevel::Warning,
       "No se importó nada\nImportadas: 0 transacción(es)\nOmitidas (errores): 5\n\n"
       "Filas omitidas:\nFila 2: Tipo no válido: transfer\nFila 3: Tipo no válido: \n"
       "Fila 4: El monto debe ser positivo\nFila 5: El monto es obligatorio\n"
       "Fila 6: Monto no válido: 'abc'"},
      {"many.csv", "en", MessageLevel::Info,
       "Import Complete\nImported: 1 transaction(s)\nSkipped (errors): 12\n\nSkipped rows:\n"
       "Row 2: Amount must be positive\nRow 3: Amount must be positive\n"
       "Row 4: Amount must be positive\nRow 5: Amount must be positive\n"
       "Row 6: Amount must be positive\nRow 7: Amount must be positive\n"
       "Row 8: Amount must be positive\nRow 9: Amount must be positive\n"
       "Row 10: Amount must be positive\nRow 11: Amount must be positive\n…and 2 more"},
      {"header_only.csv", "en", MessageLevel::Warning,
       "Nothing Imported\nImported: 0 transaction(s)\nSkipped (errors): 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    db.setting.set("language", c.language);
    make_window();
    // The fake boxes are shared by all rounds, so the boxes of the round before are dropped to
    // make the count of one hold.
    boxes->shown.clear();
    import(dir / c.file);
    ASSERT_EQ(boxes->shown.size(), 1U);
    EXPECT_EQ(last_level(), c.level);
    EXPECT_EQ(last_box(), QString::fromUtf8(c.text));
  }
}

// A failure that stops an import part way leaves the rows before it
// stored: the box says how many, and the pages show them.
TEST_F(FileActionsTest, AnImportStoppedPartWaySaysHowManyRowsStayedStored) {
  // Makes the database itself fail on one chosen row. Unlike a row the import refuses and skips,
  // this error stops the whole run.
  sql().exec_script(
      "CREATE TRIGGER full_disk BEFORE INSERT ON transactions WHEN NEW.description = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  // Rows a and b are stored, the negative one is skipped, c is stored and boom stops the import.
  // That leaves 3 rows, and the last line is not reached.
  write(dir / "stops.csv",
        "type,amount,description\nexpense,1,a\nexpense,2,b\nexpense,-3,refused\nexpense,4,c\n"
        "expense,5,boom\nexpense,6,never\n");
  make_window();
  const int refreshes = dashboard_refreshes();
  import(dir / "stops.csv");
  ASSERT_EQ(boxes->shown.size(), 1U);
  EXPECT_EQ(last_level(), MessageLevel::Error);
  EXPECT_EQ(last_box(), QStringLiteral("Import Error\nFailed to import the transactions file:\n"
                                       "database or disk is full\n\n"
                                       "3 transaction(s) were stored before the import stopped."));
  EXPECT_EQ(transactions(), 3);
  // The import failed, but it did change the ledger, so the pages still have to be refreshed once.
  EXPECT_EQ(dashboard_refreshes(), refreshes + 1);
}

// An import that ends before its progress dialog's minimum duration: the
// dialog is gone before the result box opens, so nothing shows over the box
// while it waits for the user, and the box is the only modal window.
TEST_F(FileActionsTest, AQuickImportLeavesNoProgressDialogOverItsResultBox) {
  write(dir / "five.csv",
        "date,type,amount,account_name,category\n"
        "2025-03-01,expense,1.50,General,Food\n2025-03-02,expense,2.50,General,Food\n"
        "2025-03-03,expense,3.50,General,Food\n2025-03-04,expense,4.50,General,Food\n"
        "2025-03-05,expense,5.50,General,Food\n");
  // Fails at once, so the error path is checked for a leftover dialog as well as the path that
  // succeeds.
  write(dir / "empty.csv", "");
  MainWindow& w = make_window();
  // The minimum duration is set longer than these small imports should take, so the progress
  // dialog should not come up at all.
  constexpr int DELAY_MS = 300;
  w.file_actions().set_progress_delay_ms(DELAY_MS);
  bool progress_seen = false;
  bool other_modal = false;
  // Plays the part of a real box that waits for the user: a nested event loop runs while the box
  // counts as open.
  boxes->while_open = [&] {
    QEventLoop loop;
    // The loop lasts 500 ms, 200 past the dialog's delay. A dialog left behind with its timer
    // still running would show itself within that time and be caught.
    QTimer::singleShot(DELAY_MS + 200, &loop, &QEventLoop::quit);
    QTimer poll;
    // Looks again on each tick and remembers a hit, so a dialog that shows just briefly is noticed
    // too.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (auto* dialog :
           w.findChildren<QProgressDialog*>(QStringLiteral("import_progress_dialog")))
        progress_seen = progress_seen || dialog->isVisible();
      // The fake box is no window of its own, so an active modal widget here can only be something
      // else.
      other_modal = other_modal || QApplication::activeModalWidget() != nullptr;
    });
    poll.start(10);
    loop.exec();
  };
  for (const char* file : {"five.csv", "empty.csv"}) {
    SCOPED_TRACE(file);
    // Both flags are cleared so that a hit for the first file is not counted against the second.
    progress_seen = false;
    other_modal = false;
    import(dir / file);
    EXPECT_FALSE(progress_seen);
    EXPECT_FALSE(other_modal);
  }
  // Confirms that the two files took the two different ways out, one a success and one an error.
  ASSERT_EQ(boxes->shown.size(), 2U);
  EXPECT_TRUE(boxes->shown[0].second.startsWith(QStringLiteral("Import Complete")));
  EXPECT_TRUE(boxes->shown[1].second.startsWith(QStringLiteral("Import Error")));
}

// Files the import refuses as a whole. What the user can put right in the choice or headers of a
// file is a warning; content that cannot be read is an error. In every case no row is stored and
// no page is refreshed.
TEST_F(FileActionsTest, ImportFailuresAreShownTranslatedAtTheirLevelWithoutARefresh) {
  write(dir / "empty.csv", "");
  write(dir / "no_columns.csv", "fecha,cuenta\n2025-03-01,General\n");
  // Both "Fecha" and "Date" are headers for the date field, so the import cannot tell which column
  // to take.
  write(dir / "ambiguous.csv", "Fecha,Date,type,amount\n2025-03-01,2025-03-01,expense,1\n");
  // A name ending in a dot has the dot as its extension.
  write(dir / "notes.", "date,type,amount\n");
  // A lone 0xe9 byte is not valid UTF-8. The header line takes 29 bytes and the text before the
  // byte another 24, so it stands at position 53 counted from 0, as the Spanish message says.
  write(dir / "latin1.csv", "date,type,amount,description\n2025-03-01,expense,1,caf\xe9\n");
  // Has the extension of a workbook but not its content, so it passes the extension check and
  // fails on reading.
  write(dir / "broken.xlsx", "this is no workbook");
  write(dir / "notes.txt", "date,type,amount\n");
  const struct {
    const char* file;
    const char* language;
    MessageLevel level;
    const char* text;  // the box, or its start for the error's own text
    // Set where the box ends in text from the error itself, so that just the start is compared.
    // Cases that leave it out compare the whole box.
    bool prefix_only = false;
  } cases[] = {
      {"empty.csv", "en", MessageLevel::Warning,
       "Import Error\nFailed to import the transactions file:\nThe transactions file is empty."},
      {"no_columns.csv", "es", MessageLevel::Warning,
       "Error de importación\nNo se pudo importar el archivo de transacciones:\nFaltan columnas "
       "requeridas: Tipo, Monto."},
      {"ambiguous.csv", "en", MessageLevel::Warning,
       "Import Error\nFailed to import the transactions file:\nHeaders 'Fecha' and 'Date' map to "
       "the same field: Date."},
      {"latin1.csv", "en", MessageLevel::Error,
       "Import Error\nFailed to import the transactions file:\n", true},
      {"broken.xlsx", "en", MessageLevel::Error,
       "Import Error\nFailed to import the transactions file:\n", true},
      {"latin1.csv", "es", MessageLevel::Error,
       "Error de importación\nNo se pudo importar el archivo de transacciones:\nEl archivo no está "
       "en UTF-8 válido: byte 0xe9 en la posición 53."},
      {"broken.xlsx", "es", MessageLevel::Error,
       "Error de importación\nNo se pudo importar el archivo de transacciones:\nEl archivo no es "
       "un libro XLSX (",
       true},
      {"ambiguous.csv", "es", MessageLevel::Warning,
       "Error de importación\nNo se pudo importar el archivo de transacciones:\nLos encabezados "
       "'Fecha' y 'Date' apuntan al mismo campo: Fecha."},
      {"notes.", "es", MessageLevel::Warning,
       "Error de importación\nNo se pudo importar el archivo de transacciones:\nLa extensión . "
       "no está soportada. Usa .csv o .xlsx."},
      {"notes.txt", "es", MessageLevel::Warning,
       "Error de importación\nNo se pudo importar el archivo de transacciones:\nLa extensión .txt "
       "no está soportada. Usa .csv o .xlsx."},
      {"notes.txt", "en", MessageLevel::Warning,
       "Import Error\nFailed to import the transactions file:\nUnsupported transaction file "
       "extension: .txt. Use .csv or .xlsx."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    db.setting.set("language", c.language);
    make_window();
    boxes->shown.clear();
    // Read after make_window, as a new window brings its own count.
    const int refreshes = dashboard_refreshes();
    import(dir / c.file);
    ASSERT_EQ(boxes->shown.size(), 1U);
    EXPECT_EQ(last_level(), c.level);
    if (c.prefix_only) {
      EXPECT_TRUE(last_box().startsWith(QString::fromUtf8(c.text))) << last_box().toStdString();
      // The box must be longer than the fixed start, which means the reason was added after it.
      EXPECT_GT(last_box().size(), QString::fromUtf8(c.text).size());
    } else {
      EXPECT_EQ(last_box(), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(dashboard_refreshes(), refreshes);
    EXPECT_EQ(transactions(), 0);
  }

  // A device chosen in place of a file is refused by its kind, in the
  // language, at level error (before, it read as an empty file).
  const fs::path device = dir / "null.csv";
  // The link's name ends in .csv, so the extension is accepted and the refusal comes from what the
  // link leads to.
  fs::create_symlink("/dev/null", device);
  db.setting.set("language", "es");
  make_window();
  boxes->shown.clear();
  import(device);
  ASSERT_EQ(boxes->shown.size(), 1U);
  EXPECT_EQ(last_level(), MessageLevel::Error);
  EXPECT_EQ(last_box(),
            QString::fromStdString("Error de importación\nNo se pudo importar el archivo de "
                                   "transacciones:\n'" +
                                   device.string() + "' no es un archivo común (un dispositivo)."));
  EXPECT_EQ(transactions(), 0);
}

// The same name is exported under different filters, so the filter alone decides between
// report.xlsx and report.csv.
TEST_F(FileActionsTest, ExportWritesTheResolvedPathInItsFormat) {
  MainWindow& w = make_window();
  const struct {
    const char* chosen;
    const char* filter;
    const char* written;
  } cases[] = {
      {"report", "Excel Files (*.xlsx)", "report.xlsx"},
      {"report", "All Files (*)", "report.csv"},
      {"both", "Transaction Files (*.csv *.xlsx)", "both.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    boxes->shown.clear();
    // Set before the action, because the picker hands this filter back together with the path.
    picker->filter = QString::fromLatin1(c.filter);
    picker->answers.push_back(q(dir / c.chosen));
    w.on_export_csv();
    const fs::path written = dir / c.written;
    ASSERT_TRUE(fs::exists(written));
    // The box names the file really written, with the extension added, not the name as it was
    // chosen.
    EXPECT_EQ(last_box(),
              QStringLiteral("Export Complete\nExported 0 transaction(s) to:\n") + q(written));
  }
  // The empty ledger's CSV holds the header row only.
  std::ifstream in(dir / "report.csv");
  // Reads the whole file, so that its lines can be counted.
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 1) << content;
  // The first picker record is enough, since the proposed name and the filters do not depend on
  // the filter chosen later.
  EXPECT_EQ(picker->opened.front(),
            QStringLiteral("Export transactions… | transactions.csv | Transaction Files (*.csv "
                           "*.xlsx);;CSV Files (*.csv);;Excel Files (*.xlsx);;All Files (*)"));

  // A name with another extension is kept, and refused as a warning.
  picker->answers.push_back(q(dir / "report.txt"));
  w.on_export_csv();
  EXPECT_EQ(last_level(), MessageLevel::Warning);
  EXPECT_EQ(last_box(),
            QStringLiteral("Export Error\nFailed to export the transactions file:\nUnsupported "
                           "transaction file extension: .txt. Use .csv or .xlsx."));
  // The refusal must come before the file is created, or an empty report.txt would be left behind.
  EXPECT_FALSE(fs::exists(dir / "report.txt"));
}

TEST_F(FileActionsTest, CancelledPickersAndANoToTheRestoreQuestionDoNothing) {
  MainWindow& w = make_window();
  const int refreshes = dashboard_refreshes();
  // No path is queued for these four calls, so each picker is cancelled.
  w.on_import_csv();
  w.on_export_csv();
  w.on_backup();
  w.on_restore();
  // Now a path is given but the question is answered with no, so the restore stops one step later.
  boxes->answer = false;
  picker->answers.push_back(q(dir / "kelvo.db"));
  w.on_restore();
  EXPECT_TRUE(boxes->shown.empty());
  // One question in all: the restore cancelled at the picker asked none.
  EXPECT_EQ(boxes->questions,
            QStringList{QStringLiteral("Confirm restore\nThis action will replace current data "
                                       "with the selected backup. Continue?")});
  EXPECT_EQ(dashboard_refreshes(), refreshes);
  EXPECT_FALSE(w.file_actions().import_running());
  // The records follow the order of the calls: import is 0, export 1, backup 2 and the first
  // restore 3.
  EXPECT_EQ(picker->opened[2], QStringLiteral("Backup database | kelvo-backup-2025-03-09.db | "
                                              "SQLite DB (*.db);;All Files (*)"));
  EXPECT_EQ(picker->opened[3],
            QStringLiteral("Restore database |  | SQLite DB (*.db);;All Files (*)"));
}

TEST_F(FileActionsTest, BackupThenRestoreBringsTheSavedDataBack) {
  MainWindow& w = make_window();
  // The test does not make the "saved" folder itself; the backup has to cope with a target whose
  // folder may not exist.
  const fs::path saved = dir / "saved" / "copy.db";
  picker->answers.push_back(q(saved));
  w.on_backup();
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_EQ(last_level(), MessageLevel::Info);
  EXPECT_EQ(last_box(), QStringLiteral("Backup completed\nBackup created at:\n") + q(saved));

  // The live file itself is refused as a warning.
  picker->answers.push_back(q(dir / "kelvo.db"));
  w.on_backup();
  EXPECT_EQ(last_level(), MessageLevel::Warning);
  EXPECT_EQ(last_box(), QStringLiteral("Backup error\nCould not create backup:\nSelect a "
                                       "different file path for the backup."));

  // Added after the backup was taken, so a real restore has to make this account disappear again.
  db.account.create({.name = "Later", .account_type = "cash"});
  const std::int64_t accounts = count("SELECT COUNT(*) FROM accounts");
  const int refreshes = dashboard_refreshes();
  picker->answers.push_back(q(saved));
  w.on_restore();
  EXPECT_EQ(last_level(), MessageLevel::Info);
  EXPECT_EQ(last_box(), QStringLiteral("Restore completed\nDatabase restored from:\n") + q(saved));
  // One account fewer shows that the data was replaced by the saved copy, not merged with it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), accounts - 1);
  EXPECT_EQ(dashboard_refreshes(), refreshes + 1);
}

TEST_F(FileActionsTest, AnOlderBackupIsUpgradedOnRestore) {
  db.setting.set("language", "es");
  MainWindow& w = make_window();
  const fs::path old = dir / "old.db";
  // Writes a database at schema version 3. The box must then name the step from v3 to v5, which is
  // left out when a restored backup needs no upgrade.
  test::write_legacy_database(old, 3);
  picker->answers.push_back(q(old));
  w.on_restore();
  EXPECT_EQ(last_level(), MessageLevel::Info);
  EXPECT_EQ(last_box(),
            QStringLiteral("Restauración completada\nBase de datos restaurada desde:\n") + q(old) +
                QStringLiteral("\nSchema actualizado: v3 -> v5"));
}

// One source exists but is no database, the other does not exist. Both must be refused without
// touching the open database.
TEST_F(FileActionsTest, ARefusedRestoreLeavesTheLiveDatabaseWorking) {
  MainWindow& w = make_window();
  write(dir / "garbage.db", "not a database at all");
  const int refreshes = dashboard_refreshes();
  for (const fs::path& source : {dir / "garbage.db", dir / "missing.db"}) {
    SCOPED_TRACE(source.string());
    picker->answers.push_back(q(source));
    w.on_restore();
    EXPECT_EQ(last_level(), MessageLevel::Error);
    EXPECT_TRUE(last_box().startsWith(QStringLiteral("Restore error\nCould not restore:\n")))
        << last_box().toStdString();
    // Refused before anyone is asked to replace the data with it.
    EXPECT_TRUE(boxes->questions.isEmpty()) << boxes->questions.join(u'|').toStdString();
  }
  // The loop ends with the missing file, so the last box is the one that has to close with its
  // path.
  EXPECT_TRUE(last_box().endsWith(q(dir / "missing.db")));
  EXPECT_EQ(dashboard_refreshes(), refreshes);
  // The live file still reads and writes.
  const db::AccountRecord made = db.account.create({.name = "After", .account_type = "bank"});
  EXPECT_TRUE(db.account.get(made.id).has_value());
}

// Another window on the same file (here a second runtime of this process,
// which holds the file as another process would; read-only, as this
// window has it open for changes) refuses a restore, in the window's
// language.
TEST_F(FileActionsTest, ARestoreWhileAnotherWindowHasTheFileOpenIsRefused) {
  // The backup is taken before the account "Kept" exists. If a refused restore had replaced the
  // data after all, that account would be gone, and the check at the end of each round would fail.
  const fs::path saved = dir / "copy.db";
  db.backup.create(saved);
  db.account.create({.name = "Kept", .account_type = "cash"});
  const struct {
    const char* language;
    const char* box;
  } cases[] = {
      {"en",
       "Restore error\nCould not restore:\nThe database is open in another Kelvo window. Close it "
       "there, then restore again."},
      {"es",
       "Error de restauración\nNo se pudo restaurar:\nLa base de datos está abierta en otra "
       "ventana de Kelvo. Ciérrala allí y vuelve a restaurar."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    db.setting.set("language", c.language);
    MainWindow& w = make_window();
    // Clears the guard on the active database, so that a second runtime can be opened on the same
    // path within this process.
    db::DatabaseRuntime::reset_active_database_guard_for_tests();
    db::DatabaseRuntime other(db.path());
    other.connect_read_only();
    picker->answers.push_back(q(saved));
    w.on_restore();
    EXPECT_EQ(last_level(), MessageLevel::Warning);
    EXPECT_EQ(last_box(), QString::fromUtf8(c.box));
    // Closed at the end of the round, so the next language starts with just the window's own
    // runtime and opens a new second one.
    other.close();
    EXPECT_TRUE(db.account.find_by_name("Kept").has_value());
  }
}

TEST_F(FileActionsTest, RestoreWaitsForARunningCommand) {
  MainWindow& w = make_window();
  const fs::path saved = dir / "copy.db";
  // Taken before the command starts, so there is a valid file to restore while it runs.
  db.backup.create(saved);
  // Holds the fake pipeline, so the command sent below stays running until it is released.
  pipeline.hold();
  w.findChild<QLineEdit*>(QStringLiteral("input"))->setText(QStringLiteral("spent 3 on food"));
  w.send();
  ASSERT_TRUE(w.command_running());
  // The release has to come from another thread, because this one is busy inside on_restore,
  // waiting for the command. The 200 ms give the restore time to start that wait first.
  std::thread releaser([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pipeline.release();
  });
  picker->answers.push_back(q(saved));
  w.on_restore();
  // The command had ended before the connections were closed.
  EXPECT_FALSE(w.command_running());
  // The thread uses this fixture, and a std::thread that is still joinable when destroyed ends the
  // program, so it is joined before the test goes on.
  releaser.join();
  EXPECT_TRUE(last_box().startsWith(QStringLiteral("Restore completed")));
}

// The storage's reasons for refusing a backup, and the rows of a restored
// backup that break the ledger's rules, reach the user in the window's
// language.
TEST_F(FileActionsTest, ARestoreSaysInTheWindowsLanguageWhyItRefusedOrWhatToCheck) {
  const std::int64_t bank =
      db.account.create({.name = "Bank", .account_type = "bank", .opening_balance = "10.00"}).id;
  // The one transaction of the ledger, which is why the warning below speaks of 1 row and id 1.
  db.transaction.create(
      {.account_id = bank, .tx_type = "expense", .amount = "2.50", .tx_date = "2024-05-02"});
  const fs::path negative = dir / "negative.db";
  db.backup.create(negative);
  // Changes the copy alone: the amount of 2.50, kept as 250 cents, becomes -250. The file stays a
  // valid database, so it is restored, with a warning about its row.
  test::run_sql(negative, "UPDATE transactions SET amount_cents = -250");
  write(dir / "garbage.db", "not a database at all");
  const struct {
    const char* language;
    fs::path source;
    MessageLevel level;
    std::string box;
  } cases[] = {
      {"es", dir / "garbage.db", MessageLevel::Error,
       "Error de restauración\nNo se pudo restaurar:\nEl respaldo seleccionado no es un "
       "respaldo válido de KELVO para esta versión. el archivo no es una base de datos"},
      {"es", dir / "missing.db", MessageLevel::Error,
       "Error de restauración\nNo se pudo restaurar:\nNo se encontró el archivo de respaldo: " +
           (dir / "missing.db").string()},
      {"es", dir.path(), MessageLevel::Error,
       "Error de restauración\nNo se pudo restaurar:\n'" + dir.path().string() +
           "' no es un archivo común (una carpeta), así que no puede ser un respaldo."},
      {"en", negative, MessageLevel::Warning,
       "Restore completed\nDatabase restored from:\n" + negative.string() +
           "\n\nThe backup was restored, but some of its rows break the rules of the ledger; "
           "check them:\n1 rows of transactions have an amount that is zero or negative (the "
           "first has id 1)."},
      {"es", negative, MessageLevel::Warning,
       "Restauración completada\nBase de datos restaurada desde:\n" + negative.string() +
           "\n\nSe restauró el respaldo, pero algunas de sus filas no cumplen las reglas del "
           "libro de movimientos; revísalas:\n1 filas de transactions tienen un monto cero o "
           "negativo (la primera tiene el id 1)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    // Stored anew in each round, since a restore also replaces the settings. The backup was made
    // before Spanish was set, yet its Spanish box is expected whole, so the message must keep the
    // window's language and not take the restored one.
    db.setting.set("language", c.language);
    MainWindow& w = make_window();
    picker->answers.push_back(q(c.source));
    w.on_restore();
    // A file that cannot be restored is an error; a restore that worked but brought back rows to
    // check is a warning.
    EXPECT_EQ(last_level(), c.level);
    EXPECT_EQ(last_box(), QString::fromStdString(c.box));
  }
}

}  // namespace
}  // namespace kelvo::ui
