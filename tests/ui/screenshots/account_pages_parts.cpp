// Pictures of the accounts, tags and recurring pages inside the main window
// on the demo data.
#include <memory>
#include <string>

#include "kelvo/database/database.hpp"
#include "kelvo/ui/shell/main_window.hpp"
#include "kelvo/ui/shell/page_stack.hpp"
#include "screenshots/part_registry.hpp"

namespace {

using kelvo::test::screenshots::add_part;
using kelvo::test::screenshots::PartContext;

// The category of one of the names (either language), else none.
std::optional<std::int64_t> category_id(kelvo::db::Database& db, const std::string& type,
                                        const std::string& english, const std::string& spanish) {
  // Both names are tried because the demo categories may be stored in either language. Names must
  // match exactly, and the list is limited to the type, so an income category is never given to an
  // expense rule.
  for (const auto& category : db.category.list(type)) {
    if (category.name == english || category.name == spanish)
      return category.id;
  }
  return std::nullopt;
}

// The demo data has no recurring rules: three of the usual kind, with their
// texts in the picture's language.
void ensure_rules(PartContext& context) {
  auto& db = context.db;
  // Any existing rule ends the function, so a second call adds no duplicates.
  if (!db.recurring.list().empty())
    return;
  // Each rule is booked on the first account, so without accounts there is nothing to attach it
  // to.
  const auto accounts = db.account.list();
  if (accounts.empty())
    return;
  const bool es = context.language == QStringLiteral("es");
  const auto tags = db.tag.list();
  // Amounts are kept as text, so 12.99 reaches the database without passing through a binary
  // fraction.
  struct Rule {
    const char* type;
    const char* amount;
    const char* en;
    const char* es;
    const char* note_en;
    const char* note_es;
    int day;
    const char* category_en;
    const char* category_es;
  };
  const Rule rules[] = {
      {"expense", "850", "Rent", "Alquiler", "Paid by transfer", "Pago por transferencia", 1,
       "Housing", "Vivienda"},
      {"income", "2400", "Salary", "Nómina", "", "", 25, "Net Salary (Payroll)",
       "Sueldo Neto (Nómina)"},
      {"expense", "12.99", "Streaming", "Streaming", "", "", 14, "Subscriptions and Leisure",
       "Suscripciones y Ocio"},
  };
  std::size_t i = 0;
  for (const Rule& rule : rules) {
    kelvo::db::NewRecurring input;
    input.account_id = accounts.front().id;
    input.tx_type = rule.type;
    input.amount = rule.amount;
    input.description = es ? rule.es : rule.en;
    // If neither name is found the rule is still created, just without a category.
    input.category_id = category_id(db, rule.type, rule.category_en, rule.category_es);
    const std::string note = es ? rule.note_es : rule.note_en;
    // An empty text leaves the note unset instead of storing an empty one.
    if (!note.empty())
      input.note = note;
    // Hands out the tags in turn: with two tags the three rules get the first, the second and the
    // first again. The check for an empty list also keeps the remainder from dividing by zero.
    if (!tags.empty())
      input.tag_ids = std::vector<std::int64_t>{tags[i % tags.size()].id};
    input.day_of_month = rule.day;
    db.recurring.create(input);
    ++i;
  }
}

// The variable exists for its initializer, which runs add_part before main starts; nothing reads
// the value, hence maybe_unused. The build function itself runs only when this part is asked for.
[[maybe_unused]] const bool ACCOUNTS_REGISTERED = add_part({
    .name = QStringLiteral("accounts_view"),
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      return context.main_window(kelvo::ui::VIEW_ACCOUNTS);
    },
});

[[maybe_unused]] const bool TAGS_REGISTERED = add_part({
    .name = QStringLiteral("tags_view"),
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      return context.main_window(kelvo::ui::VIEW_TAGS);
    },
});

[[maybe_unused]] const bool RECURRING_REGISTERED = add_part({
    .name = QStringLiteral("recurring_view"),
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      // The rules have to be stored before the window is built and navigates to the page, or the
      // page could load an empty list.
      ensure_rules(context);
      return context.main_window(kelvo::ui::VIEW_RECURRING);
    },
});

}  // namespace
