/*
 * Checks process_budget_value, which turns the text of a budget cell, or a plain double, into a
 * number that is finite and not negative. Text without a leading "=" has to be a single number in
 * the given number format; text with one is worked out as arithmetic. Two tables pair inputs with
 * results and with exact refusal messages, and the later tests cover the double overload, overflow
 * and very deep or long formulas. When an input has several faults, the expected message shows
 * which check comes first.
 */
#include "kelvo/finance/budget_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "kelvo/core/errors.hpp"
#include "support.hpp"
#include "support/expect_error.hpp"

namespace kelvo::finance {
namespace {

using core::NumberFormatConfig;

// The first field is the thousands separator and the second the decimal one, so COMMA reads
// "1,234.56" and DOT reads "1.234,56" as the same number.
const NumberFormatConfig COMMA{",", "."};
const NumberFormatConfig DOT{".", ","};

// The cases append the number and a full stop, so -5 ends the message as "-5.0.".
const std::string POSITIVE = "Only positive values are allowed in budget cells. Got: ";
const std::string FINITE = "Budget values must be finite numbers.";
const std::string MUST_START =
    "Formulas must start with '='. Enter a positive number or prefix the expression with '='.";
// Expected where the text holds something that cannot be part of a formula here, such as "€", the
// "e" of "1e3" or a stray separator. It differs from WALK only in wording, so the two are easy to
// swap by mistake.
const std::string SCAN =
    "Invalid formula expression. Only numbers, basic operations (+, -, *, /), and parentheses "
    "are supported.";
// Expected for formulas made of permitted characters whose structure is not plain arithmetic, such
// as "2(3)", which is not read as a multiplication, or the empty pair "()".
const std::string WALK =
    "Invalid formula expression. Only basic operations (+, -, *, /), numbers, and parentheses "
    "are supported.";
const std::string DIVISION = "Division by zero is not allowed in budget formulas.";

// raw is the trimmed cell text: " 1.2.3 " is quoted as '1.2.3'.
std::string invalid_value(const std::string& raw) {
  return "Invalid value: '" + raw +
         "'. Enter a positive number or a formula starting with '=' (e.g. '=100+200').";
}
// expr is the formula without its "=" and outer blanks, so "= 5) " is quoted as '5)'.
std::string invalid_formula(const std::string& expr) {
  return "Invalid formula: '" + expr +
         "'. Check that the formula contains only numbers and the operators +, -, *, /.";
}
// The argument is either the character itself, as for "%", or an operator's name: "Pow" for "**"
// and "FloorDiv" for "//".
std::string not_allowed(const std::string& what) {
  return "Operation not allowed: '" + what + "'. Only basic operations (+, -, *, /) are supported.";
}

TEST(BudgetValue, AcceptedValues) {
  struct Case {
    std::string text;
    std::optional<NumberFormatConfig> config;
    double expected;
  };
  // With DOT, "=1.000,5*2" loses its thousands point and becomes 1000.5 * 2 = 2001. In "=2+-+-3"
  // the two minus signs cancel, which leaves 2 + 3 = 5.
  const Case cases[] = {
      {"", std::nullopt, 0.0},
      {" \u00A0 ", std::nullopt, 0.0},
      {"1,234.56", COMMA, 1234.56},
      {"1.234,56", DOT, 1234.56},
      {"1 234,56", NumberFormatConfig{" ", ","}, 1234.56},
      {"12,50", DOT, 12.5},
      {",50", DOT, 0.5},
      {"+ 12", std::nullopt, 12.0},
      {"-0", std::nullopt, 0.0},
      {"\u00A012.5\u00A0", std::nullopt, 12.5},
      {"=100+200", std::nullopt, 300.0},
      {"=(10+5)*2/3", std::nullopt, 10.0},
      {"=1,000.50*2", COMMA, 2001.0},
      {"=1.000,5*2", DOT, 2001.0},
      {"=.5+1", std::nullopt, 1.5},
      {"=10-10", std::nullopt, 0.0},
      {"=\u00A02\u00A0*\u00A03\u00A0", std::nullopt, 6.0},
      {"=-2*-3", std::nullopt, 6.0},
      {"=2+-+-3", std::nullopt, 5.0},
      {"= ((1)) + (2*(3-1)) ", std::nullopt, 5.0},
      {"=10/4/5", std::nullopt, 0.5},  // left-associative
      {"=10-4-3", std::nullopt, 3.0},
      {"=2+3*4", std::nullopt, 14.0},
      {"=1'000*2", NumberFormatConfig{"'", "."}, 2000.0},
      {"=1 000,5", NumberFormatConfig{" ", ","}, 1000.5},
      // An equal pair is repaired before use: "." thousands gets "," decimal.
      {"=1.000,5", NumberFormatConfig{".", "."}, 1000.5},
      {"=1,5", DOT, 1.5},
  };
  for (const auto& c : cases) {
    // The comparison is exact, without a tolerance, so a new row needs a result that the double
    // arithmetic reproduces to the last bit.
    EXPECT_EQ(process_budget_value(c.text, c.config), c.expected) << c.text;
  }
  // -0.0 equals 0.0, so the "-0" row above cannot see the sign. This line pins that the minus is
  // kept.
  EXPECT_TRUE(std::signbit(process_budget_value("-0")));
}

TEST(BudgetValue, Refusals) {
  struct Case {
    std::string text;
    std::optional<NumberFormatConfig> config;
    std::string message;
  };
  // Rows with two faults fix the order of the checks. "=1/0+2(3)" reports the division because the
  // left side comes first, and "=2(3)+1/0" reports the structure. "=2***3" is malformed and fails
  // as a whole before any operator is named. With DOT, "12.50" is refused and not read as 1250,
  // because the point does not stand before a group of three digits.
  const Case cases[] = {
      {"-5", std::nullopt, POSITIVE + "-5.0."},
      {"- 5", std::nullopt, POSITIVE + "-5.0."},
      {"-0.5", std::nullopt, POSITIVE + "-0.5."},
      {"-10000000000000000", std::nullopt, POSITIVE + "-1e+16."},
      {"-0.00001", std::nullopt, POSITIVE + "-1e-05."},
      {"1" + std::string(400, '0'), std::nullopt, FINITE},
      // A plain number is read only as written in the number format: a
      // separator out of place, a second sign or an exponent is no number.
      {"1 234.56", std::nullopt, invalid_value("1 234.56")},
      {"1,5", std::nullopt, invalid_value("1,5")},
      {"1,234.56", DOT, invalid_value("1,234.56")},
      {"12.50", DOT, invalid_value("12.50")},
      {"1_500.50", DOT, invalid_value("1_500.50")},
      {"1e15", std::nullopt, invalid_value("1e15")},
      {"1e400", std::nullopt, invalid_value("1e400")},
      {"--5", std::nullopt, MUST_START},
      {"-+5", std::nullopt, MUST_START},
      {"=1 2", std::nullopt,
       "Invalid number in formula: '1 2'. Only valid numbers and basic operations (+, -, *, /) "
       "are supported."},
      {"=12.50*2", DOT,
       "Invalid number in formula: '12.50'. Only valid numbers and basic operations (+, -, *, /) "
       "are supported."},
      {"100+200", std::nullopt, MUST_START},
      {"5-3", std::nullopt, MUST_START},
      {"(5)", std::nullopt, MUST_START},
      {"abc", std::nullopt, invalid_value("abc")},
      {"12abc", std::nullopt, invalid_value("12abc")},
      {"-", std::nullopt, invalid_value("-")},
      {" 1.2.3 ", std::nullopt, invalid_value("1.2.3")},
      {"-abc", std::nullopt, invalid_value("-abc")},
      {"=", std::nullopt, "Formula is empty. Please provide a valid arithmetic expression."},
      {"=  \u00A0", std::nullopt,
       "Formula is empty. Please provide a valid arithmetic expression."},
      {"=,5", std::nullopt, SCAN},
      {"=1.2.3", std::nullopt,
       "Invalid number in formula: '1.2.3'. Only valid numbers and basic operations (+, -, *, /) "
       "are supported."},
      {"=1.2.3 + 4", std::nullopt,
       "Invalid number in formula: '1.2.3'. Only valid numbers and basic operations (+, -, *, /) "
       "are supported."},
      {"=10-20", std::nullopt, POSITIVE + "-10.0."},
      {"=1/0", std::nullopt, DIVISION},
      {"=1/(2-2)", std::nullopt, DIVISION},
      {"=0/0", std::nullopt, DIVISION},
      {"=1/-0", std::nullopt, DIVISION},
      {"=1/0+2(3)", std::nullopt, DIVISION},  // the left operand is walked first
      {"=5%", std::nullopt, not_allowed("%")},
      {"=2^3", std::nullopt, not_allowed("^")},
      {"=2\\3", std::nullopt, not_allowed("\\")},
      {"=[1]", std::nullopt,
       "Grouping symbol not allowed: '['. Only parentheses '()' are supported for grouping."},
      {"=1+{2}", std::nullopt,
       "Grouping symbol not allowed: '{'. Only parentheses '()' are supported for grouping."},
      {"=2**3", std::nullopt, not_allowed("Pow")},
      {"=2 * * 3", std::nullopt, not_allowed("Pow")},
      {"=-2**2", std::nullopt, not_allowed("Pow")},
      {"=7//2", std::nullopt, not_allowed("FloorDiv")},
      {"=7/ /2", std::nullopt, not_allowed("FloorDiv")},
      {"=(2**3)//2", std::nullopt, not_allowed("FloorDiv")},  // the outer operator first
      {"=2**3(4)", std::nullopt, not_allowed("Pow")},
      {"=2(3)", std::nullopt, WALK},
      {"=(2)(3)", std::nullopt, WALK},
      {"=()", std::nullopt, WALK},
      {"=()+1", std::nullopt, WALK},
      {"=2()", std::nullopt, WALK},
      {"=2(*3)", std::nullopt, WALK},
      {"=2(3)+1/0", std::nullopt, WALK},
      {"=5+", std::nullopt, invalid_formula("5+")},
      {"=(5", std::nullopt, invalid_formula("(5")},
      {"= 5) ", std::nullopt, invalid_formula("5)")},
      {"=*5", std::nullopt, invalid_formula("*5")},
      {"=/5", std::nullopt, invalid_formula("/5")},
      {"=2***3", std::nullopt, invalid_formula("2***3")},
      {"=2///3", std::nullopt, invalid_formula("2///3")},
      {"=(*3)", std::nullopt, invalid_formula("(*3)")},
      {"==5", std::nullopt, SCAN},
      {"=1e3", std::nullopt, SCAN},
      {"=12€", std::nullopt, SCAN},
      {"=1_000", std::nullopt, SCAN},  // a separator outside the number format
  };
  for (const auto& c : cases) {
    test::expect_error<ValueError>([&] { process_budget_value(c.text, c.config); }, c.message);
  }
}

TEST(BudgetValue, NumbersOnlyPassTheFinalTest) {
  EXPECT_EQ(process_budget_value(12.5), 12.5);
  EXPECT_EQ(process_budget_value(0.0), 0.0);
  // Negative zero is not below zero, so it passes the sign test and comes back with its sign.
  EXPECT_TRUE(std::signbit(process_budget_value(-0.0)));
  test::expect_error<ValueError>([] { process_budget_value(-5.0); }, POSITIVE + "-5.0.");
  test::expect_error<ValueError>([] { process_budget_value(-1e16); }, POSITIVE + "-1e+16.");
  test::expect_error<ValueError>(
      [] { process_budget_value(std::numeric_limits<double>::infinity()); }, FINITE);
  // Every ordering comparison with NaN is false, so a test for negative values alone would let it
  // through; the finite test is what stops it.
  test::expect_error<ValueError>(
      [] { process_budget_value(std::numeric_limits<double>::quiet_NaN()); }, FINITE);
}

TEST(BudgetValue, OverflowIsNotFinite) {
  // Either factor, 1e200, fits in a double, but the product 1e400 is beyond the largest one, about
  // 1.8e308. The result has to be checked as well as the operands.
  const std::string huge = "1" + std::string(200, '0');
  test::expect_error<ValueError>([&] { process_budget_value("=" + huge + "*" + huge); }, FINITE);
  // A number too large for a double is refused as it is read.
  test::expect_error<ValueError>([] { process_budget_value("=1" + std::string(400, '0')); },
                                 FINITE);
}

TEST(BudgetValue, DeepOrLongFormulasAreRefusedNotFatal) {
  // The refusal has to be an ordinary ValueError, since unbounded recursion over 5000 levels could
  // exhaust the stack and end the process.
  const std::string nested = std::string(5000, '(') + "1" + std::string(5000, ')');
  test::expect_error<ValueError>([&] { process_budget_value("=" + nested); },
                                 invalid_formula(nested));
  // At 5001 characters this is shorter than the length refused at the end of this test, so the
  // depth of the signs is what counts here.
  const std::string signs = std::string(5000, '-') + "1";
  test::expect_error<ValueError>([&] { process_budget_value("=" + signs); },
                                 invalid_formula(signs));
  // A single "2**3" is refused by operator name, but a chain of 3000 powers is expected to fail as
  // an invalid formula, before any operator is judged.
  const std::string powers = [] {
    std::string text = "2";
    for (int i = 0; i < 3000; ++i)
      text += "**2";
    return text;
  }();
  test::expect_error<ValueError>([&] { process_budget_value("=" + powers); },
                                 invalid_formula(powers));

  // Moderate nesting and long flat sums still work.
  EXPECT_EQ(process_budget_value("=" + std::string(150, '(') + "7" + std::string(150, ')')), 7.0);
  // The sum has 4001 characters and 2001 ones. Its length is no problem because a flat chain adds
  // no nesting.
  std::string sum = "1";
  for (int i = 0; i < 2000; ++i)
    sum += "+1";
  EXPECT_EQ(process_budget_value("=" + sum), 2001.0);
  std::string too_long = sum;
  // Each step adds two characters to an odd length, so the loop stops at 10001. The formula is the
  // same kind of flat sum as the accepted one, which leaves its length as the reason for the
  // refusal.
  while (too_long.size() <= 10000)
    too_long += "+1";
  test::expect_error<ValueError>([&] { process_budget_value("=" + too_long); },
                                 invalid_formula(too_long));
}

}  // namespace
}  // namespace kelvo::finance
