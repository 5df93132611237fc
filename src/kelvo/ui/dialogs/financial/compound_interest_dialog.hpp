#pragma once

#include <QString>

#include "kelvo/app/view_services/calculator_views.hpp"
#include "kelvo/ui/dialogs/financial/calculator_dialog.hpp"

class QComboBox;
class QDoubleSpinBox;

// Tools > Compound Interest Calculator: how an initial fund and a
// contribution per period grow at a yearly rate compounded monthly,
// quarterly, half-yearly or yearly.
namespace kelvo::ui {

class CompoundInterestDialog final : public CalculatorDialog {
  Q_OBJECT
 public:
  CompoundInterestDialog(const QString& language, const QString& currency,
                         QWidget* parent = nullptr,
                         const core::NumberFormatConfig& number_format = {});

  // The figures shown now.
  const app::view_services::CompoundInterestView& view() const { return view_; }

 protected:
  void recalculate() override;

 private:
  QDoubleSpinBox* initial_fund_ = nullptr;
  QDoubleSpinBox* annual_rate_ = nullptr;
  QComboBox* capitalization_ = nullptr;
  QDoubleSpinBox* years_ = nullptr;
  QDoubleSpinBox* contribution_ = nullptr;
  app::view_services::CompoundInterestView view_;
};

}  // namespace kelvo::ui
