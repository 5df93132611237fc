#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelvo/core/finance_summary.hpp"
#include "kelvo/db/records/category.hpp"

namespace kelvo::db {

class DatabaseBackend;

// The `category` facade: forwards to the category repository.
class CategoryFacade {
 public:
  explicit CategoryFacade(DatabaseBackend& backend) : backend_(backend) {}

  std::vector<CategoryRecord> list(const std::optional<std::string>& cat_type = std::nullopt,
                                   bool include_savings = true);
  std::optional<CategoryRecord> get(std::int64_t cat_id);
  std::optional<CategoryRecord> find_by_name(
      const std::string& name, const std::optional<std::string>& cat_type = std::nullopt);
  std::optional<CategoryRecord> find_by_global_id(const std::string& global_id);
  CategoryRecord create(const NewCategory& category);
  CategoryRecord get_or_create(const NewCategory& category);
  // Here the icon defaults to the empty text, so an update that leaves it out
  // clears it; the repository's own update keeps an icon it is not given.
  void update(CategoryChanges changes);
  std::vector<CategoryRecord> list_subcategories(std::int64_t parent_id);
  // `delete` is a keyword.
  void remove(std::int64_t cat_id);
  CategoryRecord merge(std::int64_t source_cat_id, std::int64_t target_cat_id);
  std::vector<CategoryTreeNode> tree(const std::optional<std::string>& cat_type = std::nullopt,
                                     bool include_savings = true);
  std::vector<std::int64_t> descendant_ids(std::int64_t cat_id);
  std::vector<std::string> descendant_names(std::int64_t cat_id);
  std::vector<CategoryRelationRecord> list_relations();
  CategoryRelationLink create_relation(std::int64_t income_category_id,
                                       std::int64_t expense_category_id);
  void delete_relation(std::int64_t relation_id);
  std::set<std::int64_t> linked_expense_ids();
  // The ids and trimmed, case-folded names of the expense categories
  // flagged savings.
  core::SavingsLookup savings_lookup();

 private:
  DatabaseBackend& backend_;
};

}  // namespace kelvo::db
