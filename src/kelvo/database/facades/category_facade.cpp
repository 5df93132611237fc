/*
 * Hands category requests to the categories repository of the backend: lookups, listings,
 * creation, merging, the tree, descendants and the links between income and expense categories.
 * The only state is the backend reference, so nothing is cached here and a returned value is what
 * the repository returned for that call. Plain forwarding has one exception, the update path,
 * which fills in a missing icon before it passes the changes on. The class itself asks for no
 * order of calls.
 */
#include "kelvo/database/facades/category_facade.hpp"

#include "kelvo/db/backend.hpp"

namespace kelvo::db {

std::vector<CategoryRecord> CategoryFacade::list(const std::optional<std::string>& cat_type,
                                                 bool include_savings) {
  return backend_.categories.get_categories(cat_type, include_savings);
}

std::optional<CategoryRecord> CategoryFacade::get(std::int64_t cat_id) {
  return backend_.categories.get_category_by_id(cat_id);
}

std::optional<CategoryRecord> CategoryFacade::find_by_name(
    const std::string& name, const std::optional<std::string>& cat_type) {
  return backend_.categories.get_category_by_name(name, cat_type);
}

std::optional<CategoryRecord> CategoryFacade::find_by_global_id(const std::string& global_id) {
  return backend_.categories.get_category_by_global_id(global_id);
}

CategoryRecord CategoryFacade::create(const NewCategory& category) {
  return backend_.categories.add_category(category);
}

CategoryRecord CategoryFacade::get_or_create(const NewCategory& category) {
  return backend_.categories.get_or_create_category(category);
}

void CategoryFacade::update(CategoryChanges changes) {
  // The parameter is a copy, so filling in the icon does not touch the caller's object. Changes
  // without an icon and changes with the icon "" look the same to the repository from here on; a
  // caller that only renames a category has to pass its present icon along to keep it.
  if (!changes.icon)
    changes.icon = "";
  backend_.categories.update_category(changes);
}

std::vector<CategoryRecord> CategoryFacade::list_subcategories(std::int64_t parent_id) {
  return backend_.categories.get_subcategories(parent_id);
}

void CategoryFacade::remove(std::int64_t cat_id) {
  backend_.categories.delete_category(cat_id);
}

CategoryRecord CategoryFacade::merge(std::int64_t source_cat_id, std::int64_t target_cat_id) {
  // Both ids have the same type, so a swapped pair compiles and reverses the merge: source first,
  // target second.
  return backend_.categories.merge_categories(source_cat_id, target_cat_id);
}

std::vector<CategoryTreeNode> CategoryFacade::tree(const std::optional<std::string>& cat_type,
                                                   bool include_savings) {
  return backend_.categories.get_categories_tree(cat_type, include_savings);
}

std::vector<std::int64_t> CategoryFacade::descendant_ids(std::int64_t cat_id) {
  return backend_.categories.get_category_with_descendants(cat_id);
}

std::vector<std::string> CategoryFacade::descendant_names(std::int64_t cat_id) {
  return backend_.categories.get_descendant_category_names(cat_id);
}

std::vector<CategoryRelationRecord> CategoryFacade::list_relations() {
  return backend_.categories.list_category_relations();
}

CategoryRelationLink CategoryFacade::create_relation(std::int64_t income_category_id,
                                                     std::int64_t expense_category_id) {
  // The income id goes first; the compiler cannot tell the two ids apart.
  return backend_.categories.create_category_relation(income_category_id, expense_category_id);
}

void CategoryFacade::delete_relation(std::int64_t relation_id) {
  backend_.categories.delete_category_relation(relation_id);
}

std::set<std::int64_t> CategoryFacade::linked_expense_ids() {
  return backend_.categories.get_linked_expense_category_ids();
}

core::SavingsLookup CategoryFacade::savings_lookup() {
  return backend_.categories.get_savings_lookup();
}

}  // namespace kelvo::db
