#pragma once

#include <QWidget>

#include "kelvo/app/view_services/reports_view_state.hpp"

class QLabel;
class QPushButton;
class QTableWidget;

namespace kelvo::db {
class Database;
}

namespace kelvo::ui {

// The transactions behind a report, one page at a time: a sub-title, the
// table and the pager ("←", "→" and "page/pages").
class ReportAuditTrail : public QWidget {
  Q_OBJECT
 public:
  explicit ReportAuditTrail(QWidget* parent = nullptr);

  void retranslate(db::Database& db);
  void bind(const app::view_services::ReportsTransactionPage& page);

 Q_SIGNALS:
  // -1 for "←", +1 for "→".
  void page_step_requested(int step);
  // A cell of the row was double-clicked.
  void detail_requested(int row);

 private:
  QLabel* title_ = nullptr;
  QTableWidget* table_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
  QLabel* page_label_ = nullptr;
};

}  // namespace kelvo::ui
