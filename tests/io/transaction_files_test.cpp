#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/core/regular_file.hpp"
#include "kelvo/core/worded_error.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/runtime.hpp"
#include "kelvo/io/csv.hpp"
#include "kelvo/io/database_io_service.hpp"
#include "kelvo/io/xlsx_reader.hpp"
#include "support/database_fixture.hpp"
#include "support/expect_error.hpp"
#include "support/ledger_builder.hpp"
#include "xlsx_support.hpp"

namespace kelvo::io {
namespace {

using core::Value;

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr const char* HEADER_LINE =
    "id,date,type,amount,account_name,category,subcategory,payment_method,description,note,"
    "receipt_path,tags,account_currency,account_type,transfer_id\r\n";

TEST(NormalizeHeader, FoldsAccentsCaseAndSeparators) {
  const std::pair<Value, std::string> cases[] = {
      {"Categoría", "categoria"},
      {"Nombre cuenta", "nombre_cuenta"},
      {"Payment Method", "payment_method"},
      {"Método de pago", "metodo_de_pago"},
      {"  Tipo\t", "tipo"},
      {"Straße", "strasse"},
      {"\xEF\xBC\xA1\xEF\xBD\x8D\xEF\xBD\x8F\xEF\xBD\x95\xEF\xBD\x8E\xEF\xBD\x94", "amount"},
      {"\xEF\xBB\xBFid", "id"},
      {"ruta / comprobante", "ruta_comprobante"},
      {"medio-de--pago", "medio_de_pago"},
      {"__Monto ($)__", "monto"},
      {"a\xC2\xA0\xE3\x80\x80"
       "b",
       "a_b"},
      {"(%)", ""},
      {Value(), ""},
      {Value(12), "12"},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(normalize_header(value), expected) << value.to_text();
}

class TransactionFiles : public test::DatabaseTest {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& content) {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::int64_t transactions() { return count("SELECT COUNT(*) FROM transactions"); }

  // The data rows of an exported CSV without their ids, sorted.
  // The rows of an export without their ids (the first column) and their
  // transfer ties (the last: the id of a transfer's expense row, or empty).
  static std::vector<CsvRecord> rows_without_id(const std::filesystem::path& csv) {
    std::vector<CsvRecord> rows = parse_csv(slurp(csv));
    rows.erase(rows.begin());
    for (CsvRecord& row : rows) {
      row.erase(row.begin());
      row.back() = row.back().empty() ? "" : "tied";
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

// A file refused as a whole: its English text as ever, and the catalog's
// words with their fields, which the window says in its language (a
// column by its label).
TEST_F(TransactionFiles, FileLevelErrorsStoreNothing) {
  using Words = core::CatalogWords;
  struct Case {
    std::string name;
    std::string content;
    std::string message;
    Words words;
  };
  const auto label = [](const char* column) {
    return "transactions.column." + std::string(column);
  };
  const auto ambiguous = [&](const char* column, const char* first, const char* second) {
    return Words{.key = "transactions.file_error.ambiguous_headers",
                 .fields = {{"first", first}, {"second", second}},
                 .label_fields = {{"column", {label(column)}}}};
  };
  const auto missing = [&](std::vector<std::string> columns) {
    return Words{.key = "transactions.file_error.missing_columns",
                 .fields = {},
                 .label_fields = {{"columns", std::move(columns)}}};
  };
  const auto extension = [](const char* named) {
    return Words{"transactions.file_error.unsupported_extension", {{"extension", named}}};
  };
  const Case cases[] = {
      {"semicolons.csv", "Fecha;Monto\n2024-01-01;5\n",
       "Missing required transaction columns: type, amount.",
       missing({label("type"), label("amount")})},
      {"no_amount.csv", "type,description\nexpense,x\n",
       "Missing required transaction columns: amount.", missing({label("amount")})},
      {"ambiguous.csv", "date,type,Fecha,amount\n",
       "Ambiguous transaction headers for 'date': 'date' and 'Fecha'.",
       ambiguous("date", "'date'", "'Fecha'")},
      {"ambiguous_bom.csv", "\xEF\xBB\xBFtype,Tipo,amount\n",
       "Ambiguous transaction headers for 'type': '\\ufefftype' and 'Tipo'.",
       ambiguous("type", "'\\ufefftype'", "'Tipo'")},
      // A header holding the words that join the two is one header still.
      {"ambiguous_and.csv", "type,Note,amount,nota\n",
       "Ambiguous transaction headers for 'note': 'Note' and 'nota'.",
       ambiguous("note", "'Note'", "'nota'")},
      {"empty.csv", "", "Transaction file is empty.", {"transactions.file_error.empty", {}}},
      {"data.txt", "type,amount\n",
       "Unsupported transaction file extension: .txt. Supported extensions are .csv and .xlsx.",
       extension(".txt")},
      {"data", "type,amount\n",
       "Unsupported transaction file extension: <none>. Supported extensions are .csv and .xlsx.",
       extension("<none>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      db.io.import_transactions_file(write(c.name, c.content));
      ADD_FAILURE() << "imported";
    } catch (const core::WordedValueError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.words(), std::vector<Words>{c.words});
    }
  }
  // An empty workbook sheet says the same.
  const fs::path empty_sheet = dir / "empty.xlsx";
  test::write_zip(empty_sheet, test::minimal_workbook(""));
  try {
    db.io.import_transactions_file(empty_sheet);
    ADD_FAILURE() << "imported";
  } catch (const core::WordedValueError& e) {
    EXPECT_EQ(e.words(), (std::vector<Words>{{"transactions.file_error.empty", {}}}));
  }
  // Not UTF-8, or a field over the CSV limit: refused before any row.
  EXPECT_THROW(db.io.import_transactions_file(write("latin1.csv",
                                                    "type,amount,note\nexpense,5,ok\n"
                                                    "expense,6,caf\xE9\n")),
               EncodingError);
  EXPECT_THROW(db.io.import_transactions_file(
                   write("huge.csv", "type,amount,note\nexpense,5,ok\nexpense,6," +
                                         std::string(CSV_FIELD_SIZE_LIMIT + 1, 'x') + "\n")),
               CsvError);
  EXPECT_THROW(db.io.import_transactions_file(dir / "absent.csv"), FileNotFoundError);
  // Every other refusal of a whole file carries its words too: the
  // encoding, the CSV syntax, a workbook that is none or is damaged.
  const fs::path not_zip = write("not_zip.xlsx", "type,amount\n");
  const fs::path damaged = dir / "damaged.xlsx";
  test::write_zip(damaged, test::minimal_workbook("<row r=\"1\"><c><v>1</v></row>"));
  const struct {
    fs::path path;
    const char* key;
  } refused[] = {
      {write("latin1_again.csv", "type,amount,note\nexpense,6,caf\xE9\n"),
       "transactions.file_error.not_utf8"},
      {write("open_quote.csv", "type,amount,note\nexpense,6,\"never closed\n"),
       "transactions.file_error.open_quote"},
      {write("wide.csv", "type,amount\n" + std::string(CSV_RECORD_FIELD_LIMIT, ',') + "\n"),
       "transactions.file_error.too_many_fields"},
      {not_zip, "transactions.file_error.not_workbook"},
      {damaged, "transactions.file_error.workbook_damaged"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.path.filename().string());
    try {
      db.io.import_transactions_file(r.path);
      ADD_FAILURE() << "imported";
    } catch (const core::WordedError& e) {
      ASSERT_EQ(e.words().size(), 1u);
      EXPECT_EQ(e.words()[0].key, r.key);
    }
  }
  EXPECT_EQ(transactions(), 0);
}

TEST_F(TransactionFiles, RowRulesAndMessages) {
  const core::ScopedClock clock(std::chrono::sys_days(std::chrono::year(2024) / 6 / 15) +
                                std::chrono::hours(12));
  test::LedgerBuilder ledger(db);
  const std::int64_t bank = ledger.account("Bank");
  const auto path = write(
      "rows.csv",
      " Tipo , MONTO ,cuenta,Fecha,Categoría,Etiquetas,Medio pago,Descripción,Nota,id,extra\n"
      "Income,12.345,,2024-03-05,Salary,,,  Pay  ,,999,x\n"  // 2: General, 12.35
      "expense,\"1,200.00\",bank\n"                          // 3
      "expense,-5,Bank\n"                                    // 4
      "expense,0,Bank\n"                                     // 5
      "transfer,5,Bank\n"                                    // 6
      "expense,,Bank\n"                                      // 7
      "\n"                                                   // 8: blank line
      "expense,5,Bank,2024-13-45\n"                          // 9
      "expense,1000000000000000000000000000000,Bank\n"       // 10: past the range
      "expense,$5,Bank\n"                                    // 11
      "EXPENSE,7.5,bank,2024-03-06T10:00:00,Food,\"food, , Food\",card,Lunch,\"a, \"\"b\"\"\"\n"
      "expense,1,Bank,,,\"t1,t2,t3,t4,t5,t6,t7,t8,t9,t10,t11\"\n"  // 13: too many tags
      "expense,2,Bank\n");                                         // 14: short row, today
  core::LogCapture log;
  ImportReport report;
  EXPECT_EQ(db.io.import_transactions_file(path, {}, &report),
            (ImportResult{.imported = 3, .errors = 10}));
  // Each refusal carries the catalog's words with its fields, whichever
  // layer refused it (the file's reading, the amount, the ledger's date and
  // tag rules), so the window never reads the English text back.
  using Words = core::CatalogWords;
  const std::vector<std::pair<std::int64_t, Words>> said = {
      {3,
       {"import.row_error.amount_not_plain",
        {{"value", "'1,200.00'"}, {"book_reading", "1,200.00"}}}},
      {4, {"import.row_error.amount_not_positive", {}}},
      {5, {"import.row_error.amount_not_positive", {}}},
      {6, {"import.row_error.invalid_type", {{"type", "transfer"}}}},
      {7, {"import.row_error.amount_required", {}}},
      {8, {"import.row_error.invalid_type", {{"type", ""}}}},
      {9, {"import.row_error.invalid_date", {{"value", "'2024-13-45'"}}}},
      {10,
       {"import.row_error.amount_out_of_range", {{"value", "'1000000000000000000000000000000'"}}}},
      {11, {"import.row_error.invalid_amount", {{"value", "'$5'"}}}},
      {13, {"import.row_error.too_many_tags", {{"count", 10}}}},
  };
  ASSERT_EQ(report.first_errors.size(), said.size());
  for (std::size_t i = 0; i < said.size(); ++i) {
    EXPECT_EQ(report.first_errors[i].row, said[i].first);
    EXPECT_EQ(report.first_errors[i].words, std::vector<Words>{said[i].second})
        << report.first_errors[i].message;
  }

  std::vector<std::string> warnings;
  for (const core::LogRecord& r : log.records(core::LogLevel::Warning))
    warnings.push_back(r.message);
  ASSERT_EQ(warnings.size(), 10u);
  EXPECT_EQ(warnings[0], "CSV import error on row 3: Invalid money value: '1,200.00'");
  EXPECT_EQ(warnings[1], "CSV import error on row 4: Amount must be positive");
  EXPECT_EQ(warnings[2], "CSV import error on row 5: Amount must be positive");
  EXPECT_EQ(warnings[3], "CSV import error on row 6: Invalid type: transfer");
  EXPECT_EQ(warnings[4], "CSV import error on row 7: Amount is required");
  EXPECT_EQ(warnings[5], "CSV import error on row 8: Invalid type: ");
  EXPECT_EQ(warnings[6].rfind("CSV import error on row 9: Invalid transaction date", 0), 0u)
      << warnings[6];
  EXPECT_EQ(warnings[7].rfind("CSV import error on row 10: ", 0), 0u);
  EXPECT_EQ(warnings[8], "CSV import error on row 11: Invalid money value: '$5'");
  EXPECT_EQ(warnings[9].rfind("CSV import error on row 13: Cannot assign more than 10 tags", 0), 0u)
      << warnings[9];

  const auto rows = db.transaction.list({.limit = 10});
  ASSERT_EQ(rows.size(), 3u);
  // Newest first: today's row, then 2024-03-06, then 2024-03-05.
  EXPECT_EQ(rows[0].date, "2024-06-15");
  EXPECT_EQ(rows[0].payment_method, "cash");
  EXPECT_FALSE(rows[0].description.has_value());

  EXPECT_EQ(rows[1].type, "expense");
  EXPECT_EQ(rows[1].amount, core::money_to_decimal("7.50"));
  EXPECT_EQ(rows[1].date, "2024-03-06");
  EXPECT_EQ(rows[1].account_id, bank);
  EXPECT_EQ(rows[1].payment_method, "card");
  EXPECT_EQ(rows[1].note, "a, \"b\"");
  const auto tags = db.tag.list_for_transaction(rows[1].id);
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].name, "food");
  EXPECT_EQ(tags[0].color, "#888888");

  EXPECT_EQ(rows[2].type, "income");
  EXPECT_EQ(rows[2].amount, core::money_to_decimal("12.35"));
  // A free text keeps its blanks, as an export writes them.
  EXPECT_EQ(rows[2].description, "  Pay  ");
  EXPECT_EQ(rows[2].account_name, "General");
  EXPECT_EQ(rows[2].category, "Salary");

  // A refused row leaves nothing: not its tags, not a new account.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags WHERE name LIKE 't%'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 2);
  ledger.expect_balances_match_ledger();
}

TEST_F(TransactionFiles, AccountAndTagsOfARefusedRowAreMadeAgainByTheNextRow) {
  // The first row is refused after its new account and tags were made (it
  // names too many tags): they go with its savepoint, and the rows after it
  // that name them make them afresh, then share them.
  const auto path = write("accounts.csv",
                          "type,amount,cuenta,tags\n"
                          "expense,5,Savings box,\"fresh,t2,t3,t4,t5,t6,t7,t8,t9,t10,t11\"\n"
                          "expense,5,Savings box,fresh\n"
                          "income,7,savings BOX,\"Fresh, other\"\n"
                          "expense,-1,Other,other\n"
                          "expense,2,Other,\n"
                          "expense,3,Savings box,fresh\n");
  EXPECT_EQ(db.io.import_transactions_file(path), (ImportResult{.imported = 4, .errors = 2}));
  const auto box = db.account.find_by_name("Savings box");
  const auto other = db.account.find_by_name("Other");
  ASSERT_TRUE(box && other);
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 3);
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM transactions WHERE account_id = " + std::to_string(box->id)), 3);
  EXPECT_EQ(box->balance, core::money_to_decimal("-1"));
  EXPECT_EQ(other->balance, core::money_to_decimal("-2"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_tags tt JOIN tags g ON g.id = tt.tag_id "
                  "WHERE g.name = 'fresh'"),
            3);
}

TEST_F(TransactionFiles, XlsxCellsReadAsTheirValues) {
  const auto path = dir / "cells.xlsx";
  {
    lxw_workbook* wb = workbook_new(path.c_str());
    lxw_worksheet* other = workbook_add_worksheet(wb, "Other");
    lxw_worksheet* sheet = workbook_add_worksheet(wb, "Transactions");
    worksheet_write_string(other, 0, 0, "nothing here", nullptr);
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "dd/mm/yyyy hh:mm");
    const char* header[] = {"Tipo", "Monto", "Fecha", "Cuenta", "Descripción"};
    for (lxw_col_t c = 0; c < 5; ++c)
      worksheet_write_string(sheet, 0, c, header[c], nullptr);
    lxw_datetime when = {2024, 2, 29, 18, 45, 0};
    worksheet_write_string(sheet, 1, 0, "expense", nullptr);
    worksheet_write_number(sheet, 1, 1, 2.675, nullptr);
    worksheet_write_datetime(sheet, 1, 2, &when, date);
    worksheet_write_number(sheet, 1, 4, 12345, nullptr);
    // Row 3 left empty: skipped, neither stored nor refused.
    worksheet_write_string(sheet, 3, 0, "income", nullptr);
    worksheet_write_number(sheet, 3, 1, 90000000, nullptr);
    worksheet_write_string(sheet, 3, 2, "2024-01-02", nullptr);
    worksheet_write_string(sheet, 4, 0, "expense", nullptr);
    worksheet_write_boolean(sheet, 4, 1, 1, nullptr);
    worksheet_write_string(sheet, 5, 0, "expense", nullptr);
    worksheet_write_formula_num(sheet, 5, 1, "=2+2", nullptr, 4);
    worksheet_activate(other);
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  }
  EXPECT_EQ(db.io.import_transactions_file(path), (ImportResult{.imported = 3, .errors = 1}));
  const auto rows = db.transaction.list({.limit = 10, .account_id = std::nullopt});
  ASSERT_EQ(rows.size(), 3u);
  const auto find = [&](const std::string& amount) {
    for (const auto& r : rows) {
      if (r.amount == core::money_to_decimal(amount))
        return r;
    }
    ADD_FAILURE() << "no row of " << amount;
    return rows[0];
  };
  const auto first = find("2.68");
  EXPECT_EQ(first.date, "2024-02-29");
  EXPECT_EQ(first.description, "12345");
  EXPECT_EQ(find("90000000").date, "2024-01-02");
  EXPECT_EQ(find("4").type, "expense");
}

TEST_F(TransactionFiles, ExportedFilesImportBackAsCopies) {
  const core::ScopedClock clock(std::chrono::sys_days(std::chrono::year(2024) / 6 / 15));
  test::LedgerBuilder ledger(db);
  const std::int64_t bank = ledger.account("Bank", "100");
  const std::int64_t cash = ledger.account("Cash", "0", "cash");
  const auto food = db.transaction.create({.account_id = bank,
                                           .tx_type = "expense",
                                           .amount = "12.30",
                                           .description = "=SUM(A1:A2)",
                                           .category = "Food",
                                           .subcategory = "Lunch",
                                           .payment_method = "card",
                                           .receipt_path = "/r/1.png",
                                           .tx_date = "2024-05-01",
                                           .note = "line one\r\nsaid \"two\", then"});
  const auto zeta = db.tag.create({.name = "zeta"});
  const auto alpha = db.tag.create({.name = "alpha"});
  db.tag.set_for_transaction(food.id, {zeta.id, alpha.id});
  db.transaction.create({.account_id = cash,
                         .tx_type = "income",
                         .amount = "1000",
                         .description = "Ñandú café",
                         .tx_date = "2024-05-02"});
  db.transaction.transfer_between_accounts(
      {.from_account_id = bank, .to_account_id = cash, .amount = "40", .tx_date = "2024-05-03"});

  for (const std::string name : {"round.csv", "round.XLSX"}) {
    SCOPED_TRACE(name);
    const auto file = dir / name;
    const auto before_csv = dir / ("before-" + name + ".csv");
    const auto after_csv = dir / ("after-" + name + ".csv");
    const std::int64_t before = transactions();
    const char* TRANSFER_ROWS = "SELECT COUNT(*) FROM transactions WHERE is_transfer = 1";
    const std::int64_t transfer_rows = count(TRANSFER_ROWS);
    ASSERT_EQ(db.io.export_transactions_csv(before_csv), before);
    ASSERT_EQ(db.io.export_transactions_file(file), before);
    EXPECT_EQ(db.io.import_transactions_file(file),
              (ImportResult{.imported = before, .errors = 0}));
    ASSERT_EQ(db.io.export_transactions_csv(after_csv), 2 * before);
    // Every row comes back once more, equal in every column but its id.
    std::vector<CsvRecord> doubled = rows_without_id(before_csv);
    const std::vector<CsvRecord> once = doubled;
    doubled.insert(doubled.end(), once.begin(), once.end());
    std::sort(doubled.begin(), doubled.end());
    EXPECT_EQ(rows_without_id(after_csv), doubled);
    // The transfer comes back as a transfer, both rows tied again.
    EXPECT_EQ(count(TRANSFER_ROWS), 2 * transfer_rows);
  }

  // CSV form: no byte-order mark, CR LF, header, minimal quoting, tags in
  // name order, amounts with two decimals, a formula-like text behind an
  // apostrophe (the round trips above gave it back without).
  const auto csv = dir / "check.csv";
  db.io.export_transactions_csv(csv, {.tx_type = "expense", .search = "SUM"});
  const std::string text = slurp(csv);
  EXPECT_EQ(text.substr(0, std::string(HEADER_LINE).size()), HEADER_LINE);
  const auto rows = parse_csv(text);
  ASSERT_EQ(rows.size(), 1u + 4u);  // the original and three copies
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(CsvRecord(rows[i].begin() + 1, rows[i].end()),
              (CsvRecord{"2024-05-01", "expense", "12.30", "Bank", "Food", "Lunch", "card",
                         "'=SUM(A1:A2)", "line one\r\nsaid \"two\", then", "/r/1.png",
                         "alpha, zeta", "USD", "bank", ""}));
  }
  ledger.expect_balances_match_ledger();
}

// A round trip into a fresh book keeps what the rows are: the account an
// import makes has the exported account's currency and type, and the two
// rows of a transfer and of a card payment are one transfer again, so the
// balances agree. Before, the USD rows went into an account of the book's
// currency, the card became a bank account, and both pairs came back as an
// ordinary expense and income.
TEST_F(TransactionFiles, RoundTripIntoAFreshBookKeepsCurrenciesAccountTypesAndPairs) {
  const core::ScopedClock clock(std::chrono::sys_days(std::chrono::year(2024) / 6 / 15) +
                                std::chrono::hours(12));
  db.setting.set("default_currency", "ARS");
  test::LedgerBuilder ledger(db);
  const std::int64_t pesos = ledger.account("Banco");
  const std::int64_t dollars = ledger.account("Dolares", "0", "bank", "USD");
  const std::int64_t wallet = ledger.account("Billetera", "0", "cash");
  const std::int64_t card = ledger.account("Visa", "0", "credit");
  db.transaction.create(
      {.account_id = pesos, .tx_type = "income", .amount = "250000", .tx_date = "2024-06-01"});
  db.transaction.create(
      {.account_id = dollars, .tx_type = "income", .amount = "300", .tx_date = "2024-06-02"});
  db.transaction.create(
      {.account_id = card, .tx_type = "expense", .amount = "45000.50", .tx_date = "2024-06-15"});
  db.transaction.transfer_between_accounts({.from_account_id = pesos,
                                            .to_account_id = wallet,
                                            .amount = "20000",
                                            .note = "cajero",
                                            .tx_date = "2024-06-03"});
  db.transaction.transfer_between_accounts({.from_account_id = dollars,
                                            .to_account_id = pesos,
                                            .amount = "100",
                                            .tx_date = "2024-06-04",
                                            .converted_amount = "95000"});
  db.transaction.record_credit_card_payment({.from_account_id = pesos,
                                             .credit_account_id = card,
                                             .amount = "30000",
                                             .tx_date = "2024-06-15"});
  ledger.expect_balances_match_ledger();
  // Each account's name, type, currency and balance; each transfer's date,
  // accounts, amounts, description and notes (its income row the next row).
  const char* ACCOUNTS =
      "SELECT group_concat(x, ' | ') FROM (SELECT name || ':' || account_type || ':' || currency "
      "|| ':' || balance_cents AS x FROM accounts WHERE name <> 'General' ORDER BY name)";
  const char* PAIRS =
      "SELECT group_concat(x, ' | ') FROM (SELECT e.date || ':' || a.name || '>' || b.name || ':' "
      "|| e.amount_cents || '>' || i.amount_cents || ':' || coalesce(e.description, '') || ':' "
      "|| coalesce(e.note, '') || ':' || coalesce(i.note, '') AS x "
      "FROM transactions e "
      "JOIN transactions i ON i.id = e.id + 1 AND i.is_transfer = 1 AND i.type = 'income' "
      "AND i.account_id = e.to_account_id AND i.to_account_id = e.account_id "
      "AND i.date = e.date "
      "JOIN accounts a ON a.id = e.account_id JOIN accounts b ON b.id = e.to_account_id "
      "WHERE e.is_transfer = 1 AND e.type = 'expense' ORDER BY e.date)";
  const std::string accounts = sql().scalar(ACCOUNTS)->to_text();
  const std::string pairs = sql().scalar(PAIRS)->to_text();
  EXPECT_EQ(accounts,
            "Banco:bank:ARS:29500000 | Billetera:cash:ARS:2000000 | Dolares:bank:USD:20000 | "
            "Visa:credit:ARS:-1500050");
  EXPECT_EQ(pairs,
            "2024-06-03:Banco>Billetera:2000000>2000000:Transfer to Billetera:cajero:cajero | "
            "2024-06-04:Dolares>Banco:10000>9500000:Transfer to Banco:FX USD->ARS @ "
            "950.000000:FX USD->ARS @ 950.000000 | "
            "2024-06-15:Banco>Visa:3000000>3000000:Credit card payment to Visa::");
  for (const std::string name : {"book.csv", "book.xlsx"})
    ASSERT_EQ(db.io.export_transactions_file(dir / name), 9);
  db.close();

  for (const std::string name : {"book.csv", "book.xlsx"}) {
    SCOPED_TRACE(name);
    const auto file = dir / name;
    db::DatabaseRuntime::reset_active_database_guard_for_tests();
    db::Database fresh(dir / ("fresh-" + name + ".db"));
    fresh.connect();
    fresh.setting.set("default_currency", "ARS");
    EXPECT_EQ(fresh.io.import_transactions_file(file), (ImportResult{.imported = 9}));
    db::Connection& c = fresh.backend().require_connection();
    EXPECT_EQ(c.scalar(ACCOUNTS)->to_text(), accounts);
    EXPECT_EQ(c.scalar(PAIRS)->to_text(), pairs);
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM transactions WHERE is_transfer = 1")->as_int(), 6);
    // Every balance is its rows' sum (the accounts were made at zero).
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM accounts a WHERE balance_cents <> (SELECT "
                       "coalesce(sum(CASE WHEN type = 'income' THEN amount_cents ELSE "
                       "-amount_cents END), 0) FROM transactions t WHERE t.account_id = a.id)")
                  ->as_int(),
              0);
    fresh.close();
  }
}

// Writes `rows` (the first the header) as the one sheet "Transactions" of a
// workbook, every value a text cell, an empty value no cell.
void write_text_sheet(const std::filesystem::path& path, const std::vector<CsvRecord>& rows) {
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* sheet = workbook_add_worksheet(wb, "Transactions");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (!rows[r][c].empty()) {
        worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                               rows[r][c].c_str(), nullptr);
      }
    }
  }
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
}

// An export imported into a fresh book gives back every field of every row:
// each row of a transfer and of a card payment its own description, note,
// category, subcategory, payment method, receipt and tags, and a row whose
// account was deleted the currency it keeps, in CSV and XLSX, under the
// English and the Spanish headers. Before, the two rows of a pair came
// back with the ledger's "Transfer to/from" texts, the expense row's note
// and no category, and a deleted account's row went into "General" in the
// book's currency.
TEST_F(TransactionFiles, RoundTripIntoAFreshBookGivesBackEveryFieldOfEveryRow) {
  const core::ScopedClock clock(std::chrono::sys_days(std::chrono::year(2024) / 6 / 15) +
                                std::chrono::hours(12));
  test::LedgerBuilder ledger(db);
  const std::int64_t bank = ledger.account("Bank");
  const std::int64_t euros = ledger.account("Euros", "0", "bank", "EUR");
  const std::int64_t wallet = ledger.account("Wallet", "0", "cash");
  const std::int64_t card = ledger.account("Visa", "0", "credit");
  const std::int64_t gone = ledger.account("Closed", "0", "bank", "EUR");
  const auto tag = [&](std::int64_t tx, std::vector<std::string> names) {
    std::vector<std::int64_t> ids;
    for (const std::string& name : names) {
      const auto found = db.tag.find_by_name(name);
      ids.push_back(found ? found->id : db.tag.create({.name = name}).id);
    }
    db.tag.set_for_transaction(tx, ids);
  };
  // Each row's own texts, as a person edits them after making the pair.
  struct Leg {
    std::int64_t id;
    db::TransactionUpdate texts;
    std::vector<std::string> tags;
  };
  const auto edit = [&](const std::vector<Leg>& legs) {
    for (const Leg& leg : legs) {
      db.transaction.update(leg.id, leg.texts);
      if (!leg.tags.empty())
        tag(leg.id, leg.tags);
    }
  };
  const auto atm = db.transaction.transfer_between_accounts(
      {.from_account_id = bank, .to_account_id = wallet, .amount = "200", .tx_date = "2024-06-03"});
  edit({{atm.expense.id,
         {.description = std::string("Cash for the trip"),
          .category = std::string("Moves"),
          .subcategory = std::string("ATM"),
          .payment_method = std::string("debit"),
          .receipt_path = std::string("/r/atm.png"),
          .note = std::string("out, \"fee\" waived")},
         {"trip", "atm"}},
        {atm.income.id,
         {.description = std::string("From the bank"),
          .category = std::string("Incoming"),
          .note = std::string("in the wallet\r\nsecond line")},
         {"wallet"}}});
  const auto fx = db.transaction.transfer_between_accounts({.from_account_id = euros,
                                                            .to_account_id = bank,
                                                            .amount = "100",
                                                            .note = "rent share",
                                                            .tx_date = "2024-06-04",
                                                            .converted_amount = "108.50"});
  edit({{fx.income.id, {.note = std::string("arrived late")}, {}}});
  const auto paid = db.transaction.record_credit_card_payment({.from_account_id = bank,
                                                               .credit_account_id = card,
                                                               .amount = "75",
                                                               .tx_date = "2024-06-15"});
  edit({{paid.expense.id,
         {.description = std::string("May statement"), .category = std::string("Cards")},
         {"monthly"}},
        {paid.income.id,
         {.description = std::string("Paid off"), .subcategory = std::string("Statement")},
         {}}});
  // A pair as the ledger makes it, untouched.
  db.transaction.transfer_between_accounts(
      {.from_account_id = wallet, .to_account_id = bank, .amount = "5", .tx_date = "2024-06-11"});
  const auto lunch = db.transaction.create({.account_id = bank,
                                            .tx_type = "expense",
                                            .amount = "12.30",
                                            .description = "Lunch",
                                            .category = "Food",
                                            .subcategory = "Out",
                                            .payment_method = "card",
                                            .receipt_path = "/r/1.png",
                                            .tx_date = "2024-06-05",
                                            .note = "with Ana"});
  tag(lunch.id, {"trip"});
  ledger.expense(gone, "40", "2024-06-06", "Food");
  ledger.income(gone, "900", "2024-06-01", "Salary");
  db.account.remove(gone);
  ASSERT_EQ(count("SELECT COUNT(*) FROM transactions WHERE account_id IS NULL AND currency = "
                  "'EUR'"),
            2);

  const auto exported = dir / "book.csv";
  const std::int64_t rows = transactions();
  ASSERT_EQ(db.io.export_transactions_csv(exported), rows);
  ASSERT_EQ(db.io.export_transactions_file(dir / "book.xlsx"), rows);
  const std::vector<CsvRecord> expected = rows_without_id(exported);
  const std::string balances = sql()
                                   .scalar(
                                       "SELECT group_concat(name || ':' || balance_cents, ' ') "
                                       "FROM (SELECT * FROM accounts ORDER BY name)")
                                   ->to_text();
  db.close();

  // The same file under the Spanish headers (folded as any header is).
  const CsvRecord spanish = {
      "ID",          "Fecha",        "Tipo",          "Monto",       "Cuenta",
      "Categoría",   "Subcategoría", "Método pago",   "Descripción", "Nota",
      "Ruta recibo", "Etiquetas",    "Moneda cuenta", "Tipo cuenta", "ID transferencia"};
  std::vector<CsvRecord> spanish_rows = parse_csv(slurp(exported));
  spanish_rows.front() = spanish;
  {
    std::ofstream out(dir / "libro.csv", std::ios::binary);
    CsvWriter writer(out);
    for (const CsvRecord& row : spanish_rows)
      writer.write_row(row);
  }
  for (CsvRecord& row : spanish_rows) {
    for (std::string& field : row)
      field = csv_text_as_read(field);
  }
  write_text_sheet(dir / "libro.xlsx", spanish_rows);

  for (const std::string name : {"book.csv", "book.xlsx", "libro.csv", "libro.xlsx"}) {
    SCOPED_TRACE(name);
    db::DatabaseRuntime::reset_active_database_guard_for_tests();
    db::Database fresh(dir / ("fresh-" + name + ".db"));
    fresh.connect();
    EXPECT_EQ(fresh.io.import_transactions_file(dir / name), (ImportResult{.imported = rows}));
    const auto back = dir / ("back-" + name + ".csv");
    ASSERT_EQ(fresh.io.export_transactions_csv(back), rows);
    const std::vector<CsvRecord> got = rows_without_id(back);
    ASSERT_EQ(got.size(), expected.size());
    // Field by field, so that a difference names its column.
    for (std::size_t r = 0; r < expected.size(); ++r) {
      for (std::size_t c = 0; c < expected[r].size(); ++c) {
        EXPECT_EQ(got[r][c], expected[r][c])
            << "column " << TRANSACTION_FILE_COLUMNS[c + 1] << " of "
            << fmt::to_string(fmt::join(expected[r], "|"));
      }
    }
    db::Connection& c = fresh.backend().require_connection();
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM transactions WHERE is_transfer = 1")->as_int(), 8);
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM transactions WHERE account_id IS NULL AND currency "
                       "= 'EUR'")
                  ->as_int(),
              2);
    EXPECT_EQ(c.scalar("SELECT group_concat(name || ':' || balance_cents, ' ') FROM (SELECT * "
                       "FROM accounts WHERE name <> 'Closed' ORDER BY name)")
                  ->to_text(),
              balances);
    fresh.close();
  }
}

// A transfer leg left alone (its other leg deleted) on the day of a whole
// transfer between the same accounts is tied to nothing in the export, so
// the import stores it alone and the whole one as a transfer; before, it
// carried the whole transfer's tie, a third row of it.
TEST_F(TransactionFiles, ALegLeftAloneIsTiedToNoOtherTransfer) {
  test::LedgerBuilder ledger(db);
  const std::int64_t bank = ledger.account("Banco");
  const std::int64_t cash = ledger.account("Caja", "0", "cash");
  const auto transfer = [&](const char* amount) {
    return db.transaction.transfer_between_accounts({.from_account_id = bank,
                                                     .to_account_id = cash,
                                                     .amount = amount,
                                                     .tx_date = "2024-05-02"});
  };
  transfer("10");
  db.transaction.remove(transfer("7").expense.id);
  ASSERT_EQ(db.io.export_transactions_file(dir / "legs.csv"), 3);
  db.close();
  db::DatabaseRuntime::reset_active_database_guard_for_tests();
  db::Database fresh(dir / "fresh.db");
  fresh.connect();
  EXPECT_EQ(fresh.io.import_transactions_file(dir / "legs.csv"), (ImportResult{.imported = 3}));
  db::Connection& c = fresh.backend().require_connection();
  EXPECT_EQ(c.scalar("SELECT group_concat(type || ':' || amount_cents || ':' || is_transfer, ' ') "
                     "FROM (SELECT * FROM transactions ORDER BY amount_cents, type)")
                ->to_text(),
            "income:700:0 expense:1000:1 income:1000:1");
  fresh.close();
}

// A date typed once in a merged range is the date of every row of it
// (before, the other rows were given today's date).
TEST_F(TransactionFiles, XlsxMergedDateCountsForEveryRowOfItsRange) {
  const core::ScopedClock clock(std::chrono::sys_days(std::chrono::year(2024) / 6 / 15) +
                                std::chrono::hours(12));
  const auto file = dir / "merged.xlsx";
  lxw_workbook* wb = workbook_new(file.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Transactions");
  lxw_format* date = workbook_add_format(wb);
  format_set_num_format(date, "yyyy-mm-dd");
  const char* header[] = {"date", "type", "amount", "description"};
  for (lxw_col_t c = 0; c < 4; ++c)
    worksheet_write_string(ws, 0, c, header[c], nullptr);
  worksheet_merge_range(ws, 1, 0, 3, 0, "", date);
  worksheet_write_number(ws, 1, 0, 45352, date);  // 2024-03-01
  for (lxw_row_t r = 1; r <= 4; ++r) {
    worksheet_write_string(ws, r, 1, "expense", nullptr);
    worksheet_write_number(ws, r, 2, r, nullptr);
    worksheet_write_string(ws, r, 3, ("row " + std::to_string(r + 1)).c_str(), nullptr);
  }
  workbook_close(wb);
  EXPECT_EQ(db.io.import_transactions_file(file), (ImportResult{.imported = 4}));
  EXPECT_EQ(sql()
                .scalar("SELECT group_concat(description || ' ' || date, ', ') FROM (SELECT * "
                        "FROM transactions ORDER BY id)")
                ->to_text(),
            "row 2 2024-03-01, row 3 2024-03-01, row 4 2024-03-01, row 5 2024-06-15");
}

// A generated file of LEDGER_ROWS rows: incomes and expenses over three
// accounts (one in dollars, its rows spread through the file), a transfer
// every tenth pair of rows, amounts in a file's form. Its totals are kept
// to check the import by SQL.
struct GeneratedLedger {
  static constexpr int LEDGER_ROWS = 50'000;
  std::int64_t income_cents = 0;
  std::int64_t expense_cents = 0;
  std::int64_t dollar_cents = 0;
  std::int64_t transfer_rows = 0;

  static std::string date_of(int i) {
    return fmt::format("20{:02}-{:02}-{:02}", 15 + i % 10, 1 + i % 12, 1 + i % 28);
  }

  // Calls `row(date, type, amount, account, account_type, currency, tie)`.
  template <class Row>
  void generate(Row&& row) {
    *this = {};
    for (int i = 0; i < LEDGER_ROWS; ++i) {
      const std::int64_t cents = 1 + (std::int64_t{i} * 7919) % 2'500'000;
      const std::string amount = fmt::format("{}.{:02}", cents / 100, cents % 100);
      if (i % 20 == 0) {  // a transfer: this row and the next
        const std::string tie = "t" + std::to_string(i);
        row(date_of(i), "expense", amount, "Banco", "bank", "ARS", tie);
        row(date_of(i), "income", amount, "Caja", "cash", "ARS", tie);
        transfer_rows += 2;
        expense_cents += cents;
        income_cents += cents;
        ++i;
        continue;
      }
      const bool income = i % 7 == 0;
      // Spread through the file: the book has two currencies from its
      // first rows on.
      const bool dollars = i % 9 == 4;
      row(date_of(i), income ? "income" : "expense", amount, dollars ? "Dolares" : "Banco", "bank",
          dollars ? "USD" : "ARS", "");
      (income ? income_cents : expense_cents) += cents;
      if (dollars)
        dollar_cents += income ? cents : -cents;
    }
  }

  std::filesystem::path csv(const std::filesystem::path& path) {
    std::string text =
        "date,type,amount,account_name,account_type,account_currency,transfer_id\r\n";
    generate([&](const std::string& date, const char* type, const std::string& amount,
                 const char* account, const char* kind, const char* currency,
                 const std::string& tie) {
      text +=
          fmt::format("{},{},{},{},{},{},{}\r\n", date, type, amount, account, kind, currency, tie);
    });
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::filesystem::path xlsx(const std::filesystem::path& path) {
    lxw_workbook* wb = workbook_new(path.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Transactions");
    const char* header[] = {"date",         "type",         "amount",
                            "account_name", "account_type", "account_currency",
                            "transfer_id"};
    for (lxw_col_t c = 0; c < 7; ++c)
      worksheet_write_string(ws, 0, c, header[c], nullptr);
    lxw_row_t r = 1;
    generate([&](const std::string& date, const char* type, const std::string& amount,
                 const char* account, const char* kind, const char* currency,
                 const std::string& tie) {
      worksheet_write_string(ws, r, 0, date.c_str(), nullptr);
      worksheet_write_string(ws, r, 1, type, nullptr);
      worksheet_write_string(ws, r, 2, amount.c_str(), nullptr);  // a text cell
      worksheet_write_string(ws, r, 3, account, nullptr);
      worksheet_write_string(ws, r, 4, kind, nullptr);
      worksheet_write_string(ws, r, 5, currency, nullptr);
      if (!tie.empty())
        worksheet_write_string(ws, r, 6, tie.c_str(), nullptr);
      ++r;
    });
    workbook_close(wb);
    return path;
  }
};

// A real-size file imports whole, in both formats: the rows, their totals,
// the accounts with their currencies and the transfers, checked by SQL.
TEST_F(TransactionFiles, AGeneratedLedgerOfFiftyThousandRowsImportsWhole) {
  db.setting.set("default_currency", "ARS");
  // A book that writes thousands "." and decimals ",": the file's amounts
  // are read in the file's form all the same.
  db.setting.set("number_thousands_separator", ".");
  db.setting.set("number_decimal_separator", ",");
  GeneratedLedger ledger;
  for (const std::string name : {"ledger.csv", "ledger.xlsx"}) {
    SCOPED_TRACE(name);
    sql().exec_script("DELETE FROM transactions; DELETE FROM accounts WHERE name <> 'General';");
    const auto file = name.ends_with(".csv") ? ledger.csv(dir / name) : ledger.xlsx(dir / name);
    ASSERT_EQ(db.io.import_transactions_file(file),
              (ImportResult{.imported = GeneratedLedger::LEDGER_ROWS}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), GeneratedLedger::LEDGER_ROWS);
    EXPECT_EQ(count("SELECT SUM(amount_cents) FROM transactions WHERE type = 'income'"),
              ledger.income_cents);
    EXPECT_EQ(count("SELECT SUM(amount_cents) FROM transactions WHERE type = 'expense'"),
              ledger.expense_cents);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE is_transfer = 1"),
              ledger.transfer_rows);
    EXPECT_EQ(count("SELECT balance_cents FROM accounts WHERE name = 'Dolares' AND currency = "
                    "'USD' AND account_type = 'bank'"),
              ledger.dollar_cents);
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE name = 'Caja' AND account_type = 'cash'"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts a WHERE balance_cents <> (SELECT "
                    "coalesce(sum(CASE WHEN type = 'income' THEN amount_cents ELSE -amount_cents "
                    "END), 0) FROM transactions t WHERE t.account_id = a.id)"),
              0);
  }
}

// The bytes read through the file calls so far, and from how many on a
// read fails as a disk's does (EIO).
std::atomic<std::uint64_t> g_bytes_read{0};
std::atomic<std::uint64_t> g_fail_from{0};

ssize_t failing_pread(int fd, void* data, std::size_t size, off_t offset) {
  if (g_bytes_read.load() >= g_fail_from.load()) {
    errno = EIO;
    return -1;
  }
  const ssize_t got = ::pread(fd, data, size, offset);
  if (got > 0)
    g_bytes_read += static_cast<std::uint64_t>(got);
  return got;
}

// A disk that fails part way through an import is said to be the disk's
// read error naming the file, in the catalog's words, never a damaged
// workbook or a CSV fault; the rows stored before it stay, and the report
// says exactly how many they are. Before, an XLSX file was called damaged
// ("Premature end of file") and a CSV read error named no file.
TEST_F(TransactionFiles, ADiskReadErrorMidImportIsWordedAsOneAndTheStoredRowsAreCounted) {
  GeneratedLedger ledger;
  // The file is read in full before its rows are (a check of it all), so
  // the read fails in the pass over the rows.
  for (const auto& [name, passes_before] :
       std::vector<std::pair<std::string, double>>{{"ledger.csv", 2.5}, {"ledger.xlsx", 1.5}}) {
    SCOPED_TRACE(name);
    sql().exec_script("DELETE FROM transactions");
    const auto file = name.ends_with(".csv") ? ledger.csv(dir / name) : ledger.xlsx(dir / name);
    g_bytes_read = 0;
    g_fail_from = static_cast<std::uint64_t>(passes_before *
                                             static_cast<double>(std::filesystem::file_size(file)));
    const core::ScopedFileReadCalls disk({.pread = failing_pread});
    ImportReport report;
    try {
      db.io.import_transactions_file(file, {}, &report);
      ADD_FAILURE() << "the import did not fail";
    } catch (const core::WordedFileError& e) {
      EXPECT_EQ(e.message(), "The disk could not read '" + file.string() +
                                 "': Input/output error. The file may be whole; the disk or its "
                                 "connection failed while it was read.");
      ASSERT_EQ(e.words().size(), 1u);
      EXPECT_EQ(e.words()[0].key, "import.error.read_failed");
    }
    const std::int64_t stored = count("SELECT COUNT(*) FROM transactions");
    EXPECT_EQ(report.rows.imported, stored);
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, GeneratedLedger::LEDGER_ROWS);
  }
}

// An export longer than the chunks it is read in: every row once, newest
// first, each with its own account name and tags, in both formats.
TEST_F(TransactionFiles, LongExportsKeepEveryRowWithItsAccountAndTags) {
  const std::int64_t bank = db.account.create({.name = "Bank"}).id;
  const std::int64_t cash = db.account.create({.name = "Cash", .account_type = "cash"}).id;
  constexpr std::int64_t ROWS = 12'345;
  sql().execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
      "INSERT INTO transactions (account_id, type, amount_cents, description, payment_method, "
      "is_transfer, is_reconciled, date, created_at, sync_version) "
      "SELECT CASE WHEN i % 3 = 0 THEN ? WHEN i % 7 = 0 THEN NULL ELSE ? END, 'expense', i, "
      "'row ' || i, 'cash', 0, 0, printf('2024-%02d-%02d', 1 + i % 12, 1 + i % 28), "
      "'2024-01-01 00:00:00', 1 FROM n",
      {ROWS, cash, bank});
  const std::int64_t tag = db.tag.create({.name = "big"}).id;
  sql().execute(
      "INSERT INTO transaction_tags (transaction_id, tag_id) "
      "SELECT id, ? FROM transactions WHERE id % 997 = 0",
      {tag});

  // Id, account name and tags of every row, newest first.
  std::vector<CsvRecord> expected;
  {
    db::Statement s = sql().prepare(
        "SELECT t.id, COALESCE(a.name, ''), CASE WHEN t.id % 997 = 0 THEN 'big' ELSE '' END "
        "FROM transactions t LEFT JOIN accounts a ON a.id = t.account_id "
        "ORDER BY t.date DESC, t.id DESC");
    while (s.step())
      expected.push_back({std::to_string(s.int64(0)), s.text(1), s.text(2)});
  }
  ASSERT_EQ(static_cast<std::int64_t>(expected.size()), ROWS);
  const auto picked = [](const std::string& id, const std::string& account,
                         const std::string& tags) {
    return CsvRecord{id, account, tags};
  };

  const auto csv = dir / "long.csv";
  EXPECT_EQ(db.io.export_transactions_file(csv), ROWS);
  std::vector<CsvRecord> from_csv;
  for (const CsvRecord& row : parse_csv(slurp(csv)))
    from_csv.push_back(picked(row[0], row[4], row[11]));
  from_csv.erase(from_csv.begin());
  EXPECT_EQ(from_csv, expected);

  const auto xlsx = dir / "long.xlsx";
  EXPECT_EQ(db.io.export_transactions_file(xlsx), ROWS);
  XlsxWorkbook workbook(xlsx);
  XlsxSheet sheet = workbook.sheet(0);
  ASSERT_TRUE(sheet.next_row());
  std::vector<CsvRecord> from_xlsx;
  while (const auto row = sheet.next_row()) {
    ASSERT_GE(row->size(), 5u);
    from_xlsx.push_back(
        picked((*row)[0].text, (*row)[4].text, row->size() > 11 ? (*row)[11].text : std::string()));
  }
  EXPECT_EQ(from_xlsx, expected);
}

// An XLSX export read into a fresh file gives back every row, text for
// text: literal "_xHHHH_" escapes, control characters, markup and line
// breaks included, over more rows than the reader takes in one buffer.
TEST_F(TransactionFiles, XlsxExportImportsIntoAFreshFileRowForRow) {
  const std::string texts[] = {
      "_x0041_ literal escape",
      "_x005F_x0041_ escaped twice",
      "a_x00e9_b _X0041_ _x0041",
      "_xD83D__xDE00_ as written",
      "ctl \x01 _\x02 \x03x0041_",
      "line\nbreak\r\nand\ttab",
      "<&> \"quoted\" 'single'",
      "=SUM(A1:A2)",
      "\xC3\x91"
      "and\xC3\xBA caf\xC3\xA9 \xF0\x9F\x98\x80",
      "plain",
  };
  constexpr std::size_t TEXTS = std::size(texts);
  const std::int64_t bank = db.account.create({.name = "Bank"}).id;
  const std::int64_t cash = db.account.create({.name = "Caf\xC3\xA9 _x0041_"}).id;
  std::vector<std::int64_t> tags;
  for (const char* name : {"_x0042_", "food", "Viaje \xC3\xA9"})
    tags.push_back(db.tag.create({.name = name}).id);
  constexpr int ROWS = 3'000;
  db.atomic([&] {
    for (int i = 0; i < ROWS; ++i) {
      const std::size_t t = static_cast<std::size_t>(i) % TEXTS;
      const auto text = [&](std::size_t shift) { return texts[(t + shift) % TEXTS]; };
      const std::int64_t id = insert_transaction_row(
          i % 4 == 0 ? cash : bank, i % 7 == 0 ? "income" : "expense", 1 + (i * 7919) % 250'000,
          fmt::format("20{:02}-{:02}-{:02}", 15 + i % 10, 1 + i % 12, 1 + i % 28), text(1),
          std::nullopt, i % 50 == 0 ? 1 : 0, i % 3 == 0 ? "card" : text(2));
      sql().execute(
          "UPDATE transactions SET description = ?, note = ?, subcategory = ?, receipt_path = ? "
          "WHERE id = ?",
          {text(0), i % 5 == 0 ? Value() : Value(text(3)), text(4),
           i % 9 == 0 ? Value(text(5)) : Value(), id});
      if (i % 3 != 2)
        db.tag.set_for_transaction(id, {tags[static_cast<std::size_t>(i) % 3]});
      if (i % 11 == 0)
        db.tag.set_for_transaction(id, tags);
    }
  });
  const auto xlsx = dir / "ledger.xlsx";
  const auto before = dir / "before.csv";
  ASSERT_EQ(db.io.export_transactions_file(xlsx), ROWS);
  ASSERT_EQ(db.io.export_transactions_csv(before), ROWS);
  db.close();

  const auto after = dir / "after.csv";
  {
    db::Database fresh(dir / "fresh.db");
    fresh.connect();
    EXPECT_EQ(fresh.io.import_transactions_file(xlsx), (ImportResult{.imported = ROWS}));
    EXPECT_EQ(fresh.io.export_transactions_csv(after), ROWS);
    fresh.close();
  }
  db.connect();
  EXPECT_EQ(rows_without_id(after), rows_without_id(before));
  // The texts are those written, not decoded again.
  const std::string exported = slurp(before);
  EXPECT_NE(exported.find("_x0041_ literal escape"), std::string::npos);
  EXPECT_NE(exported.find("_xD83D__xDE00_ as written"), std::string::npos);
}

TEST_F(TransactionFiles, XlsxPartNotUtf8StoresNothing) {
  // The bad byte lies far past the rows before it, beyond the first pieces
  // of the part that the reader takes in.
  std::string data =
      "<row r=\"1\"><c t=\"inlineStr\"><is><t>type</t></is></c><c t=\"inlineStr\"><is><t>amount"
      "</t></is></c><c t=\"inlineStr\"><is><t>note</t></is></c></row>";
  for (int r = 2; r < 3'000; ++r) {
    data += "<row r=\"" + std::to_string(r) +
            "\"><c t=\"inlineStr\"><is><t>expense</t></is></c><c><v>1.5</v></c>"
            "<c t=\"inlineStr\"><is><t>fine text</t></is></c></row>";
  }
  data +=
      "<row r=\"3000\"><c t=\"inlineStr\"><is><t>expense</t></is></c><c><v>2</v></c>"
      "<c t=\"inlineStr\"><is><t>caf\xE9</t></is></c></row>";
  ASSERT_GT(data.size(), 200'000u);
  const std::int64_t accounts = count("SELECT COUNT(*) FROM accounts");
  const auto xlsx = dir / "latin1.xlsx";
  test::write_zip(xlsx, test::minimal_workbook(data));
  test::expect_error<EncodingError>(
      [&] { db.io.import_transactions_file(xlsx); },
      testing::StartsWith("The XLSX workbook part xl/worksheets/sheet1.xml is not valid UTF-8"));
  EXPECT_EQ(transactions(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), accounts);
}

// A CSV that would store what its writer did not mean: a NUL inside a text
// refuses its row (with the reason, like any refused row); a quote left
// open at the end, which would swallow the rest of the file into one field,
// refuses the file before any row, naming the line where the field began.
TEST_F(TransactionFiles, NulCharactersAndUnclosedQuotesAreRefused) {
  using namespace std::string_literals;
  const auto nul = write("nul.csv",
                         "type,amount,description,note,id\n"
                         "expense,5,Lun\0ch,ok,1\n"s
                         "expense,6,fine,n\0te,2\n"s
                         "expense,7,fine,ok,\0\n"s);
  ImportReport report;
  core::LogCapture log;
  EXPECT_EQ(db.io.import_transactions_file(nul, {}, &report),
            (ImportResult{.imported = 1, .errors = 2}));
  const auto nul_in = [](const char* column) {
    return core::CatalogWords{
        .key = "import.row_error.nul_character",
        .fields = {},
        .label_fields = {{"column", {"transactions.column." + std::string(column)}}}};
  };
  EXPECT_EQ(
      report.first_errors,
      (std::vector<ImportRowError>{
          {2, "A NUL character is not allowed in column 'description'", {nul_in("description")}},
          {3, "A NUL character is not allowed in column 'note'", {nul_in("note")}}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE instr(description, char(0)) > 0 OR "
                  "instr(note, char(0)) > 0"),
            0);
  // The id column is never stored, so its NUL refuses nothing.
  EXPECT_EQ(transactions(), 1);

  const struct {
    const char* name;
    std::string content;
    const char* message;
  } open_quotes[] = {
      {"open_last.csv", "type,amount,description\nexpense,5,\"Lunch\nexpense,6,more\n",
       "The quoted field that begins on line 2 is not closed before the end of the file."},
      // A closed field over two lines counts both.
      {"open_after_lines.csv",
       "type,amount,description\nexpense,5,\"two\r\nlines\"\nexpense,6,x\nexpense,7,\"open",
       "The quoted field that begins on line 5 is not closed before the end of the file."},
  };
  for (const auto& c : open_quotes) {
    SCOPED_TRACE(c.name);
    test::expect_error<CsvError>([&] { db.io.import_transactions_file(write(c.name, c.content)); },
                                 c.message);
  }
  EXPECT_EQ(transactions(), 1);
}

// The report says what an import did however it ends: the refused rows with
// their reasons (the first ten), and when a failure stops it part way (a
// full disk, a damaged cell), exactly the rows that stayed stored.
TEST_F(TransactionFiles, TheReportKeepsTheRefusedRowsAndTheRowsStoredBeforeAStop) {
  std::string text = "type,amount\n";
  for (int i = 2; i <= 14; ++i)
    text += i % 2 == 0 ? "expense,-" + std::to_string(i) + "\n" : "transfer,1\n";
  text += "income,3\n";
  ImportReport report;
  report.first_errors.push_back({99, "left from before"});
  EXPECT_EQ(db.io.import_transactions_file(write("refused.csv", text), {}, &report),
            (ImportResult{.imported = 1, .errors = 13}));
  EXPECT_EQ(report.rows, (ImportResult{.imported = 1, .errors = 13}));
  ASSERT_EQ(report.first_errors.size(), DatabaseIOService::IMPORT_REPORTED_ERRORS);
  EXPECT_EQ(report.first_errors.front(),
            (ImportRowError{
                2, "Amount must be positive", {{"import.row_error.amount_not_positive", {}}}}));
  EXPECT_EQ(report.first_errors[1],
            (ImportRowError{3,
                            "Invalid type: transfer",
                            {{"import.row_error.invalid_type", {{"type", "transfer"}}}}}));
  EXPECT_EQ(report.first_errors.back().row, 11);

  // A file refused as a whole reports nothing stored.
  EXPECT_THROW(db.io.import_transactions_file(write("bad.csv", "type\nexpense\n"), {}, &report),
               ValueError);
  EXPECT_EQ(report.rows, ImportResult{});
  EXPECT_TRUE(report.first_errors.empty());

  // The disk fills up part way through a long import.
  test::LedgerBuilder ledger(db);
  ledger.account("Bank", "100");
  std::string rows = "type,amount,account_name,description\n";
  for (int i = 0; i < 40'000; ++i)
    rows += fmt::format("expense,{}.25,Bank,row {} of a long file\n", 1 + i % 90, i);
  rows += "expense,-1,Bank,refused\n";
  const auto long_file = write("long.csv", rows);
  const std::int64_t before = transactions();
  const std::int64_t pages = count("PRAGMA page_count");
  sql().exec_script(fmt::format("PRAGMA max_page_count = {}", pages + 900));
  test::expect_error<OperationalError>(
      [&] { db.io.import_transactions_file(long_file, {}, &report); }, testing::HasSubstr("full"));
  sql().exec_script("PRAGMA max_page_count = 1073741823");
  EXPECT_GT(report.rows.imported, 0);
  EXPECT_LT(report.rows.imported, 40'000);
  EXPECT_EQ(transactions() - before, report.rows.imported);
  EXPECT_EQ(report.rows.errors, 0);
  ledger.expect_balances_match_ledger();

  // A damaged cell far down: the rows before it stay, and are reported.
  std::string data =
      "<row r=\"1\"><c t=\"inlineStr\"><is><t>type</t></is></c><c t=\"inlineStr\"><is><t>amount"
      "</t></is></c></row>";
  for (int r = 2; r <= 900; ++r) {
    data += "<row r=\"" + std::to_string(r) +
            "\"><c t=\"inlineStr\"><is><t>expense</t></is></c><c><v>" +
            (r == 800 ? "abc"
             : r == 5 ? "-1"
                      : "1.25") +
            "</v></c></row>";
  }
  const auto bad = dir / "bad.xlsx";
  test::write_zip(bad, test::minimal_workbook(data));
  const std::int64_t stored = transactions();
  EXPECT_THROW(db.io.import_transactions_file(bad, {}, &report), FileError);
  EXPECT_EQ(report.rows, (ImportResult{.imported = 797, .errors = 1}));
  EXPECT_EQ(report.first_errors,
            (std::vector<ImportRowError>{
                {5, "Amount must be positive", {{"import.row_error.amount_not_positive", {}}}}}));
  EXPECT_EQ(transactions() - stored, 797);
}

// Every cap of the sheet is checked before any row is stored: a row whose
// text is over its cap refuses the workbook, not the rows after those stored.
TEST_F(TransactionFiles, XlsxRowOverTheTextCapStoresNothing) {
  const std::string huge(XlsxLimits{}.max_row_bytes + 1, 'x');
  const std::string data =
      "<row r=\"1\"><c t=\"inlineStr\"><is><t>type</t></is></c><c t=\"inlineStr\"><is><t>amount"
      "</t></is></c><c t=\"inlineStr\"><is><t>note</t></is></c></row>"
      "<row r=\"2\"><c t=\"inlineStr\"><is><t>expense</t></is></c><c><v>2</v></c></row>"
      "<row r=\"3\"><c t=\"inlineStr\"><is><t>expense</t></is></c><c><v>3</v></c>"
      "<c t=\"inlineStr\"><is><t>" +
      huge + "</t></is></c></row>";
  const auto xlsx = dir / "huge_cell.xlsx";
  test::write_zip(xlsx, test::minimal_workbook(data));
  ImportReport report;
  test::expect_error<FileError>([&] { db.io.import_transactions_file(xlsx, {}, &report); },
                                testing::HasSubstr("row 3 holds more than"));
  EXPECT_EQ(transactions(), 0);
  EXPECT_EQ(report.rows, ImportResult{});
}

// Rows are read ahead of the rows being stored: a stop on the way (the
// shell's cancel, a bad cell far down) still keeps exactly the rows before
// it, however far the reading had gone.
TEST_F(TransactionFiles, XlsxImportStopsWhereItsRowsStop) {
  const auto sheet = [](int bad_row) {
    std::string data =
        "<row r=\"1\"><c t=\"inlineStr\"><is><t>type</t></is></c><c t=\"inlineStr\"><is><t>amount"
        "</t></is></c></row>";
    for (int r = 2; r <= 3'000; ++r) {
      data += "<row r=\"" + std::to_string(r) +
              "\"><c t=\"inlineStr\"><is><t>expense</t></is></c><c><v>" +
              (r == bad_row ? "abc" : "1.25") + "</v></c></row>";
    }
    return data;
  };
  const auto good = dir / "good.xlsx";
  test::write_zip(good, test::minimal_workbook(sheet(0)));
  const ImportProgress cancel = [](std::int64_t done, std::int64_t total) {
    EXPECT_EQ(total, 2'999);
    if (done == 3)
      throw RuntimeError("cancelled");
  };
  EXPECT_THROW(db.io.import_transactions_file(good, cancel), RuntimeError);
  EXPECT_EQ(transactions(), 3);
  EXPECT_FALSE(sql().in_transaction());

  const auto bad = dir / "bad.xlsx";
  test::write_zip(bad, test::minimal_workbook(sheet(2'500)));
  test::expect_error<FileError>([&] { db.io.import_transactions_file(bad); },
                                testing::HasSubstr("'abc' is not a number"));
  EXPECT_EQ(transactions(), 3 + 2'498);
  EXPECT_FALSE(sql().in_transaction());
}

TEST_F(TransactionFiles, EmptyLedgerExportsTheHeaderOnly) {
  const auto csv = dir / "empty.CSV";
  EXPECT_EQ(db.io.export_transactions_file(csv), 0);
  EXPECT_EQ(slurp(csv), HEADER_LINE);

  // XLSX: "~" expanded, folders made, one sheet "Transactions", numbers for
  // id and amount, text elsewhere.
  const test::ScopedEnv home("HOME", dir.path().string());
  EXPECT_EQ(db.io.export_transactions_file("~/deep/er/empty.xlsx"), 0);
  XlsxWorkbook workbook(dir / "deep" / "er" / "empty.xlsx");
  EXPECT_EQ(workbook.sheet_names(), std::vector<std::string>{"Transactions"});
  XlsxSheet sheet = workbook.sheet(0);
  const auto header = sheet.next_row();
  ASSERT_TRUE(header);
  ASSERT_EQ(header->size(), 15u);
  EXPECT_EQ((*header)[11].text, "tags");
  EXPECT_EQ((*header)[14].text, "transfer_id");
  EXPECT_FALSE(sheet.next_row());

  // The CSV path is used as given: no "~", no folders.
  EXPECT_THROW(db.io.export_transactions_csv(dir / "missing" / "x.csv"), FileError);
}

TEST_F(TransactionFiles, StoppingFailureKeepsTheRowsBeforeIt) {
  // A storage failure is no row error: it stops the import, and the rows
  // stored before it stay.
  sql().exec_script(
      "CREATE TRIGGER refuse_boom BEFORE INSERT ON transactions WHEN NEW.description = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'boom refused'); END");
  const auto path = write("stop.csv",
                          "type,amount,description\n"
                          "expense,1,a\nexpense,2,b\nnope,3,c\nexpense,4,boom\nexpense,5,e\n");
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  const ImportProgress record = [&](std::int64_t done, std::int64_t total) {
    progress.emplace_back(done, total);
  };
  const std::optional<Value> cache_size = sql().scalar("PRAGMA cache_size");
  const std::optional<Value> temp_store = sql().scalar("PRAGMA temp_store");
  const std::optional<Value> synchronous = sql().scalar("PRAGMA synchronous");
  EXPECT_THROW(db.io.import_transactions_file(path, record), DatabaseError);
  EXPECT_EQ(transactions(), 2);
  EXPECT_FALSE(sql().in_transaction());
  // The import's connection settings end with it, however it ends.
  EXPECT_EQ(sql().scalar("PRAGMA cache_size"), cache_size);
  EXPECT_EQ(sql().scalar("PRAGMA temp_store"), temp_store);
  EXPECT_EQ(sql().scalar("PRAGMA synchronous"), synchronous);
  EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 5}, {2, 5}, {3, 5}}));

  // A progress callback that gives up (the shell's cancel) stops likewise.
  const ImportProgress cancel = [](std::int64_t done, std::int64_t) {
    if (done == 1)
      throw RuntimeError("cancelled");
  };
  EXPECT_THROW(db.io.import_transactions_file(path, cancel), RuntimeError);
  EXPECT_EQ(transactions(), 3);

  // A damaged cell (a number that is not one) met mid-sheet stops the same
  // way.
  const auto xlsx = dir / "stop.xlsx";
  test::write_zip(
      xlsx, test::minimal_workbook(
                "<row r=\"1\"><c t=\"inlineStr\"><is><t>type</t></is></c>"
                "<c t=\"inlineStr\"><is><t>amount</t></is></c></row>"
                "<row r=\"2\"><c t=\"inlineStr\"><is><t>income</t></is></c><c><v>7</v></c></row>"
                "<row r=\"3\"><c><v>seven</v></c></row>"));
  EXPECT_THROW(db.io.import_transactions_file(xlsx), FileError);
  EXPECT_EQ(transactions(), 4);
  EXPECT_FALSE(sql().in_transaction());
}

TEST_F(TransactionFiles, RowsCommitInChunks) {
  // More rows than one chunk, a failure in the second chunk: the first
  // chunk and the second's rows before the failure stay.
  sql().exec_script(
      "CREATE TRIGGER refuse_boom BEFORE INSERT ON transactions WHEN NEW.description = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'boom refused'); END");
  const std::int64_t rows = DatabaseIOService::IMPORT_CHUNK_ROWS + 10;
  std::string csv = "type,amount,description,date\n";
  for (std::int64_t i = 1; i <= rows; ++i)
    csv += "expense,1," + std::string(i == rows - 5 ? "boom" : "ok") + ",2024-01-01\n";
  EXPECT_THROW(db.io.import_transactions_file(write("chunks.csv", csv)), DatabaseError);
  EXPECT_EQ(transactions(), rows - 6);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_sync_events"), rows - 6);
}

// Sees, through a file system layer over SQLite's default one, the commits
// written to write-ahead logs and the logs' flushes on one thread, in order:
// 'c' for a commit, 'f' for a flush. A log's frame header (24 bytes after
// the log's own 32) names the file's size in pages only in a commit's frame.
class LogWatch {
 public:
  LogWatch() : base_(sqlite3_vfs_find(nullptr)), vfs_(*base_) {
    vfs_.zName = "kelvo-log-watch";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
    vfs_.pAppData = this;
    vfs_.xOpen = &open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~LogWatch() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(base_, 1);
  }
  LogWatch(const LogWatch&) = delete;
  LogWatch& operator=(const LogWatch&) = delete;

  std::string seen() {
    const std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  struct File {
    sqlite3_file base;
    LogWatch* watch;
    bool log;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static File* of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

  void note(char event) {
    if (std::this_thread::get_id() != thread_)
      return;
    const std::lock_guard lock(mutex_);
    seen_.push_back(event);
  }

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out) {
    File* file = of(f);
    file->watch = static_cast<LogWatch*>(vfs->pAppData);
    file->log = (flags & SQLITE_OPEN_WAL) != 0;
    sqlite3_vfs* base = file->watch->base_;
    const int rc = base->xOpen(base, name, file->real(), flags, out);
    file->base.pMethods = file->real()->pMethods != nullptr ? &METHODS : nullptr;
    return rc;
  }
  static int write(sqlite3_file* f, const void* data, int size, sqlite3_int64 offset) {
    File* file = of(f);
    if (file->log && size == 24 && offset >= 32) {
      const auto* header = static_cast<const unsigned char*>(data);
      if (header[4] != 0 || header[5] != 0 || header[6] != 0 || header[7] != 0)
        file->watch->note('c');
    }
    return file->real()->pMethods->xWrite(file->real(), data, size, offset);
  }
  static int sync(sqlite3_file* f, int flags) {
    File* file = of(f);
    if (file->log)
      file->watch->note('f');
    return file->real()->pMethods->xSync(file->real(), flags);
  }
  static int close(sqlite3_file* f) { return of(f)->real()->pMethods->xClose(of(f)->real()); }
  static int read(sqlite3_file* f, void* data, int size, sqlite3_int64 offset) {
    return of(f)->real()->pMethods->xRead(of(f)->real(), data, size, offset);
  }
  static int truncate(sqlite3_file* f, sqlite3_int64 size) {
    return of(f)->real()->pMethods->xTruncate(of(f)->real(), size);
  }
  static int file_size(sqlite3_file* f, sqlite3_int64* size) {
    return of(f)->real()->pMethods->xFileSize(of(f)->real(), size);
  }
  static int lock(sqlite3_file* f, int level) {
    return of(f)->real()->pMethods->xLock(of(f)->real(), level);
  }
  static int unlock(sqlite3_file* f, int level) {
    return of(f)->real()->pMethods->xUnlock(of(f)->real(), level);
  }
  static int check_lock(sqlite3_file* f, int* out) {
    return of(f)->real()->pMethods->xCheckReservedLock(of(f)->real(), out);
  }
  static int control(sqlite3_file* f, int op, void* arg) {
    return of(f)->real()->pMethods->xFileControl(of(f)->real(), op, arg);
  }
  static int sector_size(sqlite3_file* f) {
    return of(f)->real()->pMethods->xSectorSize(of(f)->real());
  }
  static int characteristics(sqlite3_file* f) {
    return of(f)->real()->pMethods->xDeviceCharacteristics(of(f)->real());
  }
  static int shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return of(f)->real()->pMethods->xShmMap(of(f)->real(), region, size, extend, out);
  }
  static int shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return of(f)->real()->pMethods->xShmLock(of(f)->real(), offset, n, flags);
  }
  static void shm_barrier(sqlite3_file* f) { of(f)->real()->pMethods->xShmBarrier(of(f)->real()); }
  static int shm_unmap(sqlite3_file* f, int remove) {
    return of(f)->real()->pMethods->xShmUnmap(of(f)->real(), remove);
  }
  // Memory-mapped reads stay off (version 2): the layer reads every page.
  static constexpr sqlite3_io_methods METHODS = {2,
                                                 &close,
                                                 &read,
                                                 &write,
                                                 &truncate,
                                                 &sync,
                                                 &file_size,
                                                 &lock,
                                                 &unlock,
                                                 &check_lock,
                                                 &control,
                                                 &sector_size,
                                                 &characteristics,
                                                 &shm_map,
                                                 &shm_lock,
                                                 &shm_barrier,
                                                 &shm_unmap,
                                                 nullptr,
                                                 nullptr};

  sqlite3_vfs* base_;
  sqlite3_vfs vfs_;
  const std::thread::id thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::string seen_;
};

TEST_F(TransactionFiles, ChunksCommitWithoutWaitingForTheDiskAndTheImportFlushesOnce) {
  LogWatch watch;
  // The file again, opened through the layer.
  db.close();
  db::DatabaseRuntime::reset_active_database_guard_for_tests();
  db.connect();
  // The connect folds the log into the file: a first write starts it anew
  // (and SQLite flushes a new log's header), before the import.
  db.transaction.create({.tx_type = "income", .amount = Value("1")});
  const std::int64_t rows = DatabaseIOService::IMPORT_CHUNK_ROWS + 10;
  std::string csv = "type,amount,date\n";
  for (std::int64_t i = 1; i <= rows; ++i)
    csv += "expense,1,2024-01-01\n";
  const auto path = write("chunks.csv", csv);
  const std::optional<Value> synchronous = sql().scalar("PRAGMA synchronous");
  const std::string before = watch.seen();
  EXPECT_EQ(db.io.import_transactions_file(path).imported, rows);
  const std::string during = watch.seen().substr(before.size());
  // Two chunks at least, and one flush, after the last of them.
  EXPECT_GE(std::count(during.begin(), during.end(), 'c'), 2) << during;
  EXPECT_EQ(std::count(during.begin(), during.end(), 'f'), 1) << during;
  EXPECT_TRUE(during.ends_with('f')) << during;
  EXPECT_EQ(sql().scalar("PRAGMA synchronous"), synchronous);

  // Commits after the import wait for the disk again (SQLite may flush the
  // log's header before a log started anew too).
  db.transaction.create({.tx_type = "income", .amount = Value("5")});
  const std::string after = watch.seen().substr(before.size() + during.size());
  EXPECT_TRUE(after.ends_with("cf")) << after;
  EXPECT_EQ(transactions(), rows + 2);
  db.close();
}

// An import stores exactly what creating its rows one by one stores: the
// rows, balances, messages, counters and month sums, over rows in several
// months of two years (each row's feedback reads its own month and the two
// before it), with refused rows among them: one refused by its own checks,
// one after its row was written (too many tags), which makes the import
// store its chunk again row by row; and rows whose insight cannot be stored
// (a trigger refuses it) after their message was, which keep their row
// without a message.
TEST(TransactionFileImport, StoresWhatCreatingTheRowsOneByOneStores) {
  using namespace std::chrono;
  struct Row {
    std::string date;
    std::string type;
    std::string amount;
    std::string category;
    std::string description;
    std::string tags = {};
  };
  std::vector<Row> rows;
  const char* categories[] = {"Food", "Rent", "Savings", "Salary"};
  for (int i = 0; i < 120; ++i) {
    const bool income = i % 6 == 0;
    rows.push_back({fmt::format("{:04}-{:02}-{:02}", 2024 + i % 2, i * 7 % 12 + 1, i % 28 + 1),
                    income ? "income" : "expense",
                    fmt::format("{}.{:02}", income ? 2000 + i : 5 + i * 13 % 400, i % 100),
                    income ? categories[3] : categories[i % 3],
                    i % 15 == 7  ? "quiet"
                    : i % 5 == 0 ? "shop"
                                 : ""});
  }
  rows.push_back({"2024-05-05", "expense", "-3", "Food", "refused"});
  const Row tagged = {"2024-05-06", "expense", "4",
                      "Food",       "tagged",  "\"t1,t2,t3,t4,t5,t6,t7,t8,t9,t10,t11\""};

  const auto run = [&](bool import, bool with_tagged) {
    const core::ScopedClock clock(sys_days{year{2025} / 3 / 20} + hours{12});
    test::TempDir dir;
    db::Database db(dir / "kelvo.db");
    db.connect();
    const std::int64_t bank = db.account.create({.name = "Bank", .opening_balance = "100"}).id;
    for (const char* name : {"Food", "Rent"})
      db.category.create({.name = name, .cat_type = "expense"});
    db.category.create({.name = "Savings", .cat_type = "expense", .is_savings = true});
    db.category.create({.name = "Salary", .cat_type = "income"});
    const auto budget = db.budget.create("Plan", 2025);
    db.budget.set_default_for_year(budget.id);
    for (int month = 1; month <= 12; ++month)
      db.budget.upsert_amount(budget.id, 1, 2025, month, "300");
    db.backend().require_connection().exec_script(
        "CREATE TRIGGER refuse_insight BEFORE INSERT ON insight_events WHEN (SELECT description "
        "FROM transactions WHERE id = NEW.transaction_id) = 'quiet' "
        "BEGIN SELECT RAISE(ABORT, 'no insight'); END");
    core::LogCapture log;
    if (import) {
      std::string csv = "date,type,amount,account_name,category,description,tags\n";
      for (const Row& r : rows) {
        csv += fmt::format("{},{},{},Bank,{},{},{}\n", r.date, r.type, r.amount, r.category,
                           r.description, r.tags);
      }
      const auto path = dir / "rows.csv";
      std::ofstream(path, std::ios::binary) << csv;
      const ImportResult result = db.io.import_transactions_file(path);
      const std::int64_t refused = with_tagged ? 2 : 1;
      EXPECT_EQ(result.imported, static_cast<std::int64_t>(rows.size()) - refused);
      EXPECT_EQ(result.errors, refused);
    } else {
      for (const Row& r : rows) {
        if (core::money_to_decimal(r.amount) <= core::MONEY_ZERO || !r.tags.empty())
          continue;  // the import refuses them
        db.transaction.create({.account_id = bank,
                               .tx_type = r.type,
                               .amount = r.amount,
                               .description = r.description.empty()
                                                  ? std::nullopt
                                                  : std::optional<std::string>(r.description),
                               .category = r.category,
                               .tx_date = r.date});
      }
    }
    // Some insight was refused (so its row's feedback failed part way).
    const std::vector<core::LogRecord> errors = log.records(core::LogLevel::Error);
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const core::LogRecord& r) {
      return r.message.starts_with("Feedback selection failed");
    }));
    std::vector<std::string> stored;
    auto& c = db.backend().require_connection();
    for (const char* query :
         {"SELECT id, account_id, type, amount_cents, description, category, category_id, date, "
          "payment_method, is_transfer, created_at, sync_version, updated_at, "
          "last_modified_by_device_id, length(sync_id) FROM transactions ORDER BY id",
          "SELECT id, balance_cents FROM accounts ORDER BY id",
          "SELECT message_code, message_type, source_event_type, source_event_id, period_key, "
          "reference_date, context_category_id, context_amount_cents, context_source, shown_at, "
          "priority, message_text FROM message_events ORDER BY id",
          "SELECT transaction_id, insight_code, message, priority, created_at, period_key, "
          "extra_context FROM insight_events ORDER BY id",
          "SELECT transaction_id, achievement_code, message, priority, created_at, period_key, "
          "extra_context FROM achievement_events ORDER BY id",
          "SELECT counter_key, counter_value FROM achievement_counters ORDER BY counter_key",
          "SELECT operation, transaction_version, device_id FROM transaction_sync_events ORDER BY "
          "event_id",
          "SELECT * FROM ledger_totals ORDER BY 1, 2, 3, 4, 5, 6"}) {
      db::Statement s = c.prepare(query);
      while (s.step()) {
        std::string line = query;
        for (int i = 0; i < s.column_count(); ++i)
          line += "|" + s.value(i).to_text();
        stored.push_back(line);
      }
    }
    db.close();
    db::DatabaseRuntime::reset_active_database_guard_for_tests();
    return stored;
  };
  // Without the row refused after writing, the failed insights are met in
  // the chunk's first pass; with it, in its second.
  for (const bool with_tagged : {false, true}) {
    SCOPED_TRACE(with_tagged ? "with a row refused after writing" : "no row refused so");
    if (with_tagged)
      rows.insert(rows.begin() + 60, tagged);
    const std::vector<std::string> imported = run(true, with_tagged);
    const std::vector<std::string> created = run(false, with_tagged);
    // Messages were chosen along the way, so there is something to compare.
    EXPECT_GT(std::count_if(
                  imported.begin(), imported.end(),
                  [](const std::string& line) { return line.starts_with("SELECT message_code"); }),
              10);
    EXPECT_EQ(imported, created);
  }
}

}  // namespace
}  // namespace kelvo::io
