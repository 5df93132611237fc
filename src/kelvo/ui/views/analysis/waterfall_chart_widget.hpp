#pragma once

#include <QString>
#include <QWidget>
#include <vector>

#include "kelvo/core/json_fwd.hpp"
#include "kelvo/ui/views/analysis/waterfall_geometry.hpp"

namespace kelvo::db {
class Database;
}

namespace kelvo::ui {

// The analysis page's waterfall: how the month's income flows into
// expenses, savings and financing, as floating bars joined by dashed
// connectors, painted by hand. Amounts follow the number format saved at
// each repaint.
class WaterfallChartWidget : public QWidget {
  Q_OBJECT
 public:
  explicit WaterfallChartWidget(db::Database& db, QWidget* parent = nullptr);

  // Step maps in display order (label, kind, value, start, end, baseline).
  void set_steps(const std::vector<Json>& steps);
  void set_empty_state_text(const QString& text);

  const std::vector<WaterfallStep>& steps() const { return steps_; }
  const QString& empty_state_text() const { return empty_text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  db::Database& db_;
  std::vector<WaterfallStep> steps_;
  QString empty_text_;
};

}  // namespace kelvo::ui
