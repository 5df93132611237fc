#pragma once

#include <QString>

#include "kelvo/app/view_services/calculator_views.hpp"
#include "kelvo/ui/dialogs/financial/calculator_dialog.hpp"

class QComboBox;
class QDoubleSpinBox;

// Tools > Loan Calculator: the repayment schedule of a loan by the French
// method (an almost constant payment) or the German one (a constant
// principal repayment).
namespace kelvo::ui {

class LoanAmortizationDialog final : public CalculatorDialog {
  Q_OBJECT
 public:
  LoanAmortizationDialog(const QString& language, const QString& currency,
                         QWidget* parent = nullptr,
                         const core::NumberFormatConfig& number_format = {});

  const app::view_services::LoanAmortizationView& view() const { return view_; }

 protected:
  void recalculate() override;

 private:
  QDoubleSpinBox* loan_amount_ = nullptr;
  QDoubleSpinBox* annual_rate_ = nullptr;
  QComboBox* frequency_ = nullptr;
  QDoubleSpinBox* years_ = nullptr;
  QComboBox* method_ = nullptr;
  app::view_services::LoanAmortizationView view_;
};

}  // namespace kelvo::ui
