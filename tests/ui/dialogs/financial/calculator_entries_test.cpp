/*
 * Runs the three calculators through the object make_calculator_dialogs returns, with no user and
 * no event loop. The fixture's run_dialog seam notes the title and parent of the dialog it
 * receives, passes it to the test's `drive` function and returns the dialog's result. A test
 * therefore sets `drive` first, then calls a run method, and finally checks what was recorded or
 * the outcome it got back.
 */
#include "kelvo/ui/dialogs/financial/calculator_entries.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>

#include "calculator_test_support.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/dialogs/financial/compound_interest_dialog.hpp"
#include "kelvo/ui/dialogs/financial/goal_scenario_dialog.hpp"
#include "kelvo/ui/dialogs/financial/loan_amortization_dialog.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui {
namespace {

using calculator_test::child;
using calculator_test::summary;

// Answers yes to each question at once, so no box can block a test, and keeps just the titles in
// the order they came.
class YesBoxes final : public MessageBoxes {
 public:
  void show(QWidget*, MessageLevel, const QString& title, const QString&) override {
    shown << title;
  }
  bool ask_yes_no(QWidget*, const QString& title, const QString&) override {
    asked << title;
    return true;
  }
  QStringList shown;
  QStringList asked;
};

class CalculatorEntriesTest : public ::testing::Test {
 protected:
  CalculatorEntriesTest() {
    seams.message_boxes = boxes;
    seams.today = [] { return QDate(2025, 3, 9); };
    // The dialog is neither shown nor executed here, so its result stays QDialog::Rejected unless
    // `drive` does something that accepts it.
    seams.run_dialog = [this](QDialog& dialog) {
      titles << dialog.windowTitle();
      parents.push_back(dialog.parentWidget());
      if (drive)
        drive(dialog);
      return dialog.result();
    };
    // The recorder also becomes the fallback for boxes that do not go through the seams. The
    // destructor puts the previous one back, so later tests do not write into this fixture's
    // recorder.
    previous_ = set_fallback_message_boxes(boxes);
  }
  ~CalculatorEntriesTest() override { set_fallback_message_boxes(previous_); }

  // The request points at the fixture's own window and seams, so it must not be used after the
  // test ends. Its last member keeps its default value.
  CalculatorRequest request(const QString& currency) {
    return {&window, QStringLiteral("es"), currency, &seams, {}};
  }

  QWidget window;
  std::shared_ptr<YesBoxes> boxes = std::make_shared<YesBoxes>();
  ViewSeams seams;
  std::function<void(QDialog&)> drive;
  std::vector<QWidget*> parents;
  QStringList titles;
  // Filled inside `drive`, which is when the test has the dialog in hand.
  std::string seen_summary;

 private:
  std::shared_ptr<MessageBoxes> previous_;
};

TEST_F(CalculatorEntriesTest, EachEntryRunsItsDialogOverTheWindowThroughTheSeams) {
  const auto calculators = make_calculator_dialogs();
  drive = [this](QDialog& dialog) {
    seen_summary = summary(dynamic_cast<CalculatorDialog&>(dialog));
    EXPECT_NE(dynamic_cast<CalculatorDialog*>(&dialog), nullptr);
  };
  // The currency is untidy on purpose: " eur" has to appear as EUR, and the empty string in the
  // next request as USD.
  calculators->run_compound_interest(request(QStringLiteral(" eur")));
  EXPECT_EQ(seen_summary.find("Monto final: EUR 0.00"), 0U) << seen_summary;
  calculators->run_loan_amortization(request(QString()));
  EXPECT_EQ(seen_summary.find("Cuota inicial: USD 222.44"), 0U) << seen_summary;
  const GoalSimulatorOutcome closed = calculators->run_goal_simulator(request("USD"));
  // `drive` only read the summary and accepted nothing, so the simulator reports a closed dialog
  // with no prefill.
  EXPECT_FALSE(closed.accepted);
  EXPECT_FALSE(closed.should_open_goal_form);
  EXPECT_TRUE(closed.goal_prefill.isEmpty());

  EXPECT_EQ(titles, (QStringList{QStringLiteral("Calculadora de Interés Compuesto"),
                                 QStringLiteral("Calculadora de Préstamos"),
                                 QStringLiteral("Simulador de Metas de Ahorro")}));
  EXPECT_EQ(parents, (std::vector<QWidget*>{&window, &window, &window}));
}

TEST_F(CalculatorEntriesTest, TheRequestsSeparatorsReachEveryCalculator) {
  const auto calculators = make_calculator_dialogs();
  std::vector<std::string> summaries;
  drive = [&summaries](QDialog& dialog) {
    summaries.push_back(summary(dynamic_cast<CalculatorDialog&>(dialog)));
  };
  CalculatorRequest spanish = request(QStringLiteral("EUR"));
  // The point now groups thousands and the comma marks decimals, so the loan's 222.44 has to read
  // 222,44.
  spanish.number_format = {".", ","};
  calculators->run_compound_interest(spanish);
  calculators->run_loan_amortization(spanish);
  calculators->run_goal_simulator(spanish);
  ASSERT_EQ(summaries.size(), 3U);
  EXPECT_EQ(summaries[0].find("Monto final: EUR 0,00"), 0U) << summaries[0];
  EXPECT_EQ(summaries[1].find("Cuota inicial: EUR 222,44"), 0U) << summaries[1];
  EXPECT_NE(summaries[2].find("EUR 208,34"), std::string::npos) << summaries[2];
}

TEST_F(CalculatorEntriesTest, TheSimulatorHandsBackTheGoalPrefill) {
  drive = [](QDialog& dialog) {
    // The box is cleared before the click, because the click asks its question, gets a yes and
    // ends with the dialog accepted.
    child<QCheckBox>(dialog, "auto_contribution")->setChecked(false);
    child<QPushButton>(dialog, "create_goal_button")->click();
  };
  const GoalSimulatorOutcome outcome =
      make_calculator_dialogs()->run_goal_simulator(request(QStringLiteral("USD")));
  // 150 a month misses the 5,000: the question comes from the request's seams.
  EXPECT_EQ(boxes->asked, QStringList{QStringLiteral("Escenario no alcanzable")});
  EXPECT_TRUE(outcome.accepted);
  EXPECT_TRUE(outcome.should_open_goal_form);
  // The target date lies 24 months after the 2025-03-09 that the seams give as today, so the
  // result does not depend on the day the test runs.
  EXPECT_EQ(outcome.goal_prefill,
            (QVariantMap{{QStringLiteral("target_amount"), 5000.0},
                         {QStringLiteral("target_date"), QStringLiteral("2027-03-09")}}));
}

}  // namespace
}  // namespace kelvo::ui
