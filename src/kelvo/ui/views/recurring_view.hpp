#pragma once

#include <QDate>
#include <QDialog>
#include <QPoint>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/app/view_services/recurring_view_service.hpp"
#include "kelvo/db/records/recurring.hpp"
#include "kelvo/ui/common/view_context.hpp"
#include "kelvo/ui/views/page.hpp"
#include "kelvo/ui/views/record_table.hpp"

class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace kelvo::ui {

using RecurringViewContext = PageContext<app::view_services::RecurringViewService>;

// The small form that asks for the month to apply the recurring rules to.
class RecurringApplyDialog : public QDialog {
  Q_OBJECT
 public:
  // Texts in the language given; both fields start at `today`'s month.
  RecurringApplyDialog(const std::string& language, QDate today, QWidget* parent = nullptr);
  // The chosen year and month, in that order.
  std::pair<int, int> get_period() const;
  QSpinBox* month_spin() const { return month_; }
  QSpinBox* year_spin() const { return year_; }
  // OK takes the month only when both fields read as typed.
  void accept() override;

 private:
  QSpinBox* month_ = nullptr;
  QSpinBox* year_ = nullptr;
  std::string language_;
};

// The monthly recurring rules: added, edited and deleted here, and applied
// for a chosen month, which records each rule's transaction once. The
// Recurring menu opens the add form or applies a month.
class RecurringView : public Page {
  Q_OBJECT
 public:
  // Builds the widgets and loads nothing: the shell refreshes the page when
  // it shows it.
  explicit RecurringView(const RecurringViewContext& context, QWidget* parent = nullptr);

  void refresh() override;

  void open_add_dialog();
  void open_edit_dialog();
  void delete_selected();
  // Asks for the month, applies the rules to it and says what happened.
  void apply_this_month();

  std::optional<db::RecurringRecord> selected_rule() const;
  const std::vector<db::RecurringRecord>& rules() const { return rules_; }
  QTableWidget* table() const { return table_; }
  std::unique_ptr<QMenu> build_context_menu();
  void open_context_menu(const QPoint& pos);
  void set_context_menu_runner(ContextMenuRunner runner) { run_menu_ = std::move(runner); }

  app::view_services::RecurringViewService& service() const { return service_; }

 private:
  void translate();
  void fill_table();
  QString text(const char* key, const i18n::Params& params = {}) const;

  ViewContext context_;
  app::view_services::RecurringViewService& service_;
  std::vector<db::RecurringRecord> rules_;
  ContextMenuRunner run_menu_ = exec_context_menu;

  QLabel* title_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* edit_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* apply_ = nullptr;
  QTableWidget* table_ = nullptr;
};

}  // namespace kelvo::ui
