#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/app/view_services/budget_analysis_view_service.hpp"
#include "kelvo/ui/common/view_context.hpp"

class QLabel;
class QTableWidget;

namespace kelvo::ui {

// The budget workspace's comparison: one budget's plan set against the
// actual amounts of its year per category and period, each variance marked
// favourable, unfavourable or neutral, and the same comparison written as a
// workbook. The panel remembers whose figures it holds, so the page can
// tell when they are another budget's.
class BudgetComparisonPanel : public QWidget {
  Q_OBJECT
 public:
  BudgetComparisonPanel(const ViewContext& context, QWidget* parent = nullptr);

  // Reads and shows the comparison of `budget` at `granularity`; `view` is
  // the granularity's shown name, which the hint repeats.
  void show_comparison(const db::BudgetRecord& budget, const std::string& granularity,
                       const QString& view);
  // Empties the table; the hint shows `hint`.
  void clear(const QString& hint = {});
  void set_hint(const QString& hint);
  // The budget whose comparison the table holds.
  std::optional<std::int64_t> budget_id() const { return budget_id_; }
  // Asks for a path and writes the workbook of `budget` there, saying how it
  // went.
  void export_workbook(const db::BudgetRecord& budget, const std::string& granularity);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void populate(const app::view_services::ComparisonView& view);
  void clear_table();
  void fit_columns();
  void fit_category_column();

  ViewContext context_;
  app::view_services::BudgetAnalysisViewService analysis_;
  std::optional<std::int64_t> budget_id_;
  // The width each column's texts need, from the last fill.
  std::vector<int> widths_;

  QLabel* hint_ = nullptr;
  QTableWidget* table_ = nullptr;
};

}  // namespace kelvo::ui
