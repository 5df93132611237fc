// Files from outside that must not be taken as they stand: special files in
// place of a transaction file, and workbooks whose sheets contradict
// themselves; and texts of the CSV export that a spreadsheet would run as
// formulas.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "kelvo/io/csv.hpp"
#include "kelvo/io/database_io_service.hpp"
#include "support/database_fixture.hpp"
#include "support/expect_error.hpp"
#include "xlsx_support.hpp"

namespace kelvo::io {

// Failures show the counts and rows, not their bytes.
void PrintTo(const ImportResult& result, std::ostream* out) {
  *out << "{imported " << result.imported << ", errors " << result.errors << "}";
}
void PrintTo(const ImportRowError& error, std::ostream* out) {
  *out << "{row " << error.row << ": " << testing::PrintToString(error.message) << "}";
}

namespace {

namespace fs = std::filesystem;

// Runs `action` on a thread of its own. An action still running after
// HANG_BOUND is taken to hang (a read waiting for a writer that never comes,
// or one that never ends): it cannot be called off, so the case is named
// and the test program ends, failing, instead of freezing.
constexpr std::chrono::seconds HANG_BOUND{60};

void run_without_hanging(const std::string& what, std::function<void()> action) {
  std::packaged_task<void()> task(std::move(action));
  std::future<void> done = task.get_future();
  std::thread worker(std::move(task));
  if (done.wait_for(HANG_BOUND) != std::future_status::ready) {
    std::fprintf(stderr, "FAILED: %s did not return within %lld s: it hangs.\n", what.c_str(),
                 static_cast<long long>(HANG_BOUND.count()));
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
  }
  worker.join();
  done.get();
}

// A workbook with the header row type, amount, description and then `rows`
// as written; its shared strings are "zero", "one" and "two".
void write_workbook(const fs::path& file, const std::string& rows) {
  const std::string shared =
      "<sst><si><t>zero</t></si><si><t>one</t></si><si><t>two</t></si></sst>";
  test::write_zip(
      file, test::minimal_workbook(
                "<row r=\"1\"><c t=\"inlineStr\"><is><t>type</t></is></c><c t=\"inlineStr\"><is>"
                "<t>amount</t></is></c><c t=\"inlineStr\"><is><t>description</t></is></c></row>" +
                    rows,
                "", shared));
}

// One row of that workbook: an expense of `amount` whose description cell
// is `description` (a whole <c> element).
std::string expense_row(int number, const std::string& amount, const std::string& description) {
  const std::string r = std::to_string(number);
  return "<row r=\"" + r + "\"><c r=\"A" + r +
         "\" t=\"inlineStr\"><is><t>expense</t></is></c><c r=\"B" + r + "\"><v>" + amount +
         "</v></c>" + description + "</row>";
}

std::string text_cell(int row, const std::string& text) {
  return "<c r=\"C" + std::to_string(row) + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

std::string shared_cell(int row, const std::string& index) {
  return "<c r=\"C" + std::to_string(row) + "\" t=\"s\"><v>" + index + "</v></c>";
}

struct HostileImport {
  std::string name;
  // Makes the file to import in the folder and gives its path.
  std::function<fs::path(const fs::path& folder)> make;
  // The FileError that refuses the whole file, "{path}" standing for its
  // path; when empty, the import runs and gives the counts below.
  std::string refusal;
  ImportResult rows{};
  std::vector<ImportRowError> errors{};
  // The descriptions stored, in file order.
  std::vector<std::string> stored{};
};

void PrintTo(const HostileImport& c, std::ostream* out) {
  *out << c.name;
}

fs::path named_pipe(const fs::path& path) {
  if (::mkfifo(path.c_str(), 0600) != 0)
    throw std::runtime_error("mkfifo failed");
  return path;
}

fs::path link_to(const fs::path& path, const fs::path& target) {
  fs::create_symlink(target, path);
  return path;
}

fs::path sheet(const fs::path& path, const std::string& rows) {
  write_workbook(path, rows);
  return path;
}

const std::vector<HostileImport>& hostile_imports() {
  const auto pipe_refusal = "'{path}' is not a regular file (a named pipe).";
  const auto device_refusal = "'{path}' is not a regular file (a device).";
  const auto no_string = [](const char* index) {
    return std::string("Cell C2 refers to shared string '") + index +
           "', which the workbook does not have";
  };
  // Row 2's description names shared string `index`; row 3 is a good row.
  const auto shared_index = [](const std::string& index) {
    return [index](const fs::path& folder) {
      return sheet(folder / "strings.xlsx", expense_row(2, "5", shared_cell(2, index)) +
                                                expense_row(3, "6", text_cell(3, "ok")));
    };
  };
  static const std::vector<HostileImport> cases = {
      // Special files are refused before anything waits on them or reads
      // them; before, a pipe waited for a writer and /dev/zero was read for
      // ever.
      {"CsvNamedPipe", [](const fs::path& f) { return named_pipe(f / "pipe.csv"); }, pipe_refusal},
      {"CsvLinkToDevice", [](const fs::path& f) { return link_to(f / "zero.csv", "/dev/zero"); },
       device_refusal},
      {"XlsxNamedPipe", [](const fs::path& f) { return named_pipe(f / "pipe.xlsx"); },
       pipe_refusal},
      {"XlsxLinkToDevice", [](const fs::path& f) { return link_to(f / "zero.xlsx", "/dev/zero"); },
       device_refusal},
      // A shared-string index that is not a whole number in range refuses
      // its row (before, "-1", "abc" and "1.0" read as string 0, "zero").
      {"SharedStringNegative", shared_index("-1"), "", {1, 1}, {{2, no_string("-1")}}, {"ok"}},
      {"SharedStringNotANumber", shared_index("abc"), "", {1, 1}, {{2, no_string("abc")}}, {"ok"}},
      {"SharedStringFraction", shared_index("1.0"), "", {1, 1}, {{2, no_string("1.0")}}, {"ok"}},
      {"SharedStringEmpty", shared_index(""), "", {1, 1}, {{2, no_string("")}}, {"ok"}},
      // Out of range: before, it stopped the import part way.
      {"SharedStringOutOfRange", shared_index("3"), "", {1, 1}, {{2, no_string("3")}}, {"ok"}},
      // Row 3 stored after row 4: before, its data was dropped and the
      // report blamed an empty row 3 ("Invalid type: ").
      {"RowAfterALaterRow",
       [](const fs::path& f) {
         return sheet(f / "order.xlsx", expense_row(2, "1", text_cell(2, "two")) +
                                            expense_row(4, "4", text_cell(4, "four")) +
                                            expense_row(3, "3", text_cell(3, "three")));
       },
       "",
       {2, 1},
       {{3, "Row 3 is stored after a later row of the sheet"}},
       {"two", "four"}},
      // Row 2 twice: which copy was meant cannot be told, so neither is
      // stored (before, the first was stored and the second dropped unsaid).
      {"RowStoredTwice",
       [](const fs::path& f) {
         return sheet(f / "twice.xlsx", expense_row(2, "1", text_cell(2, "first copy")) +
                                            expense_row(3, "3", text_cell(3, "three")) +
                                            expense_row(2, "2", text_cell(2, "second copy")));
       },
       "",
       {1, 1},
       {{2, "Row 2 is stored more than once in the sheet"}},
       {"three"}},
      // Cell B2 twice: before, the second (500) replaced the first (5).
      {"CellStoredTwice",
       [](const fs::path& f) {
         return sheet(f / "cells.xlsx",
                      "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>expense</t></is></c>"
                      "<c r=\"B2\"><v>5</v></c><c r=\"B2\"><v>500</v></c>" +
                          text_cell(2, "doubled") + "</row>" +
                          expense_row(3, "3", text_cell(3, "three")));
       },
       "",
       {1, 1},
       {{2, "Cell B2 is stored more than once in its row"}},
       {"three"}},
  };
  return cases;
}

class HostileImports : public test::DatabaseTest,
                       public ::testing::WithParamInterface<HostileImport> {};

TEST_P(HostileImports, AreRefusedWithTheirCauseAndStoreNothingOfWhatIsRefused) {
  const HostileImport& c = GetParam();
  const fs::path path = c.make(dir.path());
  ImportReport report;
  run_without_hanging(c.name, [&] {
    if (!c.refusal.empty()) {
      std::string message = c.refusal;
      message.replace(message.find("{path}"), 6, path.string());
      test::expect_error<FileError>([&] { db.io.import_transactions_file(path, {}, &report); },
                                    message);
      return;
    }
    EXPECT_EQ(db.io.import_transactions_file(path, {}, &report), c.rows);
  });
  EXPECT_EQ(report.rows, c.rows);
  EXPECT_EQ(report.first_errors, c.errors);
  std::vector<std::string> stored;
  for (const auto& tx : db.transaction.list({.limit = 100}))
    stored.insert(stored.begin(), tx.description.value_or(""));
  EXPECT_EQ(stored, c.stored);
}

INSTANTIATE_TEST_SUITE_P(Files, HostileImports, ::testing::ValuesIn(hostile_imports()),
                         [](const auto& param_info) { return param_info.param.name; });

// Texts a spreadsheet opening the CSV export would run are written behind an
// apostrophe, in every text column; ids, dates and amounts are written as
// they are; and importing the export gives every text back as it was stored.
class FormulaTexts : public test::DatabaseTest {};

TEST_F(FormulaTexts, AreWrittenAsTextAndReadBackAsTyped) {
  struct Case {
    std::string stored;
    std::string written;
  };
  const Case cases[] = {
      {"=HYPERLINK(\"http://example.com/?q=1\",\"click\")",
       "'=HYPERLINK(\"http://example.com/?q=1\",\"click\")"},
      {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"\t=1+1", "'\t=1+1"},
      {"\r=1+1", "'\r=1+1"},
      {"=", "'="},
      // Typed with an apostrophe already: one more, so reading removes only
      // the one the export added.
      {"'=already text", "''=already text"},
      {"''+two", "'''+two"},
      // Not formulas: written as they are, read as they are.
      {"'quoted", "'quoted"},
      {"'", "'"},
      {"a=b", "a=b"},
  };
  const std::int64_t bank = db.account.create({.name = "=Bank"}).id;
  // Only the first tag of the joined names can begin the field.
  const std::vector<std::int64_t> tags = {db.tag.create({.name = "@at"}).id,
                                          db.tag.create({.name = "=sum"}).id};
  std::map<std::int64_t, const Case*> by_id;
  for (const Case& c : cases) {
    const auto created = db.transaction.create({.account_id = bank,
                                                .tx_type = "expense",
                                                .amount = "12.30",
                                                .description = c.stored,
                                                .category = "+Food",
                                                .subcategory = c.stored,
                                                .payment_method = "@card",
                                                .receipt_path = "-receipt.png",
                                                .tx_date = "2024-05-01",
                                                .note = c.stored});
    db.tag.set_for_transaction(created.id, tags);
    by_id[created.id] = &c;
  }

  const fs::path csv = dir / "export.csv";
  ASSERT_EQ(db.io.export_transactions_csv(csv), std::ssize(cases));
  const auto records = parse_csv([&] {
    std::ifstream in(csv, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  ASSERT_EQ(records.size(), std::size(cases) + 1);
  for (std::size_t i = 1; i < records.size(); ++i) {
    const CsvRecord& r = records[i];
    ASSERT_EQ(r.size(), 12u);
    const Case& c = *by_id.at(std::stoll(r[0]));
    SCOPED_TRACE(testing::PrintToString(c.stored));
    EXPECT_EQ(r[1], "2024-05-01");
    EXPECT_EQ(r[3], "12.30");
    EXPECT_EQ(r[4], "'=Bank");
    EXPECT_EQ(r[5], "'+Food");
    EXPECT_EQ(r[6], c.written);
    EXPECT_EQ(r[7], "'@card");
    EXPECT_EQ(r[8], c.written);
    EXPECT_EQ(r[9], c.written);
    EXPECT_EQ(r[10], "'-receipt.png");
    EXPECT_EQ(r[11], "'=sum, @at");
  }

  // The export read back: each copy holds the texts of its original.
  EXPECT_EQ(db.io.import_transactions_file(csv),
            (ImportResult{.imported = std::ssize(cases), .errors = 0}));
  const auto all = db.transaction.list({.limit = 100});
  std::map<std::string, int> copies;
  for (const auto& tx : all) {
    if (by_id.contains(tx.id))
      continue;
    SCOPED_TRACE(testing::PrintToString(tx.description.value_or("")));
    EXPECT_EQ(tx.account_name, "=Bank");
    EXPECT_EQ(tx.category, "+Food");
    EXPECT_EQ(tx.payment_method, "@card");
    EXPECT_EQ(tx.receipt_path, "-receipt.png");
    EXPECT_EQ(tx.subcategory, tx.description);
    EXPECT_EQ(tx.note, tx.description);
    std::vector<std::string> names;
    for (const auto& tag : db.tag.list_for_transaction(tx.id))
      names.push_back(tag.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"=sum", "@at"}));
    ++copies[tx.description.value_or("")];
  }
  std::map<std::string, int> expected;
  for (const Case& c : cases)
    ++expected[c.stored];
  EXPECT_EQ(copies, expected);
}

// An export never puts its file in the place of something that is no plain
// file: that is refused before anything is written, and the thing stays.
class ExportTargets : public test::DatabaseTest {};

TEST_F(ExportTargets, ThatAreNoPlainFileAreRefusedAndLeftAsTheyAre) {
  for (const char* name : {"pipe.csv", "pipe.xlsx"})
    ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
  fs::create_directory(dir / "folder.csv");
  fs::create_directory(dir / "folder.xlsx");
  fs::create_symlink("/dev/null", dir / "null-link.csv");
  struct Case {
    fs::path target;
    const char* kind;
  };
  // The format follows the extension. (A device is refused the same way; it
  // is left out here, where a fault would replace the machine's own.)
  const Case cases[] = {{dir / "pipe.csv", "a named pipe"},
                        {dir / "pipe.xlsx", "a named pipe"},
                        {dir / "folder.csv", "a folder"},
                        {dir / "folder.xlsx", "a folder"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.string());
    run_without_hanging("export to " + c.target.string(), [&] {
      test::expect_error<FileError>(
          [&] { db.io.export_transactions_file(c.target); },
          "'" + c.target.string() + "' is not a regular file (" + c.kind + ").");
    });
  }
  EXPECT_TRUE(fs::is_fifo(dir / "pipe.csv"));
  EXPECT_TRUE(fs::is_fifo(dir / "pipe.xlsx"));
  EXPECT_TRUE(fs::is_directory(dir / "folder.csv"));
  EXPECT_TRUE(fs::is_directory(dir / "folder.xlsx"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // A link is replaced by the export; what it pointed at is never written.
  EXPECT_EQ(db.io.export_transactions_csv(dir / "null-link.csv"), 0);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "null-link.csv")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // Nothing half-written is left beside the refused targets.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
}

}  // namespace
}  // namespace kelvo::io
