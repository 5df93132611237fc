/*
 * Reads and changes categories, their two-level hierarchy, the links between income and expense
 * categories, and the group that holds savings goal categories. Reads go through query_one and
 * query_all, which share one SELECT and one row reader, so each record is built the same way.
 * Public writes that need several steps run in db_.atomic, check first, write next, then read the
 * row back to return what was stored. The savings group is recognised by its name, and update,
 * delete and merge ask for it and for linked goals before they touch a row. The direct metadata
 * writes skip those checks and are used by the savings methods that establish the rules
 * themselves.
 */
#include "kelvo/db/repositories/category_repository.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/sync_utils.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/constants.hpp"
#include "kelvo/db/ledger_cache.hpp"

namespace kelvo::db {

namespace {

// A category's type is one the ledger's rules take, written so: a file
// holding another would not open again.
void check_category_type(const std::string& type) {
  if (type != "income" && type != "expense")
    throw ValueError("Category type must be 'income' or 'expense', got " + core::repr(type));
}

using core::trimmed;
using core::Value;

// read_record takes these columns by position, so a column added, removed or moved here must be
// matched there. The LEFT JOIN keeps top-level categories, whose parent global id then comes out
// null. Callers append their conditions and must use the alias c, since p carries the same column
// names.
constexpr const char* SELECT_CATEGORY =
    "SELECT c.id, c.name, c.type, c.color, c.icon, c.is_savings, c.parent_id, p.global_id, "
    "c.global_id, c.updated_at, c.sync_version, c.last_modified_by_device_id "
    "FROM categories c LEFT JOIN categories p ON p.id = c.parent_id";

// The rule behind it: a category that has a parent may not have children. Parent validation,
// merging and goal grouping each test it for their own case and throw this same text.
constexpr const char* DEPTH_MESSAGE = "Category hierarchy supports a maximum depth of 2 levels";
constexpr const char* RESERVED_GOAL_NAME =
    "Goal name cannot match the reserved savings goals group category";

std::string id_text(std::int64_t id) {
  return std::to_string(id);
}

// The limit counts characters, not bytes, so an icon made of multi-byte symbols is not refused for
// its encoded size.
void check_icon(const std::string& icon) {
  if (core::utf8_length(icon) > ICON_MAX_LENGTH) {
    throw ValueError("Category icon cannot exceed " + std::to_string(ICON_MAX_LENGTH) +
                     " characters");
  }
}

// Tells a name clash from other broken constraints by the column named in the store's message.
// Callers rethrow whatever does not match, so a clash on another column is not reported as a
// duplicate name.
bool is_duplicate_name(const IntegrityError& error) {
  return error.message().find("categories.name") != std::string::npos;
}

[[noreturn]] void throw_duplicate(const std::string& normalized_name) {
  throw DuplicateCategoryNameError("Category '" + normalized_name + "' already exists");
}

// The text ends in "and ", so each caller must append the clause that says what is refused.
std::string linked_prefix(const CategoryRecord& category, const LinkedSavingsGoal& goal) {
  return "Category '" + category.name + "' is linked to savings goal '" + goal.name + "' and ";
}

std::string reserved_message(const std::string& name) {
  return "Category '" + name + "' is reserved for grouping savings goal categories.";
}

}  // namespace

// ------------------------------------------------------------------ records

Json CategoryRecord::to_json() const {
  Json j;
  j["id"] = id;
  j["name"] = name;
  j["type"] = type;
  j["color"] = color;
  j["icon"] = icon;
  j["is_savings"] = is_savings;
  j["parent_id"] = optional_json(parent_id);
  j["parent_global_id"] = optional_json(parent_global_id);
  j["global_id"] = optional_json(global_id);
  j["updated_at"] = optional_json(updated_at);
  j["sync_version"] = sync_version;
  j["last_modified_by_device_id"] = optional_json(last_modified_by_device_id);
  return j;
}

// A leaf still gets a "children" key with an empty array, so readers of the tree need not test for
// its presence.
Json CategoryTreeNode::to_json() const {
  Json j = category.to_json();
  Json kids = Json::array();
  for (const CategoryTreeNode& child : children)
    kids.push_back(child.to_json());
  j["children"] = std::move(kids);
  return j;
}

Json LinkedSavingsGoal::to_json() const {
  Json j;
  j["id"] = id;
  j["name"] = name;
  j["category_id"] = optional_json(category_id);
  return j;
}

Json CategoryRelationRecord::to_json() const {
  Json j;
  j["id"] = id;
  j["income_category_id"] = income_category_id;
  j["income_category_name"] = income_category_name;
  j["expense_category_id"] = expense_category_id;
  j["expense_category_name"] = expense_category_name;
  j["created_at"] = created_at;
  return j;
}

Json CategoryRelationLink::to_json() const {
  Json j;
  j["id"] = id;
  j["income_category_id"] = income_category_id;
  j["expense_category_id"] = expense_category_id;
  return j;
}

// The indexes follow the column order of SELECT_CATEGORY. Any nonzero savings flag is read as 1,
// so later comparisons see just 0 or 1.
CategoryRecord CategoryRepository::read_record(const Statement& row) {
  CategoryRecord r;
  r.id = row.int64(0);
  r.name = row.text(1);
  r.type = row.text(2);
  r.color = row.text(3);
  r.icon = row.text(4);
  r.is_savings = row.int64(5) != 0 ? 1 : 0;
  r.parent_id = row.optional_int64(6);
  r.parent_global_id = row.optional_text(7);
  r.global_id = row.optional_text(8);
  // An empty stored time is treated like a null one and never reaches record_sync_time.
  const std::optional<std::string> updated = row.optional_text(9);
  r.updated_at = updated && !updated->empty() ? record_sync_time(updated) : std::nullopt;
  r.sync_version = row.int64(10);
  r.last_modified_by_device_id = row.optional_text(11);
  return r;
}

// ------------------------------------------------------------------ reading

std::optional<CategoryRecord> CategoryRepository::query_one(const std::string& where,
                                                            std::initializer_list<Value> params) {
  // `where` is pasted into the SQL and must be a bare condition without the keyword; values belong
  // in params. When several rows match, the lowest id wins, which keeps name lookups repeatable.
  Statement stmt = db_.require_connection().prepare(std::string(SELECT_CATEGORY) + " WHERE " +
                                                    where + " ORDER BY c.id LIMIT 1");
  stmt.bind_all(params);
  if (!stmt.step())
    return std::nullopt;
  return read_record(stmt);
}

std::vector<CategoryRecord> CategoryRepository::query_all(const std::string& where_and_order,
                                                          std::initializer_list<Value> params) {
  // Unlike query_one, this takes the whole tail, with the WHERE keyword and the ORDER BY, and adds
  // no order of its own.
  Statement stmt =
      db_.require_connection().prepare(std::string(SELECT_CATEGORY) + " " + where_and_order);
  stmt.bind_all(params);
  std::vector<CategoryRecord> out;
  while (stmt.step())
    out.push_back(read_record(stmt));
  return out;
}

std::vector<CategoryRecord> CategoryRepository::get_categories(
    const std::optional<std::string>& cat_type, bool include_savings) {
  // An absent or empty type is bound as null, which switches the type filter off.
  const Value type = cat_type && !cat_type->empty() ? Value(*cat_type) : Value();
  // Each placeholder takes its own value, hence the type bound twice. With no type and
  // include_savings false, the first condition holds for every row and the second keeps only rows
  // whose is_savings is 0.
  return query_all("WHERE (? IS NULL OR c.type = ?) AND (? OR c.is_savings = 0) ORDER BY c.name",
                   {type, type, include_savings ? 1 : 0});
}

std::optional<CategoryRecord> CategoryRepository::get_category(
    std::optional<std::int64_t> cat_id, const std::optional<std::string>& name,
    const std::optional<std::string>& cat_type) {
  // An id takes precedence: name and type are then ignored, even when no category has that id.
  if (cat_id)
    return get_category_by_id(*cat_id);
  if (!name)
    return std::nullopt;
  return get_category_by_name(*name, cat_type);
}

std::optional<CategoryRecord> CategoryRepository::get_category_by_id(std::int64_t cat_id) {
  return query_one("c.id = ?", {cat_id});
}

std::optional<CategoryRecord> CategoryRepository::get_category_by_name(
    const std::string& name, const std::optional<std::string>& cat_type) {
  // A blank name finds nothing and runs no query. Otherwise both sides are folded by the same SQL
  // function, so spellings that fold alike match, and the lowest id is taken if there are several.
  const std::string wanted = trimmed(name);
  if (wanted.empty())
    return std::nullopt;
  const Value type = cat_type && !cat_type->empty() ? Value(*cat_type) : Value();
  return query_one("kelvo_fold_name(c.name) = kelvo_fold_name(?) AND (? IS NULL OR c.type = ?)",
                   {wanted, type, type});
}

std::optional<CategoryRecord> CategoryRepository::get_category_by_global_id(
    const std::string& global_id) {
  // Global ids are trimmed but not folded: they must match exactly, unlike names.
  const std::string wanted = trimmed(global_id);
  if (wanted.empty())
    return std::nullopt;
  return query_one("c.global_id = ?", {wanted});
}

std::vector<CategoryRecord> CategoryRepository::get_subcategories(std::int64_t parent_id) {
  return query_all("WHERE c.parent_id = ? ORDER BY c.name", {parent_id});
}

bool CategoryRepository::has_children(std::int64_t cat_id,
                                      std::optional<std::int64_t> except_child) {
  // Without an exception, any child counts. If 8 is the only child of 5, has_children(5) is true
  // and has_children(5, 8) is false.
  const Value except = except_child ? Value(*except_child) : Value();
  // SELECT EXISTS yields one row with 0 or 1 whatever the table holds, so the result can be read
  // without testing for a missing value.
  return db_.require_connection()
             .scalar(
                 "SELECT EXISTS (SELECT 1 FROM categories WHERE parent_id = ? AND (? IS NULL OR id "
                 "<> ?))",
                 {cat_id, except, except})
             ->as_int() != 0;
}

// ------------------------------------------------------------------ writing

void CategoryRepository::validate_category_parent(std::optional<std::int64_t> own_id,
                                                  std::int64_t parent_id,
                                                  const std::string& cat_type) {
  // own_id is absent for a category not yet inserted. The parent's existence, type and level are
  // checked either way; the checks on own children and loops need a stored row and come after the
  // early return.
  if (own_id && *own_id == parent_id)
    throw ValueError("A category cannot be its own parent");
  const auto parent = get_category_by_id(parent_id);
  if (!parent)
    throw ValueError("Parent category " + id_text(parent_id) + " does not exist");
  if (parent->type != cat_type) {
    throw ValueError("Child type '" + cat_type + "' must match parent type '" + parent->type + "'");
  }
  // A parent that has a parent itself would put the new child on a third level.
  if (parent->parent_id)
    throw ValueError(DEPTH_MESSAGE);
  if (!own_id)
    return;
  // The other side of the depth rule: a category with children cannot go under a parent, because
  // its children would move down to level three.
  if (has_children(*own_id))
    throw ValueError(DEPTH_MESSAGE);
  // The set starts with the category's own id, so meeting it on the way up is an error. Meeting
  // any ancestor twice is one too, which bounds the walk.
  std::unordered_set<std::int64_t> seen{*own_id};
  std::optional<std::int64_t> current = parent_id;
  while (current) {
    if (seen.contains(*current))
      throw ValueError("Circular category hierarchy detected");
    seen.insert(*current);
    const auto row = get_category_by_id(*current);
    if (!row)
      break;
    current = row->parent_id;
  }
}

CategoryRecord CategoryRepository::add_category(const NewCategory& category) {
  // Every check runs before the INSERT, and the parent is validated against the type the new
  // category will have. The atomic block also covers the read-back, so a failure there does not
  // leave the row behind.
  return db_.atomic([&]() -> CategoryRecord {
    const std::string name = trimmed(category.name);
    if (name.empty())
      throw ValueError("Category name cannot be empty");
    check_category_type(category.cat_type);
    if (category.parent_id)
      validate_category_parent(std::nullopt, *category.parent_id, category.cat_type);
    check_icon(category.icon);

    // A blank global id counts as absent and gets a fresh ULID; a given one is stored trimmed.
    const std::string given_id = category.global_id ? trimmed(*category.global_id) : std::string();
    // An empty device id falls back to the default for master data, so the new row names a device
    // in either case.
    const std::string device = category.device_id && !category.device_id->empty()
                                   ? *category.device_id
                                   : std::string(core::DEFAULT_MASTER_DATA_DEVICE_ID);
    Connection& c = db_.require_connection();
    try {
      c.execute(
          "INSERT INTO categories (name, type, color, icon, is_savings, parent_id, global_id, "
          "updated_at, sync_version, last_modified_by_device_id) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?)",
          {name, category.cat_type, category.color, category.icon, category.is_savings ? 1 : 0,
           Value(category.parent_id), given_id.empty() ? core::generate_ulid() : given_id,
           core::utc_now_iso(), device});
    } catch (const IntegrityError& e) {
      // Just the name clash becomes DuplicateCategoryNameError; other integrity errors pass
      // through unchanged.
      if (is_duplicate_name(e))
        throw_duplicate(name);
      throw;
    }
    // Must follow the INSERT directly, as another insert on this connection would change the row
    // id. Reading back also fills in the parent's global id, which the input does not carry.
    auto created = get_category_by_id(c.last_insert_rowid());
    if (!created)
      throw RuntimeError("Failed to create category " + name);
    return *created;
  });
}

CategoryRecord CategoryRepository::get_or_create_category(const NewCategory& category) {
  // An existing category is matched by name and type and keeps its colour, icon and parent. Its
  // savings flag may be raised but is never cleared. Lookup and insert share one block, so both
  // act on the same state.
  return db_.atomic([&]() -> CategoryRecord {
    if (auto existing = get_category_by_name(category.name, category.cat_type)) {
      if (category.is_savings && !existing->is_savings) {
        set_category_is_savings(existing->id, true);
        if (auto reread = get_category_by_id(existing->id))
          return *reread;
      }
      return *existing;
    }
    return add_category(category);
  });
}

void CategoryRepository::assert_category_change_allowed(
    const CategoryRecord& current, const std::string& new_name, const std::string& new_type,
    std::optional<bool> is_savings, const core::Patch<std::int64_t>& parent_id) {
  // True just for an explicit false; an absent flag means no change and must not trip the checks
  // below.
  const bool clears_flag = is_savings && !*is_savings;
  if (const auto goal = linked_savings_goal_for_category(current.id)) {
    const std::string prefix = linked_prefix(current, *goal);
    if (new_name != current.name)
      throw ValueError(prefix + "cannot be renamed here. Edit the goal instead.");
    if (new_type != current.type)
      throw ValueError(prefix + "cannot change type.");
    if (clears_flag)
      throw ValueError(prefix + "must remain a savings category.");
    // Any given parent is refused here, null included. This relies on update_category having
    // already dropped a parent equal to the stored one.
    if (parent_id.given())
      throw ValueError(prefix + "must stay in the savings goals group.");
  }
  if (is_savings_goals_parent_category(current.id)) {
    // For the group itself, name, type and savings flag are fixed and it may not go under a
    // parent. A null parent passes, as do colour and icon, which are not among the arguments.
    if (new_name != current.name || new_type != current.type || clears_flag ||
        (parent_id.given() && !parent_id.is_null())) {
      throw ValueError(reserved_message(current.name));
    }
  }
}

void CategoryRepository::update_category(const CategoryChanges& changes) {
  // The order matters: the stored row is loaded first because the change checks compare against
  // it, the parent is validated only if it really changes, and the SQL is built last from the
  // fields that were given.
  db_.atomic([&] {
    const std::string name = trimmed(changes.name);
    if (name.empty())
      throw ValueError("Category name cannot be empty");
    const auto current = get_category_by_id(changes.cat_id);
    if (!current)
      throw ValueError("Category " + id_text(changes.cat_id) + " not found");
    if (changes.icon)
      check_icon(*changes.icon);
    check_category_type(changes.cat_type);

    // A parent passed again as it is counts as left out.
    core::Patch<std::int64_t> parent = changes.parent_id;
    // Null passed for a top-level category is also equal to what is stored. Without this step, a
    // form that sends every field back would be refused for a category linked to a goal.
    if (parent.given() && parent.value() == current->parent_id)
      parent = {};

    assert_category_change_allowed(*current, name, changes.cat_type, changes.is_savings, parent);
    if (parent.given() && !parent.is_null()) {
      validate_category_parent(changes.cat_id, *parent.value(), changes.cat_type);
    }

    std::string sql = "UPDATE categories SET name = ?, type = ?, color = ?";
    // Values must be appended in the same order as their placeholders enter the SQL text, with the
    // id last for the WHERE clause.
    std::vector<Value> params{name, changes.cat_type, changes.color};
    if (changes.is_savings) {
      sql += ", is_savings = ?";
      params.emplace_back(*changes.is_savings ? 1 : 0);
    }
    // A given null is written as NULL and moves the category to the top level; a parent not given
    // leaves the column out of the statement.
    if (parent.given()) {
      sql += ", parent_id = ?";
      params.emplace_back(parent.value());
    }
    if (changes.icon) {
      sql += ", icon = ?";
      params.emplace_back(*changes.icon);
    }
    // Sync fields move only when a device is named; otherwise the edit leaves time and version as
    // they were. A version of null or 0 counts as 1 before the increment: 0 becomes 2, and 4
    // becomes 5.
    if (changes.device_id && !changes.device_id->empty()) {
      sql +=
          ", last_modified_by_device_id = ?, updated_at = ?, "
          "sync_version = COALESCE(NULLIF(sync_version, 0), 1) + 1";
      params.emplace_back(*changes.device_id);
      params.emplace_back(core::utc_now_iso());
    }
    sql += " WHERE id = ?";
    params.emplace_back(changes.cat_id);

    try {
      // The nested block undoes both statements together if either fails, before the error is
      // translated.
      db_.atomic([&] {
        Connection& c = db_.require_connection();
        c.execute(sql, params);
        // Recurring transactions hold a copy of the category name beside the id, so a rename has
        // to be carried over to them.
        c.execute("UPDATE recurring_transactions SET category = ? WHERE category_id = ?",
                  {name, changes.cat_id});
      });
    } catch (const IntegrityError& e) {
      if (is_duplicate_name(e))
        throw_duplicate(name);
      throw;
    }
  });
}

void CategoryRepository::delete_category(std::int64_t cat_id) {
  // Linked goals and the group are tested before the DELETE because each has to be handled
  // elsewhere: a linked category goes with its goal, and the group is reserved. The category is
  // loaded first, as both messages need its name.
  db_.atomic([&] {
    const auto category = get_category_by_id(cat_id);
    if (!category)
      throw ValueError("Category " + id_text(cat_id) + " not found");
    if (const auto goal = linked_savings_goal_for_category(cat_id)) {
      throw ValueError(linked_prefix(*category, *goal) +
                       "cannot be deleted here. Delete the goal instead.");
    }
    if (is_savings_goals_parent_category(cat_id))
      throw ValueError(reserved_message(category->name));
    db_.require_connection().execute("DELETE FROM categories WHERE id = ?", {cat_id});
  });
}

// -------------------------------------------------------------------- merge

void CategoryRepository::assert_merge_allowed(const CategoryRecord& category) {
  // merge_categories calls this for source and target alike, so a linked or reserved category can
  // neither disappear in a merge nor absorb another one.
  if (const auto goal = linked_savings_goal_for_category(category.id)) {
    throw ValueError(linked_prefix(category, *goal) + "cannot be merged.");
  }
  if (is_savings_goals_parent_category(category.id))
    throw ValueError(reserved_message(category.name));
}

CategoryRecord CategoryRepository::merge_categories(std::int64_t source_cat_id,
                                                    std::int64_t target_cat_id) {
  // All refusals come before the first write. The nested block then moves everything that refers
  // to the source, by id or by name, and deletes the source row last.
  return db_.atomic([&]() -> CategoryRecord {
    if (source_cat_id == target_cat_id)
      throw ValueError("Source and destination categories must be different");
    const auto source = get_category_by_id(source_cat_id);
    const auto target = get_category_by_id(target_cat_id);
    if (!source || !target)
      throw ValueError("Source or destination category does not exist");
    assert_merge_allowed(*source);
    assert_merge_allowed(*target);
    if (source->type != target->type)
      throw ValueError("Cannot merge categories of different types");
    // Decision of issue 7: the source's children would end under a target
    // that is itself second-level (a third level); refused.
    if (target->parent_id && *target->parent_id != source_cat_id &&
        has_children(source_cat_id, target_cat_id)) {
      throw ValueError(DEPTH_MESSAGE);
    }

    const std::string source_name = trimmed(source->name);
    const std::string& target_name = target->name;
    db_.atomic([&] {
      Connection& c = db_.require_connection();
      // A target that is a child of the source is first lifted to the top level, since its parent
      // is about to go. With source 3, children 7 and 9 and target 7, category 7 loses its parent
      // and 9 then moves under 7, which keeps two levels.
      if (target->parent_id == source_cat_id) {
        c.execute("UPDATE categories SET parent_id = NULL WHERE id = ?", {target_cat_id});
      }
      // The id test keeps the target from ever becoming its own parent.
      c.execute("UPDATE categories SET parent_id = ? WHERE parent_id = ? AND id <> ?",
                {target_cat_id, source_cat_id, target_cat_id});

      // Name text and id are moved by separate statements, each matched on its own column, so a
      // row that carries just one of them is still changed. Table names cannot be bound as
      // parameters, hence the fixed list joined into the SQL.
      for (const char* table : {"transactions", "recurring_transactions"}) {
        c.execute(std::string("UPDATE ") + table +
                      " SET category = ? WHERE kelvo_fold_name(category) = kelvo_fold_name(?)",
                  {target_name, source_name});
        c.execute(std::string("UPDATE ") + table + " SET category_id = ? WHERE category_id = ?",
                  {target_cat_id, source_cat_id});
      }

      // Buckets are tied to a category by name alone, so they are looked up by folded name, lowest
      // id first.
      const auto bucket_id = [&](const std::string& name) -> std::optional<std::int64_t> {
        const auto id = c.scalar(
            "SELECT id FROM buckets WHERE kelvo_fold_name(name) = kelvo_fold_name(?) "
            "ORDER BY id LIMIT 1",
            {name});
        if (!id)
          return std::nullopt;
        return id->as_int();
      };
      const auto source_bucket = bucket_id(source_name);
      const auto target_bucket = bucket_id(target_name);
      // With two distinct buckets the spent amounts add up, for example 1500 and 2000 cents give
      // 3500, and the target's other columns stay. The sum must be taken before the source bucket
      // is deleted, because the subquery reads it from there.
      if (source_bucket && target_bucket && *source_bucket != *target_bucket) {
        c.execute(
            "UPDATE buckets SET spent_amount_cents = spent_amount_cents + "
            "(SELECT spent_amount_cents FROM buckets WHERE id = ?) WHERE id = ?",
            {*source_bucket, *target_bucket});
        c.execute("DELETE FROM buckets WHERE id = ?", {*source_bucket});
      } else if (source_bucket) {
        // Reached when the target has no bucket, or when both names fold to the same bucket; the
        // bucket is kept and takes the target's spelling.
        c.execute("UPDATE buckets SET name = ? WHERE id = ?", {target_name, *source_bucket});
      }

      // Must run while the budget cells still refer to an existing source category, so before the
      // DELETE. Cells for the same budget, year and month are added together.
      db_.budgets.merge_budget_details_for_categories(source_cat_id, target_cat_id);
      c.execute("DELETE FROM categories WHERE id = ?", {source_cat_id});
    });

    // Read again because the target may have lost its parent above, which the record loaded at the
    // start would not show.
    auto merged = get_category_by_id(target_cat_id);
    if (!merged)
      throw RuntimeError("Failed to merge category into " + target_name);
    return *merged;
  });
}

// --------------------------------------------------------------------- tree

std::vector<CategoryTreeNode> CategoryRepository::get_categories_tree(
    const std::optional<std::string>& cat_type, bool include_savings) {
  // The tree is built from the filtered list. A child whose parent was filtered out, such as one
  // under a savings group when savings are left out, becomes a root instead of vanishing. Rows
  // arrive sorted by name, and roots and children keep that order.
  const std::vector<CategoryRecord> rows = get_categories(cat_type, include_savings);
  std::unordered_map<std::int64_t, std::size_t> index;
  for (std::size_t i = 0; i < rows.size(); ++i)
    index.emplace(rows[i].id, i);
  // Children are held as positions in rows, not as ids, so the build step needs no further
  // lookups.
  std::vector<std::vector<std::size_t>> children(rows.size());
  std::vector<std::size_t> roots;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto parent = rows[i].parent_id ? index.find(*rows[i].parent_id) : index.end();
    if (parent != index.end()) {
      children[parent->second].push_back(i);
    } else {
      roots.push_back(i);
    }
  }
  // Marks rows already put in the tree, so the recursion takes no row twice.
  std::vector<bool> placed(rows.size(), false);
  // A lambda cannot name itself, so it gets itself as the first argument in order to recurse.
  const auto build = [&](const auto& self, std::size_t i) -> CategoryTreeNode {
    placed[i] = true;
    CategoryTreeNode node{rows[i], {}};
    for (const std::size_t child : children[i]) {
      if (!placed[child])
        node.children.push_back(self(self, child));
    }
    return node;
  };
  std::vector<CategoryTreeNode> out;
  out.reserve(roots.size());
  for (const std::size_t i : roots)
    out.push_back(build(build, i));
  return out;
}

void CategoryRepository::descendants_into(std::int64_t cat_id, int depth,
                                          std::vector<std::int64_t>& out) {
  // Adds the category before its children, so a parent precedes its descendants. The id is added
  // before the depth test: entries at depth 11 are still listed but not expanded. The limit also
  // ends the recursion if stored parents form a loop, in which case ids repeat.
  out.push_back(cat_id);
  if (depth > 10)
    return;
  for (const CategoryRecord& child : get_subcategories(cat_id))
    descendants_into(child.id, depth + 1, out);
}

std::vector<std::int64_t> CategoryRepository::get_category_with_descendants(std::int64_t cat_id) {
  // The given id comes first in the result and is not checked, so an unknown id returns a list
  // holding just itself.
  std::vector<std::int64_t> out;
  descendants_into(cat_id, 0, out);
  return out;
}

std::vector<std::string> CategoryRepository::get_descendant_category_names(std::int64_t cat_id) {
  // The query promises no row order, so names are collected by id and then put in the order of the
  // descendant list. Ids without a row are skipped; an unknown category therefore gives an empty
  // list.
  const std::vector<std::int64_t> ids = get_category_with_descendants(cat_id);
  Statement stmt = db_.require_connection().prepare(
      "SELECT id, name FROM categories WHERE id IN (SELECT value FROM json_each(?))");
  // The ids travel as one JSON array in one parameter, so the statement is the same for any number
  // of them.
  stmt.bind(1, ids_json(ids));
  std::unordered_map<std::int64_t, std::string> names;
  while (stmt.step())
    names.emplace(stmt.int64(0), stmt.text(1));
  std::vector<std::string> out;
  for (const std::int64_t id : ids) {
    if (const auto it = names.find(id); it != names.end())
      out.push_back(it->second);
  }
  return out;
}

// ---------------------------------------------------------------- relations

std::vector<CategoryRelationRecord> CategoryRepository::list_category_relations() {
  // The inner joins supply both names and leave out a relation if either of its categories is
  // missing.
  Statement stmt = db_.require_connection().prepare(
      "SELECT r.id, r.income_category_id, i.name, r.expense_category_id, e.name, r.created_at "
      "FROM income_expense_relations r "
      "JOIN categories i ON i.id = r.income_category_id "
      "JOIN categories e ON e.id = r.expense_category_id "
      "ORDER BY i.name ASC, e.name ASC, r.id ASC");
  std::vector<CategoryRelationRecord> out;
  while (stmt.step()) {
    out.push_back(
        {stmt.int64(0), stmt.int64(1), stmt.text(2), stmt.int64(3), stmt.text(4), stmt.text(5)});
  }
  return out;
}

CategoryRelationLink CategoryRepository::create_category_relation(
    std::int64_t income_category_id, std::int64_t expense_category_id) {
  // Both ends must exist, have the right type and be top-level. An expense category may have one
  // income category, while an income category may serve several expenses, so only the expense side
  // is tested for an existing link. Test and insert share one block.
  return db_.atomic([&]() -> CategoryRelationLink {
    const std::string income_id = id_text(income_category_id);
    const std::string expense_id = id_text(expense_category_id);
    const auto income = get_category_by_id(income_category_id);
    if (!income)
      throw ValueError("Income category " + income_id + " not found");
    if (income->type != "income")
      throw ValueError("Category " + income_id + " is not an income category");
    if (income->parent_id)
      throw ValueError("Category " + income_id + " is not a level-1 (parent) category");
    const auto expense = get_category_by_id(expense_category_id);
    if (!expense)
      throw ValueError("Expense category " + expense_id + " not found");
    if (expense->type != "expense")
      throw ValueError("Category " + expense_id + " is not an expense category");
    if (expense->parent_id)
      throw ValueError("Category " + expense_id + " is not a level-1 (parent) category");
    Connection& c = db_.require_connection();
    if (c.scalar("SELECT 1 FROM income_expense_relations WHERE expense_category_id = ?",
                 {expense_category_id})) {
      throw ValueError("Expense category " + expense_id +
                       " is already linked to an income category");
    }
    c.execute(
        "INSERT INTO income_expense_relations (income_category_id, expense_category_id, "
        "created_at) "
        "VALUES (?, ?, ?)",
        {income_category_id, expense_category_id, core::local_now_text()});
    return {c.last_insert_rowid(), income_category_id, expense_category_id};
  });
}

void CategoryRepository::delete_category_relation(std::int64_t relation_id) {
  // The number of deleted rows tells an unknown id from a successful delete, without a separate
  // lookup.
  if (db_.require_connection().execute("DELETE FROM income_expense_relations WHERE id = ?",
                                       {relation_id}) == 0) {
    throw ValueError("Relation " + id_text(relation_id) + " not found");
  }
}

std::set<std::int64_t> CategoryRepository::get_linked_expense_category_ids() {
  Statement stmt =
      db_.require_connection().prepare("SELECT expense_category_id FROM income_expense_relations");
  std::set<std::int64_t> out;
  while (stmt.step())
    out.insert(stmt.int64(0));
  return out;
}

// --------------------------------------------------------- internal writes

CategoryRecord CategoryRepository::update_category_metadata_direct(
    std::int64_t cat_id, const CategoryMetadata& metadata) {
  // Writes without the linked-goal, reserved-group, icon and depth checks of update_category, and
  // leaves time, version and device as they are. Callers must have made sure that the new parent
  // keeps the hierarchy valid.
  return db_.atomic([&]() -> CategoryRecord {
    if (!get_category_by_id(cat_id))
      throw ValueError("Category " + id_text(cat_id) + " not found");
    std::string assignments;
    std::vector<Value> params;
    // Adds column and value together, so placeholders and parameters stay in step. Column names go
    // into the SQL as they are and must remain literals.
    const auto assign = [&](const char* column, Value value) {
      if (!assignments.empty())
        assignments += ", ";
      assignments += std::string(column) + " = ?";
      params.push_back(std::move(value));
    };
    if (metadata.color)
      assign("color", *metadata.color);
    if (metadata.is_savings)
      assign("is_savings", *metadata.is_savings ? 1 : 0);
    if (metadata.parent_id.given())
      assign("parent_id", Value(metadata.parent_id.value()));
    if (metadata.icon)
      assign("icon", *metadata.icon);
    // With no field given, the UPDATE is skipped, as an empty SET list would not be valid SQL; the
    // current row is returned.
    if (!assignments.empty()) {
      params.emplace_back(cat_id);
      db_.require_connection().execute("UPDATE categories SET " + assignments + " WHERE id = ?",
                                       params);
    }
    auto reread = get_category_by_id(cat_id);
    if (!reread)
      throw ValueError("Category " + id_text(cat_id) + " not found");
    return *reread;
  });
}

void CategoryRepository::set_category_is_savings(std::int64_t cat_id, bool is_savings) {
  // An unknown id changes nothing and raises no error. Sync fields are not touched.
  db_.require_connection().execute("UPDATE categories SET is_savings = ? WHERE id = ?",
                                   {is_savings ? 1 : 0, cat_id});
}

std::optional<LinkedSavingsGoal> CategoryRepository::linked_savings_goal_for_category(
    std::int64_t cat_id) {
  // If several goals point to the category, the one with the lowest id stands for it in the
  // messages.
  Statement stmt = db_.require_connection().prepare(
      "SELECT id, name, category_id FROM savings_goals WHERE category_id = ? ORDER BY id LIMIT 1");
  stmt.bind(1, cat_id);
  if (!stmt.step())
    return std::nullopt;
  return LinkedSavingsGoal{stmt.int64(0), stmt.text(1), stmt.optional_int64(2)};
}

bool CategoryRepository::category_is_linked_to_other_goal(
    std::int64_t cat_id, std::optional<std::int64_t> excluding_goal_id) {
  // Without an excluded goal, any link counts; with one, a category linked to that goal alone
  // gives false.
  const Value excluded = excluding_goal_id ? Value(*excluding_goal_id) : Value();
  return db_.require_connection()
             .scalar(
                 "SELECT EXISTS (SELECT 1 FROM savings_goals WHERE category_id = ? AND (? IS NULL "
                 "OR id <> ?))",
                 {cat_id, excluded, excluded})
             ->as_int() != 0;
}

bool CategoryRepository::category_has_transaction_history(std::int64_t cat_id) {
  // The name is needed as well as the id, because a transaction may carry just the category text.
  // An unknown id has no name to compare and returns false.
  const auto category = get_category_by_id(cat_id);
  if (!category)
    return false;
  return db_.require_connection()
             .scalar(
                 "SELECT EXISTS (SELECT 1 FROM transactions WHERE category_id = ? "
                 "OR kelvo_fold_name(category) = kelvo_fold_name(?))",
                 {cat_id, trimmed(category->name)})
             ->as_int() != 0;
}

// ------------------------------------------------------ savings-goals group

std::optional<CategoryRecord> CategoryRepository::find_savings_goals_parent_category() {
  // Candidates are tried in the order the settings give, and the first existing category wins. The
  // lookup passes no type on purpose: an income category under such a name raises an error instead
  // of being passed over, and that error also reaches callers that only ask whether an id is the
  // group.
  for (const std::string& candidate : db_.settings.savings_goals_parent_name_candidates()) {
    auto found = get_category_by_name(candidate);
    if (!found)
      continue;
    if (found->type != "expense") {
      throw ValueError("Category '" + candidate + "' exists but is not an expense category");
    }
    return found;
  }
  return std::nullopt;
}

bool CategoryRepository::is_savings_goals_parent_category(std::int64_t cat_id) {
  // The group has no marker of its own in the table; it is found by name each time. That is why
  // update_category refuses to rename it.
  const auto group = find_savings_goals_parent_category();
  return group && group->id == cat_id;
}

std::string CategoryRepository::get_savings_goals_parent_name() {
  // The stored name wins over the localized one, so a group created under another candidate name
  // keeps that name.
  if (const auto group = find_savings_goals_parent_category())
    return group->name;
  return localized_savings_goals_parent_name(db_.settings.database_language());
}

CategoryRecord CategoryRepository::ensure_savings_goals_parent_category() {
  // Creates the group if it is missing. One that lacks the savings flag or sits under a parent is
  // put back to a top-level savings category, since goal categories need it as their first level.
  // A correct group is returned without a write.
  return db_.atomic([&]() -> CategoryRecord {
    const auto group = find_savings_goals_parent_category();
    if (!group) {
      return add_category(
          {.name = localized_savings_goals_parent_name(db_.settings.database_language()),
           .cat_type = "expense",
           .color = std::string(SAVINGS_GOALS_DEFAULTS.color),
           .is_savings = true});
    }
    if (!group->is_savings || group->parent_id) {
      return update_category_metadata_direct(group->id,
                                             {.is_savings = true, .parent_id = std::nullopt});
    }
    return *group;
  });
}

core::SavingsLookup CategoryRepository::get_savings_lookup() {
  return *savings_lookup_shared();
}

std::shared_ptr<const core::SavingsLookup> CategoryRepository::savings_lookup_shared() {
  // Takes the lookup from the connection's cache when there is one and it can supply it, else
  // reads it from the store. The shared result is const, so several holders can use it without
  // copying; get_savings_lookup returns a copy of its own.
  Connection& c = db_.require_connection();
  if (LedgerCache* cache = LedgerCache::of(c)) {
    if (auto lookup = cache->savings_lookup())
      return lookup;
  }
  return read_savings_lookup(c);
}

bool CategoryRepository::reserved_savings_goals_parent_name_match(const std::string& name) {
  // Compares with every reserved name, whatever the database language and whether or not the group
  // exists yet.
  const std::string folded = core::fold_name(name);
  for (const std::string_view reserved : SAVINGS_GOALS_DEFAULTS.all_names()) {
    if (folded == core::fold_name(reserved))
      return true;
  }
  return false;
}

CategoryRecord CategoryRepository::ensure_savings_category(const std::string& name,
                                                           const std::string& color) {
  return db_.atomic([&]() -> CategoryRecord {
    const std::string normalized = trimmed(name);
    if (normalized.empty())
      throw ValueError("Savings category name cannot be empty");
    // Looked up without a type, so an income category of this name gives a clear error here. An
    // existing expense category keeps its colour and only gains the savings flag; the colour
    // argument serves new categories.
    const auto existing = get_category_by_name(normalized);
    if (!existing) {
      return add_category(
          {.name = normalized, .cat_type = "expense", .color = color, .is_savings = true});
    }
    if (existing->type != "expense") {
      throw ValueError("Category '" + normalized + "' exists but is not an expense category");
    }
    if (!existing->is_savings) {
      set_category_is_savings(existing->id, true);
      if (auto reread = get_category_by_id(existing->id))
        return *reread;
    }
    return *existing;
  });
}

CategoryRecord CategoryRepository::group_savings_goal_category(const CategoryRecord& category) {
  // The group is needed first, as its id decides both tests below, so this call may create it. Run
  // it inside an atomic block, as ensure_goal_linked_savings_category does, if a later refusal
  // should undo that.
  const CategoryRecord group = ensure_savings_goals_parent_category();
  if (category.id == group.id)
    throw ValueError(RESERVED_GOAL_NAME);
  CategoryMetadata metadata;
  bool changed = false;
  if (!category.is_savings) {
    metadata.is_savings = true;
    changed = true;
  }
  // A top-level category has no parent id, which also compares unequal, so it is moved as well.
  if (category.parent_id != group.id) {
    // Decision of issue 7: a category with children would put them at a
    // third level under the group; refused.
    if (has_children(category.id))
      throw ValueError(DEPTH_MESSAGE);
    metadata.parent_id = group.id;
    changed = true;
  }
  // Nothing to change means no write, and the caller's record is returned as passed in.
  if (!changed)
    return category;
  return update_category_metadata_direct(category.id, metadata);
}

CategoryRecord CategoryRepository::ensure_goal_linked_savings_category(const std::string& name,
                                                                       const std::string& color) {
  return db_.atomic([&]() -> CategoryRecord {
    const std::string normalized = trimmed(name);
    // The reserved test comes before any lookup or write; otherwise a goal named like the group
    // could find or create that very category. The block covers creation and grouping, so a
    // refused grouping also undoes a category just created.
    if (reserved_savings_goals_parent_name_match(normalized))
      throw ValueError(RESERVED_GOAL_NAME);
    const CategoryRecord category = ensure_savings_category(normalized, color);
    return group_savings_goal_category(category);
  });
}

}  // namespace kelvo::db
