/*
 * Registers the recurring dialog twice: once with the database alone, and once with a template
 * that is first stored in that database. The template borrows its account, category and tags from
 * the ledger, and leaves out whichever of them the ledger lacks.
 */
#include <memory>

#include "kelvo/database/database.hpp"
#include "kelvo/ui/dialogs/recurring_dialog.hpp"
#include "screenshots/part_registry.hpp"

namespace {

using kelvo::test::screenshots::add_part;
using kelvo::test::screenshots::PartContext;

// A monthly rent template on the demo ledger: its first account, an expense
// category with an icon when there is one, and up to two tags.
kelvo::db::RecurringRecord demo_template(kelvo::db::Database& db) {
  kelvo::db::NewRecurring input;
  if (const auto accounts = db.account.list(); !accounts.empty())
    input.account_id = accounts.front().id;
  input.tx_type = "expense";
  // The amount is in cents, so this is 850.00.
  input.amount = kelvo::core::Money::from_cents(85000);
  // Follows the stored language setting; when it is unset, the English text is used.
  input.description = db.setting.get("language").value_or("en") == "es" ? "Alquiler" : "Rent";
  const auto categories = db.category.list("expense");
  for (const auto& category : categories) {
    if (!category.icon.empty()) {
      input.category_id = category.id;
      break;
    }
  }
  std::vector<std::int64_t> tag_ids;
  for (const auto& tag : db.tag.list()) {
    // Later tags are passed over once two ids are held.
    if (tag_ids.size() < 2)
      tag_ids.push_back(tag.id);
  }
  input.tag_ids = tag_ids;
  input.day_of_month = 5;
  // Returns the record as created, so the edit dialog opens on a stored template.
  return db.recurring.create(input);
}

[[maybe_unused]] const bool RECURRING_DIALOG_ADD_REGISTERED = add_part({
    .name = "recurring_dialog_add",
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      return std::make_unique<kelvo::ui::RecurringDialog>(context.db);
    },
});

[[maybe_unused]] const bool RECURRING_DIALOG_EDIT_REGISTERED = add_part({
    .name = "recurring_dialog_edit",
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      return std::make_unique<kelvo::ui::RecurringDialog>(context.db, demo_template(context.db));
    },
});

}  // namespace
