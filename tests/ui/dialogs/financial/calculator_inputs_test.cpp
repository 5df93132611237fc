// What the calculators do with typed inputs: a number is taken only as it is
// written in the user's separators and within its range; anything else names
// the input and why, and no figure is shown for a number nobody wrote.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "calculator_test_support.hpp"
#include "field_typing.hpp"
#include "kelvo/ui/common/layout_rules.hpp"
#include "kelvo/ui/common/seams.hpp"
#include "kelvo/ui/dialogs/financial/compound_interest_dialog.hpp"
#include "kelvo/ui/dialogs/financial/goal_scenario_dialog.hpp"
#include "kelvo/ui/dialogs/financial/loan_amortization_dialog.hpp"

namespace kelvo::ui {
namespace {

using namespace calculator_test;

// The screen test traces these as numbers: 0 is Compound, 1 is Loan and 2 is Goal.
enum class Calculator { Compound, Loan, Goal };

// The dialog gets no parent, so the returned pointer is its sole owner. The language is fixed to
// English because the tests compare labels and refusal texts word for word. Only the goal
// calculator takes the seams, and the null at the end is reached only by a value outside the
// enumeration.
std::unique_ptr<CalculatorDialog> open_calculator(Calculator which,
                                                  const core::NumberFormatConfig& format,
                                                  const ViewSeams& seams) {
  const QString en = QStringLiteral("en");
  const QString usd = QStringLiteral("USD");
  switch (which) {
    case Calculator::Compound:
      return std::make_unique<CompoundInterestDialog>(en, usd, nullptr, format);
    case Calculator::Loan:
      return std::make_unique<LoanAmortizationDialog>(en, usd, nullptr, format);
    case Calculator::Goal:
      return std::make_unique<GoalScenarioDialog>(en, usd, seams, nullptr, format);
  }
  return nullptr;
}

// A refusal: the catalog's texts the message must hold.
constexpr const char* UNREADABLE = "Enter a valid amount.";
// Just the beginning of the message, searched for as a part of it, so one constant serves inputs
// with different bounds.
constexpr const char* RANGE = "Enter a number between";

// Exactly one member is meant to be set. A test must look at `value` first, because `refusal` is
// null for a number that is taken and must not be passed to a string search.
struct Outcome {
  std::optional<double> value;  // taken
  const char* refusal;          // else refused with this text
};
constexpr Outcome taken(double value) {
  return {value, nullptr};
}
constexpr Outcome unreadable{std::nullopt, UNREADABLE};
constexpr Outcome out_of_range{std::nullopt, RANGE};

// On a screen lower than the size a calculator asks for (the test
// platform's is 800 x 800; a 1280 x 800 one is as low) the whole window
// stays on it with room left for a title bar, the Close button included;
// the content scrolls instead.
TEST(CalculatorInputs, EveryCalculatorFitsTheScreenItOpensOn) {
  ViewSeams seams;
  for (const Calculator which : {Calculator::Compound, Calculator::Loan, Calculator::Goal}) {
    SCOPED_TRACE(static_cast<int>(which));
    auto d = open_calculator(which, core::NumberFormatConfig{}, seams);
    d->show();
    // Lets the pending show and layout events run before any geometry is read.
    QApplication::processEvents();
    const QRect room = d->screen()->availableGeometry();
    EXPECT_TRUE(room.contains(d->frameGeometry()))
        << d->frameGeometry().width() << "x" << d->frameGeometry().height();
    // With 800 pixels available the dialog may be at most 720 high, which leaves a tenth for the
    // title bar.
    EXPECT_LE(d->height(), room.height() * 9 / 10);
    auto* close = d->findChild<QPushButton*>(QStringLiteral("calculator_close"));
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisible());
    // isVisible stays true for a button that lies beyond the window's edge, so its rectangle is
    // mapped into the dialog's coordinates and checked as well.
    EXPECT_TRUE(d->rect().contains(QRect(close->mapTo(d.get(), QPoint()), close->size())));
  }
}

TEST(CalculatorInputs, ANumberIsTakenOnlyAsWrittenAndInRange) {
  // Each pair is the thousands separator and then the decimal one, so the books write a thousand
  // as 1,000.00, 1.000,00, 1 000,00 and 1_000.00. The outcomes of each case follow this order.
  const std::array<core::NumberFormatConfig, 4> books{
      {{",", "."}, {".", ","}, {" ", ","}, {"_", "."}}};
  struct Case {
    Calculator calculator;
    const char* input;
    const char* label;
    const char* typed;
    std::array<Outcome, 4> outcome;  // per book
  };
  // "10.000" is ten where the point marks decimals, ten thousand where it groups, and unreadable
  // in the third book, which uses the point for neither. "2000" and "101" hold no separator, so
  // each book can read them and only the range refuses them. "1e6" is refused in all four, since
  // exponents are not accepted as typed numbers.
  const Case cases[] = {
      {Calculator::Compound,
       "annual_rate",
       "Annual rate",
       "3,5",
       {unreadable, taken(3.5), taken(3.5), unreadable}},
      {Calculator::Compound,
       "annual_rate",
       "Annual rate",
       "2000",
       {out_of_range, out_of_range, out_of_range, out_of_range}},
      {Calculator::Compound,
       "initial_fund",
       "Initial fund",
       "10.000",
       {taken(10.0), taken(10000.0), unreadable, taken(10.0)}},
      {Calculator::Compound,
       "initial_fund",
       "Initial fund",
       "1e6",
       {unreadable, unreadable, unreadable, unreadable}},
      {Calculator::Compound,
       "initial_fund",
       "Initial fund",
       "1 500",
       {unreadable, unreadable, taken(1500.0), unreadable}},
      {Calculator::Compound,
       "years",
       "Term (years)",
       "101",
       {out_of_range, out_of_range, out_of_range, out_of_range}},
      {Calculator::Loan,
       "years",
       "Term (years)",
       "2.5",
       {taken(2.5), unreadable, unreadable, taken(2.5)}},
      {Calculator::Loan,
       "loan_amount",
       "Loan amount",
       "1_500",
       {unreadable, unreadable, unreadable, taken(1500.0)}},
      {Calculator::Goal,
       "target_amount",
       "Target amount",
       "12,50",
       {unreadable, taken(12.5), taken(12.5), unreadable}},
  };
  ViewSeams seams;
  for (std::size_t b = 0; b < books.size(); ++b) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.input) + " " + c.typed + " in the book of '" +
                   books[b].thousands_sep + "' and '" + books[b].decimal_sep + "'");
      // Each of the 36 pairs of book and case gets a new dialog, so a refused text cannot leak
      // into the next check.
      const std::unique_ptr<CalculatorDialog> dialog =
          open_calculator(c.calculator, books[b], seams);
      auto* field = child<QDoubleSpinBox>(*dialog, c.input);
      ASSERT_NE(field, nullptr);
      // Kept so that a valid number can be written back after a refusal. QString::number adds no
      // grouping, so a whole value below a million has no separator or exponent and reads the same
      // in each book.
      const double before = field->value();
      fakes::type_over(*field, QString::fromUtf8(c.typed));
      const Outcome& expected = c.outcome[b];
      if (expected.value) {
        EXPECT_DOUBLE_EQ(field->value(), *expected.value);
        EXPECT_FALSE(summary(*dialog).empty());
        EXPECT_GT(row_count(*dialog), 0);
        continue;
      }
      const std::string shown = message(*dialog);
      // Searching backwards from position 0 can match only at the start, so this asks whether the
      // message begins with the input's label.
      EXPECT_EQ(shown.rfind(std::string(c.label) + ": ", 0), 0U) << shown;
      EXPECT_NE(shown.find(expected.refusal), std::string::npos) << shown;
      // The field keeps the text; no figure stands for another number.
      EXPECT_EQ(field->findChild<QLineEdit*>()->text(),
                QString::fromUtf8(c.typed) + field->suffix());
      EXPECT_TRUE(summary(*dialog).empty()) << summary(*dialog);
      EXPECT_EQ(row_count(*dialog), 0);
      EXPECT_TRUE(dialog->chart_view()->chart()->series().isEmpty());
      // Written again as a number, the figures come back.
      fakes::type_over(*field, QString::number(before));
      EXPECT_FALSE(summary(*dialog).empty());
      EXPECT_GT(row_count(*dialog), 0);
    }
  }
}

// Runs eight refused texts through three ways of moving on, 24 dialogs in all. The typed text, the
// message and the empty results have to survive each of them.
TEST(CalculatorInputs, ARefusedInputStaysRefusedWhateverCommitsItOrChangesNext) {
  // Tab or Enter put the last number back over the refused text ("3,25"
  // became "3.0000 %"), and the next change computed with it.
  struct Case {
    Calculator calculator;
    core::NumberFormatConfig book;
    const char* input;
    const char* label;
    const char* typed;
  };
  // No refusal text is listed, because the reasons differ: "3,25" is unreadable with a comma for
  // thousands, while 101 years is out of range. The label in front of the message is what gets
  // compared.
  const Case cases[] = {
      {Calculator::Compound, {",", "."}, "annual_rate", "Annual rate", "3,25"},
      {Calculator::Compound, {" ", ","}, "annual_rate", "Annual rate", "1500"},
      {Calculator::Compound, {",", "."}, "years", "Term (years)", "101"},
      {Calculator::Compound, {",", "."}, "initial_fund", "Initial fund", "1e3"},
      {Calculator::Loan, {",", "."}, "annual_rate", "Annual rate", "1,000.0001"},
      {Calculator::Loan, {",", "."}, "loan_amount", "Loan amount", "250,5"},
      {Calculator::Loan, {",", "."}, "years", "Term (years)", "50.01"},
      {Calculator::Goal, {",", "."}, "target_amount", "Target amount", "5,00"},
  };
  enum class Next { Tab, Enter, OtherInput };
  ViewSeams seams;
  for (const Next next : {Next::Tab, Next::Enter, Next::OtherInput}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.input) + " \"" + c.typed + "\" then " +
                   (next == Next::Tab     ? "Tab"
                    : next == Next::Enter ? "Enter"
                                          : "another input"));
      const std::unique_ptr<CalculatorDialog> dialog = open_calculator(c.calculator, c.book, seams);
      // A hidden widget cannot hold the keyboard focus, so the dialog is shown before any key is
      // sent.
      dialog->show();
      auto* field = child<QDoubleSpinBox>(*dialog, c.input);
      ASSERT_NE(field, nullptr);
      fakes::type_over(*field, QString::fromUtf8(c.typed));
      if (next == Next::Tab) {
        QTest::keyClick(field, Qt::Key_Tab);
        // The Tab key may not move the focus if the test window is not active, so the focus-out
        // event is also sent directly. Losing focus is one of the moments when a Qt spin box
        // interprets its text and may rewrite it.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(field, &out);
      } else if (next == Next::Enter) {
        // Return makes a spin box interpret its text while it keeps the focus.
        QTest::keyClick(field, Qt::Key_Return);
      } else {
        // One change in the first other number field is enough to make the dialog compute again
        // while the refused text is still in place.
        for (auto* other : dialog->findChildren<QDoubleSpinBox*>()) {
          if (other != field) {
            fakes::type_over(*other, QStringLiteral("2"));
            break;
          }
        }
      }
      // Looks for the typed text within the line rather than for equality, because the line edit
      // also holds the field's suffix.
      EXPECT_TRUE(field->findChild<QLineEdit*>()->text().contains(QString::fromUtf8(c.typed)))
          << field->findChild<QLineEdit*>()->text().toStdString();
      const std::string shown = message(*dialog);
      // The message must still begin with the refused input's label, even when another input was
      // the last to change.
      EXPECT_EQ(shown.rfind(std::string(c.label) + ": ", 0), 0U) << shown;
      EXPECT_TRUE(summary(*dialog).empty()) << summary(*dialog);
      EXPECT_EQ(row_count(*dialog), 0);
    }
  }
}

}  // namespace
}  // namespace kelvo::ui
