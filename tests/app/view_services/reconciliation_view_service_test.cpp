/*
 * Tests how a bank statement in an Excel workbook is read, matched and reconciled against one
 * account's ledger. Cells built in memory are written to a real workbook, parse_excel turns that
 * into valid rows and issues, and load_state sets the valid rows beside the ledger rows of a date
 * window, adding suggestions, totals and marks. The plain helpers for dates, amounts, suggestions
 * and differences are also called directly, with no database. The workbook fixture and the ledger
 * fixture built on it share one database and one temporary directory, so a statement written by
 * one step can be read again by a later one. The last part feeds hand-written sheet XML, to tell
 * the faults that cost a row from those that refuse the whole file.
 */
#include "kelvo/app/view_services/reconciliation_view_service.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <variant>

#include "io/xlsx_support.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/db/repositories/transaction_repository.hpp"
#include "kelvo/io/xlsx_writer.hpp"
#include "support/database_fixture.hpp"
#include "support/expect_error.hpp"
#include "support/ledger_builder.hpp"
#include "support/test_values.hpp"

namespace kelvo::app::view_services {
namespace {

using core::Money;

using test::cents;

// One cell of a generated statement: blank, a text, a number, or a date
// (an Excel serial shown with a date format).
struct DateSerial {
  // A type of its own, so that the variant keeps a date apart from a plain double: both are stored
  // as numbers, and only the cell's format differs.
  double serial;
};
using Cell = std::variant<std::monostate, std::string, double, DateSerial>;
using Rows = std::vector<std::vector<Cell>>;

// Excel serials: 45292 is 2024-01-01.
constexpr DateSerial march(int day) {
  // 31 and 29 are the days of January and February in the leap year 2024, and the -1 makes day 1
  // the first of March. For example march(5) is 45292 + 60 + 4 = 45356.
  return {45292.0 + 31 + 29 + day - 1};
}

// The column order that parse() relies on: a data row lists its cells as date, reference,
// description, income, expense.
const std::vector<Cell> ENGLISH_HEADER = {std::string("Date"), std::string("Reference"),
                                          std::string("Description"), std::string("Income"),
                                          std::string("Expense")};

class ReconciliationTest : public test::DatabaseTest {
 protected:
  // Writes a statement through the project's workbook writer. A row of
  // blanks is stored with formatted blank cells, as spreadsheets keep them.
  std::filesystem::path workbook(const Rows& rows, const std::string& name = "statement.xlsx") {
    // The default name is reused, so a second call in the same test replaces the first statement.
    // Tests that read "statement.xlsx" again get the one written last.
    const auto path = dir / name;
    io::XlsxWriter writer(path);
    io::XlsxWorksheet sheet = writer.add_worksheet("Statement");
    io::XlsxFormat date = writer.add_format();
    // This format is what makes a serial a date for the reader. The same number without it is
    // refused, as the 45362 case further down shows.
    date.number_format("yyyy-mm-dd");
    io::XlsxFormat plain = writer.add_format();
    plain.bold();
    for (std::uint32_t r = 0; r < rows.size(); ++r) {
      for (std::uint16_t c = 0; c < rows[r].size(); ++c) {
        // Tries each alternative in turn, and what is left is the blank. An empty inner vector
        // never enters this loop, so such a row gets no cells at all, unlike a row of blanks.
        const Cell& cell = rows[r][c];
        if (const auto* text = std::get_if<std::string>(&cell))
          sheet.write_string(r, c, *text);
        else if (const auto* number = std::get_if<double>(&cell))
          sheet.write_number(r, c, *number);
        else if (const auto* serial = std::get_if<DateSerial>(&cell))
          sheet.write_number(r, c, serial->serial, &date);
        else
          sheet.write_blank(r, c, &plain);
      }
    }
    // Closed before the path is returned, since callers pass it straight to parse_excel.
    writer.close();
    return path;
  }

  // Puts the header in sheet row 1, so data[i] lands in row i + 2. The row numbers expected by the
  // tests below rest on this offset.
  ReconciliationImportPreview parse(const Rows& data) {
    Rows rows = {ENGLISH_HEADER};
    rows.insert(rows.end(), data.begin(), data.end());
    return service.parse_excel(workbook(rows));
  }

  // Bound to the fixture's database, so settings and ledger rows that a test changes through db
  // are what the service sees on its next call.
  ReconciliationViewService service{db};
};

// ------------------------------------------------------------------ header

TEST_F(ReconciliationTest, HeaderAliasesAndMissingColumns) {
  // A header row and the columns that should be reported as not found, in the fixed order date,
  // reference, description, income, expense.
  struct Case {
    std::vector<std::string> header;
    std::vector<std::string> missing;
  };
  // Names match in English or Spanish, without regard to case, outer spaces or the accent in
  // "descripción". The match is on the whole name from a fixed list: "Expenses" and "Gastos" pass,
  // while "Ingresos" and "Expense Total" do not.
  const std::vector<Case> cases = {
      {{"Fecha", "Referencia", "Descripción", "Ingreso", "Gastos"}, {}},
      {{"Expense", "Income", "Description", "DATE", "Reference"}, {}},
      {{" fecha ", "REFERENCE", "descripcion", "income", "Expenses"}, {}},
      {{"Fecha", "Referencia", "Descripción", "Ingresos", "Gastos"}, {"income"}},
      {{"Date", "Reference", "Description", "Income", "Expense Total"}, {"expense"}},
      {{"Amount", "Notes"}, {"date", "reference", "description", "income", "expense"}},
  };
  for (const Case& c : cases) {
    std::vector<Cell> header(c.header.begin(), c.header.end());
    // The empty second row adds no cells, so the outcome depends on the header alone.
    const auto preview = service.parse_excel(workbook({header, {}}));
    EXPECT_EQ(preview.missing_columns, c.missing) << c.header[0];
    // A single missing column is enough to block the import, and then no row is read, not even as
    // an issue.
    EXPECT_EQ(preview.has_blocking_error(), !c.missing.empty());
    if (!c.missing.empty()) {
      EXPECT_TRUE(preview.valid_rows.empty());
      EXPECT_TRUE(preview.invalid_rows.empty());
    }
  }
}

TEST_F(ReconciliationTest, ColumnsAreFoundByHeaderInAnyOrderAndTheFirstMatchWins) {
  // Both "Fecha" and "Date" name the date column. The later one holds "not a date", so picking it
  // would turn the row into an issue and leave valid_rows empty.
  const auto path = workbook({
      {std::string("Expense"), std::string("Ignored"), std::string("Income"),
       std::string("Description"), std::string("Fecha"), std::string("Reference"),
       std::string("Date")},
      {25.0, std::string("x"), std::monostate{}, std::string("Rent"), march(5), std::string("R-7"),
       std::string("not a date")},
  });
  const auto preview = service.parse_excel(path);
  ASSERT_TRUE(preview.missing_columns.empty());
  ASSERT_EQ(preview.valid_rows.size(), 1u);
  const auto& row = preview.valid_rows[0];
  EXPECT_EQ(row.row_number, 2);
  EXPECT_EQ(row.date, "2024-03-05");
  EXPECT_EQ(row.reference, "R-7");
  EXPECT_EQ(row.description, "Rent");
  // The amount is signed: 25.0 in the expense column becomes -2500 cents.
  EXPECT_EQ(row.amount, cents(-2500));
  EXPECT_EQ(preview.filepath, path.string());
}

TEST_F(ReconciliationTest, AWorkbookWithoutRowsMissesEveryColumn) {
  // With no header row to search, the result is the full list of missing columns and not an
  // exception.
  const auto preview = service.parse_excel(workbook({}));
  EXPECT_EQ(preview.missing_columns,
            (std::vector<std::string>{"date", "reference", "description", "income", "expense"}));
  EXPECT_TRUE(preview.has_blocking_error());
}

// -------------------------------------------------------------------- rows

TEST_F(ReconciliationTest, RowConversions) {
  // One data row and the values it should become, with the amount in signed cents.
  struct Case {
    std::vector<Cell> cells;  // date, reference, description, income, expense
    std::string date;
    std::string reference;
    std::string description;
    std::int64_t amount_cents;
  };
  // Slashed and dashed dates are tried day first, then month first: "03/04/2024" is 3 April, but
  // "04/13/2024" has no month 13 and so becomes 13 April. The column decides the sign of an
  // amount, not the cell: income -20 gives 2000 and expense "-7" gives -700. A numeric 0 in
  // reference or description reads as empty, and 123.0 as "123". An income of 0 counts as filled
  // in, so that row is valid with amount 0.
  const std::vector<Case> cases = {
      {{march(5), std::string(" REF-1 "), std::string("Café"), {}, 50.0},
       "2024-03-05",
       "REF-1",
       "Café",
       -5000},
      {{std::string("03/04/2024"), {}, {}, std::string("1,234.50"), {}},
       "2024-04-03",
       "",
       "",
       123450},
      {{std::string("04/13/2024"), 0.0, 0.0, -20.0, {}}, "2024-04-13", "", "", 2000},
      {{std::string("2024-3-5"), 123.0, 12.5, {}, std::string("-7")},
       "2024-03-05",
       "123",
       "12.5",
       -700},
      {{std::string("13-04-2024"), {}, {}, 0.0, std::string("  ")}, "2024-04-13", "", "", 0},
      {{std::string("04-13-2024"), {}, {}, std::string(".5"), {}}, "2024-04-13", "", "", 50},
      {{std::string(" 2024-03-05T10:20:30 "), {}, {}, 1.0, {}}, "2024-03-05", "", "", 100},
      {{std::string("20240306"), {}, {}, 1.0, {}}, "2024-03-06", "", "", 100},
      {{march(11), {}, {}, 1.0, {}}, "2024-03-11", "", "", 100},
  };
  Rows rows;
  for (const Case& c : cases)
    rows.push_back(c.cells);
  const auto preview = parse(rows);
  EXPECT_TRUE(preview.invalid_rows.empty());
  // Must stop the test on a mismatch, because the loop indexes valid_rows by the position in
  // cases.
  ASSERT_EQ(preview.valid_rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& row = preview.valid_rows[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(row.row_number, static_cast<std::int64_t>(i) + 2);
    EXPECT_EQ(row.date, cases[i].date);
    EXPECT_EQ(row.reference, cases[i].reference);
    EXPECT_EQ(row.description, cases[i].description);
    EXPECT_EQ(row.amount, cents(cases[i].amount_cents));
    // Parsing does not consult the ledger: marks and suggestions stay empty until load_state fills
    // them.
    EXPECT_FALSE(row.is_reconciled);
    EXPECT_TRUE(row.suggested_transaction_ids.empty());
  }
}

TEST_F(ReconciliationTest, RowsThatCannotBeReadBecomeIssues) {
  // One message for two situations: both amounts present, and neither present.
  const std::string neither = "Each row must contain either Income or Expenses, but not both.";
  struct Case {
    std::vector<Cell> cells;
    std::string error;
  };
  // The value is quoted in single quotes, or in double quotes when it holds a single quote itself.
  // 45362 is the same number as march(11), which is accepted above with a date format, but here it
  // is a plain number and no date. 1e300 is finite, yet far too large to be held as cents.
  const std::vector<Case> cases = {
      {{std::string("2024-02-30"), {}, {}, 1.0, {}}, "Invalid date: '2024-02-30'."},
      {{std::string("it's May"), {}, {}, 1.0, {}}, "Invalid date: \"it's May\"."},
      {{45362.0, {}, {}, 1.0, {}}, "Invalid date: '45362'."},
      {{std::string("   "), {}, {}, 1.0, {}}, "Date is required."},
      {{march(5), {}, {}, 1.0, 2.0}, neither},
      {{march(5), std::string("ref"), {}, {}, {}}, neither},
      {{march(5), {}, {}, std::string(" abc "), {}}, "Invalid income amount: 'abc'."},
      {{march(5), {}, {}, {}, std::string("NaN")}, "Invalid expense amount: 'NaN'."},
      {{march(5), {}, {}, std::string("Infinity"), {}}, "Invalid income amount: 'Infinity'."},
      {{march(5), {}, {}, {}, 1e300}, "Invalid expense amount: '1e+300'."},
      // An invalid date is reported before the amounts.
      {{std::string("soon"), {}, {}, 1.0, 2.0}, "Invalid date: 'soon'."},
  };
  Rows rows;
  for (const Case& c : cases)
    rows.push_back(c.cells);
  // A good row after all the bad ones shows that an issue does not stop the reading.
  rows.push_back({march(6), {}, {}, 3.0, {}});
  // A trailing row of formatted blanks is a row too.
  rows.push_back({{}, {}, {}, {}, {}});
  const auto preview = parse(rows);

  ASSERT_EQ(preview.valid_rows.size(), 1u);
  // The 11 cases fill rows 2 to 12, so the good row is 13 and the blank one 14. Refused rows keep
  // their place in the numbering.
  EXPECT_EQ(preview.valid_rows[0].row_number, static_cast<std::int64_t>(cases.size()) + 2);
  ASSERT_EQ(preview.invalid_rows.size(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(preview.invalid_rows[i].row_number, static_cast<std::int64_t>(i) + 2);
    EXPECT_EQ(preview.invalid_rows[i].error, cases[i].error) << i;
  }
  const auto& blank = preview.invalid_rows.back();
  EXPECT_EQ(blank.row_number, static_cast<std::int64_t>(cases.size()) + 3);
  // The date is checked first, so a blank row gets the date message and not the one about income
  // and expenses.
  EXPECT_EQ(blank.error, "Date is required.");

  // Issues keep the cells as written.
  const auto& bad_income = preview.invalid_rows[6];
  // A date cell is kept as its ISO text and not as its serial. The income keeps its outer spaces
  // here, although the error message shows it trimmed.
  EXPECT_EQ(bad_income.raw_date, "2024-03-05");
  EXPECT_EQ(bad_income.raw_income, " abc ");
  EXPECT_EQ(bad_income.raw_expense, "");
  EXPECT_EQ(preview.invalid_rows[5].reference, "ref");
  EXPECT_EQ(preview.invalid_rows[2].raw_date, "45362");
}

TEST_F(ReconciliationTest, TextAmountsAreReadInTheUsersSeparators) {
  // The two separators in the settings, one income cell, and the cents it should give.
  struct Case {
    const char* thousands;
    const char* decimal;
    Cell income;
    std::optional<std::int64_t> cents;  // nothing: the row is refused
  };
  // Grouping is checked as well as the characters: "64,20" under a thousands "," is refused
  // because the group after the comma has two digits, while "1,500" has three and gives 150000
  // cents.
  const std::vector<Case> cases = {
      // Under a decimal "," a comma is the decimal point, never dropped.
      {".", ",", std::string("64,20"), 6420},
      {".", ",", std::string("1.234,56"), 123456},
      {" ", ",", std::string("1 234,56"), 123456},
      {".", ",", std::string("1.500,00"), 150000},
      // Numeric cells are numbers whatever the separators.
      {".", ",", 64.2, 6420},
      {".", ",", std::string("64,2"), 6420},
      {",", ".", std::string("1,234.56"), 123456},
      {",", ".", std::string("1,500"), 150000},
      {"'", ".", std::string("1'234.56"), 123456},
      {"_", ".", std::string("1_234.56"), 123456},
      // A text that does not read in the separators is refused, never read
      // as another number: a separator out of place, or an exponent.
      {" ", ",", std::string("1.234,56"), std::nullopt},
      {",", ".", std::string("64,20"), std::nullopt},
      {",", ".", std::string("1.234,56"), std::nullopt},
      {".", ",", std::string("64.20"), std::nullopt},
      {".", ",", std::string("1,234.56"), std::nullopt},
      {"_", ".", std::string("1,234.56"), std::nullopt},
      {",", ".", std::string("1e2"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.thousands) + c.decimal);
    // The separators are set on the database after the service was built, so parse_excel has to
    // read them anew on each call.
    db.setting.set("number_thousands_separator", c.thousands);
    db.setting.set("number_decimal_separator", c.decimal);
    const auto preview = parse({{march(5), {}, {}, c.income, {}}});
    if (!c.cents) {
      ASSERT_EQ(preview.invalid_rows.size(), 1u);
      // rfind with position 0 can match only at the start, so this tests the beginning of the
      // message and leaves the quoted value open.
      EXPECT_EQ(preview.invalid_rows[0].error.rfind("Invalid income amount: ", 0), 0u);
      continue;
    }
    ASSERT_EQ(preview.valid_rows.size(), 1u);
    EXPECT_EQ(preview.valid_rows[0].amount, cents(*c.cents));
  }

  // A text that a file's own form of an amount reads as another number is
  // refused naming both readings, as in every file read (before, "1.500"
  // was taken as 1.500,00 in silence).
  db.setting.set("number_thousands_separator", ".");
  db.setting.set("number_decimal_separator", ",");
  // "1.500" reads both ways: as plain digits it is 1.50, and with "." for thousands it is 1500.
  // The "1.500,00" above has only one reading, since its comma rules out the plain form, and so it
  // is accepted.
  const auto preview = parse({{march(5), {}, {}, std::string("1.500"), {}}});
  ASSERT_EQ(preview.invalid_rows.size(), 1u);
  // Both readings are written in the book's own separators, hence 1,50 and not 1.50.
  EXPECT_EQ(preview.invalid_rows[0].error,
            "Ambiguous amount '1.500': as a file's amount (plain digits, \".\" before the "
            "decimals) it is 1,50, in this book's separators 1.500,00.");
}

// ---------------------------------------------------------------- row keys

TEST(StatementAmounts, RoundOnceOnTheDouble) {
  // Rounding looks at the exact value of the double, with ties to the even cent. Multiplying by
  // 100 first would round twice: 2.675 * 100 gives exactly 267.5 in floating point, which would
  // then go to 268 instead of 267. At the top end 1e16 is 10^18 cents and still fits a signed
  // 64-bit count, while 1e17 would need 10^19.
  const std::vector<std::pair<double, std::optional<std::int64_t>>> cases = {
      {2.675, 267},        // the double lies just below 2.675
      {0.125, 12},         // an exact tie goes to the even cent
      {0.375, 38},         // an exact tie goes to the even cent
      {1.005, 100},        // the double lies just below
      {1234.505, 123451},  // the double lies just above
      {-1.005, -100},
      {-0.0, 0},
      {1e16, 1'000'000'000'000'000'000},
      {1e17, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    const auto amount = statement_amount(value);
    // Stops on a mismatch, so that an empty amount is not dereferenced below.
    ASSERT_EQ(amount.has_value(), expected.has_value()) << value;
    if (expected) {
      EXPECT_EQ(amount->cents(), *expected) << value;
    }
  }
}

// The stored keys, pinned: the digests were computed outside the program
// (sha1sum) from the texts in the comments.
TEST_F(ReconciliationTest, RowKeysArePinnedAndCountRepeats) {
  // A key is the first 20 hex digits of the SHA-1 of date, reference, description and amount, then
  // ":" and how often that text has occurred so far. Reference and description are trimmed and
  // case-folded, which turns "ß" into "ss", and the amount is rounded to cents. So rows 1, 4 and 6
  // share a digest and differ only in the counter. Reconciled rows are found again by their key,
  // so a change to this text would cut them off from matches already stored.
  const auto preview = parse({
      // "2024-03-05|ref-1|café strasse|-2.67"
      {march(5), std::string("REF-1"), std::string("Café STRASSE"), {}, 2.675},
      // "2024-03-06||salary|1234.50"
      {std::string("06/03/2024"), {}, std::string("  Salary "), std::string("1,234.5"), {}},
      // "2024-03-07|||-0.00": a zero expense keeps its sign.
      {march(7), {}, {}, {}, 0.0},
      {march(5), std::string("ref-1"), std::string("café straße"), {}, 2.67},
      {std::string("bad"), {}, {}, 1.0, {}},
      {march(5), std::string("REF-1"), std::string("Café STRASSE"), {}, 2.674999},
      // "2024-03-08|||0.12"
      {march(8), {}, {}, 0.125, {}},
  });
  // The "bad" row gets no key and leaves the counters alone: the next repeat is still ":3".
  ASSERT_EQ(preview.invalid_rows.size(), 1u);
  std::vector<std::string> keys;
  for (const auto& row : preview.valid_rows)
    keys.push_back(row.external_item_key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "f6df181d8db6439c57b0:1",
                      "3fd9d9a2cd34ec6a0ab0:1",
                      "85fbe63a0412cf9f1ddb:1",
                      "f6df181d8db6439c57b0:2",
                      "f6df181d8db6439c57b0:3",
                      "be4b73279bfdb1b0478c:1",
                  }));
  EXPECT_EQ(preview.valid_rows[1].amount, cents(123450));
  // The sign of the zero expense lives only in the key's text "-0.00"; the amount itself is a
  // plain 0.
  EXPECT_EQ(preview.valid_rows[2].amount, cents(0));

  // Reading the same file again gives the same keys.
  const auto again = service.parse_excel(dir / "statement.xlsx");
  ASSERT_EQ(again.valid_rows.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(again.valid_rows[i].external_item_key, keys[i]);
}

TEST(StatementDates, PatternsInOrder) {
  // ISO forms come first, including week dates: "2024-W10-2" is the Tuesday of week 10, which
  // began on 4 March. Then day first, then month first, so "13/13/2024" fails both ways. A
  // two-digit year, dots as separators, a day or year of zero and text after the date are refused.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"2024-03-05", "2024-03-05"},       {"2024-W10-2", "2024-03-05"},
      {"2024-03-05 23:59", "2024-03-05"}, {"2024-03-05T10:00:00+05:00", "2024-03-05"},
      {"2024-3-5", "2024-03-05"},         {"03/04/2024", "2024-04-03"},
      {"3/4/2024", "2024-04-03"},         {"04/13/2024", "2024-04-13"},
      {"31-12-2024", "2024-12-31"},       {"12-31-2024", "2024-12-31"},
      {"2024-02-30", std::nullopt},       {"29/02/2023", std::nullopt},
      {"13/13/2024", std::nullopt},       {"03/04/24", std::nullopt},
      {"00/04/2024", std::nullopt},       {"03/04/0000", std::nullopt},
      {"03.04.2024", std::nullopt},       {"2024-03-05x", std::nullopt},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(parse_statement_date(text), expected) << text;
}

// ------------------------------------------------------------- suggestions

ReconciliationSystemRow ledger_row(std::int64_t id, const std::string& date, std::int64_t amount,
                                   const std::string& description = "", bool selectable = true) {
  // The type follows from the sign, and zero counts as income. Tests set selectable to false to
  // stand for rows such as transfers.
  return {.transaction_id = id,
          .date = date,
          .description = description,
          .amount = cents(amount),
          .tx_type = amount >= 0 ? "income" : "expense",
          .selectable = selectable};
}

ReconciliationExternalRow statement_row(const std::string& date, std::int64_t amount,
                                        const std::string& reference = "",
                                        const std::string& description = "") {
  // The row number and key are fixed, as the tests that use this helper compare only dates,
  // amounts and texts.
  return {.row_number = 2,
          .date = date,
          .reference = reference,
          .description = description,
          .amount = cents(amount),
          .external_item_key = "k:1"};
}

TEST(ReconciliationSuggestions, ScoresAndTies) {
  // One statement row, the ledger it is compared with, and the ids that should share the best
  // score.
  struct Case {
    const char* what;
    ReconciliationExternalRow row;
    std::vector<ReconciliationSystemRow> ledger;
    std::vector<std::int64_t> expected;
  };
  // An equal signed amount is the entry condition, and the score only ranks what passes it: a lone
  // candidate two months away is still suggested. Texts are compared without regard to case. The
  // reference adds 2 and the description 1. The tie between 7 and 3 shows that the same date is
  // worth 2 more than one day apart. 28 February to 1 March 2024 counts as two days, because of
  // the leap day.
  const std::vector<Case> cases = {
      {"the sign must agree",
       statement_row("2024-03-05", -5000),
       {ledger_row(1, "2024-03-05", 5000)},
       {}},
      {"equal scores: all of them, lower id first",
       statement_row("2024-03-05", -5000),
       {ledger_row(9, "2024-03-05", -5000, "Shop"), ledger_row(4, "2024-03-05", -5000, "Shop")},
       {4, 9}},
      {"the reference inside the description wins",
       statement_row("2024-03-05", -5000, "ab-12"),
       {ledger_row(4, "2024-03-05", -5000, "Shop"),
        ledger_row(9, "2024-03-05", -5000, "Shop AB-12")},
       {9}},
      {"the description inside it wins",
       statement_row("2024-03-05", -5000, "", "shop"),
       {ledger_row(4, "2024-03-05", -5000, "Bar"), ledger_row(9, "2024-03-05", -5000, "SHOP 1")},
       {9}},
      {"reference (+2) outweighs description (+1)",
       statement_row("2024-03-05", -5000, "R1", "Shop"),
       {ledger_row(4, "2024-03-05", -5000, "Shop"), ledger_row(9, "2024-03-05", -5000, "r1")},
       {9}},
      {"the same date beats a day apart",
       statement_row("2024-03-05", 100),
       {ledger_row(1, "2024-03-04", 100), ledger_row(2, "2024-03-05", 100)},
       {2}},
      {"one and two days apart score alike, three is no closer than a month",
       statement_row("2024-03-05", 100),
       {ledger_row(1, "2024-03-08", 100), ledger_row(2, "2024-03-07", 100),
        ledger_row(3, "2024-03-04", 100), ledger_row(4, "2024-04-05", 100)},
       {2, 3}},
      {"across a month end",
       statement_row("2024-03-01", 100),
       {ledger_row(1, "2024-02-28", 100), ledger_row(2, "2024-02-20", 100)},
       {1}},
      {"a nearer date ties with a reference",
       statement_row("2024-03-05", 100, "x"),
       {ledger_row(7, "2024-03-05", 100), ledger_row(3, "2024-03-06", 100, "X")},
       {3, 7}},
      {"rows that take no part are never suggested",
       statement_row("2024-03-05", -3000),
       {ledger_row(1, "2024-03-05", -3000, "", false), ledger_row(2, "2024-01-01", -3000)},
       {2}},
      {"a zero amount matches zero",
       statement_row("2024-03-05", 0),
       {ledger_row(1, "2024-03-05", 0)},
       {1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(suggest_transactions(c.row, c.ledger), c.expected) << c.what;

  // The statement date must be ISO here, and it is checked even when there is no ledger row to
  // compare it with.
  EXPECT_THROW(suggest_transactions(statement_row("05/03/2024", 100), {}), ValueError);
}

TEST(ReconciliationSelection, DifferenceOfTheChosenSides) {
  // The chosen amounts of each side in signed cents, and the difference expected.
  struct Case {
    const char* what;
    std::vector<std::int64_t> statement_cents;
    std::vector<std::int64_t> ledger_cents;
    std::int64_t expected;
  };
  // The difference is the statement's sum minus the ledger's, both signed. The short transaction
  // gives -4590 - (-4000) = -590, and income against expense gives 1000 - (-1000) = 2000, so
  // opposite signs add up instead of cancelling.
  const std::vector<Case> cases = {
      {"one expense against its transaction", {-4590}, {-4590}, 0},
      {"one statement row split over two transactions", {-4590}, {-2000, -2590}, 0},
      {"a short transaction", {-4590}, {-4000}, -590},
      {"income against expense does not cancel out", {1000}, {-1000}, 2000},
  };
  for (const Case& c : cases) {
    std::vector<ReconciliationExternalRow> statement;
    for (const std::int64_t amount : c.statement_cents)
      statement.push_back(statement_row("2024-03-05", amount));
    std::vector<ReconciliationSystemRow> ledger;
    for (const std::int64_t amount : c.ledger_cents)
      ledger.push_back(ledger_row(1, "2024-03-05", amount));
    EXPECT_EQ(selection_difference(statement, ledger), cents(c.expected)) << c.what;
  }
}

// -------------------------------------------------------------- view state

class ReconciliationStateTest : public ReconciliationTest {
 protected:
  // Builds a ledger with rows just inside and just outside March. The account opens with 1000 and
  // gains 200 on 29 February, so March starts at 1200. The expense of 50 in the other account has
  // the same date and amount as two rows here, so it would show up if the account filter failed.
  // The April expense does the same for the window's end.
  void SetUp() override {
    account = ledger.account("Checking", "1000.00", "bank", "usd");
    other = ledger.account("Savings", "0", "bank", "USD");
    before = ledger.income(account, "200.00", "2024-02-29");
    salary = tx(account, "income", "1500.00", "2024-03-01", "Salary ACME");
    grocery = tx(account, "expense", "50.00", "2024-03-06", "Grocery INV-9");
    lunch = tx(account, "expense", "50.00", "2024-03-06", "Lunch");
    ledger.expense(other, "50.00", "2024-03-06");
    ledger.expense(account, "10.00", "2024-04-01");
    // Both sides of the transfer are booked, but only the outgoing 30.00 belongs to the account
    // under test.
    db.transaction.transfer_between_accounts({.from_account_id = account,
                                              .to_account_id = other,
                                              .amount = "30.00",
                                              .tx_date = "2024-03-07"});
    db.transaction.record_balance_adjustment(
        {.account_id = account, .signed_amount = "-5.00", .tx_date = "2024-03-08"});
  }

  // Creates a transaction with a description, which the suggestions search, and returns its id for
  // the later checks.
  std::int64_t tx(std::int64_t account_id, const std::string& type, const std::string& amount,
                  const std::string& date, const std::string& description) {
    return db.transaction
        .create({.account_id = account_id,
                 .tx_type = type,
                 .amount = amount,
                 .description = description,
                 .tx_date = date})
        .id;
  }

  // Both ends of the window are included.
  ReconciliationParams march_window() const { return {account, "2024-03-01", "2024-03-31"}; }

  // Writes and parses the statement whose rows are meant for this ledger: one clear match, one
  // that two transactions fit by amount and date, one with no counterpart, and the transfer. The
  // file stays in dir, so that a test can read it again.
  std::vector<ReconciliationExternalRow> statement() {
    return parse({
                     {march(1), std::string("T-1"), std::string("Payroll"), 1500.0, {}},
                     {march(6), std::string("INV-9"), std::string("Card"), {}, 50.0},
                     {march(9), {}, std::string("Fee"), {}, 2.5},
                     // The transfer's amount and date: never suggested.
                     {march(7), {}, {}, {}, 30.0},
                 })
        .valid_rows;
  }

  // Declared after the inherited db it works on. The ids below are 0 until SetUp has filled them.
  test::LedgerBuilder ledger{db};
  std::int64_t account = 0, other = 0, before = 0, salary = 0, grocery = 0, lunch = 0;
};

TEST_F(ReconciliationStateTest, BothSidesTheirTotalsAndSuggestions) {
  const auto rows = statement();
  ASSERT_EQ(rows.size(), 4u);
  // The statement's opening balance comes from the caller, so 250.5 should appear as 25050 cents
  // in the external summary only.
  const ReconciliationViewState state = service.load_state(march_window(), rows, 250.5);

  EXPECT_EQ(state.params, march_window());
  EXPECT_EQ(state.accounts.size(), db.account.list().size());
  EXPECT_TRUE(state.groups.empty());

  // Ledger rows of the account and window, by date then id.
  ASSERT_EQ(state.system_rows.size(), 5u);
  std::vector<std::int64_t> amounts;
  std::vector<bool> selectable;
  for (const auto& row : state.system_rows) {
    amounts.push_back(static_cast<std::int64_t>(row.amount.cents()));
    selectable.push_back(row.selectable);
  }
  // The ledger side runs from oldest to newest. Grocery and lunch share 6 March, so the lower id,
  // grocery, comes first.
  EXPECT_EQ(amounts, (std::vector<std::int64_t>{150000, -5000, -5000, -3000, -500}));
  // The transfer and the adjustment are listed but cannot be selected.
  EXPECT_EQ(selectable, (std::vector<bool>{true, true, true, false, false}));
  EXPECT_EQ(state.system_rows[0].transaction_id, salary);
  EXPECT_EQ(state.system_rows[1].transaction_id, grocery);
  EXPECT_EQ(state.system_rows[1].description, "Grocery INV-9");
  EXPECT_EQ(state.system_rows[1].tx_type, "expense");
  EXPECT_TRUE(state.system_rows[3].is_transfer);

  // Transfers and adjustments count in the ledger totals.
  const ReconciliationPanelSummary system{
      .opening_balance = cents(120000),
      .total_income = cents(150000),
      .total_expense = cents(13500),
      .closing_balance = cents(256500),
      .currency = "USD",
      .opening_balance_editable = false,
  };
  // The expenses are 50 + 50 + 30 + 5 = 135, and 1200 + 1500 - 135 gives the closing 2565. The
  // currency was entered as "usd" and comes back in capitals.
  EXPECT_EQ(state.system_summary, system);
  const ReconciliationPanelSummary external{
      .opening_balance = cents(25050),
      .total_income = cents(150000),
      .total_expense = cents(8250),
      .closing_balance = cents(166800),
      .currency = "USD",
      .opening_balance_editable = true,
  };
  // Here the expenses are 50 + 2.50 + 30 = 82.50, and 250.50 + 1500 - 82.50 = 1668. Of the two
  // opening balances only this one can be edited.
  EXPECT_EQ(state.external_summary, external);

  ASSERT_EQ(state.external_rows.size(), 4u);
  EXPECT_EQ(state.external_rows[0].suggested_transaction_ids, std::vector<std::int64_t>{salary});
  // Lunch has the same amount and date, but the reference "INV-9" occurs only in the grocery's
  // description and breaks the tie.
  EXPECT_EQ(state.external_rows[1].suggested_transaction_ids, std::vector<std::int64_t>{grocery});
  EXPECT_TRUE(state.external_rows[2].suggested_transaction_ids.empty());
  EXPECT_TRUE(state.external_rows[3].suggested_transaction_ids.empty());
  // Zero although the totals of the two sides differ: the difference covers reconciled rows only,
  // and there are none yet.
  EXPECT_EQ(state.amount_difference, cents(0));
}

TEST_F(ReconciliationStateTest, ReconcilingStoresMatchesAndMarksBothSides) {
  const auto rows = statement();
  // One statement row against two transactions is stored as one group with two matches, one for
  // each transaction.
  const auto result = service.reconcile_selection(march_window(), {grocery, lunch}, {rows[1]});
  EXPECT_EQ(result.matches.size(), 2u);
  EXPECT_EQ(result.group.account_id, account);
  // Each match holds the statement row's key, amount, reference and date, because the statement
  // itself is known only from its file.
  EXPECT_EQ(result.matches[0].external_item_key, rows[1].external_item_key);
  EXPECT_EQ(result.matches[0].external_amount, cents(-5000));
  EXPECT_EQ(result.matches[0].external_reference, "INV-9");
  EXPECT_EQ(result.matches[0].external_date, "2024-03-06");

  // The statement file is read again, as the dialog does after a restart.
  const auto reread = service.parse_excel(dir / "statement.xlsx").valid_rows;
  // The new rows carry no mark from the parser. load_state recognises them by external_item_key,
  // which is why the same file has to give the same keys.
  auto state = service.load_state(march_window(), reread);
  ASSERT_EQ(state.groups.size(), 1u);
  const std::vector<std::string> group = {result.group.id};
  EXPECT_FALSE(state.external_rows[0].is_reconciled);
  EXPECT_TRUE(state.external_rows[1].is_reconciled);
  EXPECT_EQ(state.external_rows[1].group_ids, group);
  // Reconciled rows are still suggested.
  EXPECT_EQ(state.external_rows[1].suggested_transaction_ids, std::vector<std::int64_t>{grocery});
  EXPECT_TRUE(state.system_rows[1].is_reconciled);
  EXPECT_EQ(state.system_rows[2].reconciled_group_ids, group);
  EXPECT_FALSE(state.system_rows[0].is_reconciled);
  // One statement line of -50 against two ledger rows of -50.
  EXPECT_EQ(state.amount_difference, cents(5000));

  // Clearing both transactions empties the group, and the group goes with them. The order of the
  // ids does not matter.
  EXPECT_EQ(service.clear_reconciliation_for_transactions({lunch, grocery}), 2);
  // A loaded state is a snapshot, so it has to be loaded again to show the change.
  state = service.load_state(march_window(), reread);
  EXPECT_TRUE(state.groups.empty());
  EXPECT_FALSE(state.external_rows[1].is_reconciled);
  EXPECT_FALSE(state.system_rows[1].is_reconciled);
}

TEST_F(ReconciliationStateTest, RefusedSelectionsWriteNothing) {
  const auto rows = statement();
  // Index 3 is the transfer, since the ledger rows are ordered by date.
  const auto transfer = service.load_state(march_window()).system_rows[3].transaction_id;
  test::expect_error<ValueError>(
      [&] {
        service.reconcile_selection(march_window(), {grocery, transfer}, {rows[1]});
      },
      "Transfers and balance adjustments cannot be reconciled.");
  // The grocery alone would have been accepted. One refused id rejects the whole selection, and no
  // group, match or mark is left behind for the good one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM reconciliation_groups"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM reconciliation_matches"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE is_reconciled = 1"), 0);
}

TEST_F(ReconciliationStateTest, BadRequests) {
  test::expect_error<ValueError>(
      [&] {
        service.load_state({999, "2024-03-01", "2024-03-31"});
      },
      "Account 999 not found.");
  // The window and the statement rows passed to load_state must already hold ISO dates. The looser
  // forms are understood only when a file is parsed.
  EXPECT_THROW(service.load_state({account, "March", "2024-03-31"}), ValueError);
  EXPECT_THROW(service.load_state(march_window(), {statement_row("2024/03/05", 100)}), ValueError);
  // NaN would otherwise run through every sum that starts from the opening balance.
  EXPECT_THROW(service.load_state(march_window(), {}, std::nan("")), ValueError);
}

TEST_F(ReconciliationStateTest, TheLedgerSideIsTheWindowOnly) {
  // Newest first from storage, capped at the limit.
  const auto newest = db.transaction.list_account_between(account, "2024-03-01", "2024-03-06", 2);
  ASSERT_EQ(newest.size(), 2u);
  EXPECT_EQ(newest[0].id, lunch);
  EXPECT_EQ(newest[1].id, grocery);

  // The window is read through the date index, in index order.
  std::string plan;
  {
    // The statement lives in its own block, so it is released before the service queries the
    // database again. Column 3 of SQLite's query plan holds the readable detail.
    db::Statement explain =
        sql().prepare("EXPLAIN QUERY PLAN " + db::TransactionRepository::account_window_sql());
    while (explain.step())
      plan += explain.text(3) + "\n";
  }
  EXPECT_NE(plan.find("USING INDEX idx_transactions_date (date>? AND date<?)"), std::string::npos)
      << plan;
  // SQLite names a temporary B-tree when it has to sort separately, so its absence means that the
  // index already yields the order.
  EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;

  // A window of a single day still holds that day's rows, which shows that both ends are included.
  const auto state = service.load_state({account, "2024-03-06", "2024-03-06"});
  ASSERT_EQ(state.system_rows.size(), 2u);
  EXPECT_EQ(state.system_rows[0].transaction_id, grocery);
  // The balance on the day before the window.
  EXPECT_EQ(state.system_summary.opening_balance, cents(270000));
}

TEST_F(ReconciliationStateTest, AWindowOfMoreRowsThanCanBeReconciledIsRefusedNotCut) {
  // A fresh account whose May holds exactly the limit: every row and the
  // totals of every row, one cent each.
  const std::int64_t busy = ledger.account("Busy", "0");
  // Inserts the rows in one statement, since the limit runs to thousands. The recursive query
  // counts from 1 up to the first bound value, so a count of 1 yields one row. The values are
  // bound in the order count, account, date.
  const auto add_rows = [&](std::int64_t count, const std::string& date) {
    sql().execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO transactions (account_id, type, amount_cents, description, payment_method, "
        "is_transfer, is_reconciled, date, created_at, sync_version) "
        "SELECT ?, 'income', 1, 'row', 'cash', 0, 0, ?, '2024-05-01 00:00:00', 1 FROM n",
        {count, busy, date});
  };
  add_rows(RECONCILIATION_LEDGER_LIMIT, "2024-05-10");
  const ReconciliationParams may{busy, "2024-05-01", "2024-05-31"};
  const auto state = service.load_state(may);
  // Exactly the limit is still allowed. At one cent a row, the total income in cents equals the
  // number of rows.
  EXPECT_EQ(std::ssize(state.system_rows), RECONCILIATION_LEDGER_LIMIT);
  EXPECT_EQ(state.system_summary.total_income, cents(RECONCILIATION_LEDGER_LIMIT));

  // One more row: the window is refused, in the stored language, naming the
  // limit; a window beside it still loads.
  add_rows(1, "2024-05-31");
  for (const auto& [language, message] :
       {std::pair{"en",
                  "This period holds more than 20000 transactions of the account, and at most "
                  "20000 can be reconciled at once. Choose a shorter period."},
        std::pair{"es",
                  "Este periodo tiene más de 20000 transacciones de la cuenta y se pueden "
                  "conciliar como máximo 20000 a la vez. Elige un periodo más corto."}}) {
    // The language is read from the settings when the refusal is made, so the same service answers
    // in both.
    db.setting.set("language", language);
    test::expect_error<ValueError>([&] { service.load_state(may); }, message);
  }
  // Only the row added last is dated 31 May; the others are all on 10 May and fall outside this
  // window.
  EXPECT_EQ(service.load_state({busy, "2024-05-31", "2024-05-31"}).system_rows.size(), 1u);
}

// ------------------------------------------------------------ hostile files

TEST_F(ReconciliationTest, RowsTheSheetCannotGiveAreRefusedRowsNotARefusedFile) {
  // These cells give no position of their own, so they take columns A to E in order.
  const std::string header =
      "<row r=\"1\"><c t=\"inlineStr\"><is><t>Date</t></is></c>"
      "<c t=\"inlineStr\"><is><t>Reference</t></is></c>"
      "<c t=\"inlineStr\"><is><t>Description</t></is></c>"
      "<c t=\"inlineStr\"><is><t>Income</t></is></c>"
      "<c t=\"inlineStr\"><is><t>Expense</t></is></c></row>";
  const auto line = [](int row, const std::string& cells) {
    return "<row r=\"" + std::to_string(row) + "\">" + cells + "</row>";
  };
  // A complete row: a date in column A and the row's own number as income in column D.
  const auto good = [](int row) {
    const std::string r = std::to_string(row);
    return "<c r=\"A" + r + "\" t=\"inlineStr\"><is><t>2024-03-05</t></is></c><c r=\"D" + r +
           "\"><v>" + r + "</v></c>";
  };
  // Row 3 points at a shared string the workbook lacks, row 4 holds its
  // income cell twice, and row 2 comes again after row 5.
  const std::string sheet = header + line(2, good(2)) +
                            line(3, "<c r=\"A3\" t=\"s\"><v>-1</v></c>") +
                            line(4, good(4) + "<c r=\"D4\"><v>9</v></c>") + line(5, good(5)) +
                            line(2, good(2)) + line(6, good(6));
  const auto path = dir / "rows.xlsx";
  // The shared string table holds a single entry, so the index -1 in row 3 points outside it.
  test::write_zip(path, test::minimal_workbook(sheet, "", "<sst><si><t>x</t></si></sst>"));
  const ReconciliationImportPreview preview = service.parse_excel(path);
  std::vector<std::int64_t> valid;
  for (const auto& row : preview.valid_rows)
    valid.push_back(row.row_number);
  // Row 6 follows the stray second copy of row 2 and is still read, so a row out of order costs
  // only its own number.
  EXPECT_EQ(valid, (std::vector<std::int64_t>{5, 6}));
  std::vector<std::int64_t> refused;
  for (const auto& issue : preview.invalid_rows) {
    // The issues come in row order and each number appears once, although row 2 stands in the
    // sheet twice.
    refused.push_back(issue.row_number);
    EXPECT_FALSE(issue.error.empty());
  }
  // Row 2 is one refused row, whichever of its copies comes first.
  EXPECT_EQ(refused, (std::vector<std::int64_t>{2, 3, 4}));
}

// A merged range that begins in the header row shows the header's text in
// the rows below it, which is no value of theirs: those rows are refused
// (before, their description was "Description").
TEST_F(ReconciliationTest, RowsInAMergedRangeFromTheHeaderAreRefused) {
  const std::string sheet =
      "<row r=\"1\"><c t=\"inlineStr\"><is><t>Date</t></is></c>"
      "<c t=\"inlineStr\"><is><t>Reference</t></is></c>"
      "<c t=\"inlineStr\"><is><t>Description</t></is></c>"
      "<c t=\"inlineStr\"><is><t>Income</t></is></c>"
      "<c t=\"inlineStr\"><is><t>Expense</t></is></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>2024-03-05</t></is></c>"
      "<c r=\"D2\"><v>2</v></c></row>"
      "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>2024-03-05</t></is></c>"
      "<c r=\"D3\"><v>3</v></c></row>"
      "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>2024-03-05</t></is></c>"
      "<c r=\"C4\" t=\"inlineStr\"><is><t>four</t></is></c><c r=\"D4\"><v>4</v></c></row>";
  test::ZipEntries entries = test::minimal_workbook(sheet);
  // Only the worksheet part contains this closing tag. The merge list has to come directly after
  // the sheet data in the file format, so it is inserted there.
  for (auto& [name, content] : entries) {
    const std::size_t end = content.find("</sheetData>");
    if (end != std::string::npos)
      content.insert(end + std::string("</sheetData>").size(),
                     "<mergeCells count=\"1\"><mergeCell ref=\"C1:C3\"/></mergeCells>");
  }
  const auto path = dir / "merged.xlsx";
  test::write_zip(path, entries);
  const ReconciliationImportPreview preview = service.parse_excel(path);
  // Rows 2 and 3 have a good date and income and are refused only because C1:C3 covers their
  // description. Row 4 lies below the range and keeps its own text.
  ASSERT_EQ(preview.valid_rows.size(), 1u);
  EXPECT_EQ(preview.valid_rows[0].description, "four");
  ASSERT_EQ(preview.invalid_rows.size(), 2u);
  EXPECT_EQ(preview.invalid_rows[0].row_number, 2);
  EXPECT_EQ(preview.invalid_rows[1].error,
            "Row 3 is in a merged range that begins in the header row, so its cell C3 shows the "
            "header's text, not a value of the row");
}

TEST_F(ReconciliationTest, HostileWorkbooksAreRefused) {
  // These faults raise FileError for the whole workbook, unlike the bad rows above, which are
  // reported one by one. The path in the trace tells which workbook failed.
  const auto refused = [&](const std::filesystem::path& path, const std::string& needle) {
    SCOPED_TRACE(path.string());
    test::expect_error<FileError>([&] { service.parse_excel(path); }, testing::HasSubstr(needle));
  };
  // Only a Date column: if the reader did not refuse the file first, the result would be a list of
  // missing columns and no exception.
  const std::string header = "<row r=\"1\"><c t=\"inlineStr\"><is><t>Date</t></is></c></row>";

  // More shared strings than a statement may hold.
  std::string strings = "<sst>";
  // The <= writes one string more than the limit, 500001 in all, so that the count just passes it.
  for (std::size_t i = 0; i <= STATEMENT_XLSX_LIMITS.max_shared_strings; ++i)
    strings += "<si><t>s</t></si>";
  strings += "</sst>";
  const auto many = dir / "strings.xlsx";
  test::write_zip(many, test::minimal_workbook(header, "", strings));
  refused(many, "more than 500000 shared strings");

  // A small archive whose part inflates beyond the cap.
  const auto bomb = dir / "bomb.xlsx";
  test::write_zip(
      bomb, test::minimal_workbook(header + "<row r=\"2\"><c t=\"inlineStr\"><is><t>" +
                                   std::string(STATEMENT_XLSX_LIMITS.max_part_bytes + 1, 'a') +
                                   "</t></is></c></row>"));
  // Checks the premise of the case: the archive itself is small, so it is the inflated size that
  // must trigger the refusal.
  EXPECT_LT(std::filesystem::file_size(bomb), 1'000'000u);
  refused(bomb, "inflates beyond the limit");

  // Entities are never expanded.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
      "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
      "<sst><si><t>&b;&ext;</t></si></sst>";
  const auto entities = dir / "entities.xlsx";
  test::write_zip(entities,
                  test::minimal_workbook("<row r=\"1\"><c t=\"s\"><v>0</v></c></row>", "", laughs));
  // The declaration alone is the reason for refusal, before it matters what the entities stand
  // for.
  refused(entities, "declares a document type");

  // A row far down the sheet would make every row before it an issue.
  const auto far = dir / "far.xlsx";
  // Row 100002 under a header in row 1 makes 100001 data rows, one too many. The sheet stores only
  // two rows, so the limit goes by the row number and counts the gap.
  test::write_zip(far, test::minimal_workbook(header + "<row r=\"100002\"><c><v>1</v></c></row>"));
  refused(far, "at most 100000 can be read");

  const auto text = dir / "text.xlsx";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before it is parsed.
  std::ofstream(text, std::ios::binary) << "Date,Income\n";
  refused(text, "not an XLSX workbook");
  // A path that does not exist has an error type of its own, so callers can tell it from a file
  // that cannot be read as a workbook.
  EXPECT_THROW(service.parse_excel(dir / "absent.xlsx"), FileNotFoundError);
}

}  // namespace
}  // namespace kelvo::app::view_services
