/*
 * Exports a small 2025 budget to a workbook and reads the file back in two ways: cell values
 * through XlsxWorkbook, and layout and colours from the XML inside the archive. make_budget()
 * stores the figures that the expected numbers are worked out from. Eight rows stand above the
 * data, so the count the export returns, plus eight, is the number of rows read back. Rows and
 * cells are indexed from 0 but cell references count from 1, so rows[9][3] is D10.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/io/database_io_service.hpp"
#include "kelvo/io/xlsx_reader.hpp"
#include "support/database_fixture.hpp"
#include "xlsx_support.hpp"

namespace kelvo::io {
namespace {

class BudgetWorkbook : public test::DatabaseTest {
 protected:
  // A 2025 budget: "Job" income and "Rent" expense planned at 100 in
  // January, both 120 actually, and 50 of income without a category.
  std::int64_t make_budget() {
    const auto account = db.backend().accounts.add_account({.name = "Main"});
    db.category.create({.name = "Job", .cat_type = "income"});
    const auto rent = db.category.create({.name = "Rent", .cat_type = "expense"});
    const auto job = db.category.find_by_name("Job", "income");
    const auto budget = db.budget.create("B25", 2025);
    db.budget.upsert_amount(budget.id, job->id, 2025, 1, 100);
    db.budget.upsert_amount(budget.id, rent.id, 2025, 1, 100);
    db.transaction.create({.account_id = account.id,
                           .tx_type = "income",
                           .amount = 120,
                           .category = "Job",
                           .tx_date = "2025-01-10"});
    db.transaction.create({.account_id = account.id,
                           .tx_type = "expense",
                           .amount = 120,
                           .category = "Rent",
                           .tx_date = "2025-01-10"});
    // February falls in the same quarter as January but in another month. With no category this
    // amount feeds the uncategorized line and lifts the year's income to 170.
    db.transaction.create(
        {.account_id = account.id, .tx_type = "income", .amount = 50, .tx_date = "2025-02-01"});
    return budget.id;
  }

  std::vector<XlsxRow> read_rows(const std::filesystem::path& file) {
    XlsxWorkbook workbook(file);
    EXPECT_EQ(workbook.sheet_names(), std::vector<std::string>{"Real vs PPTO"});
    XlsxSheet sheet = workbook.sheet(0);
    std::vector<XlsxRow> rows;
    while (auto row = sheet.next_row())
      rows.push_back(*row);
    return rows;
  }

  // The fill and font colours of one cell, from the archive's styles.
  std::pair<std::string, std::string> colours(const std::filesystem::path& file,
                                              const std::string& ref) {
    pugi::xml_document sheet;
    pugi::xml_document styles;
    EXPECT_TRUE(sheet.load_string(test::read_zip_entry(file, "xl/worksheets/sheet1.xml").c_str()));
    EXPECT_TRUE(styles.load_string(test::read_zip_entry(file, "xl/styles.xml").c_str()));
    const auto cell = sheet.select_node(("//c[@r='" + ref + "']").c_str()).node();
    // The cell's s is a position from 0 in cellXfs, and that entry's fillId and fontId are
    // positions in fills and fonts. pugixml gives 0 for a missing attribute, so a cell without s
    // takes the first entry.
    const int xf_index = cell.attribute("s").as_int();
    auto xf = styles.child("styleSheet").child("cellXfs").first_child();
    for (int i = 0; i < xf_index; ++i)
      xf = xf.next_sibling();
    // Running past the last child gives pugixml's null node, whose values read as empty text, so a
    // wrong index shows up as a mismatch and not as a crash.
    auto nth = [](pugi::xml_node parent, int n) {
      auto node = parent.first_child();
      for (int i = 0; i < n; ++i)
        node = node.next_sibling();
      return node;
    };
    const auto fill =
        nth(styles.child("styleSheet").child("fills"), xf.attribute("fillId").as_int());
    const auto font =
        nth(styles.child("styleSheet").child("fonts"), xf.attribute("fontId").as_int());
    return {fill.child("patternFill").child("fgColor").attribute("rgb").value(),
            font.child("color").attribute("rgb").value()};
  }
};

TEST_F(BudgetWorkbook, QuarterlyLayoutCellsAndStyles) {
  const std::int64_t id = make_budget();
  const auto file = dir / "out" / "cmp.xlsx";
  // Eight rows: two section headings, Job, the uncategorized line, Rent, two subtotals and the
  // balance.
  EXPECT_EQ(db.io.export_budget_comparison_excel(file, id), 8);

  const auto rows = read_rows(file);
  ASSERT_EQ(rows.size(), 16U);
  EXPECT_EQ(rows[0][0].text,
            "Reporte Real vs Presupuesto | B25 | 2025 | " + db.setting.get_default_currency());
  EXPECT_EQ(rows[1][0].text, "Presupuesto");
  EXPECT_EQ(rows[1][1].text, "B25");
  EXPECT_EQ(rows[2][1].number, 2025);
  EXPECT_EQ(rows[4][1].text, "Trimestral");
  EXPECT_EQ(rows[5][0].text, "Transacciones excluidas");
  EXPECT_EQ(rows[5][1].number, 0);
  // One label column, then actual, plan and variance for each of four quarters and the year: 1 + 3
  // * 5 = 16. Quarter n has its variance at index 3n, so T4 is at 12, and the year follows at 15.
  ASSERT_EQ(rows[7].size(), 16U);
  EXPECT_EQ(rows[7][0].text, "Categoría");
  EXPECT_EQ(rows[7][1].text, "T1 Real");
  EXPECT_EQ(rows[7][12].text, "T4 Var");
  EXPECT_EQ(rows[7][15].text, "Año Var");
  // The headings and totals are in Spanish whatever the language, while "Uncategorized" follows
  // the language setting, as the monthly test shows.
  const std::vector<std::string> labels{"Ingresos", "Job",  "Uncategorized",   "Subtotal ingresos",
                                        "Gastos",   "Rent", "Subtotal gastos", "Balance"};
  for (std::size_t i = 0; i < labels.size(); ++i)
    EXPECT_EQ(rows[8 + i][0].text, labels[i]) << i;
  EXPECT_EQ(rows[9][1].number, 120);
  EXPECT_EQ(rows[9][2].number, 100);
  EXPECT_EQ(rows[9][3].number, 20);
  // Index 13 is the year's actual column. Income is 120 + 50 = 170, and the balance takes off the
  // 120 of rent, leaving 50.
  EXPECT_EQ(rows[10][13].number, 50);
  EXPECT_EQ(rows[11][13].number, 170);
  EXPECT_EQ(rows[15][13].number, 50);

  const std::string sheet = test::read_zip_entry(file, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<mergeCell ref=\"A1:P1\"/>"), std::string::npos);
  // The filter starts at the header, row 8, and ends at the balance, row 16; the freeze keeps the
  // rows down to that header in view.
  EXPECT_NE(sheet.find("<autoFilter ref=\"A8:P16\"/>"), std::string::npos);
  EXPECT_NE(sheet.find("ySplit=\"8\" topLeftCell=\"A9\""), std::string::npos);
  EXPECT_NE(sheet.find("state=\"frozen\""), std::string::npos);

  // Income above plan is good, spending above plan is bad, zero is neutral.
  EXPECT_EQ(colours(file, "D10"), std::make_pair(std::string("FF173B36"), std::string("FF7FE7D2")));
  // Rent's first quarter has the same variance as Job's in D10, +20, but under expenses.
  EXPECT_EQ(colours(file, "D14"), std::make_pair(std::string("FF472624"), std::string("FFFFB0A3")));
  // Job's second quarter has neither plan nor actual, so its variance is 0.
  EXPECT_EQ(colours(file, "G10"), std::make_pair(std::string("FF30363D"), std::string("FFC4CCD5")));
  // A total row fills its plain cells and keeps the variance colours.
  EXPECT_EQ(colours(file, "B12"), std::make_pair(std::string("FF21332E"), std::string("FFF0F3F7")));
  EXPECT_EQ(colours(file, "A16"), std::make_pair(std::string("FF223042"), std::string("FFD6DEE8")));
  EXPECT_EQ(colours(file, "B9").first, "FF263140");
  EXPECT_EQ(colours(file, "B8"), std::make_pair(std::string("FF2F3640"), std::string("FFFFFFFF")));
  const std::string styles = test::read_zip_entry(file, "xl/styles.xml");
  EXPECT_NE(styles.find("formatCode=\"#,##0.00\""), std::string::npos);
}

TEST_F(BudgetWorkbook, MonthlyColumnsAndSpanishUncategorizedLabel) {
  const std::int64_t id = make_budget();
  // Set after the data is stored and before the export, so the label is chosen when the workbook
  // is written.
  db.setting.set("language", "ES");
  const auto file = dir / "monthly.xlsx";
  EXPECT_EQ(db.io.export_budget_comparison_excel(file, id, "monthly"), 8);
  const auto rows = read_rows(file);
  // Twelve months and the year: 1 + 3 * 13 = 40 columns, the last of them AN. The export still
  // returns eight, as the granularity changes the columns and not the rows.
  ASSERT_EQ(rows[7].size(), 40U);
  EXPECT_EQ(rows[7][1].text, "Ene Real");
  EXPECT_EQ(rows[7][36].text, "Dic Var");
  EXPECT_EQ(rows[4][1].text, "Mensual");
  EXPECT_EQ(rows[10][0].text, "Sin Categoria");
  EXPECT_NE(
      test::read_zip_entry(file, "xl/worksheets/sheet1.xml").find("<autoFilter ref=\"A8:AN16\"/>"),
      std::string::npos);
}

TEST_F(BudgetWorkbook, EmptyBudgetAndUnknownGranularity) {
  const auto budget = db.budget.create("E", 2025);
  const auto file = dir / "empty.xlsx";
  // Five rows remain without categories: two headings, two subtotals and the balance. An unknown
  // granularity is no error; the sheet shows the word as given and falls back to quarters.
  EXPECT_EQ(db.io.export_budget_comparison_excel(file, budget.id, "weekly"), 5);
  const auto rows = read_rows(file);
  ASSERT_EQ(rows.size(), 13U);
  EXPECT_EQ(rows[4][1].text, "weekly");
  EXPECT_EQ(rows[7][1].text, "T1 Real");
  EXPECT_EQ(rows[8][0].text, "Ingresos");
  EXPECT_EQ(rows[12][0].text, "Balance");
  EXPECT_THROW(db.io.export_budget_comparison_excel(dir / "x.xlsx", 999), ValueError);
}

// The budget page writes the workbook through the budget facade: the same
// call as the `io` facade's, with the same default granularity.
TEST_F(BudgetWorkbook, BudgetFacadeWritesTheSameWorkbook) {
  const std::int64_t id = make_budget();
  // HOME points at the test's directory, so the "~" in the path below has to lead to dir /
  // "budget".
  const test::ScopedEnv home("HOME", dir.path().string());
  EXPECT_EQ(db.budget.export_comparison_excel("~/budget/cmp.xlsx", id), 8);
  EXPECT_EQ(db.io.export_budget_comparison_excel(dir / "io.xlsx", id), 8);
  const auto sheet = [](const std::filesystem::path& file) {
    return test::read_zip_entry(file, "xl/worksheets/sheet1.xml");
  };
  // Two sheets that both came back empty would compare equal, so one is checked first.
  EXPECT_FALSE(sheet(dir / "io.xlsx").empty());
  EXPECT_EQ(sheet(dir / "budget" / "cmp.xlsx"), sheet(dir / "io.xlsx"));
  EXPECT_EQ(db.budget.export_comparison_excel(dir / "semi.xlsx", id, "semiannual"), 8);
  EXPECT_EQ(read_rows(dir / "semi.xlsx")[7][1].text, "S1 Real");
  EXPECT_THROW(db.budget.export_comparison_excel(dir / "x.xlsx", 999), ValueError);
}

TEST(VarianceSignal, ByRowSection) {
  struct Case {
    const char* section;
    double variance;
    const char* signal;
  };
  // Above plan is good for income and the balance but bad for expenses. A trace of a difference is
  // ignored: 0.004 is neutral, while 0.01 already counts.
  for (const Case& c : {Case{"income", 20, "positive"}, Case{"income", -1, "negative"},
                        Case{"expense", 20, "negative"}, Case{"expense", -1, "positive"},
                        Case{"balance", 0.01, "positive"}, Case{"balance", -0.01, "negative"},
                        Case{"expense", 0.004, "neutral"}, Case{"income", -0.004, "neutral"}}) {
    EXPECT_EQ(variance_signal(c.section, c.variance), c.signal) << c.section << c.variance;
  }
}

}  // namespace
}  // namespace kelvo::io
