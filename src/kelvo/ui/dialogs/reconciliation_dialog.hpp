#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kelvo/app/view_services/reconciliation_view_service.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/view_context.hpp"

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableView;

// The window in which one account is reconciled, over a date range, against
// the rows of a bank statement workbook: both sides side by side with their
// match state, suggestions and totals. Matches are stored at once by
// "Reconcile" and removed at once by "Clear reconciliation"; the loaded
// statement rows live only as long as the window.
namespace kelvo::ui {

class ReconciliationRowsModel;

struct ReconciliationDialogOptions {
  // The account to preselect; the default account when absent or unknown.
  std::optional<std::int64_t> account_id{};
  // The service to work through; without one the dialog builds its own.
  // Must outlive the dialog.
  app::view_services::ReconciliationViewService* service = nullptr;
};

class ReconciliationDialog : public QDialog {
  Q_OBJECT
 public:
  ReconciliationDialog(const ViewContext& context, QWidget* parent = nullptr,
                       ReconciliationDialogOptions options = {});
  ~ReconciliationDialog() override;

  // The statement rows loaded so far, in workbook order.
  const std::vector<app::view_services::ReconciliationExternalRow>& statement_rows() const {
    return statement_rows_;
  }

 private:
  std::optional<std::int64_t> selected_account_id() const;
  // The account and the range typed; nothing, after a warning, when a date
  // field holds text it cannot read.
  std::optional<app::view_services::ReconciliationParams> params(std::int64_t account_id);
  void reload();
  void show_state(app::view_services::ReconciliationViewState state);
  void load_excel();
  void reconcile();
  void clear_reconciliation();
  std::vector<app::view_services::ReconciliationExternalRow> selected_statement_rows() const;
  std::vector<app::view_services::ReconciliationSystemRow> selected_system_rows() const;
  QString text(const char* key, const i18n::Params& params = {}) const;

  ViewContext context_;
  std::unique_ptr<app::view_services::ReconciliationViewService> own_service_;
  app::view_services::ReconciliationViewService& service_;
  std::vector<app::view_services::ReconciliationExternalRow> statement_rows_;
  // The ledger rows on screen, line for line.
  std::vector<app::view_services::ReconciliationSystemRow> system_rows_;

  QComboBox* account_ = nullptr;
  QDateEdit* date_from_ = nullptr;
  QDateEdit* date_to_ = nullptr;
  QLabel* external_summary_ = nullptr;
  QLabel* system_summary_ = nullptr;
  QLabel* difference_ = nullptr;
  QTableView* statement_table_ = nullptr;
  QTableView* system_table_ = nullptr;
  ReconciliationRowsModel* statement_model_ = nullptr;
  ReconciliationRowsModel* system_model_ = nullptr;
};

// Opens the window modally through the context's dialog seam for the given
// account. A failure while opening is reported at `parent`.
void run_reconciliation_dialog(const ViewContext& context, QWidget* parent,
                               ReconciliationDialogOptions options = {});

}  // namespace kelvo::ui
