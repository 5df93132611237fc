#pragma once

#include "kelvo/db/backend.hpp"

namespace kelvo::db {

// The `category` facade: forwards to the category repository.
class CategoryFacade {
 public:
  explicit CategoryFacade(DatabaseBackend& backend) : backend_(backend) {}

  std::vector<CategoryRecord> list(const std::optional<std::string>& cat_type = std::nullopt,
                                   bool include_savings = true) {
    return backend_.categories.get_categories(cat_type, include_savings);
  }
  std::optional<CategoryRecord> get(std::int64_t cat_id) {
    return backend_.categories.get_category_by_id(cat_id);
  }
  std::optional<CategoryRecord> find_by_name(
      const std::string& name, const std::optional<std::string>& cat_type = std::nullopt) {
    return backend_.categories.get_category_by_name(name, cat_type);
  }
  std::optional<CategoryRecord> find_by_global_id(const std::string& global_id) {
    return backend_.categories.get_category_by_global_id(global_id);
  }
  CategoryRecord create(const NewCategory& category) {
    return backend_.categories.add_category(category);
  }
  CategoryRecord get_or_create(const NewCategory& category) {
    return backend_.categories.get_or_create_category(category);
  }
  // Here the icon defaults to the empty text, so an update that leaves it out
  // clears it; the repository's own update keeps an icon it is not given.
  void update(CategoryChanges changes) {
    if (!changes.icon)
      changes.icon = "";
    backend_.categories.update_category(changes);
  }
  std::vector<CategoryRecord> list_subcategories(std::int64_t parent_id) {
    return backend_.categories.get_subcategories(parent_id);
  }
  // `delete` is a keyword.
  void remove(std::int64_t cat_id) { backend_.categories.delete_category(cat_id); }
  CategoryRecord merge(std::int64_t source_cat_id, std::int64_t target_cat_id) {
    return backend_.categories.merge_categories(source_cat_id, target_cat_id);
  }
  std::vector<CategoryTreeNode> tree(const std::optional<std::string>& cat_type = std::nullopt,
                                     bool include_savings = true) {
    return backend_.categories.get_categories_tree(cat_type, include_savings);
  }
  std::vector<std::int64_t> descendant_ids(std::int64_t cat_id) {
    return backend_.categories.get_category_with_descendants(cat_id);
  }
  std::vector<std::string> descendant_names(std::int64_t cat_id) {
    return backend_.categories.get_descendant_category_names(cat_id);
  }
  std::vector<CategoryRelationRecord> list_relations() {
    return backend_.categories.list_category_relations();
  }
  CategoryRelationLink create_relation(std::int64_t income_category_id,
                                       std::int64_t expense_category_id) {
    return backend_.categories.create_category_relation(income_category_id, expense_category_id);
  }
  void delete_relation(std::int64_t relation_id) {
    backend_.categories.delete_category_relation(relation_id);
  }
  std::set<std::int64_t> linked_expense_ids() {
    return backend_.categories.get_linked_expense_category_ids();
  }
  // The ids and trimmed, case-folded names of the expense categories
  // flagged savings.
  core::SavingsLookup savings_lookup() { return backend_.categories.get_savings_lookup(); }

 private:
  DatabaseBackend& backend_;
};

}  // namespace kelvo::db
