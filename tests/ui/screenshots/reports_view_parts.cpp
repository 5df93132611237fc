// The reports page on the demo data: the frame after a load, each report
// kind scrolled into view, and the transaction detail of the audit trail.
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/ui/shell/main_window.hpp"
#include "kelvo/ui/views/reports/reports_view.hpp"
#include "kelvo/ui/views/reports/transaction_detail_dialog.hpp"
#include "screenshots/part_registry.hpp"
#include "ui_fakes.hpp"

namespace {

using kelvo::test::screenshots::add_part;
using kelvo::test::screenshots::PartContext;
using kelvo::ui::ReportsView;

std::unique_ptr<QWidget> reports_window(PartContext& context) {
  return context.main_window(kelvo::ui::VIEW_REPORTS);
}

// Selects the kind and loads this year's report as Apply does.
ReportsView* load(QWidget& window, int kind) {
  auto* page = qobject_cast<ReportsView*>(&window);
  if (page == nullptr)
    page = window.findChild<ReportsView*>();
  if (page == nullptr)
    return nullptr;
  page->set_report_type(kind);
  page->findChild<QPushButton*>(QStringLiteral("reports_apply_btn"))->click();
  auto* status = page->findChild<QLabel*>(QStringLiteral("reports_status"));
  const QString loading = status->text();
  kelvo::ui::fakes::wait_for([&] { return !page->load_running() && status->text() != loading; });
  return page;
}

// Loads the kind and scrolls its page to the top of the view.
void show_kind(QWidget& window, int kind) {
  ReportsView* page = load(window, kind);
  if (page == nullptr)
    return;
  auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("reports_scroll"));
  auto* stack = page->findChild<QWidget*>(QStringLiteral("reports_stack"));
  scroll->verticalScrollBar()->setValue(stack->y());
}

struct KindPart {
  const char* name;
  int kind;
};

bool add_kind_parts() {
  const KindPart kinds[] = {
      {"reports_view_total", kelvo::ui::REPORT_TOTAL},
      {"reports_view_category", kelvo::ui::REPORT_CATEGORY},
      {"reports_view_account_trend", kelvo::ui::REPORT_ACCOUNT_TREND},
      {"reports_view_cash_flow", kelvo::ui::REPORT_CASH_FLOW},
      {"reports_view_tag", kelvo::ui::REPORT_TAG},
      {"reports_view_budget", kelvo::ui::REPORT_BUDGET},
      {"reports_view_account_balance", kelvo::ui::REPORT_ACCOUNT_BALANCE},
  };
  for (const KindPart& part : kinds) {
    add_part({QString::fromLatin1(part.name), reports_window,
              [kind = part.kind](QWidget& window) { show_kind(window, kind); }});
  }
  return true;
}

[[maybe_unused]] const bool FRAME =
    add_part({QStringLiteral("reports_view"), reports_window,
              [](QWidget& window) { load(window, kelvo::ui::REPORT_TOTAL); }});

[[maybe_unused]] const bool KINDS = add_kind_parts();

// The detail of the audit trail's first row, opened by a double-click on a
// page of its own; the dialog is drawn as the page showed it.
[[maybe_unused]] const bool DETAIL = add_part(
    {QStringLiteral("transaction_detail_dialog"),
     [](PartContext& context) -> std::unique_ptr<QWidget> {
       std::unique_ptr<QWidget> shown;
       kelvo::ui::ViewSeams seams = context.seams;
       seams.run_dialog = [&shown](QDialog& dialog) {
         // The page's dialog goes when its handler returns: the picture gets
         // one with the same title and fields.
         std::vector<std::pair<std::string, std::string>> fields;
         if (auto* form = dialog.findChild<QFormLayout*>()) {
           for (int row = 0; row < form->rowCount(); ++row) {
             const auto text = [&](QFormLayout::ItemRole role) {
               auto* label = qobject_cast<QLabel*>(form->itemAt(row, role)->widget());
               return label ? label->text().toStdString() : std::string();
             };
             fields.emplace_back(text(QFormLayout::LabelRole), text(QFormLayout::FieldRole));
           }
         }
         shown = std::make_unique<kelvo::ui::TransactionDetailDialog>(dialog.windowTitle(), fields);
         return static_cast<int>(QDialog::Rejected);
       };
       kelvo::app::view_services::ReportsViewService service(context.db);
       ReportsView page(kelvo::ui::ReportsViewContext{{context.db, seams, context.async}, service});
       load(page, kelvo::ui::REPORT_TOTAL);
       auto* audit = page.findChild<QTableWidget*>(QStringLiteral("reports_audit_table"));
       Q_EMIT audit->cellDoubleClicked(0, 0);
       return shown;
     }});

}  // namespace
