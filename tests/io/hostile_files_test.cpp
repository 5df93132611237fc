// Files from outside that must not be taken as they stand: special files in
// place of a transaction file, and workbooks whose sheets contradict
// themselves; and texts of the CSV export that a spreadsheet would run as
// formulas.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kelvo/core/atomic_file.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/worded_error.hpp"
#include "kelvo/db/sqlite.hpp"
#include "kelvo/io/csv.hpp"
#include "kelvo/io/database_io_service.hpp"
#include "support/database_fixture.hpp"
#include "support/expect_error.hpp"
#include "support/test_values.hpp"
#include "xlsx_support.hpp"

namespace kelvo::io {

// Failures show the counts and rows, not their bytes.
void PrintTo(const ImportResult& result, std::ostream* out) {
  *out << "{imported " << result.imported << ", errors " << result.errors << "}";
}
void PrintTo(const ImportRowError& error, std::ostream* out) {
  *out << "{row " << error.row << ": " << testing::PrintToString(error.message);
  for (const core::CatalogWords& words : error.words) {
    *out << " " << words.key;
    for (const auto& [name, value] : words.fields)
      *out << " " << name << "=" << value.to_text();
  }
  *out << "}";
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

// That workbook with merged ranges (e.g. "A2:A4") after its rows.
fs::path merged_sheet(const fs::path& file, const std::string& rows,
                      const std::vector<std::string>& ranges) {
  const std::string shared =
      "<sst><si><t>zero</t></si><si><t>one</t></si><si><t>two</t></si></sst>";
  test::ZipEntries entries = test::minimal_workbook(
      "<row r=\"1\"><c t=\"inlineStr\"><is><t>type</t></is></c><c t=\"inlineStr\"><is>"
      "<t>amount</t></is></c><c t=\"inlineStr\"><is><t>description</t></is></c></row>" +
          rows,
      "", shared);
  std::string merges = "<mergeCells count=\"" + std::to_string(ranges.size()) + "\">";
  for (const std::string& range : ranges)
    merges += "<mergeCell ref=\"" + range + "\"/>";
  merges += "</mergeCells>";
  for (auto& [name, content] : entries) {
    const std::size_t end = content.find("</sheetData>");
    if (end != std::string::npos)
      content.insert(end + std::string("</sheetData>").size(), merges);
  }
  test::write_zip(file, entries);
  return file;
}

// A row with the cells given (whole <c> elements) and nothing else.
std::string cells_row(int number, const std::string& cells) {
  return "<row r=\"" + std::to_string(number) + "\">" + cells + "</row>";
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
  // The book's settings while it is imported (its number separators).
  std::vector<std::pair<std::string, std::string>> settings{};
};

// A book that writes thousands "." and decimals ",".
const std::vector<std::pair<std::string, std::string>> SPANISH_SEPARATORS = {
    {"number_thousands_separator", "."}, {"number_decimal_separator", ","}};

fs::path text_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// An amount the file's form and the book's separators read as two numbers.
ImportRowError ambiguous(std::int64_t row, const std::string& text, const std::string& as_file,
                         const std::string& as_book) {
  const std::string named = "'" + text + "'";
  return {row,
          "Ambiguous amount " + named +
              ": as a file's amount (plain digits, \".\" before the decimals) it is " + as_file +
              ", in this book's separators " + as_book + ".",
          {{"import.row_error.amount_ambiguous",
            {{"value", named}, {"file_reading", as_file}, {"book_reading", as_book}}}}};
}

// An amount only the book's separators read.
ImportRowError not_plain(std::int64_t row, const std::string& text, const std::string& as_book) {
  const std::string named = "'" + text + "'";
  return {row,
          "Invalid money value: " + named,
          {{"import.row_error.amount_not_plain", {{"value", named}, {"book_reading", as_book}}}}};
}

// Two rows a tie names that are not one transfer's two rows.
ImportRowError not_a_pair(std::int64_t row, const std::string& tie, std::int64_t first,
                          std::int64_t second) {
  const std::string named = "'" + tie + "'";
  return {row,
          fmt::format("The rows {} and {} of transfer {} are not one expense and one income of "
                      "the same day, so neither is stored",
                      first, second, named),
          {{"import.row_error.transfer_not_a_pair",
            {{"transfer", named}, {"first", first}, {"second", second}}}}};
}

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
    const std::string named = std::string("'") + index + "'";
    return ImportRowError{
        2,
        "Cell C2 refers to shared string " + named + ", which the workbook does not have",
        {{"import.row_error.shared_string", {{"cell", "C2"}, {"index", named}}}}};
  };
  // Row 2's description names shared string `index`; row 3 is a good row.
  const auto shared_index = [](const std::string& index) {
    return [index](const fs::path& folder) {
      return sheet(folder / "strings.xlsx", expense_row(2, "5", shared_cell(2, index)) +
                                                expense_row(3, "6", text_cell(3, "ok")));
    };
  };
  // A workbook written by the library: header type, amount, date,
  // description, then `rows` of (type, amount, date serial or nothing,
  // description), the serial in a date format.
  struct SheetRow {
    const char* type;
    double amount;
    std::optional<double> serial;
    const char* description;
  };
  const auto dated_sheet = [](std::vector<SheetRow> rows) {
    return [rows](const fs::path& folder) {
      const fs::path file = folder / "dated.xlsx";
      lxw_workbook* wb = workbook_new(file.c_str());
      lxw_worksheet* ws = workbook_add_worksheet(wb, "Transactions");
      lxw_format* date = workbook_add_format(wb);
      format_set_num_format(date, "yyyy-mm-dd");
      const char* header[] = {"type", "amount", "date", "description"};
      for (lxw_col_t c = 0; c < 4; ++c)
        worksheet_write_string(ws, 0, c, header[c], nullptr);
      lxw_row_t r = 1;
      for (const SheetRow& row : rows) {
        if (row.type != nullptr) {
          worksheet_write_string(ws, r, 0, row.type, nullptr);
          worksheet_write_number(ws, r, 1, row.amount, nullptr);
          if (row.serial)
            worksheet_write_number(ws, r, 2, *row.serial, date);
          worksheet_write_string(ws, r, 3, row.description, nullptr);
        } else {
          // A row with cells that hold nothing.
          worksheet_write_blank(ws, r, 0, date);
          worksheet_write_string(ws, r, 3, "", nullptr);
        }
        ++r;
      }
      workbook_close(wb);
      return file;
    };
  };
  // Row 2 an amount typed as a text cell; row 3 a number cell of 6.
  const auto text_amount = [](const std::string& amount) {
    return [amount](const fs::path& folder) {
      return sheet(folder / "amounts.xlsx",
                   "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>expense</t></is></c>"
                   "<c r=\"B2\" t=\"inlineStr\"><is><t>" +
                       amount + "</t></is></c>" + text_cell(2, "typed") + "</row>" +
                       expense_row(3, "6", text_cell(3, "ok")));
    };
  };
  static const std::vector<HostileImport> cases = {
      // Amounts are read in a file's one form (plain digits, "." before the
      // decimals). Before, in a book of thousands "." and decimals ",",
      // 12.500 and 850.000 pesos were stored as 12,50 and 850,00 unsaid.
      {"CsvAmountTheBookReadsAsAnotherNumber",
       [](const fs::path& f) {
         return text_file(f / "pesos.csv",
                          "type,amount,description\r\nexpense,12.500,a\r\nexpense,850.000,b\r\n"
                          "expense,\"1.234,56\",c\r\nexpense,12.5,d\r\nexpense,12500,e\r\n"
                          "expense,0.50,f\r\n");
       },
       "",
       {3, 3},
       {ambiguous(2, "12.500", "12,50", "12.500,00"),
        ambiguous(3, "850.000", "850,00", "850.000,00"), not_plain(4, "1.234,56", "1.234,56")},
       {"d", "e", "f"},
       SPANISH_SEPARATORS},
      // Only plain digits are a file's form: an exponent or a "_" between
      // digits, which an exact decimal reader takes, is no amount as written,
      // whatever the book's separators (here "_" is the book's thousands).
      {"CsvAmountNotWrittenAsPlainDigits",
       [](const fs::path& f) {
         return text_file(f / "forms.csv",
                          "type,amount,description\r\nexpense,1e3,a\r\nexpense,1.5E1,b\r\n"
                          "expense,12_5,c\r\nexpense,1_000,d\r\nexpense,Infinity,e\r\n"
                          "expense,+12.,f\r\nexpense,.5,g\r\n");
       },
       "",
       {2, 5},
       {{2,
         "Invalid money value: '1e3'",
         {{"import.row_error.invalid_amount", {{"value", "'1e3'"}}}}},
        {3,
         "Invalid money value: '1.5E1'",
         {{"import.row_error.invalid_amount", {{"value", "'1.5E1'"}}}}},
        {4,
         "Invalid money value: '12_5'",
         {{"import.row_error.invalid_amount", {{"value", "'12_5'"}}}}},
        not_plain(5, "1_000", "1_000,00"),
        {6,
         "Invalid money value: 'Infinity'",
         {{"import.row_error.invalid_amount", {{"value", "'Infinity'"}}}}}},
       {"f", "g"},
       {{"number_thousands_separator", "_"}, {"number_decimal_separator", ","}}},
      {"XlsxTextAmountTheBookReadsAsAnotherNumber",
       text_amount("1.500"),
       "",
       {1, 1},
       {ambiguous(2, "1.500", "1,50", "1.500,00")},
       {"ok"},
       SPANISH_SEPARATORS},
      {"XlsxTextAmountOnlyTheBookReads",
       text_amount("7,25"),
       "",
       {1, 1},
       {not_plain(2, "7,25", "7,25")},
       {"ok"},
       SPANISH_SEPARATORS},
      // In the book's own form as well, 1.500 is one number: taken.
      // The kind of account an import makes is read strictly: a type or a
      // currency it cannot take refuses the row, and no account is made.
      {"CsvAccountKindNotReadable",
       [](const fs::path& f) {
         return text_file(f / "kinds.csv",
                          "type,amount,account_name,account_type,account_currency,description\r\n"
                          "expense,5,Savings,piggy,USD,a\r\nexpense,6,Savings,bank,US$,b\r\n"
                          "expense,7,Savings,bank,usd,c\r\nexpense,8,Savings,bank,XYZ,d\r\n");
       },
       "",
       {1, 3},
       {{2,
         "Unsupported account type: 'piggy'",
         {{"import.row_error.invalid_account_type", {{"value", "'piggy'"}}}}},
        {3,
         "Invalid account currency: 'US$'. Expected a three-letter code.",
         {{"import.row_error.invalid_currency", {{"value", "'US$'"}}}}},
        {5,
         "Unknown account currency: 'XYZ'. Expected a currency KELVO knows.",
         {{"import.row_error.unknown_currency", {{"value", "'XYZ'"}}}}}},
       {"c"}},
      // A value typed once in a merged range counts for every row of it
      // (before, rows 3 and 4 had no type and were refused).
      {"MergedRangeValueCountsForEveryRow",
       [](const fs::path& f) {
         return merged_sheet(f / "merged.xlsx",
                             expense_row(2, "5", text_cell(2, "two")) +
                                 cells_row(3, text_cell(3, "three")) +
                                 cells_row(4, text_cell(4, "four")) + cells_row(5, "") +
                                 expense_row(6, "6", text_cell(6, "six")),
                             {"A2:A5", "B2:B4"});
       },
       "",
       {4, 0},
       {},
       {"two", "three", "four", "six"}},
      // When the row of the range's value is refused, the rows that show it
      // are refused too, never read without it.
      {"MergedRangeWhoseValueRowIsRefused",
       [](const fs::path& f) {
         return merged_sheet(f / "merged_refused.xlsx",
                             "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>expense</t></is></c>"
                             "<c r=\"B2\"><v>5</v></c><c r=\"B2\"><v>500</v></c>" +
                                 text_cell(2, "doubled") + "</row>" +
                                 cells_row(3, text_cell(3, "three")) +
                                 expense_row(4, "4", text_cell(4, "four")),
                             {"A2:B3"});
       },
       "",
       {1, 2},
       {{2,
         "Cell B2 is stored more than once in its row",
         {{"import.row_error.duplicate_cell", {{"cell", "B2"}}}}},
        {3,
         "Row 3 is in the merged range A2:B3, whose value in A2 could not be read",
         {{"import.row_error.merged_value_unread",
           {{"row", 3}, {"range", "A2:B3"}, {"cell", "A2"}}}}}},
       {"four"}},
      // A range that begins in the header row gives its rows the header's
      // text (before, "description" was stored as their description).
      {"MergedRangeFromTheHeaderRow",
       [](const fs::path& f) {
         return merged_sheet(f / "merged_header.xlsx",
                             expense_row(2, "5", "") + expense_row(3, "6", "") +
                                 expense_row(4, "7", text_cell(4, "four")),
                             {"C1:C3"});
       },
       "",
       {1, 2},
       {{2,
         "Row 2 is in a merged range that begins in the header row, so its cell C2 shows the "
         "header's text, not a value of the row",
         {{"import.row_error.merged_from_header", {{"row", 2}, {"cell", "C2"}}}}},
        {3,
         "Row 3 is in a merged range that begins in the header row, so its cell C3 shows the "
         "header's text, not a value of the row",
         {{"import.row_error.merged_from_header", {{"row", 3}, {"cell", "C3"}}}}}},
       {"four"}},
      {"MergedRangeOutsideTheSheet",
       [](const fs::path& f) {
         return merged_sheet(f / "merged_bad.xlsx", expense_row(2, "5", text_cell(2, "two")),
                             {"A2:A0"});
       },
       "The XLSX workbook is damaged: sheet 'Sheet1': merged range 'A2:A0' is not a range of "
       "cells in the sheet"},
      // Two ranges sharing a cell give it two values: the sheet is refused
      // naming both (before, the first range's value was taken silently),
      // whether the later range begins left or right of the earlier one.
      {"MergedRangesThatOverlapToTheRight",
       [](const fs::path& f) {
         return merged_sheet(
             f / "overlap_right.xlsx",
             expense_row(2, "5", text_cell(2, "two")) + expense_row(3, "6", text_cell(3, "three")),
             {"A2:B3", "B3:C3"});
       },
       "The XLSX workbook is damaged: sheet 'Sheet1': the merged ranges 'A2:B3' and 'B3:C3' "
       "overlap"},
      {"MergedRangesThatOverlapToTheLeft",
       [](const fs::path& f) {
         return merged_sheet(f / "overlap_left.xlsx",
                             expense_row(2, "5", text_cell(2, "two")) +
                                 expense_row(3, "6", text_cell(3, "three")) +
                                 expense_row(4, "7", text_cell(4, "four")),
                             {"B2:C4", "A3:A3", "C3:D3"});
       },
       "The XLSX workbook is damaged: sheet 'Sheet1': the merged ranges 'B2:C4' and 'C3:D3' "
       "overlap"},
      // Half a transfer is never stored alone when its other half is
      // refused, whichever comes first; a pair is stored as one transfer,
      // and a row whose other row is not in the file is stored alone.
      {"TransferWithARefusedHalf",
       [](const fs::path& f) {
         return text_file(f / "halves.csv",
                          "type,amount,account_name,transfer_id,date,description\r\n"
                          "expense,5,Banco,t1,2024-01-02,a\r\n"
                          "income,abc,Caja,t1,2024-01-02,a\r\n"
                          "expense,-5,Banco,t2,2024-01-02,b\r\n"
                          "income,5,Caja,t2,2024-01-02,b\r\n"
                          "expense,7,Banco,t3,2024-01-02,p3\r\n"
                          "income,7,Caja,t3,2024-01-02,p3\r\n"
                          "expense,9,Banco,t4,2024-01-02,alone\r\n");
       },
       "",
       {3, 4},
       {{3,
         "Invalid money value: 'abc'",
         {{"import.row_error.invalid_amount", {{"value", "'abc'"}}}}},
        {2,
         "The other row of transfer 't1' (row 3) was refused, so this row is not stored alone",
         {{"import.row_error.transfer_half_refused", {{"transfer", "'t1'"}, {"row", 3}}}}},
        {4, "Amount must be positive", {{"import.row_error.amount_not_positive", {}}}},
        {5,
         "The other row of transfer 't2' (row 4) was refused, so this row is not stored alone",
         {{"import.row_error.transfer_half_refused", {{"transfer", "'t2'"}, {"row", 4}}}}}},
       {"p3", "p3", "alone"}},
      // Rows a tie names that cannot be one transfer's two rows are refused
      // naming the tie, never stored as an ordinary expense and income.
      {"TransferTieThatNamesNoPair",
       [](const fs::path& f) {
         return text_file(f / "ties.csv",
                          "type,amount,account_name,transfer_id,date,description\r\n"
                          "expense,5,Banco,t1,2024-01-02,a\r\n"
                          "income,5,Caja,t1,2024-01-03,a\r\n"
                          "expense,6,Banco,t2,2024-01-02,b\r\n"
                          "expense,6,Caja,t2,2024-01-02,b\r\n"
                          "expense,7,Banco,t3,2024-01-02,p3\r\n"
                          "income,7,Caja,t3,2024-01-02,p3\r\n"
                          "income,7,Caja,t3,2024-01-02,third\r\n"
                          "expense,8,Banco,t4,2024-01-02,c\r\n"
                          "income,9,Caja,t4,2024-01-02,c\r\n"
                          "expense,4,Banco,t5,2024-01-02,d\r\n"
                          "income,4,Banco,t5,2024-01-02,d\r\n");
       },
       "",
       {2, 9},
       {not_a_pair(2, "t1", 2, 3),
        not_a_pair(3, "t1", 2, 3),
        not_a_pair(4, "t2", 4, 5),
        not_a_pair(5, "t2", 4, 5),
        {8,
         "Transfer 't3' already has its two rows (rows 6 and 7), so this row is not one of them",
         {{"import.row_error.transfer_third_row",
           {{"transfer", "'t3'"}, {"first", 6}, {"second", 7}}}}},
        // A pair refused as one names both its rows (before, only the later).
        {9,
         "The two rows of transfer 't4' differ in amount: 8.00 and 9.00",
         {{"import.row_error.transfer_amounts_differ",
           {{"transfer", "'t4'"}, {"expense", "8.00"}, {"income", "9.00"}}}}},
        {10,
         "The two rows of transfer 't4' differ in amount: 8.00 and 9.00",
         {{"import.row_error.transfer_amounts_differ",
           {{"transfer", "'t4'"}, {"expense", "8.00"}, {"income", "9.00"}}}}},
        {11, "Source and destination accounts must be different.", {}},
        {12, "Source and destination accounts must be different.", {}}},
       {"p3", "p3"}},
      // The file's account currency and type are what the row is: a row
      // naming a book's account of another kind is refused.
      {"RowOfAnAccountOfAnotherKind",
       [](const fs::path& f) {
         return text_file(f / "kinds.csv",
                          "type,amount,account_name,account_type,account_currency,description\r\n"
                          "expense,5,General,bank,EUR,a\r\n"
                          "expense,5,General,credit,,b\r\n"
                          "expense,5,General,,usd,c\r\n"
                          "expense,5,Tarjeta,credit,EUR,d\r\n"
                          "expense,5,Tarjeta,,,e\r\n"
                          "expense,5,Tarjeta,bank,EUR,f\r\n");
       },
       "",
       {3, 3},
       {{2,
         "The account 'General' is in USD in this book, and the file's row is in EUR",
         {{"import.row_error.account_currency_differs",
           {{"account", "'General'"}, {"book", "USD"}, {"file", "EUR"}}}}},
        {3,
         "The account 'General' is of type bank in this book, and the file's row is of type credit",
         {{"import.row_error.account_type_differs",
           {{"account", "'General'"}, {"book", "bank"}, {"file", "credit"}}}}},
        {7,
         "The account 'Tarjeta' is of type credit in this book, and the file's row is of type bank",
         {{"import.row_error.account_type_differs",
           {{"account", "'Tarjeta'"}, {"book", "credit"}, {"file", "bank"}}}}}},
       {"c", "d", "e"}},
      {"XlsxTextAmountBothReadAlike", text_amount("1.500"), "", {2, 0}, {}, {"typed", "ok"}},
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
      {"SharedStringNegative", shared_index("-1"), "", {1, 1}, {no_string("-1")}, {"ok"}},
      {"SharedStringNotANumber", shared_index("abc"), "", {1, 1}, {no_string("abc")}, {"ok"}},
      {"SharedStringFraction", shared_index("1.0"), "", {1, 1}, {no_string("1.0")}, {"ok"}},
      {"SharedStringEmpty", shared_index(""), "", {1, 1}, {no_string("")}, {"ok"}},
      // Out of range: before, it stopped the import part way.
      {"SharedStringOutOfRange", shared_index("3"), "", {1, 1}, {no_string("3")}, {"ok"}},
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
       {{3,
         "Row 3 is stored after a later row of the sheet",
         {{"import.row_error.row_out_of_order", {{"row", 3}}}}}},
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
       {{2,
         "Row 2 is stored more than once in the sheet",
         {{"import.row_error.row_repeated", {{"row", 2}}}}}},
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
       {{2,
         "Cell B2 is stored more than once in its row",
         {{"import.row_error.duplicate_cell", {{"cell", "B2"}}}}}},
       {"three"}},
      // Rows of a sheet with nothing in them are no transactions: skipped,
      // not refused (before, each was an error "Invalid type: ").
      {"EmptySheetRows",
       [](const fs::path& f) {
         return sheet(f / "gaps.xlsx", expense_row(2, "1", text_cell(2, "two")) + "<row r=\"3\"/>" +
                                           "<row r=\"4\"><c r=\"C4\" t=\"inlineStr\"><is><t>  "
                                           "</t></is></c></row>" +
                                           expense_row(6, "6", text_cell(6, "six")));
       },
       "",
       {2, 0},
       {},
       {"two", "six"}},
      {"BlankCellsRow",
       dated_sheet({{"expense", 1, 45000, "first"},
                    {nullptr, 0, std::nullopt, nullptr},
                    {"expense", 3, 45001, "third"}}),
       "",
       {2, 0},
       {},
       {"first", "third"}},
      // Serial 0 is no day in the 1900 date system: its row is refused
      // (before, it was stored as 1899-12-31).
      {"DateSerialZero",
       dated_sheet({{"expense", 1, 0, "day zero"},
                    {"expense", 2, 0.5, "noon of day zero"},
                    {"expense", 3, 1, "first day"}}),
       "",
       {1, 2},
       {{2,
         "Invalid transaction date: '0'. Expected YYYY-MM-DD.",
         {{"import.row_error.invalid_date", {{"value", "'0'"}}}}},
        {3,
         "Invalid transaction date: '0.5'. Expected YYYY-MM-DD.",
         {{"import.row_error.invalid_date", {{"value", "'0.5'"}}}}}},
       {"first day"}},
  };
  return cases;
}

class HostileImports : public test::DatabaseTest,
                       public ::testing::WithParamInterface<HostileImport> {};

TEST_P(HostileImports, AreRefusedWithTheirCauseAndStoreNothingOfWhatIsRefused) {
  const HostileImport& c = GetParam();
  for (const auto& [key, value] : c.settings)
    db.setting.set(key, value);
  const fs::path path = c.make(dir.path());
  ImportReport report;
  run_without_hanging(c.name, [&] {
    if (!c.refusal.empty()) {
      std::string message = c.refusal;
      if (const std::size_t at = message.find("{path}"); at != std::string::npos)
        message.replace(at, 6, path.string());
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
class MergedHeaders : public test::DatabaseTest {};

// A range over the header row gives the cells right of its first one the
// first one's text: refused as a merge, naming both cells and the text
// (before, a range over the whole sheet was refused as two headers of
// 'type'). A range over header cells whose text names no column is harmless.
TEST_F(MergedHeaders, ThatMakeOneNameTwoColumnsAreRefusedAsAMerge) {
  const std::string rows =
      expense_row(2, "5", text_cell(2, "two")) + expense_row(3, "6", text_cell(3, "three"));
  const struct {
    const char* name;
    std::vector<std::string> ranges;
    const char* refusal;
  } cases[] = {
      {"whole.xlsx",
       {"A1:C3"},
       "The header cells A1 and B1 are one merged range, so 'type' names no one column."},
      {"header.xlsx",
       {"B1:C1"},
       "The header cells B1 and C1 are one merged range, so 'amount' names no one column."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = merged_sheet(dir.path() / c.name, rows, c.ranges);
    test::expect_error<ValueError>([&] { db.io.import_transactions_file(path); }, c.refusal);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
  }
  // Past the last header cell, a range only widens the sheet.
  const fs::path wide = merged_sheet(dir.path() / "wide.xlsx", rows, {"D1:E1"});
  EXPECT_EQ(db.io.import_transactions_file(wide), (ImportResult{.imported = 2}));
}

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
    ASSERT_EQ(r.size(), 15u);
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

// A text of `n` characters of two bytes each.
std::string accented(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i)
    text += "\xC3\xA9";
  return text;
}

// Descriptions and notes hold at most what a workbook cell holds, however
// they come in (a form, the assistant and a phone write through create and
// update; files through the import), so that every export reads back. The
// refusal carries its words. Before, any length was stored and the XLSX
// export of the whole ledger failed.
class LongTexts : public test::DatabaseTest {
 protected:
  // `write` must be refused with the words `key` and this length.
  static void expect_too_long(const std::function<void()>& write, std::string_view key,
                              std::int64_t length) {
    try {
      write();
      ADD_FAILURE() << "stored";
    } catch (const ValueError& e) {
      const auto* worded = dynamic_cast<const core::WordedError*>(&e);
      ASSERT_NE(worded, nullptr) << e.what();
      ASSERT_EQ(worded->words().size(), 1u);
      EXPECT_EQ(worded->words()[0].key, key);
      EXPECT_EQ(worded->words()[0].fields.at(0).second.as_int(), length);
    }
  }
  // The ledger's one transaction, exported to each file and imported back
  // in its place, holds `text` as its description and note.
  void expect_read_back(std::initializer_list<const char*> files, const std::string& text) {
    for (const char* name : files) {
      SCOPED_TRACE(name);
      const fs::path file = dir / name;
      ASSERT_EQ(db.io.export_transactions_file(file), 1);
      sql().exec_script("DELETE FROM transactions");
      EXPECT_EQ(db.io.import_transactions_file(file), (ImportResult{1, 0}));
      const auto back = db.transaction.list({.limit = 10});
      ASSERT_EQ(back.size(), 1u);
      EXPECT_TRUE(back[0].description == text);
      EXPECT_TRUE(back[0].note == text);
    }
  }
};

TEST_F(LongTexts, AreRefusedOnEveryWayInAndTheLongestKeptOneExportsAndReadsBack) {
  const std::int64_t bank = db.account.create({.name = "Bank"}).id;
  const std::int64_t cash = db.account.create({.name = "Cash"}).id;
  const std::string longest = accented(32767);
  const std::string too_long = accented(32768);
  const auto id = db.transaction
                      .create({.account_id = bank,
                               .tx_type = "expense",
                               .amount = "1.00",
                               .description = longest,
                               .tx_date = "2024-05-01",
                               .note = longest})
                      .id;
  const auto recurring = db.recurring.create({.account_id = bank,
                                              .tx_type = "expense",
                                              .amount = "2.00",
                                              .description = longest,
                                              .day_of_month = 3});
  struct Case {
    const char* name;
    const char* key;
    std::function<void()> write;
  };
  const Case cases[] = {
      {"create, description", "db.text.description_too_long",
       [&] {
         db.transaction.create({.account_id = bank,
                                .tx_type = "expense",
                                .amount = "1.00",
                                .description = too_long,
                                .tx_date = "2024-05-02"});
       }},
      {"create, note", "db.text.note_too_long",
       [&] {
         db.transaction.create({.account_id = bank,
                                .tx_type = "income",
                                .amount = "1.00",
                                .tx_date = "2024-05-02",
                                .note = too_long});
       }},
      {"update, description", "db.text.description_too_long",
       [&] { db.transaction.update(id, {.description = too_long}); }},
      {"update, note", "db.text.note_too_long",
       [&] { db.transaction.update(id, {.note = too_long}); }},
      {"transfer", "db.text.description_too_long",
       [&] {
         db.transaction.transfer_between_accounts({.from_account_id = bank,
                                                   .to_account_id = cash,
                                                   .amount = "1.00",
                                                   .description = too_long});
       }},
      {"recurring, create", "db.text.note_too_long",
       [&] {
         db.recurring.create({.account_id = bank,
                              .tx_type = "expense",
                              .amount = "2.00",
                              .note = too_long,
                              .day_of_month = 3});
       }},
      {"recurring, update", "db.text.description_too_long",
       [&] { db.recurring.update(recurring.id, {.description = too_long}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_too_long(c.write, c.key, 32768);
  }
  EXPECT_EQ(db.transaction.list({.limit = 10}).size(), 1u);

  // The longest texts go out and come back in both formats; a file's text
  // one character longer is a refused row with its words.
  expect_read_back({"all.csv", "all.xlsx"}, longest);
  const fs::path csv = dir / "long.csv";
  std::ofstream(csv, std::ios::binary)
      << "type,amount,description\nexpense,1," << too_long << "\nexpense,2,short\n";
  ImportReport report;
  EXPECT_EQ(db.io.import_transactions_file(csv, {}, &report), (ImportResult{1, 1}));
  ASSERT_EQ(report.first_errors.size(), 1u);
  EXPECT_EQ(report.first_errors[0].row, 2);
  ASSERT_EQ(report.first_errors[0].words.size(), 1u);
  EXPECT_EQ(report.first_errors[0].words[0].key, "db.text.description_too_long");
}

// A workbook cell keeps a literal "_x0041_" as "_x005F_x0041_": a text is
// counted as the cell holds it, so that one within the cap in characters
// but not in the cell is refused at the way in (with words that say so),
// and one at the cap in the cell exports and reads back exactly. Before,
// the first was stored and the XLSX export of the ledger failed.
TEST_F(LongTexts, LiteralEscapesAreCountedAsTheWorkbookCellHoldsThem) {
  const std::int64_t bank = db.account.create({.name = "Bank"}).id;
  const auto escapes = [](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
      text += "_x0041_";
    return text;
  };
  // 1,000 escapes take 13,000 characters of the cell; the rest is "é".
  const std::string at_cap = escapes(1000) + accented(32767 - 13000);
  const std::string past_cap = at_cap + "x";
  const std::string all_escapes = escapes(4681);
  ASSERT_EQ(core::utf8_length(all_escapes), 32767u);
  const auto id = db.transaction
                      .create({.account_id = bank,
                               .tx_type = "expense",
                               .amount = "1.00",
                               .description = at_cap,
                               .tx_date = "2024-05-01",
                               .note = at_cap})
                      .id;
  const fs::path csv = dir / "escapes.csv";
  std::ofstream(csv, std::ios::binary) << "type,amount,note\nexpense,1," << all_escapes << "\n";
  struct Case {
    const char* name;
    const char* key;
    std::int64_t length;
    std::function<void()> write;
  };
  const Case cases[] = {
      {"create, 32,767 characters of escapes", "db.text.description_too_long_in_cell", 60853,
       [&] {
         db.transaction.create({.account_id = bank,
                                .tx_type = "expense",
                                .amount = "1.00",
                                .description = all_escapes,
                                .tx_date = "2024-05-02"});
       }},
      {"update, one past the cap in the cell", "db.text.note_too_long_in_cell", 32768,
       [&] { db.transaction.update(id, {.note = past_cap}); }},
      {"recurring, create", "db.text.description_too_long_in_cell", 60853,
       [&] {
         db.recurring.create({.account_id = bank,
                              .tx_type = "expense",
                              .amount = "2.00",
                              .description = all_escapes,
                              .day_of_month = 3});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_too_long(c.write, c.key, c.length);
  }
  // A file's row is refused with the same words.
  ImportReport report;
  EXPECT_EQ(db.io.import_transactions_file(csv, {}, &report), (ImportResult{0, 1}));
  ASSERT_EQ(report.first_errors.size(), 1u);
  ASSERT_EQ(report.first_errors[0].words.size(), 1u);
  EXPECT_EQ(report.first_errors[0].words[0].key, "db.text.note_too_long_in_cell");
  EXPECT_EQ(db.transaction.list({.limit = 10}).size(), 1u);

  expect_read_back({"escapes.xlsx", "escapes-back.csv"}, at_cap);
}

// Descriptions and notes come back from an export as they were stored:
// blanks, tabs and carriage returns at either end included. Before, the
// import trimmed them, and a workbook lost a leading tab or carriage return.
class KeptTexts : public test::DatabaseTest {};

TEST_F(KeptTexts, ExportsImportBackWithTheirBlanksTabsAndCarriageReturns) {
  const std::int64_t bank = db.account.create({.name = "Bank"}).id;
  const std::vector<std::string> texts = {"  Pay  ",    "\tTabbed",     "\rReturned",
                                          "ends\t",     "ends\r",       " \t mixed \r\n",
                                          "\t=formula", "\r\nline two", "plain"};
  for (const std::string& text : texts) {
    db.transaction.create({.account_id = bank,
                           .tx_type = "expense",
                           .amount = "1.00",
                           .description = text,
                           .tx_date = "2024-05-01",
                           .note = text});
  }
  for (const char* name : {"kept.csv", "kept.xlsx"}) {
    SCOPED_TRACE(name);
    const fs::path file = dir / name;
    ASSERT_EQ(db.io.export_transactions_file(file), std::ssize(texts));
    sql().exec_script("DELETE FROM transactions");
    ASSERT_EQ(db.io.import_transactions_file(file),
              (ImportResult{.imported = std::ssize(texts), .errors = 0}));
    std::multiset<std::string> descriptions;
    std::multiset<std::string> notes;
    for (const auto& tx : db.transaction.list({.limit = 100})) {
      descriptions.insert(tx.description.value_or("<none>"));
      notes.insert(tx.note.value_or("<none>"));
    }
    const std::multiset<std::string> expected(texts.begin(), texts.end());
    EXPECT_EQ(descriptions, expected);
    EXPECT_EQ(notes, expected);
  }
}

// Every file the program writes for the person: the exports, the budget
// workbook and a backup.
struct Writer {
  const char* name;
  const char* file;
  std::function<void(db::Database&, const fs::path&)> write;
};

const std::vector<Writer>& writers() {
  static const std::vector<Writer> all = {
      {"CsvExport", "export.csv",
       [](db::Database& db, const fs::path& p) { db.io.export_transactions_file(p); }},
      {"XlsxExport", "export.xlsx",
       [](db::Database& db, const fs::path& p) { db.io.export_transactions_file(p); }},
      {"BudgetWorkbook", "budget.xlsx",
       [](db::Database& db, const fs::path& p) {
         db.io.export_budget_comparison_excel(p, db.budget.list().at(0).id, "monthly");
       }},
      {"Backup", "backup.db", [](db::Database& db, const fs::path& p) { db.backup.create(p); }},
  };
  return all;
}

// The names in a folder.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// A ledger whose files are larger than a few pages, and a budget, in a
// database whose targets go to a folder of their own.
class WriteTargets : public test::DatabaseTest {
 protected:
  WriteTargets() {
    const std::int64_t bank = db.account.create({.name = "Bank"}).id;
    for (int i = 0; i < 60; ++i) {
      db.transaction.create({.account_id = bank,
                             .tx_type = "expense",
                             .amount = "12.30",
                             .description = std::string(200, static_cast<char>('a' + i % 26)),
                             .category = "Food",
                             .tx_date = "2024-05-01"});
    }
    db.budget.create("B24", 2024);
    fs::create_directory(out);
  }

  // Runs the writer in a child process whose files may not grow past a few
  // bytes: the kernel kills it (SIGXFSZ) in the middle of its first write,
  // as a crash or a kill would stop it.
  void kill_while_writing(const Writer& w, const fs::path& target) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_DFL);
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = 16;
      ::setrlimit(RLIMIT_FSIZE, &limit);
      try {
        w.write(db, target);
      } catch (...) {
      }
      ::_exit(0);  // not reached when the write was killed
    }
    int status = 0;
    run_without_hanging(std::string(w.name) + " killed", [&] { ::waitpid(child, &status, 0); });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "not killed: " << status;
  }

  fs::path out = dir / "out";
};

// A link at the target is replaced by the written file; the file it points
// at (here another database and a workbook of the person's) is never
// written. Before, a backup wrote through the link into its target.
TEST_F(WriteTargets, ALinkAtTheTargetIsReplacedAndWhatItPointsAtKeptByteForByte) {
  const fs::path other = out / "other-file";
  std::ofstream(other, std::ios::binary) << "precious bytes";
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.name);
    const fs::path target = out / w.file;
    fs::create_symlink(other, target);
    run_without_hanging(w.name, [&] { w.write(db, target); });
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_GT(fs::file_size(target), 0u);
    EXPECT_EQ(test::file_bytes(other), "precious bytes");
    // A link whose target is not there yet makes no file there either.
    const fs::path dangling = out / (std::string("dangling-") + w.file);
    fs::create_symlink(out / "nowhere", dangling);
    run_without_hanging(w.name, [&] { w.write(db, dangling); });
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dangling)));
    EXPECT_FALSE(fs::exists(out / "nowhere"));
  }
}

// A writer killed part way leaves no file at the target (an older one stays
// byte for byte) and nothing the person would take for one; what it leaves
// is a hidden temporary file that the next write in the folder removes.
// Before, a killed backup left a file at the chosen name and a killed
// export a hidden temporary file for good.
TEST_F(WriteTargets, AKilledWriteLeavesTheTargetAsItWasAndTheNextWriteClearsItsLeftovers) {
  for (const bool older : {false, true}) {
    for (const Writer& w : writers()) {
      SCOPED_TRACE(std::string(w.name) + (older ? " over an older file" : ""));
      fs::remove_all(out);
      fs::create_directory(out);
      const fs::path target = out / w.file;
      if (older)
        std::ofstream(target, std::ios::binary) << "the older file";
      kill_while_writing(w, target);
      for (const std::string& name : names_in(out)) {
        if (name != w.file) {
          EXPECT_TRUE(name.starts_with(".")) << name;
        }
      }
      if (older) {
        EXPECT_EQ(test::file_bytes(target), "the older file");
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
      }
      run_without_hanging(w.name, [&] { w.write(db, target); });
      EXPECT_EQ(names_in(out), std::set<std::string>{w.file});
    }
  }
}

// Files of the person's, and links, under the names of the writers'
// temporary files stay as they are: only a temporary file a killed writer
// claimed is the program's to remove. Before, every write removed them.
TEST_F(WriteTargets, FilesNamedLikeTemporariesThatNoWriterMadeAreKept) {
  const std::set<std::string> theirs = {
      ".notes.kelvo-0123abcd.tmp", ".notes.kelvo-0123abcd.tmp-wal", ".gone.kelvo-deadbeef.tmp-wal",
      ".gone.kelvo-deadbeef.tmp-journal", ".link.kelvo-00000000.tmp"};
  const fs::path kept = dir / "kept-elsewhere";
  std::ofstream(kept, std::ios::binary) << "precious bytes";
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.name);
    fs::remove_all(out);
    fs::create_directory(out);
    for (const std::string& name : theirs) {
      if (name.starts_with(".link"))
        fs::create_symlink(kept, out / name);
      else
        std::ofstream(out / name, std::ios::binary) << "the person's " << name;
    }
    const fs::path target = out / w.file;
    run_without_hanging(w.name, [&] { w.write(db, target); });
    std::set<std::string> expected = theirs;
    expected.insert(w.file);
    EXPECT_EQ(names_in(out), expected);
    for (const std::string& name : theirs) {
      if (!name.starts_with(".link")) {
        EXPECT_EQ(test::file_bytes(out / name), "the person's " + name);
      }
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out / ".link.kelvo-00000000.tmp")));
    EXPECT_EQ(test::file_bytes(kept), "precious bytes");
  }
}

// A target whose name is as long as the file system takes (236 to 255
// bytes, in ASCII and in two-byte characters) is written: the temporary
// file's name is cut to fit. Before, "File name too long".
TEST_F(WriteTargets, TargetsWithTheLongestLegalNamesAreWritten) {
  for (const Writer& w : writers()) {
    for (const std::size_t length : {236u, 250u, 255u}) {
      for (const bool wide : {false, true}) {
        const std::string extension = fs::path(w.file).extension().string();
        std::string stem;
        while (stem.size() + extension.size() + (wide ? 2 : 1) <= length)
          stem += wide ? "\xc3\xa9" : "n";
        const std::string name = stem + extension;
        SCOPED_TRACE(std::string(w.name) + " " + std::to_string(name.size()));
        fs::remove_all(out);
        fs::create_directory(out);
        const fs::path target = out / name;
        run_without_hanging(w.name, [&] { w.write(db, target); });
        EXPECT_GT(fs::file_size(target), 0u);
        EXPECT_EQ(names_in(out), std::set<std::string>{name});
      }
    }
  }
}

// A backup over an older backup: the older file's log and index go with it,
// or opening the new file would play the older log into it. Before, a
// backup killed over an older one left them.
TEST_F(WriteTargets, ABackupOverAnOlderOneTakesNothingOfItsLog) {
  const fs::path older = out / "backup.db";
  {
    // An older backup of another ledger, left with its log beside it.
    db::Connection other(older, db::Connection::Mode::ReadWriteCreate);
    other.exec_script(
        "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE t (x); "
        "INSERT INTO t VALUES (1);");
    fs::copy_file(older.string() + "-wal", out / "kept-wal");
    fs::copy_file(older.string() + "-shm", out / "kept-shm");
  }
  fs::copy_file(out / "kept-wal", older.string() + "-wal", fs::copy_options::overwrite_existing);
  fs::copy_file(out / "kept-shm", older.string() + "-shm", fs::copy_options::overwrite_existing);
  fs::remove(out / "kept-wal");
  fs::remove(out / "kept-shm");
  db.backup.create(older);
  EXPECT_EQ(names_in(out), std::set<std::string>{"backup.db"});
  db::Connection copy(older, db::Connection::Mode::ReadOnly);
  EXPECT_EQ(copy.scalar("PRAGMA integrity_check")->as_text(), "ok");
  EXPECT_EQ(copy.scalar("SELECT COUNT(*) FROM transactions")->as_int(), 60);
  EXPECT_FALSE(copy.scalar("SELECT 1 FROM sqlite_master WHERE name = 't'"));
}

// A disk that fills part way: the export fails naming the cause in its own
// words, the older file stays as it was and nothing is left beside it.
TEST_F(WriteTargets, AFullDiskKeepsTheOlderFileAndSaysSo) {
  const fs::path target = out / "export.csv";
  std::ofstream(target, std::ios::binary) << "the older export";
  static std::size_t written;
  written = 0;
  const core::ScopedFileWriteCalls full_after_a_page(
      {[](int fd, const void* data, std::size_t size) -> ssize_t {
         if (written + size > 4096) {
           errno = ENOSPC;
           return -1;
         }
         written += size;
         return ::write(fd, data, size);
       },
       &::fsync});
  try {
    db.io.export_transactions_file(target);
    ADD_FAILURE() << "the export went through";
  } catch (const core::WordedFileError& e) {
    ASSERT_EQ(e.words().size(), 1u);
    EXPECT_EQ(e.words()[0].key, "file.disk_full");
    EXPECT_EQ(std::string(e.what()), "There is no room left on the disk for '" + target.string() +
                                         "'. Free some space, then try again.");
  }
  EXPECT_EQ(test::file_bytes(target), "the older export");
  EXPECT_EQ(names_in(out), std::set<std::string>{"export.csv"});
}

}  // namespace
}  // namespace kelvo::io
