// The dashboard, the transactions page and four reports on the demo data plus
// an account kept in pesos: figures of two currencies side by side. The
// Spanish pictures write amounts the Spanish way ("1.234,56").
#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <string>

#include "kelvo/database/database.hpp"
#include "kelvo/ui/shell/main_window.hpp"
#include "kelvo/ui/shell/page_stack.hpp"
#include "kelvo/ui/views/reports/reports_view.hpp"
#include "screenshots/part_registry.hpp"
#include "ui_fakes.hpp"

namespace kelvo::test::screenshots {
namespace {

// A peso account with this month's pay and spending.
void add_peso_account(db::Database& db) {
  // The id is kept because the rows below are booked on the account by id, not by name.
  const std::int64_t pesos =
      db.account.create({.name = "Pesos MX", .opening_balance = 0, .currency = "MXN"}).id;
  // Today's date keeps the rows in the current month on whichever day the pictures are drawn.
  const std::string today = QDate::currentDate().toString(Qt::ISODate).toStdString();
  // Spending is more than pay on purpose of the figures: 12000 - 18450 - 8000 leaves the account,
  // opened at 0, at -14450 pesos, so a negative balance shows too.
  const struct {
    const char* type;
    const char* amount;
    const char* description;
  } rows[] = {{"income", "12000.00", "Nomina MX"},
              {"expense", "18450.00", "Renta departamento"},
              {"expense", "8000.00", "Colegiatura"}};
  for (const auto& row : rows) {
    db.transaction.create({.account_id = pesos,
                           .tx_type = row.type,
                           .amount = row.amount,
                           .description = row.description,
                           .tx_date = today});
  }
}

// Everything is written to the database before the window is built, so the window opens on the
// peso account and the separators instead of having to be refreshed.
std::unique_ptr<QWidget> two_currency_window(PartContext& context, int page_id) {
  add_peso_account(context.db);
  // Other languages keep the separators already stored. Both are changed together, since a dot for
  // thousands would clash with a dot for decimals.
  if (context.language == QLatin1String("es")) {
    context.db.setting.set("number_thousands_separator", ".");
    context.db.setting.set("number_decimal_separator", ",");
  }
  return context.main_window(page_id);
}

[[maybe_unused]] const bool TWO_CURRENCY_DASHBOARD = add_part({
    .name = "dashboard_view_two_currencies",
    .build = [](PartContext& context) { return two_currency_window(context, ui::VIEW_DASHBOARD); },
});

[[maybe_unused]] const bool TWO_CURRENCY_TRANSACTIONS = add_part({
    .name = "transactions_view_two_currencies",
    .build =
        [](PartContext& context) { return two_currency_window(context, ui::VIEW_TRANSACTIONS); },
});

// Loads the report kind as Apply does and scrolls it into view.
void show_report(QWidget& window, int kind) {
  auto* page = window.findChild<ui::ReportsView*>();
  // A window without a reports page is left as it is. Past this point the button, labels and
  // scroll area are taken to exist under their object names.
  if (page == nullptr)
    return;
  // The kind is chosen before the click, because the click starts the load with the kind set at
  // that moment.
  page->set_report_type(kind);
  page->findChild<QPushButton*>(QStringLiteral("reports_apply_btn"))->click();
  auto* status = page->findChild<QLabel*>(QStringLiteral("reports_status"));
  // Read right after the click, while the status still shows the loading text; the wait below uses
  // it to tell when that text has been replaced.
  const QString loading = status->text();
  // Both conditions are needed: the load must have ended and its outcome must have reached the
  // status label, or the picture could be taken with the old text.
  ui::fakes::wait_for([&] { return !page->load_running() && status->text() != loading; });
  auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("reports_scroll"));
  auto* stack = page->findChild<QWidget*>(QStringLiteral("reports_stack"));
  // Moves the top of the results to the top of the visible area. The scroll bar limits the value
  // to its range, so short content scrolls as far as it can.
  scroll->verticalScrollBar()->setValue(stack->y());
}

[[maybe_unused]] const bool TWO_CURRENCY_BALANCES = add_part({
    .name = "reports_view_account_balance_two_currencies",
    .build = [](PartContext& context) { return two_currency_window(context, ui::VIEW_REPORTS); },
    .after_show = [](QWidget& window) { show_report(window, ui::REPORT_ACCOUNT_BALANCE); },
});

[[maybe_unused]] const bool TWO_CURRENCY_TOTALS = add_part({
    .name = "reports_view_total_two_currencies",
    .build = [](PartContext& context) { return two_currency_window(context, ui::VIEW_REPORTS); },
    .after_show = [](QWidget& window) { show_report(window, ui::REPORT_TOTAL); },
});

[[maybe_unused]] const bool TWO_CURRENCY_TRENDS = add_part({
    .name = "reports_view_account_trend_two_currencies",
    .build = [](PartContext& context) { return two_currency_window(context, ui::VIEW_REPORTS); },
    .after_show = [](QWidget& window) { show_report(window, ui::REPORT_ACCOUNT_TREND); },
});

[[maybe_unused]] const bool TWO_CURRENCY_CASH_FLOW = add_part({
    .name = "reports_view_cash_flow_two_currencies",
    .build = [](PartContext& context) { return two_currency_window(context, ui::VIEW_REPORTS); },
    .after_show = [](QWidget& window) { show_report(window, ui::REPORT_CASH_FLOW); },
});

[[maybe_unused]] const bool TWO_CURRENCY_CATEGORIES = add_part({
    .name = "reports_view_category_two_currencies",
    .build = [](PartContext& context) { return two_currency_window(context, ui::VIEW_REPORTS); },
    .after_show = [](QWidget& window) { show_report(window, ui::REPORT_CATEGORY); },
});

}  // namespace
}  // namespace kelvo::test::screenshots
