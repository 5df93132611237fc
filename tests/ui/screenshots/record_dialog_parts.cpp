// Pictures of the record forms of accounts, categories and tags, and of the
// income-expense link manager, on the demo data.
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <memory>

#include "kelvo/app/view_services/categories_view_service.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/ui/dialogs/account_dialog.hpp"
#include "kelvo/ui/dialogs/add_relation_dialog.hpp"
#include "kelvo/ui/dialogs/category_dialog.hpp"
#include "kelvo/ui/dialogs/link_categories_dialog.hpp"
#include "kelvo/ui/dialogs/merge_category_dialog.hpp"
#include "kelvo/ui/dialogs/tag_dialog.hpp"
#include "screenshots/part_registry.hpp"

namespace {

using kelvo::test::screenshots::add_part;
using kelvo::test::screenshots::PartContext;

// The first subcategory of the type, so that an edit shows its parent.
std::optional<kelvo::db::CategoryRecord> first_subcategory(kelvo::db::Database& db,
                                                           const std::string& type) {
  // The list lives only as long as the loop, so the match is returned as a copy.
  for (const kelvo::db::CategoryRecord& category : db.category.list(type)) {
    if (category.parent_id)
      return category;
  }
  // With no subcategory of the type, the edit picture is built from an empty optional.
  return std::nullopt;
}

// Links the first two top-level income categories to the first two free
// top-level expense categories, when the demo data has none.
void ensure_links(kelvo::app::view_services::CategoriesViewService& service) {
  // Existing links are left alone, so calling this again after links were made adds nothing.
  if (!service.list_relations().empty())
    return;
  const auto income = service.parent_income_categories();
  // The size check covers a ledger with fewer than two income categories: with one, a single link
  // is made, and with none the table stays without links.
  for (std::size_t i = 0; i < income.size() && i < 2; ++i) {
    // Asked again on each pass, because a linked expense category is no longer free. With A, B and
    // C free, the first pass links A and the second finds B at the front.
    const auto expense = service.available_parent_expense_categories();
    if (expense.empty())
      return;
    service.create_relation(income[i].id, expense.front().id);
  }
}

// The service outlives the dialog drawn on it.
class LinkPicture : public kelvo::ui::LinkCategoriesDialog {
 public:
  // The base class is initialised before the members, so it binds to *service while the parameter
  // still owns it. The later move hands over the pointer only; the service object stays at the
  // same address and the base's reference to it still holds.
  LinkPicture(PartContext& context,
              std::unique_ptr<kelvo::app::view_services::CategoriesViewService> service)
      : LinkCategoriesDialog(context.view_context(), *service, context.language),
        service_(std::move(service)) {}

 private:
  std::unique_ptr<kelvo::app::view_services::CategoriesViewService> service_;
};

// Only the view context is passed, with no record, which is what sets this picture apart from the
// edit one below.
[[maybe_unused]] const bool ACCOUNT_ADD = add_part({
    .name = QStringLiteral("account_dialog_add"),
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      return std::make_unique<kelvo::ui::AccountDialog>(context.view_context());
    },
});

[[maybe_unused]] const bool ACCOUNT_EDIT = add_part({
    .name = QStringLiteral("account_dialog_edit"),
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      const auto accounts = context.db.account.list();
      // The last listed account is edited. The emptiness check comes first because back() on an
      // empty list is undefined; an empty optional is passed then.
      return std::make_unique<kelvo::ui::AccountDialog>(
          context.view_context(), accounts.empty() ? std::nullopt : std::optional(accounts.back()));
    },
});

[[maybe_unused]] const bool CATEGORY_ADD = add_part({
    .name = QStringLiteral("category_dialog_add"),
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      return std::make_unique<kelvo::ui::CategoryDialog>(context.view_context());
    },
});

[[maybe_unused]] const bool CATEGORY_EDIT = add_part({
    .name = QStringLiteral("category_dialog_edit"),
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      // The type given here has to be one the category table uses, since first_subcategory passes
      // it straight to the list query.
      return std::make_unique<kelvo::ui::CategoryDialog>(context.view_context(),
                                                         first_subcategory(context.db, "expense"));
    },
});

[[maybe_unused]] const bool MERGE = add_part({
    .name = QStringLiteral("merge_category_dialog"),
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      return std::make_unique<kelvo::ui::MergeCategoryDialog>(context.view_context(), "expense");
    },
});

[[maybe_unused]] const bool TAG_ADD = add_part({
    .name = QStringLiteral("tag_dialog_add"),
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      return std::make_unique<kelvo::ui::TagDialog>(context.view_context());
    },
});

[[maybe_unused]] const bool TAG_EDIT = add_part({
    .name = QStringLiteral("tag_dialog_edit"),
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      const auto tags = context.db.tag.list();
      // The first listed tag is copied into the optional, so the dialog's argument does not depend
      // on the local list; with no tags the optional is empty.
      return std::make_unique<kelvo::ui::TagDialog>(
          context.view_context(), tags.empty() ? std::nullopt : std::optional(tags.front()));
    },
});

[[maybe_unused]] const bool LINKS = add_part({
    .name = QStringLiteral("link_categories_dialog"),
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      // Made on the heap so that ownership can pass to the LinkPicture below; a local object would
      // end when this function returns.
      auto service = std::make_unique<kelvo::app::view_services::CategoriesViewService>(context.db);
      // Has to run before the dialog is built, so that the links are already in the database when
      // the dialog reads them. It must also precede the move, which leaves this pointer null.
      ensure_links(*service);
      auto dialog = std::make_unique<LinkPicture>(context, std::move(service));
      // Selects the first link so the picture shows a chosen row; on an empty table Qt selects
      // nothing.
      dialog->table()->selectRow(0);
      return dialog;
    },
});

[[maybe_unused]] const bool ADD_RELATION = add_part({
    .name = QStringLiteral("add_relation_dialog"),
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      // A local service is enough here: the dialog is given the two category lists it returns, not
      // the service itself. The second list holds just the expense categories that are still free,
      // so it shrinks as links are made.
      kelvo::app::view_services::CategoriesViewService service(context.db);
      return std::make_unique<kelvo::ui::AddRelationDialog>(
          service.parent_income_categories(), service.available_parent_expense_categories(),
          context.language);
    },
});

}  // namespace
