#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelvo/core/finance_summary.hpp"
#include "kelvo/core/patch.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/db/records/category.hpp"

namespace kelvo::db {

class DatabaseBackend;
class Statement;

// The two-level tree of income and expense categories, the savings flags,
// the reserved savings-goals group, the category merge and the links from
// income to expense categories.
//
// Name look-ups fold case over all of Unicode inside the store and take the
// lowest id; uniqueness is on the exact stored text.
class CategoryRepository {
 public:
  explicit CategoryRepository(DatabaseBackend& backend) : db_(backend) {}

  // Ordered by name. A non-empty type filters; `include_savings` false leaves
  // out the savings categories.
  std::vector<CategoryRecord> get_categories(
      const std::optional<std::string>& cat_type = std::nullopt, bool include_savings = true);
  // By id when one is given, else by folded name (optionally of one type).
  std::optional<CategoryRecord> get_category(
      std::optional<std::int64_t> cat_id = std::nullopt,
      const std::optional<std::string>& name = std::nullopt,
      const std::optional<std::string>& cat_type = std::nullopt);
  std::optional<CategoryRecord> get_category_by_id(std::int64_t cat_id);
  std::optional<CategoryRecord> get_category_by_name(
      const std::string& name, const std::optional<std::string>& cat_type = std::nullopt);
  std::optional<CategoryRecord> get_category_by_global_id(const std::string& global_id);

  // ValueError for an empty name, a bad parent or a long icon;
  // DuplicateCategoryNameError when the exact name is taken (either type).
  CategoryRecord add_category(const NewCategory& category);
  // The category of that folded name and type, given the savings flag when
  // one is asked for; created (with every argument) when missing.
  CategoryRecord get_or_create_category(const NewCategory& category);
  // Renaming also renames the category text of the linked recurring
  // templates, in one atomic block; transactions keep their text.
  void update_category(const CategoryChanges& changes);
  std::vector<CategoryRecord> get_subcategories(std::int64_t parent_id);
  // Children keep pointing at the deleted id.
  void delete_category(std::int64_t cat_id);
  // Folds the source into the target across children, transactions,
  // templates, buckets and budget cells, then deletes the source; one atomic
  // block. Returns the target read again. A source with children merging
  // into a second-level target (a third level) is refused with the depth
  // message "Category hierarchy supports a maximum depth of 2 levels".
  CategoryRecord merge_categories(std::int64_t source_cat_id, std::int64_t target_cat_id);

  std::vector<CategoryTreeNode> get_categories_tree(
      const std::optional<std::string>& cat_type = std::nullopt, bool include_savings = true);
  // The id, then its descendants depth-first in name order.
  std::vector<std::int64_t> get_category_with_descendants(std::int64_t cat_id);
  std::vector<std::string> get_descendant_category_names(std::int64_t cat_id);

  // Ordered by income name, then expense name.
  std::vector<CategoryRelationRecord> list_category_relations();
  CategoryRelationLink create_category_relation(std::int64_t income_category_id,
                                                std::int64_t expense_category_id);
  void delete_category_relation(std::int64_t relation_id);
  std::set<std::int64_t> get_linked_expense_category_ids();

  // The stored name of the savings-goals group, else the localized group
  // name of the database language.
  std::string get_savings_goals_parent_name();

  // ------------------------------------------------ internal operations
  // Called by other repositories and by seeding; they skip the guards.

  // Writes only the given fields and returns the row read again.
  CategoryRecord update_category_metadata_direct(std::int64_t cat_id,
                                                 const CategoryMetadata& metadata);
  void set_category_is_savings(std::int64_t cat_id, bool is_savings);
  // The lowest-id savings goal whose category is this one.
  std::optional<LinkedSavingsGoal> linked_savings_goal_for_category(std::int64_t cat_id);
  bool category_is_linked_to_other_goal(
      std::int64_t cat_id, std::optional<std::int64_t> excluding_goal_id = std::nullopt);
  // Whether a transaction names the category by id or by folded text.
  bool category_has_transaction_history(std::int64_t cat_id);

  // The group by its candidate names; ValueError when the first found is
  // not an expense category.
  std::optional<CategoryRecord> find_savings_goals_parent_category();
  bool is_savings_goals_parent_category(std::int64_t cat_id);
  CategoryRecord ensure_savings_goals_parent_category();
  // Whether the folded name is a group name of either language.
  bool reserved_savings_goals_parent_name_match(const std::string& name);
  // The ids and folded names of the expense categories flagged savings: the
  // one test of "is this expense a saving" for budgets and feedback.
  core::SavingsLookup get_savings_lookup();
  // The same, shared with the ledger cache rather than copied (for the
  // checks every create makes).
  std::shared_ptr<const core::SavingsLookup> savings_lookup_shared();
  CategoryRecord ensure_savings_category(const std::string& name,
                                         const std::string& color = "#3FB950");
  // Flags the category and moves it under the group. A category with
  // children is refused with the depth message (no third level).
  CategoryRecord group_savings_goal_category(const CategoryRecord& category);
  CategoryRecord ensure_goal_linked_savings_category(const std::string& name,
                                                     const std::string& color = "#3FB950");

  // Builds a record from a row selected with `SELECT_CATEGORY`.
  static CategoryRecord read_record(const Statement& row);

 private:
  std::optional<CategoryRecord> query_one(const std::string& where,
                                          std::initializer_list<core::Value> params);
  std::vector<CategoryRecord> query_all(const std::string& where_and_order,
                                        std::initializer_list<core::Value> params);
  void validate_category_parent(std::optional<std::int64_t> own_id, std::int64_t parent_id,
                                const std::string& cat_type);
  void assert_category_change_allowed(const CategoryRecord& current, const std::string& new_name,
                                      const std::string& new_type, std::optional<bool> is_savings,
                                      const core::Patch<std::int64_t>& parent_id);
  void assert_merge_allowed(const CategoryRecord& category);
  bool has_children(std::int64_t cat_id, std::optional<std::int64_t> except_child = std::nullopt);
  void descendants_into(std::int64_t cat_id, int depth, std::vector<std::int64_t>& out);

  DatabaseBackend& db_;
};

}  // namespace kelvo::db
