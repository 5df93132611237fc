#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/db/records/category.hpp"
#include "kelvo/db/records/report.hpp"

namespace kelvo::db {
class Database;
}

namespace kelvo::app::view_services {

struct CategoriesViewState {
  std::vector<db::CategoryRecord> income_categories;
  std::vector<db::CategoryRecord> expense_categories;
  std::vector<db::CategoryTreeNode> income_tree;
  std::vector<db::CategoryTreeNode> expense_tree;
  // Category name to its number of transactions since the first of the month.
  db::CategoryTransactionCounts monthly_counts;
};

struct CategoryInput {
  std::string name{};
  std::string category_type{};
  std::string color = "#888888";
  std::string icon{};
  std::optional<std::int64_t> parent_id{};
};

// The categories page and the income-expense link dialog. A category made or
// changed here never changes its savings flag.
class CategoriesViewService {
 public:
  explicit CategoriesViewService(db::Database& db) : db_(db) {}

  CategoriesViewState load_state();
  std::optional<db::CategoryRecord> get(std::int64_t category_id);
  OperationFeedback create(const CategoryInput& input);
  OperationFeedback update(std::int64_t category_id, const CategoryInput& input);
  OperationFeedback remove(std::int64_t category_id);
  // Selects the merge target.
  OperationFeedback merge(std::int64_t source_id, std::int64_t target_id);

  std::vector<db::CategoryRelationRecord> list_relations();
  db::CategoryRelationLink create_relation(std::int64_t income_category_id,
                                           std::int64_t expense_category_id);
  void delete_relation(std::int64_t relation_id);
  // Income categories without a parent.
  std::vector<db::CategoryRecord> parent_income_categories();
  // Expense categories without a parent that no income category links yet.
  std::vector<db::CategoryRecord> available_parent_expense_categories();

 private:
  db::Database& db_;
};

}  // namespace kelvo::app::view_services
