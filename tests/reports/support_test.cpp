/*
 * Pins down the small helpers that reports rest on: the transaction list whose copies share rows,
 * rounding, ratios, month bounds, language choice, text filling and signals. The tests are
 * independent of one another. Doubles are compared exactly, without a tolerance, so a change in
 * the last binary digit of a rounded result fails here.
 */
#include "kelvo/reports/support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "kelvo/reports/records.hpp"

namespace kelvo::reports {
namespace {

ReportTransaction row(std::int64_t id) {
  ReportTransaction tx;
  tx.id = id;
  tx.type = "expense";
  return tx;
}

std::vector<std::int64_t> ids(const TransactionList& list) {
  std::vector<std::int64_t> out;
  for (const ReportTransaction& tx : list)
    out.push_back(tx.id);
  return out;
}

// Copies share their rows: a change to one must never show in another.
TEST(ReportTransactionList, ChangingACopyLeavesTheOthersAsTheyWere) {
  TransactionList month;
  month.push_back(row(1));
  month.push_back(row(2));
  // Both copies are taken while the month holds two rows. Then one copy grows and the original
  // grows after it, so a write from either side has to leave `window` at two rows.
  const TransactionList window = month;
  TransactionList later = month;
  later.push_back(row(3));
  month.push_back(row(4));
  EXPECT_EQ(ids(window), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(ids(later), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(ids(month), (std::vector<std::int64_t>{1, 2, 4}));

  TransactionList emptied = window;
  emptied.clear();
  EXPECT_TRUE(emptied.empty());
  EXPECT_EQ(window.size(), 2U);
  // Equality goes by the rows and not by shared storage: this list is built afresh and still has
  // to match.
  EXPECT_EQ(window, (TransactionList{row(1), row(2)}));
  EXPECT_FALSE(window == later);
  EXPECT_EQ(TransactionList(), TransactionList(std::vector<ReportTransaction>{}));
}

TEST(ReportRounding, RoundsHalfToEvenOnTheBinaryValue) {
  struct Case {
    double value;
    int places;
    double expected;
  };
  // 0.125 and 0.375 are exact in binary, so they are true ties and go to the even digit: 0.12 and
  // 0.38. 2.675 is stored slightly below its decimal form, so it is no tie and gives 2.67. 0.05 is
  // stored slightly above and gives 0.1. At 1e20 doubles lie further apart than 0.5, so the added
  // half is lost before the call.
  const Case cases[] = {
      {0.125, 2, 0.12},   {0.375, 2, 0.38},      {2.675, 2, 2.67},   {1.005, 2, 1.0},
      {-0.125, 2, -0.12}, {2.5, 0, 2.0},         {3.5, 0, 4.0},      {12.345678, 1, 12.3},
      {0.05, 1, 0.1},     {1e20 + 0.5, 2, 1e20}, {-2.675, 2, -2.67}, {123.0, 2, 123.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(round_to(c.value, c.places), c.expected);
  }
  // The sign bit is checked because -0.0 == 0.0 would let a lost sign pass.
  EXPECT_TRUE(std::signbit(round_to(-0.001, 2)));
  EXPECT_TRUE(std::isnan(round_to(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(round_to(std::numeric_limits<double>::infinity()),
            std::numeric_limits<double>::infinity());
  // An empty optional passes through as empty. The one-argument calls also fix the default at two
  // places, since 0.125 becomes 0.12.
  EXPECT_EQ(round_to(std::optional<double>{}), std::nullopt);
  EXPECT_EQ(round_to(std::optional<double>{0.125}), 0.12);
}

TEST(ReportRatios, DivideByTheBaseMagnitudeAndRefuseTinyBases) {
  // The change is 200 and the base magnitude 400, which gives 50. Dividing by the signed base
  // would turn this rise into -50.
  EXPECT_EQ(pct_change(-200, -400), 50.0);
  EXPECT_EQ(pct_change(50, 100), -50.0);
  EXPECT_EQ(pct_change(1000, 0), std::nullopt);
  EXPECT_EQ(pct_change(1, 1e-10), std::nullopt);
  EXPECT_EQ(safe_ratio(1, 4), 0.25);
  EXPECT_EQ(safe_ratio(1, -5e-10), std::nullopt);
}

TEST(ReportMonths, BoundsCoverLeapYears) {
  using namespace std::chrono;
  struct Case {
    int year;
    int month;
    unsigned last_day;
  };
  // 1900 divides by 100 but not by 400, so its February has 28 days; 2000 divides by 400 and has
  // 29.
  for (const Case c : {Case{2024, 2, 29}, Case{2023, 2, 28}, Case{1900, 2, 28}, Case{2000, 2, 29},
                       Case{2024, 12, 31}, Case{2024, 4, 30}}) {
    const auto [first, last] = month_bounds(c.year, c.month);
    const year_month ym = year(c.year) / month(static_cast<unsigned>(c.month));
    EXPECT_EQ(first, ym / day(1));
    EXPECT_EQ(last, ym / day(c.last_day));
  }
}

TEST(ReportTexts, LanguageIsSpanishOnlyForEs) {
  struct Case {
    core::Value language;
    const char* expected;
  };
  // Outer whitespace and letter case are ignored, but the rest has to be exactly "es": a regional
  // form such as "es-ES" gets English, as do a null value and an empty string.
  const Case cases[] = {{"es", "es"}, {" ES ", "es"},  {"\tEs\n", "es"},      {"en", "en"},
                        {"pt", "en"}, {"es-ES", "en"}, {core::Value(), "en"}, {"", "en"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language.to_text());
    EXPECT_EQ(normalize_report_language(c.language), c.expected);
  }
}

TEST(ReportTexts, PicksTheLanguageAndFillsFieldsOnce) {
  EXPECT_EQ(report_text("es", "Hola", "Hello"), "Hola");
  EXPECT_EQ(report_text("fr", "Hola", "Hello"), "Hello");
  EXPECT_EQ(report_text("es", "", "Hello"), "Hello");
  // Without parameters braces stay as written.
  EXPECT_EQ(report_text("en", "x", "{pct:.1f}% of {name}"), "{pct:.1f}% of {name}");

  // The value's type matters: the integer 7 fits `04d` and gives 0007, while the double 100.0
  // without a format keeps its decimal. `name` holds text that looks like a field, to show that
  // filling makes a single pass.
  const i18n::Params params = {{"pct", 12.345}, {"amount", -1234.5},   {"year", 7},
                               {"month", 3},    {"name", "{pct:.1f}"}, {"ratio", 100.0}};
  EXPECT_EQ(report_text("en", "", "{pct:.1f} {amount:.2f} {year:04d}-{month:02d} {ratio}", params),
            "12.3 -1234.50 0007-03 100.0");
  // A substituted value is never read again as a field.
  EXPECT_EQ(report_text("es", "Meta {name}", "Goal {name}", params), "Meta {pct:.1f}");
  EXPECT_THROW(report_text("en", "", "{missing}", params), KeyError);
}

TEST(ReportSignals, NeutralBandAndLevelRanks) {
  EXPECT_EQ(trend_signal("income", std::nullopt), "neutral");
  // Values nearer to zero than 0.005 are neutral, and 0.005 itself already counts as up.
  EXPECT_EQ(trend_signal("income", 0.004), "neutral");
  EXPECT_EQ(trend_signal("income", -0.0049), "neutral");
  EXPECT_EQ(trend_signal("income", 0.005), "up");
  EXPECT_EQ(trend_signal("expense_operational", 0.01), "up");
  EXPECT_EQ(trend_signal("net", -3.0), "down");

  EXPECT_EQ(message_level_priority("critical"), 0);
  EXPECT_EQ(message_level_priority("warning"), 1);
  EXPECT_EQ(message_level_priority("info"), 2);
  EXPECT_EQ(message_level_priority("success"), 3);
  // Names match by exact case. An unknown level gets 4, so it sorts after the known ones, where 0
  // is the most urgent.
  EXPECT_EQ(message_level_priority("Critical"), 4);
  EXPECT_EQ(message_level_priority(""), 4);
}

}  // namespace
}  // namespace kelvo::reports
