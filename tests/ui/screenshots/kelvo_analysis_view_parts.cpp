// Pictures of the monthly analysis page after this month's report has
// loaded: in place in the main window (the waterfall and the top of the
// page), and the whole page drawn alone at full height, so that the cards,
// charts and tables below can be reviewed too; the whole page once more with
// an account kept in pesos, whose month is added to the demo data's.
#include <QDate>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kelvo/app/view_services/analysis_view_service.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/ui/shell/main_window.hpp"
#include "kelvo/ui/views/analysis/kelvo_analysis_view.hpp"
#include "screenshots/part_registry.hpp"
#include "ui_fakes.hpp"

namespace {

using kelvo::test::screenshots::add_part;
using kelvo::test::screenshots::PartContext;

// The page with a service of its own, for the picture of the whole page.
class WholePage final : public QWidget {
 public:
  explicit WholePage(PartContext& context) : service_(context.db) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new kelvo::ui::KelvoAnalysisView({context.view_context(), service_}, this));
    resize(1100, 2700);
  }

 private:
  kelvo::app::view_services::KelvoAnalysisService service_;
};

// Loads the month in the pickers and waits for it.
void load(QWidget& window) {
  auto* page = window.findChild<kelvo::ui::KelvoAnalysisView*>();
  if (page == nullptr)
    return;
  page->run_report(false);
  kelvo::ui::fakes::wait_for([page] { return !page->is_loading(); });
  // The load scrolls the page to its top once laid out.
  QTest::qWait(50);
}

[[maybe_unused]] const bool REGISTERED_IN_PLACE =
    add_part({QStringLiteral("kelvo_analysis_view"),
              [](PartContext& context) -> std::unique_ptr<QWidget> {
                return context.main_window(kelvo::ui::VIEW_KELVO_ANALYSIS);
              },
              load});

// A peso account with this month's pay and spending in the demo data's
// first categories of each type (savings left out); the Spanish pictures write amounts the
// Spanish way ("1.234,56").
std::unique_ptr<QWidget> whole_page_with_pesos(PartContext& context) {
  kelvo::db::Database& db = context.db;
  const std::int64_t pesos =
      db.account.create({.name = "Pesos MX", .opening_balance = 0, .currency = "MXN"}).id;
  const std::string today = QDate::currentDate().toString(Qt::ISODate).toStdString();
  const auto first_of = [&](const char* type, std::size_t index) {
    std::vector<kelvo::db::CategoryRecord> categories = db.category.list(std::string(type));
    std::erase_if(categories, [](const kelvo::db::CategoryRecord& c) { return c.is_savings; });
    return categories.empty() ? kelvo::db::CategoryRecord{}
                              : categories[std::min(index, categories.size() - 1)];
  };
  const struct {
    const char* type;
    std::size_t category;
    const char* amount;
  } rows[] = {{"income", 0, "32000.00"}, {"expense", 0, "18450.00"}, {"expense", 1, "8000.00"}};
  for (const auto& row : rows) {
    const kelvo::db::CategoryRecord category = first_of(row.type, row.category);
    db.transaction.create(
        {.account_id = pesos,
         .tx_type = row.type,
         .amount = row.amount,
         .category = category.name,
         .tx_date = today,
         .category_id = category.id != 0 ? std::optional(category.id) : std::nullopt});
  }
  if (context.language == QLatin1String("es")) {
    db.setting.set("number_thousands_separator", ".");
    db.setting.set("number_decimal_separator", ",");
  }
  return std::make_unique<WholePage>(context);
}

[[maybe_unused]] const bool REGISTERED_WHOLE_TWO_CURRENCIES = add_part(
    {QStringLiteral("kelvo_analysis_view_full_two_currencies"), whole_page_with_pesos, load});

[[maybe_unused]] const bool REGISTERED_WHOLE =
    add_part({QStringLiteral("kelvo_analysis_view_full"),
              [](PartContext& context) -> std::unique_ptr<QWidget> {
                return std::make_unique<WholePage>(context);
              },
              load});

}  // namespace
