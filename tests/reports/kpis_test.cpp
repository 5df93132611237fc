/*
 * Checks the monthly key figures and what is built on them: averages, running yearly totals,
 * comparisons with signals, history hints and payload sections. Transactions made by kpi_txs pass
 * through month_summary, the averages or ytd_series, together with the SAVINGS lookup that
 * separates savings from operational expense. The resulting metrics feed build_comparisons, whose
 * entries are then checked as structs and as JSON. Net is income less operational expense
 * throughout these expectations; savings are not subtracted.
 */
#include "kelvo/reports/kpis.hpp"

#include <gtest/gtest.h>

namespace kelvo::reports {
namespace {

// Rows are written positionally, so the field order matters: a new field belongs at the end, or
// the rows that set later fields change meaning. The defaults describe an ordinary cash movement
// that is no transfer.
struct Tx {
  const char* type;
  const char* amount;
  std::optional<std::string> category{};
  std::optional<std::string> description{};
  std::optional<std::string> note{};
  std::optional<std::int64_t> category_id{};
  int is_transfer = 0;
  std::string payment_method = "cash";
};

TransactionList kpi_txs(std::initializer_list<Tx> rows) {
  TransactionList out;
  std::int64_t id = 1;
  for (const Tx& r : rows) {
    ReportTransaction t;
    t.id = id++;
    t.type = r.type;
    // Amounts are kept as text up to here, so cents such as 1000.10 reach the decimal conversion
    // without passing through a double.
    t.amount = core::money_to_decimal(r.amount);
    t.category = r.category;
    t.description = r.description;
    t.note = r.note;
    t.category_id = r.category_id;
    t.is_transfer = r.is_transfer;
    t.payment_method = r.payment_method;
    t.date = "2024-03-10";
    out.push_back(t);
  }
  return out;
}

// Savings category: id 9, named "Reserve".
const core::SavingsLookup SAVINGS{{9}, {"reserve"}};

TEST(MonthSummary, TotalsRefundsAndDebtPayments) {
  // Refund and debt wording is matched across category, description and note, ignoring case. The
  // "tarjeta" row in the savings category counts as savings and not as a debt payment, while the
  // transfer and the balance adjustment are dropped despite their matching categories.
  const SummaryMetrics s =
      month_summary(kpi_txs({
                        {"income", "1000.10", "Salary"},
                        {"income", "25.5", "Other", std::nullopt, "Devolución de compra"},
                        {"income", "4", "REFUNDS"},
                        {"expense", "300", "Shopping", "Pago TARJETA visa"},
                        {"expense", "300", "Reserve", "tarjeta", std::nullopt, 9},
                        {"expense", "120.25", "Casa", std::nullopt, "cuota del préstamo"},
                        {"expense", "80", "Food", "dinner"},
                        {"expense", "10", "Creditos varios"},
                        // Left out of every total.
                        {"income", "500", "refund", std::nullopt, std::nullopt, std::nullopt, 1},
                        {"expense", "7", "deuda", std::nullopt, std::nullopt, std::nullopt, 0,
                         "balance_adjustment"},
                    }),
                    SAVINGS);
  // 1000.10 + 25.5 + 4; refunds remain part of income and are also reported on their own.
  EXPECT_EQ(s.income, 1029.6);
  // 300 + 120.25 + 80 + 10, without the 300 put into savings.
  EXPECT_EQ(s.expense_operational, 510.25);
  EXPECT_EQ(s.savings, 300.0);
  EXPECT_EQ(s.net, 519.35);
  EXPECT_EQ(s.refunds, 29.5);
  // 300 for the card, 120.25 for the loan named in the note and 10 from the category. These stay
  // in operational expense as well.
  EXPECT_EQ(s.debt_payment, 430.25);
}

TEST(MonthSummary, EmptyMonthIsAllZero) {
  EXPECT_EQ(month_summary({}, SAVINGS), SummaryMetrics{});
}

TEST(Averages, ThreeMonthsUseOnlyNonEmptyOnesAndSixMonthsCountEmptyAsZero) {
  EXPECT_EQ(trailing_3_average({}, SAVINGS), AvgMetrics{});

  // Two months are passed, so the divisor is 2: (100 + 200) / 2 = 150.
  const std::vector<TransactionList> trailing_3 = {
      kpi_txs({{"income", "100"}, {"expense", "10"}}),
      kpi_txs({{"income", "200"}, {"expense", "0.01"}}),
  };
  const AvgMetrics a3 = trailing_3_average(trailing_3, SAVINGS);
  EXPECT_EQ(a3.income, 150.0);
  EXPECT_EQ(a3.expense_operational, 5.0);  // 5.005 is below the tie as a double
  EXPECT_EQ(a3.savings, 0.0);
  EXPECT_EQ(a3.net, 145.0);  // 144.995 lies above the tie as a double

  std::vector<MonthTransactions> six;
  for (int m = 1; m <= 6; ++m)
    six.push_back({2024, m, {}});
  // One month of 600 among six gives 600 / 6 = 100, since the five empty months still count in the
  // divisor.
  six[2].transactions = kpi_txs({{"income", "600"}});
  const AvgMetrics a6 = trailing_6_average(six, SAVINGS);
  EXPECT_EQ(a6.income, 100.0);
  EXPECT_EQ(a6.expense_operational, 0.0);
  EXPECT_EQ(a6.net, 100.0);
}

TEST(YearToDate, RunningTotalsRoundedPerRecord) {
  const std::vector<MonthTransactions> months = {
      {2024, 1, kpi_txs({{"income", "0.105"}, {"expense", "50"}})},
      {2024, 2, kpi_txs({})},
      {2024, 3, kpi_txs({{"income", "1000"}, {"expense", "200", "Reserve", {}, {}, 9}})},
  };
  const std::vector<YtdRecord> ytd = ytd_series(months, SAVINGS);
  ASSERT_EQ(ytd.size(), 3u);
  // The income of 0.105 shows as 0.11, and the net agrees with the rounded figures: 0.11 - 50 =
  // -49.89.
  EXPECT_EQ(ytd[0], (YtdRecord{2024, 1, 0.11, 50.0, 0.0, -49.89}));
  // A month without transactions still yields a record, repeating the totals reached so far.
  EXPECT_EQ(ytd[1], (YtdRecord{2024, 2, 0.11, 50.0, 0.0, -49.89}));
  // The 200 saved appears only under savings; the net remains 1000.11 - 50 = 950.11.
  EXPECT_EQ(ytd[2], (YtdRecord{2024, 3, 1000.11, 50.0, 200.0, 950.11}));
  EXPECT_EQ(ytd_json(ytd)[2].dump(),
            R"({"year":2024,"month":3,"income":1000.11,"expense_operational":50.0,)"
            R"("savings":200.0,"net":950.11})");
}

TEST(Comparisons, VarianceRoundedPctUnroundedSignalWithNeutralBand) {
  struct Case {
    const char* name;
    double current;
    std::optional<double> base;
    ComparisonResult expected;
  };
  // The percentage is taken over the size of the base: from -400 to -200 is 200 / 400 = +50 %,
  // where a signed divisor would turn the improvement into a fall. A zero base has no percentage
  // but still gives a signal. A difference of 0.004 rounds to a variance of 0.0 and is neutral,
  // while its pct stays unrounded; a full cent already counts as up.
  const Case cases[] = {
      {"net less negative", -200, -400, {-400.0, 200.0, 50.0, "up"}},
      {"from zero", 1000, 0.0, {0.0, 1000.0, std::nullopt, "up"}},
      {"tiny difference", 100.004, 100.0, {100.0, 0.0, 100.004 / 100.0 * 100.0 - 100.0, "neutral"}},
      {"one cent", 100.01, 100.0, {100.0, 0.01, (100.01 - 100.0) / 100.0 * 100.0, "up"}},
      {"fall", 80, 100, {100.0, -20.0, -20.0, "down"}},
      {"no base", 80, std::nullopt, {std::nullopt, std::nullopt, std::nullopt, "neutral"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ComparisonResult r = compare("net", c.current, c.base);
    EXPECT_EQ(r.base, c.expected.base);
    EXPECT_EQ(r.variance, c.expected.variance);
    // Unrounded percentages are compared with a tolerance for floating point. If either side is
    // empty, the optionals themselves are compared, so a value present on one side only still
    // fails.
    if (c.expected.pct && r.pct)
      EXPECT_DOUBLE_EQ(*r.pct, *c.expected.pct);
    else
      EXPECT_EQ(r.pct, c.expected.pct);
    EXPECT_EQ(r.signal, c.expected.signal);
  }
}

TEST(Comparisons, EmptyYearGivesZeroBasesNothingForThreeMonthsAndNoBudget) {
  const SummaryMetrics zero{};
  std::vector<MonthTransactions> six(6);
  const AvgMetrics a6 = trailing_6_average(six, SAVINGS);
  // Zero and missing are kept apart: an empty previous month and six empty months give a base of
  // 0.0, but a three-month average over no months has no base at all.
  const Comparisons c = build_comparisons(zero, zero, trailing_3_average({}, SAVINGS), a6, {});
  const Json j = comparisons_json(c);
  const std::string zero_entry = R"({"base":0.0,"variance":0.0,"pct":null,"signal":"neutral"})";
  const std::string null_entry = R"({"base":null,"variance":null,"pct":null,"signal":"neutral"})";
  // Without a budget, income and expense carry vs_budget as null, while savings and net lack the
  // key.
  EXPECT_EQ(j.dump(), R"({"income":{"vs_previous":)" + zero_entry + R"(,"vs_avg_3":)" + null_entry +
                          R"(,"vs_avg_6":)" + zero_entry + R"(,"vs_budget":null},)" +
                          R"("expense_operational":{"vs_previous":)" + zero_entry +
                          R"(,"vs_avg_3":)" + null_entry + R"(,"vs_avg_6":)" + zero_entry +
                          R"(,"vs_budget":null},)" + R"("savings":{"vs_previous":)" + zero_entry +
                          R"(,"vs_avg_3":)" + null_entry + R"(,"vs_avg_6":)" + zero_entry +
                          R"(},)" + R"("net":{"vs_previous":)" + zero_entry + R"(,"vs_avg_3":)" +
                          null_entry + R"(,"vs_avg_6":)" + zero_entry + "}}");
}

TEST(Comparisons, BudgetBasesOnlyForIncomeAndExpense) {
  SummaryMetrics current;
  current.income = 1200;
  current.expense_operational = 900;
  current.net = 300;
  SummaryMetrics previous;
  previous.income = 1000;
  previous.expense_operational = 1000;
  previous.net = 0;
  BudgetContextData budget;
  budget.has_budget = true;
  budget.budget_id = 4;
  budget.budget_code = "";
  budget.income = 1500;
  budget.expense_operational = 800;
  const AvgMetrics avg{1100.0, 950.0, 0.0, 150.0};

  const Comparisons c = build_comparisons(current, previous, avg, avg, budget);
  // 1200 - 1500 = -300, and -300 / 1500 = -20 %.
  EXPECT_EQ(c.at("income").at("vs_budget"), (ComparisonResult{1500.0, -300.0, -20.0, "down"}));
  // The signal gives the direction, not a judgement: spending 100 over a budget of 800 is "up",
  // just like a rise in income.
  EXPECT_EQ(c.at("expense_operational").at("vs_budget"),
            (ComparisonResult{800.0, 100.0, 12.5, "up"}));
  EXPECT_EQ(c.at("expense_operational").at("vs_previous"),
            (ComparisonResult{1000.0, -100.0, -10.0, "down"}));
  EXPECT_EQ(c.at("net").at("vs_previous"), (ComparisonResult{0.0, 300.0, std::nullopt, "up"}));
  // Savings and net get no budget entry even when a budget exists, so code reading these maps must
  // not expect the key there.
  EXPECT_EQ(c.at("savings").count("vs_budget"), 0u);
  EXPECT_EQ(c.at("net").count("vs_budget"), 0u);

  EXPECT_EQ(budget.to_json().dump(),
            R"({"has_budget":true,"budget_id":4,"budget_code":"","income":1500.0,)"
            R"("expense_operational":800.0,"is_complete_for_period":false,)"
            R"("missing_income_categories":[],"missing_expense_categories":[]})");
  EXPECT_EQ(BudgetContextData{}.to_json()["budget_code"], nullptr);
}

TEST(HistoryHint, GivenWhenAnyOfTheSixMonthsIsEmpty) {
  std::vector<MonthTransactions> six;
  for (int m = 1; m <= 6; ++m)
    six.push_back({2024, m, kpi_txs({{"income", "1"}})});
  EXPECT_TRUE(history_hints("es", six).empty());

  // The list isn't empty, but a transfer doesn't count as history, so the hint appears as it does
  // for a month with no rows.
  six[0].transactions = kpi_txs({{"expense", "5", {}, {}, {}, {}, 1}});  // a transfer only
  EXPECT_EQ(history_hints(" ES", six),
            std::vector<std::string>{"Se requiere un mayor período de transacciones para "
                                     "completar comparativas de 3 y 6 meses."});
  six[0].transactions.clear();
  // A missing language value falls back to English.
  EXPECT_EQ(history_hints(core::Value(), six),
            std::vector<std::string>{"A longer transaction history is required to complete "
                                     "3-month and 6-month comparisons."});
}

TEST(PayloadSections, KeysInTheirOrder) {
  // The values are positional and share one type, so swapping two members of SummaryMetrics would
  // still compile; the distinct numbers here reveal such a swap for the nonzero ones.
  SummaryMetrics s{1.5, 2.0, 0.0, -0.5, 0.25, 0.0};
  EXPECT_EQ(kpis_json(s).dump(),
            R"({"income":1.5,"expense_operational":2.0,"savings":0.0,"net":-0.5,)"
            R"("debt_payment":0.25,"refunds":0.0})");
  EXPECT_EQ(period_json(2024, 3).dump(), R"({"year":2024,"month":3})");
  // A tiny excess of the second figure over the first, such as 1e-10 from summing doubles, is
  // tolerated; a whole cent is not.
  EXPECT_EQ(consistency_json(100.0, 100.0 + 1e-10)["top5_le_total"], true);
  EXPECT_EQ(consistency_json(100.0, 100.01)["top5_le_total"], false);
  EXPECT_EQ(PAYLOAD_KEYS.front(), "period");
  EXPECT_EQ(PAYLOAD_KEYS.back(), "income_vs_expense_by_income");
}

}  // namespace
}  // namespace kelvo::reports
