#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/json_fwd.hpp"
#include "kelvo/core/patch.hpp"

namespace kelvo::db {

// One category row, keys in the order of the category record.
struct CategoryRecord {
  std::int64_t id = 0;
  std::string name;
  std::string type;
  std::string color = "#888888";
  std::string icon;
  int is_savings = 0;
  std::optional<std::int64_t> parent_id;
  // The parent row's global id; nothing without a parent or when the parent
  // row no longer exists.
  std::optional<std::string> parent_global_id;
  std::optional<std::string> global_id;
  // Sync-time text; nothing when the column is empty.
  std::optional<std::string> updated_at;
  std::int64_t sync_version = 1;
  std::optional<std::string> last_modified_by_device_id;

  Json to_json() const;
  friend bool operator==(const CategoryRecord&, const CategoryRecord&) = default;
};

// A category of the tree with the listed categories directly under it.
struct CategoryTreeNode {
  CategoryRecord category;
  std::vector<CategoryTreeNode> children;

  // The category record followed by the key `children`.
  Json to_json() const;
};

// The savings goal that links a category.
struct LinkedSavingsGoal {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::int64_t> category_id;

  Json to_json() const;
  friend bool operator==(const LinkedSavingsGoal&, const LinkedSavingsGoal&) = default;
};

// A link from a top-level income category to a top-level expense category,
// as listed.
struct CategoryRelationRecord {
  std::int64_t id = 0;
  std::int64_t income_category_id = 0;
  std::string income_category_name;
  std::int64_t expense_category_id = 0;
  std::string expense_category_name;
  std::string created_at;

  Json to_json() const;
  friend bool operator==(const CategoryRelationRecord&, const CategoryRelationRecord&) = default;
};

// The record `create_category_relation` returns.
struct CategoryRelationLink {
  std::int64_t id = 0;
  std::int64_t income_category_id = 0;
  std::int64_t expense_category_id = 0;

  Json to_json() const;
  friend bool operator==(const CategoryRelationLink&, const CategoryRelationLink&) = default;
};

// Arguments of `add_category` and `get_or_create_category`.
struct NewCategory {
  std::string name{};
  std::string cat_type{};
  std::string color = "#888888";
  std::optional<std::int64_t> parent_id{};
  bool is_savings = false;
  std::string icon{};
  // Stored when given (trimmed, non-blank), else a new ULID.
  std::optional<std::string> global_id{};
  // Stored as the last modifier when given (non-empty), else "desktop-local".
  std::optional<std::string> device_id{};
};

// Arguments of `update_category`. `is_savings` and `icon` left out keep the
// stored values; `parent_id` left out keeps the parent, set to nothing makes
// the category top-level, set to an id moves it.
struct CategoryChanges {
  std::int64_t cat_id = 0;
  std::string name{};
  std::string cat_type{};
  std::string color = "#888888";
  std::optional<bool> is_savings{};
  core::Patch<std::int64_t> parent_id{};
  std::optional<std::string> icon{};
  // With a non-empty device id the change also stamps the last modifier,
  // `updated_at` and the next `sync_version`.
  std::optional<std::string> device_id{};
};

// Fields of `update_category_metadata_direct`; only the given ones are written.
struct CategoryMetadata {
  std::optional<std::string> color{};
  std::optional<bool> is_savings{};
  core::Patch<std::int64_t> parent_id{};
  std::optional<std::string> icon{};
};

}  // namespace kelvo::db
