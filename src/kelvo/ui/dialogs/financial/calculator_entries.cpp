#include "kelvo/ui/dialogs/financial/calculator_entries.hpp"

#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/notifications.hpp"

namespace kelvo::ui {
namespace {

void report_unavailable(const CalculatorRequest& request, const char* title_key) {
  const std::string language = request.language.toStdString();
  const QString title = QString::fromStdString(i18n::tr(title_key, language));
  const QString text = i18n::normalize_language(language) == "es"
                           ? QStringLiteral("Esta calculadora no está disponible en esta versión.")
                           : QStringLiteral("This calculator is not available in this version.");
  show_user_message(request.parent, title, text, MessageLevel::Info);
}

}  // namespace

std::shared_ptr<CalculatorDialogs> make_calculator_dialogs() {
  return std::make_shared<UnavailableCalculators>();
}

void UnavailableCalculators::run_compound_interest(const CalculatorRequest& request) {
  report_unavailable(request, "menu.tools.compound_interest");
}

void UnavailableCalculators::run_loan_amortization(const CalculatorRequest& request) {
  report_unavailable(request, "menu.tools.loan_amortization");
}

GoalSimulatorOutcome UnavailableCalculators::run_goal_simulator(const CalculatorRequest& request) {
  report_unavailable(request, "menu.tools.goal_simulator");
  return {};
}

}  // namespace kelvo::ui
