// The three calculators of the Tools menu, each opened the way the menu
// opens it: in the picture's language with the stored default currency.
#include <QDoubleSpinBox>
#include <memory>
#include <string>

#include "kelvo/database/database.hpp"
#include "kelvo/ui/dialogs/financial/compound_interest_dialog.hpp"
#include "kelvo/ui/dialogs/financial/goal_scenario_dialog.hpp"
#include "kelvo/ui/dialogs/financial/loan_amortization_dialog.hpp"
#include "screenshots/part_registry.hpp"

namespace {

using kelvo::test::screenshots::add_part;
using kelvo::test::screenshots::PartContext;

QString default_currency(PartContext& context) {
  const std::string stored = context.db.setting.get("default_currency").value_or("");
  return stored.empty() ? QStringLiteral("USD") : QString::fromStdString(stored);
}

[[maybe_unused]] const bool COMPOUND_INTEREST = add_part({
    QStringLiteral("compound_interest_dialog"),
    [](PartContext& context) -> std::unique_ptr<QWidget> {
      auto dialog = std::make_unique<kelvo::ui::CompoundInterestDialog>(context.language,
                                                                        default_currency(context));
      // The defaults start from nothing; a fund and a monthly contribution
      // give the chart and the table something to show.
      dialog->findChild<QDoubleSpinBox*>(QStringLiteral("initial_fund"))->setValue(10000.0);
      dialog->findChild<QDoubleSpinBox*>(QStringLiteral("periodic_contribution"))->setValue(100.0);
      return dialog;
    },
});

[[maybe_unused]] const bool LOAN_AMORTIZATION = add_part({
    QStringLiteral("loan_amortization_dialog"),
    [](PartContext& context) -> std::unique_ptr<QWidget> {
      return std::make_unique<kelvo::ui::LoanAmortizationDialog>(context.language,
                                                                 default_currency(context));
    },
});

[[maybe_unused]] const bool GOAL_SCENARIO = add_part({
    QStringLiteral("goal_scenario_dialog"),
    [](PartContext& context) -> std::unique_ptr<QWidget> {
      return std::make_unique<kelvo::ui::GoalScenarioDialog>(
          context.language, default_currency(context), context.seams);
    },
});

}  // namespace
