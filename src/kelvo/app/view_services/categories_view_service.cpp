/*
 * Serves the categories page by turning each request into calls on the database's category store
 * and shaping the answer for the screen. Create, update and merge answer with feedback that
 * selects the category concerned, while remove selects nothing. The service holds only a reference
 * to the database and caches nothing, so a page has to load the state again to see the effect of a
 * change. The parent choices are made here, by filtering full category lists in memory.
 */
#include "kelvo/app/view_services/categories_view_service.hpp"

#include "kelvo/app/view_services/record_fields.hpp"
#include "kelvo/database/database.hpp"

namespace kelvo::app::view_services {

using fields::selecting;

CategoriesViewState CategoriesViewService::load_state() {
  CategoriesViewState state;
  state.income_categories = db_.category.list("income");
  state.expense_categories = db_.category.list("expense");
  state.income_tree = db_.category.tree("income");
  state.expense_tree = db_.category.tree("expense");
  // Only a lower bound is set, so the counts run from the first day of the local month with no end
  // date given here.
  state.monthly_counts =
      db_.report.category_transaction_counts({.since_date = first_of_current_month()});
  return state;
}

std::optional<db::CategoryRecord> CategoriesViewService::get(std::int64_t category_id) {
  return db_.category.get(category_id);
}

OperationFeedback CategoriesViewService::create(const CategoryInput& input) {
  const db::CategoryRecord created = db_.category.create({.name = input.name,
                                                          .cat_type = input.category_type,
                                                          .color = input.color,
                                                          .parent_id = input.parent_id,
                                                          .icon = input.icon});
  return selecting(created.id);
}

OperationFeedback CategoriesViewService::update(std::int64_t category_id,
                                                const CategoryInput& input) {
  // Each input field is passed on, so a caller has to fill in the values it wants to keep: a
  // colour left alone arrives as "#888888". The parent is wrapped in a patch even when the input
  // holds none.
  db_.category.update({.cat_id = category_id,
                       .name = input.name,
                       .cat_type = input.category_type,
                       .color = input.color,
                       .parent_id = core::Patch<std::int64_t>(input.parent_id),
                       .icon = input.icon});
  return selecting(category_id);
}

OperationFeedback CategoriesViewService::remove(std::int64_t category_id) {
  db_.category.remove(category_id);
  return {};
}

OperationFeedback CategoriesViewService::merge(std::int64_t source_id, std::int64_t target_id) {
  // Storage hands back the target read again after the merge.
  const db::CategoryRecord target = db_.category.merge(source_id, target_id);
  return selecting(target.id);
}

std::vector<db::CategoryRelationRecord> CategoriesViewService::list_relations() {
  return db_.category.list_relations();
}

db::CategoryRelationLink CategoriesViewService::create_relation(std::int64_t income_category_id,
                                                                std::int64_t expense_category_id) {
  return db_.category.create_relation(income_category_id, expense_category_id);
}

void CategoriesViewService::delete_relation(std::int64_t relation_id) {
  db_.category.delete_relation(relation_id);
}

std::vector<db::CategoryRecord> CategoriesViewService::parent_income_categories() {
  std::vector<db::CategoryRecord> categories = db_.category.list("income");
  std::erase_if(categories, [](const db::CategoryRecord& c) { return c.parent_id.has_value(); });
  return categories;
}

std::vector<db::CategoryRecord> CategoriesViewService::available_parent_expense_categories() {
  // The linked ids are read once, before filtering, so each record costs a set lookup and no
  // further query. With expense categories 4 (no parent), 5 (child of 4) and 6 (no parent, but
  // linked), only 4 is left.
  const std::set<std::int64_t> linked = db_.category.linked_expense_ids();
  std::vector<db::CategoryRecord> categories = db_.category.list("expense");
  std::erase_if(categories, [&linked](const db::CategoryRecord& c) {
    return c.parent_id.has_value() || linked.contains(c.id);
  });
  return categories;
}

}  // namespace kelvo::app::view_services
