#include <gtest/gtest.h>

#include "kelvo/core/dates.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/finance_summary.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/transaction_kinds.hpp"

namespace kelvo::core {
namespace {

TEST(TransactionType, ParsesAndWarnsOnce) {
  LogCapture capture;
  EXPECT_EQ(try_parse_transaction_type(Value("  EXPENSE ")), TransactionType::EXPENSE);
  EXPECT_EQ(try_parse_transaction_type(Value("income")), TransactionType::INCOME);
  EXPECT_TRUE(capture.records().empty());

  for (const Value& silent : {Value(""), Value(), Value(0)}) {
    EXPECT_FALSE(try_parse_transaction_type(silent).has_value());
  }
  EXPECT_TRUE(capture.records().empty());

  EXPECT_FALSE(try_parse_transaction_type(Value("transfer")).has_value());
  const auto warnings = capture.records(LogLevel::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message, "Invalid transaction type: 'transfer'");
  EXPECT_TRUE(TransactionType::INCOME == "income");
}

TEST(TransactionKinds, BalanceAdjustmentAndDescription) {
  EXPECT_TRUE(is_balance_adjustment_payment_method(Value(" Balance_Adjustment ")));
  EXPECT_FALSE(is_balance_adjustment_payment_method(Value()));
  EXPECT_EQ(normalize_payment_method(Value(" Cash ")), "cash");
  for (const char* es : {"ES", "es-ES", "español"}) {
    EXPECT_EQ(localized_balance_adjustment_description(es), "Ajuste de saldo");
  }
  EXPECT_EQ(localized_balance_adjustment_description(std::nullopt), "Balance adjustment");
  EXPECT_EQ(localized_balance_adjustment_description("pt"), "Balance adjustment");
}

TEST(TransactionKinds, AnalyticsExclusion) {
  struct Case {
    Value is_transfer;
    Value payment_method;
    bool excluded;
  };
  const Case cases[] = {
      {1, "cash", true},
      {"1", "cash", true},
      {true, "cash", true},
      {1.7, "cash", true},
      {"yes", "cash", true},
      {0, "cash", false},
      {"", "cash", false},
      {Value(), "cash", false},
      {2, "cash", false},
      {"0", "cash", false},
      {0, " Balance_Adjustment ", true},
      {0, Value(), false},
  };
  for (const auto& c : cases) {
    TransactionFacts row;
    row.is_transfer = c.is_transfer;
    row.payment_method = c.payment_method;
    EXPECT_EQ(is_analytics_excluded_transaction(row), c.excluded) << repr(c.is_transfer);
  }
  EXPECT_EQ(analytics_included_expr("t."),
            "(COALESCE(t.is_transfer, 0) = 0 AND LOWER(TRIM(COALESCE(t.payment_method, ''))) != "
            "'balance_adjustment')");
}

TEST(FinancialSummary, TotalsLeaveOutTransfersAndAdjustments) {
  const std::vector<CategoryFacts> categories = {
      {"expense", 1, 7, "Ahorro"},
      {"Expense ", "1", 8, "  Fondo  "},
      {"income", 1, 9, "Salary"},  // only expense categories can be savings
      {"expense", 0, 10, "Food"},
  };
  const SavingsLookup lookup = build_savings_lookup(std::span<const CategoryFacts>(categories));
  EXPECT_EQ(lookup.ids, (std::set<std::int64_t>{7, 8}));
  EXPECT_EQ(lookup.names, (std::set<std::string>{"ahorro", "fondo"}));

  const std::vector<TransactionFacts> rows = {
      {"income", "100.00", Value(), "Salary", 0, "cash"},
      {"expense", "30.00", 10, "Food", 0, "cash"},
      {"expense", 20.0, 7, "Ahorro", 0, "cash"},
      {"expense", "50.00", 10, "Food", 1, "transfer"},
      {"expense", "10.00", 10, "Food", 0, "balance_adjustment"},
      {"Income ", "5.00", Value(), Value(), 0, "cash"},
      {"refund", "99.00", Value(), Value(), 0, "cash"},
      {"expense", "4.00", 99, "FONDO", 0, "cash"},  // name matches another case
      {"expense", "1.00", "x", "Food", 0, "cash"},  // unreadable id is ignored
  };
  const FinancialSummary s =
      summarize_financial_kpis(std::span<const TransactionFacts>(rows), lookup);
  EXPECT_EQ(s.income.to_string(), "105.00");
  EXPECT_EQ(s.expense.to_string(), "31.00");
  EXPECT_EQ(s.savings.to_string(), "24.00");
  EXPECT_EQ(s.net.to_string(), "74.00");

  const auto dict =
      summarize_financial_kpis_as_dict(std::span<const TransactionFacts>(rows), lookup);
  EXPECT_EQ(dict[0].first, "income");
  EXPECT_EQ(dict[3].first, "net");
  EXPECT_EQ(dict[3].second, s.net);
}

TEST(FinancialSummary, BadInputsFail) {
  const std::vector<CategoryFacts> bad = {{"expense", "yes", 1, "X"}};
  EXPECT_THROW(build_savings_lookup(std::span<const CategoryFacts>(bad)), ValueError);
  const std::vector<TransactionFacts> rows = {{"income", "abc", Value(), Value(), 0, "cash"}};
  EXPECT_THROW(summarize_financial_kpis(std::span<const TransactionFacts>(rows), {}), ValueError);
}

TEST(ShiftMonth, FloorDivision) {
  struct Case {
    int y, m, delta, ey, em;
  };
  const Case cases[] = {{2024, 1, -1, 2023, 12}, {2024, 11, 3, 2025, 2},  {2024, 3, -15, 2022, 12},
                        {2024, 12, 1, 2025, 1},  {2024, 1, -12, 2023, 1}, {2024, 6, 0, 2024, 6},
                        {2024, 1, -25, 2021, 12}};
  for (const auto& c : cases) {
    EXPECT_EQ(shift_month(c.y, c.m, c.delta), std::make_pair(c.ey, c.em)) << c.y << "-" << c.m;
  }
}

}  // namespace
}  // namespace kelvo::core
