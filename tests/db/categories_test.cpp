/*
 * Runs category operations against the fixture's database and checks both the returned records and
 * the rows left behind. Most calls go through db.category, while repo() reaches the repository on
 * the same data for operations whose rules differ or that skip checks. Raw SQL helpers plant
 * goals, templates, budget cells and odd stored values, so a test can reach states that the normal
 * calls refuse or would normalise. Tables of deferred calls pair each refusal with its message.
 * Later steps in a test often build on rows that earlier steps changed, so their order matters.
 */
#include <gtest/gtest.h>

#include <functional>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/db/backend.hpp"
#include "support/database_fixture.hpp"
#include "support/expect_error.hpp"
#include "support/test_values.hpp"

namespace kelvo::db {
namespace {

// Expected text for attempts to build a third level, whether by create, update, merge or goal
// grouping. Shared because the same wording is checked for all of these paths.
constexpr const char* DEPTH = "Category hierarchy supports a maximum depth of 2 levels";

// Adds category-specific helpers to the database fixture. Categories are made through the normal
// create call, while goals, templates, budgets and cells are inserted with plain SQL, so their
// category text and id can disagree on purpose.
class CategoriesTest : public test::DatabaseTest {
 protected:
  // Gives the repository behind db.category. Writes made here are visible through db.category at
  // once, but the two do not behave alike: their update calls treat a missing icon differently,
  // for example.
  CategoryRepository& repo() { return db.backend().categories; }

  // Goes through the normal create call, so its checks apply: make("X", "expense", 999) throws
  // instead of returning a record. Refusal tests depend on that.
  CategoryRecord make(const std::string& name, const std::string& type = "expense",
                      std::optional<std::int64_t> parent = std::nullopt, bool savings = false) {
    return db.category.create(
        {.name = name, .cat_type = type, .parent_id = parent, .is_savings = savings});
  }

  // Keeps the order of the rows, so comparing the result with a literal list also checks the
  // sorting of the query.
  std::vector<std::string> names(const std::vector<CategoryRecord>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
      out.push_back(r.name);
    return out;
  }

  // Inserting the row is what links a category to a goal: the guards on linked categories react to
  // savings_goals.category_id, not to how the category was made.
  std::int64_t add_goal(const std::string& name, std::optional<std::int64_t> category_id) {
    sql().execute(
        "INSERT INTO savings_goals (name, target_amount_cents, current_amount_cents, currency, "
        "category_id, created_at) VALUES (?, 100000, 0, 'USD', ?, '2024-01-01 00:00:00')",
        {name, core::Value(category_id)});
    // Must be read straight after the insert, because a further insert on the same connection
    // would replace the value.
    return sql().last_insert_rowid();
  }

  // Text and id are separate arguments because a template stores both, and rename and merge treat
  // them differently. Passing no id gives a template known by its text alone.
  std::int64_t add_template(const std::string& category, std::optional<std::int64_t> category_id) {
    sql().execute(
        "INSERT INTO recurring_transactions (type, amount_cents, category, category_id, "
        "day_of_month) VALUES ('expense', 1000, ?, ?, 5)",
        {category, core::Value(category_id)});
    return sql().last_insert_rowid();
  }

  std::int64_t add_budget(const std::string& code) {
    sql().execute(
        "INSERT INTO budget_master (code, year, is_default_year, currency, created_at) "
        "VALUES (?, 2024, 0, 'USD', '2024-01-01 00:00:00')",
        {code});
    return sql().last_insert_rowid();
  }

  // The year is fixed at 2024 to agree with add_budget, so two cells of one budget differ just by
  // category and month.
  void add_cell(std::int64_t budget, std::int64_t category, int month, std::int64_t cents) {
    sql().execute(
        "INSERT INTO budget_detail (budget_id, category_id, year, month, amount_cents) VALUES (?, "
        "?, 2024, ?, ?)",
        {budget, category, month, cents});
  }

  // Returns "<null>" both for a NULL value and for a query without a row, so an expectation of
  // "<null>" does not by itself prove that the row still exists.
  std::string text_of(const std::string& query, std::initializer_list<core::Value> params = {}) {
    const auto v = sql().scalar(query, params);
    return v && !v->is_null() ? v->to_text() : std::string("<null>");
  }
};

using test::keys_of;

// ------------------------------------------------------------------ create

TEST_F(CategoriesTest, CreateTrimsAndReadsBackInKeyOrder) {
  // Only name and type are given, so the checks below also pin the defaults: colour #888888, empty
  // icon, no savings flag, no parent, version 1 and device "desktop-local".
  const CategoryRecord food = db.category.create({.name = "  Food  ", .cat_type = "expense"});
  EXPECT_EQ(food.name, "Food");
  EXPECT_EQ(food.type, "expense");
  EXPECT_EQ(food.color, "#888888");
  EXPECT_EQ(food.icon, "");
  EXPECT_EQ(food.is_savings, 0);
  EXPECT_FALSE(food.parent_id.has_value());
  EXPECT_FALSE(food.parent_global_id.has_value());
  ASSERT_TRUE(food.global_id.has_value());
  EXPECT_EQ(food.global_id->size(), 26u);
  ASSERT_TRUE(food.updated_at.has_value());
  // Index 10 is the character after a ten-character date such as 2024-05-01. With the T, eight
  // characters of time and the final Z, that makes 10 + 1 + 8 + 1 = 20, so fractions of a second
  // are absent.
  EXPECT_EQ((*food.updated_at)[10], 'T');
  EXPECT_TRUE(food.updated_at->ends_with("Z"));
  EXPECT_EQ(food.updated_at->size(), 20u);
  EXPECT_EQ(food.sync_version, 1);
  EXPECT_EQ(food.last_modified_by_device_id, "desktop-local");

  // Sets each optional field, to show that given values win over the defaults. The global id is
  // padded on purpose: it is stored trimmed.
  const CategoryRecord snacks = db.category.create({.name = "Snacks",
                                                    .cat_type = "expense",
                                                    .color = "#112233",
                                                    .parent_id = food.id,
                                                    .is_savings = true,
                                                    .icon = "🍿",
                                                    .global_id = " 01HSNACKS ",
                                                    .device_id = "phone-1"});
  EXPECT_EQ(snacks.parent_id, food.id);
  // The parent's global id is reported beside the local parent id, though the caller passed the
  // local id alone.
  EXPECT_EQ(snacks.parent_global_id, food.global_id);
  EXPECT_EQ(snacks.color, "#112233");
  EXPECT_EQ(snacks.icon, "🍿");
  EXPECT_EQ(snacks.is_savings, 1);
  EXPECT_EQ(snacks.global_id, "01HSNACKS");
  EXPECT_EQ(snacks.last_modified_by_device_id, "phone-1");
  // Global id lookup trims its argument but compares case exactly: the padded id is found, a blank
  // one finds nothing and the lower-case variant finds nothing. Names, in contrast, are looked up
  // with case folded.
  EXPECT_EQ(db.category.find_by_global_id(" 01HSNACKS ")->id, snacks.id);
  EXPECT_FALSE(db.category.find_by_global_id("  ").has_value());
  EXPECT_FALSE(db.category.find_by_global_id("01hsnacks").has_value());

  // The order of the keys is part of the expectation, not just their presence.
  EXPECT_EQ(keys_of(snacks.to_json()),
            (std::vector<std::string>{"id", "name", "type", "color", "icon", "is_savings",
                                      "parent_id", "parent_global_id", "global_id", "updated_at",
                                      "sync_version", "last_modified_by_device_id"}));
  EXPECT_EQ(snacks.to_json()["parent_id"], food.id);
  // A missing parent stays in the JSON as an explicit null instead of the key being dropped.
  EXPECT_TRUE(food.to_json()["parent_id"].is_null());

  // An icon of exactly 32 characters (counted as code points) is accepted.
  std::string icon32;
  // "é" takes two bytes in UTF-8, so the loop builds 64 bytes but 32 characters. A limit that
  // counted bytes would refuse this icon.
  for (int i = 0; i < 32; ++i)
    icon32 += "é";
  EXPECT_EQ(make("Long icon").icon, "");
  EXPECT_EQ(db.category.create({.name = "Icons", .cat_type = "income", .icon = icon32}).icon,
            icon32);
}

// Checks how stored timestamps of several shapes are rendered on reading. The shapes are written
// with SQL, since create stores just its own format.
TEST_F(CategoriesTest, UpdatedAtRendering) {
  const CategoryRecord c = make("Stamps");
  // Fractions are dropped, a space becomes T and Z is added when the text carries no zone. Missing
  // seconds are not filled in: 10:00 becomes 10:00Z. Text that already has Z or an offset passes
  // through without conversion, and both empty text and NULL read as no value.
  const std::pair<core::Value, std::optional<std::string>> cases[] = {
      {"2024-05-01 10:00:00.123456", "2024-05-01T10:00:00Z"},
      {"2024-05-01 10:00:00", "2024-05-01T10:00:00Z"},
      {"2024-05-01 10:00", "2024-05-01T10:00Z"},
      {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00Z"},
      {"2024-05-01T10:00:00+02:00", "2024-05-01T10:00:00+02:00"},
      {"", std::nullopt},
      {core::Value(), std::nullopt},
  };
  for (const auto& [stored, expected] : cases) {
    sql().execute("UPDATE categories SET updated_at = ? WHERE id = ?", {stored, c.id});
    // The stored text is added to the failure output because all the cases share this one line.
    EXPECT_EQ(db.category.get(c.id)->updated_at, expected) << stored.to_text();
  }
}

// Two different rules meet here: lookup ignores case, including for letters such as Ñ and É, while
// uniqueness compares the exact trimmed text. Two rows can therefore differ in case alone.
TEST_F(CategoriesTest, NamesFoldCaseOverUnicodeAndStayUniqueOnExactText) {
  const CategoryRecord first = make("Ñandú Café");
  // Surrounding spaces are trimmed and both accented letters are folded, so a fold limited to
  // ASCII would fail this check.
  EXPECT_EQ(db.category.find_by_name("  ñANDÚ cAFÉ ")->id, first.id);
  EXPECT_EQ(db.category.find_by_name("ñandú café", "expense")->id, first.id);
  EXPECT_FALSE(db.category.find_by_name("ñandú café", "income").has_value());
  // An empty type means no type filter, the same as leaving it out; it does not search for rows
  // with an empty type.
  EXPECT_EQ(db.category.find_by_name("ñandú café", "")->id, first.id);
  EXPECT_FALSE(db.category.find_by_name("   ").has_value());
  EXPECT_EQ(repo().get_category(std::nullopt, "ÑANDÚ CAFÉ")->id, first.id);
  // When an id is given it decides the result and the name is not consulted. The name is used when
  // the id is absent, as in the line above.
  EXPECT_EQ(repo().get_category(first.id, "ignored")->id, first.id);
  // A blank name and no arguments at all both give an empty result instead of an error.
  EXPECT_FALSE(repo().get_category(std::nullopt, "  ").has_value());
  EXPECT_FALSE(repo().get_category().has_value());

  // A case variant is a new row for add, the existing one for get-or-create.
  const CategoryRecord variant = make("ÑANDÚ CAFÉ");
  EXPECT_NE(variant.id, first.id);
  // The argument matches neither row exactly but folds to both, and the row created first is
  // returned.
  EXPECT_EQ(db.category.find_by_name("ñandú café")->id, first.id);
  // Uses the folded lookup, so it returns the first row although the given spelling is stored
  // nowhere; create would have added a third row.
  EXPECT_EQ(db.category.get_or_create({.name = "ñandú café", .cat_type = "expense"}).id, first.id);

  // Exact names are unique across both types.
  const auto duplicate = test::expect_error<DuplicateCategoryNameError>(
      [&] { db.category.create({.name = " Ñandú Café ", .cat_type = "income"}); },
      "Category 'Ñandú Café' already exists");
  // The duplicate error belongs to the CategoryError family and is not a ValueError. Code that
  // catches ValueError for the other refusals will let this one through.
  EXPECT_EQ(dynamic_cast<const ValueError*>(duplicate.get()), nullptr);
  EXPECT_NE(dynamic_cast<const CategoryError*>(duplicate.get()), nullptr);
  // The lookup is limited to the given type, so the expense row is not found for income. The call
  // then tries to create, and the exact name is already taken across types.
  EXPECT_THROW(db.category.get_or_create({.name = "Ñandú Café", .cat_type = "income"}),
               DuplicateCategoryNameError);
}

// On an existing category, get-or-create ignores the given colour and icon and can turn the
// savings flag on. Those values take effect when a new row is created.
TEST_F(CategoriesTest, GetOrCreateOnlySetsTheSavingsFlag) {
  const CategoryRecord plain = make("Emergency");
  const CategoryRecord found = db.category.get_or_create(
      {.name = "emergency", .cat_type = "expense", .color = "#000000", .icon = "x"});
  // Compares the whole record, so a changed timestamp or sync version would fail here as well as a
  // changed colour.
  EXPECT_EQ(found, plain);
  const CategoryRecord flagged = db.category.get_or_create(
      {.name = "EMERGENCY", .cat_type = "expense", .color = "#000000", .is_savings = true});
  // The same row comes back with its flag raised to 1, while the colour stays #888888 in spite of
  // the #000000 passed in.
  EXPECT_EQ(flagged.id, plain.id);
  EXPECT_EQ(flagged.is_savings, 1);
  EXPECT_EQ(flagged.color, "#888888");
  const CategoryRecord created = db.category.get_or_create(
      {.name = " Travel ", .cat_type = "expense", .color = "#abcdef", .is_savings = true});
  EXPECT_EQ(created.name, "Travel");
  EXPECT_EQ(created.color, "#abcdef");
  EXPECT_EQ(created.is_savings, 1);
}

// ---------------------------------------------------------------- refusals

TEST_F(CategoriesTest, Refusals) {
  // Sets up six categories: Food with child Snacks, Salary with child Bonus, and the single rows
  // Rent and Transport. Together with the Salary to Rent link they give each refusal below a row
  // that breaks just the rule in question.
  const CategoryRecord food = make("Food");
  const CategoryRecord snacks = make("Snacks", "expense", food.id);
  const CategoryRecord salary = make("Salary", "income");
  const CategoryRecord bonus = make("Bonus", "income", salary.id);
  const CategoryRecord rent = make("Rent");
  const CategoryRecord transport = make("Transport");
  db.category.create_relation(salary.id, rent.id);
  // One character over the limit of 32; plain ASCII, so bytes and characters agree here.
  const std::string icon33(33, 'i');

  // The call is stored as a function so that it runs inside the loop, where the label is attached
  // to failures and the error can be caught.
  struct Case {
    std::string label;
    std::function<void()> call;
    std::string message;
  };
  // The captured records must outlive the loop, because the functions hold them by reference. Id
  // 999 stands for a missing row, which works because this test creates just six categories.
  const Case cases[] = {
      {"create empty", [&] { make("   "); }, "Category name cannot be empty"},
      {"create own parent missing", [&] { make("X", "expense", 999); },
       "Parent category 999 does not exist"},
      {"create parent other type", [&] { make("X", "income", food.id); },
       "Child type 'income' must match parent type 'expense'"},
      {"create under a child", [&] { make("X", "expense", snacks.id); }, DEPTH},
      {"create long icon",
       [&] { db.category.create({.name = "X", .cat_type = "expense", .icon = icon33}); },
       "Category icon cannot exceed 32 characters"},
      {"get_or_create empty",
       [&] { db.category.get_or_create({.name = " ", .cat_type = "expense"}); },
       "Category name cannot be empty"},
      {"update empty",
       [&] { db.category.update({.cat_id = food.id, .name = " ", .cat_type = "expense"}); },
       "Category name cannot be empty"},
      {"update missing",
       [&] { db.category.update({.cat_id = 999, .name = "X", .cat_type = "expense"}); },
       "Category 999 not found"},
      {"update long icon",
       [&] {
         db.category.update(
             {.cat_id = food.id, .name = "Food", .cat_type = "expense", .icon = icon33});
       },
       "Category icon cannot exceed 32 characters"},
      {"update own parent",
       [&] {
         // Refused as self-parenting before any other rule applies: Rent has no children and its
         // type matches itself, so no other message would fit.
         db.category.update(
             {.cat_id = rent.id, .name = "Rent", .cat_type = "expense", .parent_id = rent.id});
       },
       "A category cannot be its own parent"},
      {"update parent missing",
       [&] {
         db.category.update(
             {.cat_id = rent.id, .name = "Rent", .cat_type = "expense", .parent_id = 999});
       },
       "Parent category 999 does not exist"},
      {"update parent other type",
       [&] {
         // The type check compares the type being written with the parent's type, here expense
         // against the income category Salary.
         db.category.update(
             {.cat_id = rent.id, .name = "Rent", .cat_type = "expense", .parent_id = salary.id});
       },
       "Child type 'expense' must match parent type 'income'"},
      {"update under a child",
       [&] {
         // Snacks already sits under Food, so Rent below it would be the third level.
         db.category.update(
             {.cat_id = rent.id, .name = "Rent", .cat_type = "expense", .parent_id = snacks.id});
       },
       DEPTH},
      {"update parent with children",
       [&] {
         // The depth rule looks downwards too. Rent is a valid parent by itself, but Food brings
         // its child Snacks, which would end on the third level.
         db.category.update(
             {.cat_id = food.id, .name = "Food", .cat_type = "expense", .parent_id = rent.id});
       },
       DEPTH},
      {"delete missing", [&] { db.category.remove(999); }, "Category 999 not found"},
      {"merge same", [&] { db.category.merge(food.id, food.id); },
       "Source and destination categories must be different"},
      {"merge missing source", [&] { db.category.merge(999, food.id); },
       "Source or destination category does not exist"},
      {"merge missing target", [&] { db.category.merge(food.id, 999); },
       "Source or destination category does not exist"},
      {"merge types", [&] { db.category.merge(salary.id, rent.id); },
       "Cannot merge categories of different types"},
      {"relation income missing", [&] { db.category.create_relation(999, transport.id); },
       "Income category 999 not found"},
      {"relation income wrong type", [&] { db.category.create_relation(food.id, transport.id); },
       "Category " + std::to_string(food.id) + " is not an income category"},
      {"relation income child", [&] { db.category.create_relation(bonus.id, transport.id); },
       "Category " + std::to_string(bonus.id) + " is not a level-1 (parent) category"},
      {"relation expense missing", [&] { db.category.create_relation(salary.id, 999); },
       "Expense category 999 not found"},
      {"relation expense wrong type", [&] { db.category.create_relation(salary.id, salary.id); },
       "Category " + std::to_string(salary.id) + " is not an expense category"},
      {"relation expense child", [&] { db.category.create_relation(salary.id, snacks.id); },
       "Category " + std::to_string(snacks.id) + " is not a level-1 (parent) category"},
      {"relation expense taken", [&] { db.category.create_relation(salary.id, rent.id); },
       "Expense category " + std::to_string(rent.id) + " is already linked to an income category"},
      {"relation delete missing", [&] { db.category.delete_relation(999); },
       "Relation 999 not found"},
      {"metadata missing",
       [&] { repo().update_category_metadata_direct(999, {.color = "#000000"}); },
       "Category 999 not found"},
      {"savings category empty", [&] { repo().ensure_savings_category("  "); },
       "Savings category name cannot be empty"},
      {"savings category income", [&] { repo().ensure_savings_category(" salary "); },
       "Category 'salary' exists but is not an expense category"},
      {"goal named like the group",
       [&] { repo().ensure_goal_linked_savings_category(" metas DE ahorro "); },
       "Goal name cannot match the reserved savings goals group category"},
      {"goal named like the group (en)",
       [&] { repo().ensure_goal_linked_savings_category("SAVINGS goals"); },
       "Goal name cannot match the reserved savings goals group category"},
      {"goal named like an income", [&] { repo().ensure_goal_linked_savings_category("Salary"); },
       "Category 'Salary' exists but is not an expense category"},
  };
  for (const Case& c : cases) {
    // Names the failing case in the output, since all cases report from the same line.
    SCOPED_TRACE(c.label);
    test::expect_error<ValueError>(c.call, c.message);
  }
  // Nothing of the refused calls was written.
  EXPECT_EQ(count("SELECT COUNT(*) FROM categories"), 6);
  // Comparing the full record shows that the refused updates left Food's name, icon, timestamp and
  // version alone.
  EXPECT_EQ(db.category.get(food.id), food);
  // The one relation is the Salary to Rent link from the setup; the refused attempts added none.
  EXPECT_EQ(db.category.list_relations().size(), 1u);
}

// ------------------------------------------------------------------ update

TEST_F(CategoriesTest, UpdateParentHasThreeStates) {
  // For an update, leaving out parent_id, passing an id and passing std::nullopt mean keep, move
  // and make top-level. The test walks one category through all three, so each step starts from
  // the parent left by the one before.
  const CategoryRecord food = make("Food");
  const CategoryRecord home = make("Home");
  const CategoryRecord snacks = make("Snacks", "expense", food.id);

  // Left out: the parent stays, and the savings flag and (in the repository's
  // own update) the icon too.
  sql().execute("UPDATE categories SET icon = 'i', is_savings = 1 WHERE id = ?", {snacks.id});
  // Parent, icon and flag are left out here, and all three keep the values set just above, while
  // the new name is trimmed.
  repo().update_category(
      {.cat_id = snacks.id, .name = " Treats ", .cat_type = "expense", .color = "#123456"});
  CategoryRecord now = *db.category.get(snacks.id);
  EXPECT_EQ(now.name, "Treats");
  EXPECT_EQ(now.color, "#123456");
  EXPECT_EQ(now.parent_id, food.id);
  EXPECT_EQ(now.icon, "i");
  EXPECT_EQ(now.is_savings, 1);

  // An id moves it; nothing makes it top-level.
  db.category.update({.cat_id = snacks.id,
                      .name = "Treats",
                      .cat_type = "expense",
                      .is_savings = false,
                      .parent_id = home.id,
                      .icon = ""});
  now = *db.category.get(snacks.id);
  EXPECT_EQ(now.parent_id, home.id);
  // The parent's global id follows the new parent, although the update passes just the local id.
  EXPECT_EQ(now.parent_global_id, home.global_id);
  EXPECT_EQ(now.icon, "");
  EXPECT_EQ(now.is_savings, 0);
  // Passing std::nullopt explicitly is not the same as omitting the field: this clears the parent,
  // whereas the first update above kept it.
  db.category.update(
      {.cat_id = snacks.id, .name = "Treats", .cat_type = "expense", .parent_id = std::nullopt});
  EXPECT_FALSE(db.category.get(snacks.id)->parent_id.has_value());

  // The current parent passed again is not validated again: a type change
  // then stays unchecked against the parent's type.
  db.category.update(
      {.cat_id = snacks.id, .name = "Treats", .cat_type = "expense", .parent_id = food.id});
  db.category.update(
      {.cat_id = snacks.id, .name = "Treats", .cat_type = "income", .parent_id = food.id});
  now = *db.category.get(snacks.id);
  EXPECT_EQ(now.type, "income");
  EXPECT_EQ(now.parent_id, food.id);

  // Renaming onto a taken name.
  test::expect_error<DuplicateCategoryNameError>(
      [&] { db.category.update({.cat_id = home.id, .name = " Food ", .cat_type = "expense"}); },
      "Category 'Food' already exists");
  // The refused rename leaves the old name in place.
  EXPECT_EQ(db.category.get(home.id)->name, "Home");
}

// The row goes in by SQL so that its padding stays in the stored text. Trimming the argument alone
// would not match it: the stored name must also be trimmed, including of no-break spaces, before
// the folded comparison.
TEST_F(CategoriesTest, LookUpByNameStripsStoredNamesLikeTheArgument) {
  // A name written by an older version or another tool with no-break spaces.
  sql().execute(
      "INSERT INTO categories (name, type, color, icon, is_savings, parent_id, global_id, "
      "updated_at, sync_version, last_modified_by_device_id) "
      "VALUES (?, 'expense', '#888888', '', 0, NULL, 'G-NBSP', '2024-01-01T00:00:00Z', 1, "
      "'desktop-local')",
      {"\u00a0Caf\u00e9\u00a0"});
  const auto found = db.category.find_by_name("  CAFÉ ", "expense");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->global_id, "G-NBSP");
}

// The same request has two outcomes depending on the entry point. Anyone who updates through
// db.category and wants to keep the icon has to pass it again.
TEST_F(CategoriesTest, FacadeUpdateWithoutIconClearsItWhileTheRepositoryKeepsIt) {
  const CategoryRecord c =
      db.category.create({.name = "Books", .cat_type = "expense", .icon = "book"});
  repo().update_category({.cat_id = c.id, .name = "Books", .cat_type = "expense"});
  EXPECT_EQ(db.category.get(c.id)->icon, "book");
  db.category.update({.cat_id = c.id, .name = "Books", .cat_type = "expense"});
  EXPECT_EQ(db.category.get(c.id)->icon, "");
}

// The sync fields move only when the update names a device; an update without one changes the row
// but leaves its timestamp, version and device as they were.
TEST_F(CategoriesTest, UpdateStampsSyncOnlyWithADeviceId) {
  const CategoryRecord c = make("Books");
  // An old date and a version above 1 make any stamping visible. Timestamps have whole seconds, so
  // a stamp made right after creation could look the same as the original.
  sql().execute(
      "UPDATE categories SET updated_at = '2020-01-01 00:00:00', sync_version = 4 WHERE id = ?",
      {c.id});
  db.category.update({.cat_id = c.id, .name = "Books", .cat_type = "expense", .color = "#111111"});
  CategoryRecord now = *db.category.get(c.id);
  EXPECT_EQ(now.updated_at, "2020-01-01T00:00:00Z");
  // The colour was changed, yet the version stays 4 because no device id was given.
  EXPECT_EQ(now.sync_version, 4);
  EXPECT_EQ(now.last_modified_by_device_id, "desktop-local");

  db.category.update(
      {.cat_id = c.id, .name = "Books", .cat_type = "expense", .device_id = "phone-9"});
  now = *db.category.get(c.id);
  EXPECT_NE(now.updated_at, "2020-01-01T00:00:00Z");
  EXPECT_TRUE(now.updated_at->ends_with("Z"));
  // One stamped update raises the version by one, from 4 to 5, even though no other field has a
  // new value.
  EXPECT_EQ(now.sync_version, 5);
  EXPECT_EQ(now.last_modified_by_device_id, "phone-9");

  sql().execute("UPDATE categories SET sync_version = 0 WHERE id = ?", {c.id});
  db.category.update(
      {.cat_id = c.id, .name = "Books", .cat_type = "expense", .device_id = "phone-9"});
  // A stored version of 0 counts as 1 before the increase, so the result is 2 and not 1.
  EXPECT_EQ(db.category.get(c.id)->sync_version, 2);
}

// A rename follows category_id into recurring templates and rewrites their text. Existing
// transactions keep the name they were entered with, while their id still points to the renamed
// category.
TEST_F(CategoriesTest, RenamingReachesTemplatesButNotTransactions) {
  const CategoryRecord c = make("Groceries");
  const auto tx = insert_transaction_row(1, "expense", 500, "2024-03-01", "Groceries", c.id);
  const auto tpl = add_template("Groceries", c.id);
  // Has the same text but no id, so the rename must not touch it: a match on the text would
  // wrongly change this row.
  const auto other_tpl = add_template("Groceries", std::nullopt);
  db.category.update({.cat_id = c.id, .name = "  Supermarket ", .cat_type = "expense"});
  EXPECT_EQ(text_of("SELECT category FROM recurring_transactions WHERE id = ?", {tpl}),
            "Supermarket");
  EXPECT_EQ(text_of("SELECT category FROM recurring_transactions WHERE id = ?", {other_tpl}),
            "Groceries");
  EXPECT_EQ(text_of("SELECT category FROM transactions WHERE id = ?", {tx}), "Groceries");
  EXPECT_EQ(text_of("SELECT category_id FROM transactions WHERE id = ?", {tx}),
            std::to_string(c.id));
}

// ------------------------------------------------------------------ delete

TEST_F(CategoriesTest, DeleteOrphansChildrenAndClearsReferences) {
  // Gives Food a child, an income link, a transaction and a budget cell, so that one delete shows
  // what happens to each kind of reference.
  const CategoryRecord food = make("Food");
  const CategoryRecord snacks = make("Snacks", "expense", food.id);
  const CategoryRecord salary = make("Salary", "income");
  db.category.create_relation(salary.id, food.id);
  const auto tx = insert_transaction_row(1, "expense", 500, "2024-03-01", "Food", food.id);
  const auto budget = add_budget("B1");
  add_cell(budget, food.id, 1, 100);

  db.category.remove(food.id);
  EXPECT_FALSE(db.category.get(food.id).has_value());
  // The child keeps the id of the deleted parent. The parent's global id is empty because there is
  // no longer a row to take it from.
  EXPECT_EQ(db.category.get(snacks.id)->parent_id, food.id);
  EXPECT_FALSE(db.category.get(snacks.id)->parent_global_id.has_value());
  // The transaction survives and loses just its category id, whereas the budget cell and the
  // income link are removed altogether.
  EXPECT_EQ(text_of("SELECT category_id FROM transactions WHERE id = ?", {tx}), "<null>");
  EXPECT_EQ(count("SELECT COUNT(*) FROM budget_detail"), 0);
  EXPECT_TRUE(db.category.list_relations().empty());

  // The orphan is a root of the tree, yet still second-level for parents.
  const auto tree = db.category.tree("expense");
  // Snacks is listed as a root because its parent id matches no listed row. Code that treats an
  // empty parent_id as the sign of a root would miss it.
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree[0].category.id, snacks.id);
  // The depth check looks at the stored parent id, not at whether that parent exists, so Snacks
  // still cannot take children.
  test::expect_error<ValueError>([&] { make("Chips", "expense", snacks.id); }, DEPTH);
}

// ------------------------------------------------------------------- merge

TEST_F(CategoriesTest, MergeFoldsEveryTableIntoTheTarget) {
  // Builds a source with children, an income link, transactions, templates, a bucket and budget
  // cells, so that a single merge passes through each of these tables. The accent in the name
  // checks that matching by text folds beyond ASCII.
  const CategoryRecord food = make("Comida Rápida");
  const CategoryRecord burgers = make("Burgers", "expense", food.id);
  const CategoryRecord pizza = make("Pizza", "expense", food.id);
  const CategoryRecord dining = make("Dining");
  const CategoryRecord third = make("Third");
  const CategoryRecord salary = make("Salary", "income");
  db.category.create_relation(salary.id, food.id);

  // Tied to the source by text alone, with padding and other case; it has no id to be rewritten.
  const auto by_text =
      insert_transaction_row(1, "expense", 100, "2024-01-01", " COMIDA RÁPIDA ", std::nullopt);
  const auto by_id = insert_transaction_row(1, "expense", 200, "2024-01-02", "Old text", food.id);
  // The text names the source but the id belongs to another category, which shows whether text and
  // id are handled independently.
  const auto text_other_id =
      insert_transaction_row(1, "expense", 300, "2024-01-03", "comida rápida", third.id);
  const auto untouched = insert_transaction_row(1, "expense", 400, "2024-01-04", "Third", third.id);
  const auto tpl_text = add_template("Comida rápida", std::nullopt);
  // The opposite of the template above: linked by id, with text that does not match the source.
  const auto tpl_id = add_template("Something", food.id);

  // Buckets: both exist (case variants of the names), spent adds up.
  db.bucket.upsert({.name = "comida rápida", .budget_amount = 50});
  db.bucket.update_spent("comida rápida", "12.50");
  db.bucket.upsert({.name = "DINING", .budget_amount = 80});
  db.bucket.update_spent("DINING", "7.25");

  // Budget cells: one shared month, one month of the source only.
  const auto budget = add_budget("B1");
  // Month 1 exists on both sides, month 2 on the source and month 3 on the target, which covers
  // adding up, moving and leaving alone.
  add_cell(budget, food.id, 1, 1000);
  add_cell(budget, dining.id, 1, 500);
  add_cell(budget, food.id, 2, 300);
  add_cell(budget, dining.id, 3, 700);

  // The first argument is the source, which disappears; the second is the target, which survives
  // and is returned under its own name.
  const CategoryRecord merged = db.category.merge(food.id, dining.id);
  EXPECT_EQ(merged.id, dining.id);
  EXPECT_EQ(merged.name, "Dining");
  EXPECT_FALSE(db.category.get(food.id).has_value());

  // Children follow.
  EXPECT_EQ(db.category.get(burgers.id)->parent_id, dining.id);
  EXPECT_EQ(db.category.get(pizza.id)->parent_id, dining.id);

  // Transactions: by folded text and by id, separately.
  const auto row = [&](std::int64_t id) {
    // Joins text and id as "text|id", so one comparison checks both columns and shows which of the
    // two the merge rewrote.
    return text_of("SELECT category FROM transactions WHERE id = ?", {id}) + "|" +
           text_of("SELECT category_id FROM transactions WHERE id = ?", {id});
  };
  const std::string d = std::to_string(dining.id);
  // A row matched by text gets the new text but no id: the merge does not fill in a missing one.
  EXPECT_EQ(row(by_text), "Dining|<null>");
  // A row matched by id gets the new id and keeps its old text.
  EXPECT_EQ(row(by_id), "Old text|" + d);
  // The text becomes Dining while the id stays with Third, since that id was not the source's.
  EXPECT_EQ(row(text_other_id), "Dining|" + std::to_string(third.id));
  EXPECT_EQ(row(untouched), "Third|" + std::to_string(third.id));
  EXPECT_EQ(text_of("SELECT category FROM recurring_transactions WHERE id = ?", {tpl_text}),
            "Dining");
  EXPECT_EQ(text_of("SELECT category_id FROM recurring_transactions WHERE id = ?", {tpl_id}), d);
  EXPECT_EQ(text_of("SELECT category FROM recurring_transactions WHERE id = ?", {tpl_id}),
            "Something");

  // Buckets.
  const auto buckets = db.bucket.list();
  ASSERT_EQ(buckets.size(), 1u);
  // When both buckets exist, the target's survives with its own spelling, not with the category's
  // name "Dining". The spent amounts are added: 12.50 + 7.25 = 19.75.
  EXPECT_EQ(buckets[0].name, "DINING");
  EXPECT_EQ(buckets[0].spent_amount.to_string(), "19.75");

  // Budget cells.
  EXPECT_EQ(count("SELECT COUNT(*) FROM budget_detail"), 3);
  EXPECT_EQ(
      count("SELECT amount_cents FROM budget_detail WHERE category_id = " + d + " AND month = 1"),
      1500);
  EXPECT_EQ(
      count("SELECT amount_cents FROM budget_detail WHERE category_id = " + d + " AND month = 2"),
      300);
  EXPECT_EQ(
      count("SELECT amount_cents FROM budget_detail WHERE category_id = " + d + " AND month = 3"),
      700);

  // The source's income link went with it.
  EXPECT_TRUE(db.category.list_relations().empty());
}

// Covers the case where the target has no bucket: the source's bucket is matched by folded name
// and renamed to the target category's name instead of being dropped.
TEST_F(CategoriesTest, MergeBucketOfTheSourceOnlyTakesTheTargetName) {
  const CategoryRecord a = make("Alpha");
  const CategoryRecord b = make("Beta");
  db.bucket.upsert({.name = " alpha ", .budget_amount = 10});
  db.bucket.upsert({.name = "Unrelated", .budget_amount = 10});
  db.category.merge(a.id, b.id);
  std::vector<std::string> bucket_names;
  for (const auto& bucket : db.bucket.list())
    bucket_names.push_back(bucket.name);
  EXPECT_EQ(bucket_names, (std::vector<std::string>{"Beta", "Unrelated"}));

  // Neither has a bucket: nothing changes.
  const CategoryRecord c = make("Gamma");
  // Gamma has no bucket, so there is no amount to add and no name to change, and the count stays
  // at two.
  db.category.merge(c.id, b.id);
  EXPECT_EQ(db.bucket.list().size(), 2u);
}

// The target's own parent is the row being removed. The target must therefore lose its parent and
// take over its former siblings; otherwise it would point to a deleted category.
TEST_F(CategoriesTest, MergingAParentIntoItsChildMakesTheChildTopLevel) {
  const CategoryRecord food = make("Food");
  const CategoryRecord snacks = make("Snacks", "expense", food.id);
  const CategoryRecord fruit = make("Fruit", "expense", food.id);
  const CategoryRecord merged = db.category.merge(food.id, snacks.id);
  EXPECT_FALSE(merged.parent_id.has_value());
  EXPECT_EQ(db.category.get(fruit.id)->parent_id, snacks.id);
  const auto tree = db.category.tree();
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree[0].category.id, snacks.id);
  ASSERT_EQ(tree[0].children.size(), 1u);
  EXPECT_EQ(tree[0].children[0].category.id, fruit.id);
}

TEST_F(CategoriesTest, MergeThatWouldMakeAThirdLevelIsRefused) {
  // Issue 7 decision: the source's children would end under a child.
  const CategoryRecord food = make("Food");
  const CategoryRecord snacks = make("Snacks", "expense", food.id);
  const CategoryRecord home = make("Home");
  const CategoryRecord rent = make("Rent", "expense", home.id);
  const auto tx = insert_transaction_row(1, "expense", 100, "2024-01-01", "Food", food.id);
  // Food would bring its child Snacks under Rent, which is itself a child of Home, so the merge is
  // refused.
  test::expect_error<ValueError>([&] { db.category.merge(food.id, rent.id); }, DEPTH);
  // The source row, its child and its transaction are checked separately to show that the refusal
  // came before any lasting write.
  EXPECT_TRUE(db.category.get(food.id).has_value());
  EXPECT_EQ(db.category.get(snacks.id)->parent_id, food.id);
  EXPECT_EQ(text_of("SELECT category_id FROM transactions WHERE id = ?", {tx}),
            std::to_string(food.id));

  // A source without children may merge into a child; so may a child into a child.
  const CategoryRecord lonely = make("Lonely");
  EXPECT_EQ(db.category.merge(lonely.id, rent.id).parent_id, home.id);
  // This removes Food's last child and so makes the next merge possible. Swapping the two would
  // bring back the depth error.
  EXPECT_EQ(db.category.merge(snacks.id, rent.id).parent_id, home.id);
  // Once the children are gone, the former parent may merge into a child.
  EXPECT_EQ(db.category.merge(food.id, rent.id).id, rent.id);
}

// Checks that a merge that fails partway undoes what it had already written to categories and
// transactions.
TEST_F(CategoriesTest, MergeIsOneAtomicBlock) {
  // Source "Food" and target "food" share their folded name; the bucket
  // rename to "food" collides with the exact bucket "food" and fails late.
  const CategoryRecord source = make("Food");
  const CategoryRecord target = make("food");
  const CategoryRecord child = make("Snacks", "expense", source.id);
  db.bucket.upsert({.name = "Food", .budget_amount = 10});
  db.bucket.upsert({.name = "food", .budget_amount = 10});
  const auto tx = insert_transaction_row(1, "expense", 100, "2024-01-01", "FOOD", source.id);
  // The error comes from the database, not from a check made in advance, so just a rollback can
  // restore the earlier steps.
  EXPECT_THROW(db.category.merge(source.id, target.id), IntegrityError);
  EXPECT_TRUE(db.category.get(source.id).has_value());
  EXPECT_EQ(db.category.get(child.id)->parent_id, source.id);
  // In SQL, joining with a NULL gives NULL, so a cleared category id would show up as "<null>"
  // here. One comparison thus covers both the text and the id.
  EXPECT_EQ(text_of("SELECT category || '|' || category_id FROM transactions WHERE id = ?", {tx}),
            "FOOD|" + std::to_string(source.id));
}

// ------------------------------------------------------------- tree, lists

TEST_F(CategoriesTest, ListsTreeAndDescendants) {
  // Children are created out of name order, Snacks before Bakery, so that the expected lists prove
  // sorting by name and not by id.
  const CategoryRecord food = make("Food");
  const CategoryRecord snacks = make("Snacks", "expense", food.id);
  const CategoryRecord bakery = make("Bakery", "expense", food.id);
  const CategoryRecord salary = make("Salary", "income");
  const CategoryRecord savings = make("Savings", "expense", std::nullopt, true);
  // Deposit sits under a savings category but does not carry the flag itself, which matters for
  // the filtered lists below.
  const CategoryRecord deposit = make("Deposit", "expense", savings.id);

  EXPECT_EQ(names(db.category.list()),
            (std::vector<std::string>{"Bakery", "Deposit", "Food", "Salary", "Savings", "Snacks"}));
  // Leaving out savings looks at each row's own flag: Savings is gone, but its child Deposit
  // stays.
  EXPECT_EQ(names(db.category.list("expense", false)),
            (std::vector<std::string>{"Bakery", "Deposit", "Food", "Snacks"}));
  EXPECT_EQ(names(db.category.list("")), names(db.category.list()));
  EXPECT_EQ(names(db.category.list_subcategories(food.id)),
            (std::vector<std::string>{"Bakery", "Snacks"}));

  const auto tree = db.category.tree("expense");
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree[0].category.name, "Food");
  ASSERT_EQ(tree[0].children.size(), 2u);
  EXPECT_EQ(tree[0].children[0].category.name, "Bakery");
  EXPECT_EQ(tree[0].children[1].category.name, "Snacks");
  EXPECT_TRUE(tree[0].children[0].children.empty());
  EXPECT_EQ(tree[1].category.name, "Savings");
  const Json j = tree[1].to_json();
  // A tree node's JSON ends with the key "children", and a leaf carries it too, as an empty array,
  // so readers need not test for it.
  EXPECT_EQ(keys_of(j).back(), "children");
  EXPECT_EQ(j["children"][0]["name"], "Deposit");
  EXPECT_TRUE(j["children"][0]["children"].empty());

  // Without savings rows the savings parent is gone and its child is a root.
  const auto no_savings = db.category.tree("expense", false);
  // Still two roots, but different ones: Deposit moves up because its parent was filtered out, and
  // sorting by name puts it ahead of Food.
  ASSERT_EQ(no_savings.size(), 2u);
  EXPECT_EQ(no_savings[0].category.name, "Deposit");
  EXPECT_EQ(no_savings[1].category.name, "Food");
  EXPECT_EQ(db.category.tree("income").size(), 1u);

  // The category itself comes first and its children follow in name order, so Bakery precedes
  // Snacks despite its higher id.
  EXPECT_EQ(db.category.descendant_ids(food.id),
            (std::vector<std::int64_t>{food.id, bakery.id, snacks.id}));
  EXPECT_EQ(db.category.descendant_names(food.id),
            (std::vector<std::string>{"Food", "Bakery", "Snacks"}));
  EXPECT_EQ(db.category.descendant_ids(snacks.id), std::vector<std::int64_t>{snacks.id});
  // The walk starts from the given id without checking that it exists, so an unknown id returns
  // itself. Names need a row to read from, so the matching call returns an empty list.
  EXPECT_EQ(db.category.descendant_ids(999), std::vector<std::int64_t>{999});
  EXPECT_TRUE(db.category.descendant_names(999).empty());
  EXPECT_EQ(db.category.descendant_ids(salary.id), std::vector<std::int64_t>{salary.id});
  (void)deposit;
}

// Makes A and B each other's parent, which the guarded calls do not allow, to prove that the walk
// still ends.
TEST_F(CategoriesTest, DescendantWalkStopsOnCycles) {
  const CategoryRecord a = make("A");
  const CategoryRecord b = make("B", "expense", a.id);
  // A cycle written behind the guards.
  repo().update_category_metadata_direct(a.id, {.parent_id = b.id});
  const auto ids = db.category.descendant_ids(a.id);
  // The walk ends at a fixed depth and does not drop repeats. With two rows it alternates A, B, A,
  // B and so on, which gives twelve entries with B in the last, even place. On such data the ids
  // are therefore not unique.
  EXPECT_EQ(ids.size(), 12u);
  EXPECT_EQ(ids.front(), a.id);
  EXPECT_EQ(ids.back(), b.id);
  // Rows of a cycle have their parent listed, so none is a root.
  EXPECT_TRUE(db.category.tree().empty());
}

// --------------------------------------------------------------- relations

TEST_F(CategoriesTest, RelationsListInNameOrder) {
  // Relations are made in an order that differs from the expected one: the Salary to Rent link
  // comes first and must be listed last.
  const CategoryRecord salary = make("Salary", "income");
  const CategoryRecord bonus = make("Bonus", "income");
  const CategoryRecord rent = make("Rent");
  const CategoryRecord food = make("Food");
  const CategoryRecord gifts = make("Gifts");

  const CategoryRelationLink link = db.category.create_relation(salary.id, rent.id);
  EXPECT_EQ(link.income_category_id, salary.id);
  EXPECT_EQ(link.expense_category_id, rent.id);
  EXPECT_EQ(keys_of(link.to_json()),
            (std::vector<std::string>{"id", "income_category_id", "expense_category_id"}));
  db.category.create_relation(salary.id, food.id);
  db.category.create_relation(bonus.id, gifts.id);

  const auto relations = db.category.list_relations();
  ASSERT_EQ(relations.size(), 3u);
  // Sorted by income name and then by expense name: Bonus with Gifts, Salary with Food, Salary
  // with Rent.
  EXPECT_EQ(relations[0].income_category_name, "Bonus");
  EXPECT_EQ(relations[1].expense_category_name, "Food");
  EXPECT_EQ(relations[2].expense_category_name, "Rent");
  EXPECT_EQ(relations[2].id, link.id);
  // The first ten characters of created_at are the date, compared here with the local day.
  EXPECT_EQ(relations[0].created_at.substr(0, 10), core::local_today_text());
  // The listed form carries both names and the creation time, whereas the link returned by
  // create_relation holds just the three ids.
  EXPECT_EQ(
      keys_of(relations[0].to_json()),
      (std::vector<std::string>{"id", "income_category_id", "income_category_name",
                                "expense_category_id", "expense_category_name", "created_at"}));
  EXPECT_EQ(db.category.linked_expense_ids(), (std::set<std::int64_t>{rent.id, food.id, gifts.id}));

  // Takes the id of the relation, not of a category. Rent then drops out of the linked set, while
  // Salary's link to Food stays.
  db.category.delete_relation(link.id);
  EXPECT_EQ(db.category.linked_expense_ids(), (std::set<std::int64_t>{food.id, gifts.id}));
}

// ------------------------------------------------------ savings-goals group

TEST_F(CategoriesTest, SavingsGoalsParentName) {
  // With no such category stored, the language setting alone decides the name. Once a row matches
  // one of the two names, the text stored in that row is returned instead.
  db.setting.set("language", "es");
  EXPECT_EQ(db.setting.get_savings_goals_parent_name(), "Metas de ahorro");
  db.setting.set("language", "en");
  EXPECT_EQ(db.setting.get_savings_goals_parent_name(), "Savings Goals");
  make("savings goals");
  db.setting.set("language", "es");
  // The language is Spanish but just the English-named row exists, so that row is used, with its
  // own lower-case spelling.
  EXPECT_EQ(db.setting.get_savings_goals_parent_name(), "savings goals");
  // The database language's name is looked up first.
  make("METAS DE AHORRO");
  EXPECT_EQ(db.setting.get_savings_goals_parent_name(), "METAS DE AHORRO");
}

TEST_F(CategoriesTest, GoalLinkedCategoriesGoUnderTheGroup) {
  // Follows a goal category from creation, through repair of a damaged group, to the cases in
  // which grouping is refused or not wanted.
  db.setting.set("language", "es");
  // One call creates both rows: the group did not exist yet, and Car is placed under it with its
  // name trimmed.
  const CategoryRecord car = repo().ensure_goal_linked_savings_category("  Car  ");
  const auto group = repo().find_savings_goals_parent_category();
  ASSERT_TRUE(group.has_value());
  EXPECT_EQ(group->name, "Metas de ahorro");
  EXPECT_EQ(group->color, "#2E8B57");
  EXPECT_EQ(group->is_savings, 1);
  EXPECT_EQ(group->type, "expense");
  EXPECT_EQ(car.name, "Car");
  EXPECT_EQ(car.color, "#3FB950");
  EXPECT_EQ(car.is_savings, 1);
  EXPECT_EQ(car.parent_id, group->id);
  EXPECT_TRUE(repo().is_savings_goals_parent_category(group->id));
  EXPECT_FALSE(repo().is_savings_goals_parent_category(car.id));
  // The English name is reserved even in a Spanish database, with case and outer spaces ignored.
  // The match covers the whole name, so "Savings" alone is free.
  EXPECT_TRUE(repo().reserved_savings_goals_parent_name_match(" savings GOALS "));
  EXPECT_FALSE(repo().reserved_savings_goals_parent_name_match("Savings"));

  // An existing plain category is flagged and moved; the group is repaired.
  const CategoryRecord trip = make("Trip");
  // Damages the group by clearing its flag and putting it under Trip. If it were not repaired, the
  // next call would make Trip and the group each other's parent.
  repo().update_category_metadata_direct(group->id, {.is_savings = false, .parent_id = trip.id});
  const CategoryRecord trip_goal = repo().ensure_goal_linked_savings_category("trip");
  // The existing row is found by its folded name and reused, not replaced by a new one.
  EXPECT_EQ(trip_goal.id, trip.id);
  EXPECT_EQ(trip_goal.is_savings, 1);
  EXPECT_EQ(trip_goal.parent_id, group->id);
  // The group got its flag back and is top-level again, although the call named just the goal's
  // category.
  EXPECT_EQ(db.category.get(group->id)->is_savings, 1);
  EXPECT_FALSE(db.category.get(group->id)->parent_id.has_value());

  // Issue 7 decision: a category with children is not grouped (third level).
  const CategoryRecord house = make("House");
  make("Furniture", "expense", house.id);
  test::expect_error<ValueError>([&] { repo().ensure_goal_linked_savings_category("House"); },
                                 DEPTH);
  EXPECT_FALSE(db.category.get(house.id)->parent_id.has_value());
  // The group cannot be placed inside itself.
  EXPECT_THROW(repo().group_savings_goal_category(*group), ValueError);

  // ensure_savings_category alone flags without grouping.
  const CategoryRecord plain = make("Plain");
  const CategoryRecord flagged = repo().ensure_savings_category(" plain ");
  EXPECT_EQ(flagged.id, plain.id);
  EXPECT_EQ(flagged.is_savings, 1);
  EXPECT_FALSE(flagged.parent_id.has_value());
}

// Covers the restrictions on a category tied to a goal and on the group that holds such
// categories, then the edits that remain possible and the release once no goal refers to the
// category.
TEST_F(CategoriesTest, GuardsOfGoalLinkedAndGroupCategories) {
  const CategoryRecord car = repo().ensure_goal_linked_savings_category("Car");
  const CategoryRecord group = *repo().find_savings_goals_parent_category();
  const CategoryRecord other = make("Other");
  // Turns Car into a linked category. The ensure call above created and grouped it, but the guards
  // depend on this row.
  const auto goal = add_goal("Car goal", car.id);
  // Shared start of the linked-category messages; each case adds its own ending, which shows which
  // guard refused the call.
  const std::string linked = "Category 'Car' is linked to savings goal 'Car goal' and ";
  const std::string reserved =
      "Category 'Savings Goals' is reserved for grouping savings goal categories.";

  struct Case {
    std::string label;
    std::function<void()> call;
    std::string message;
  };
  // Each linked-category update changes a single protected property, so the expected ending is
  // unambiguous. The name " Car " in the type change counts as unchanged after trimming, so the
  // rename guard does not answer first.
  const Case cases[] = {
      {"rename linked",
       [&] { db.category.update({.cat_id = car.id, .name = "Auto", .cat_type = "expense"}); },
       linked + "cannot be renamed here. Edit the goal instead."},
      {"retype linked",
       [&] { db.category.update({.cat_id = car.id, .name = " Car ", .cat_type = "income"}); },
       linked + "cannot change type."},
      {"unflag linked",
       [&] {
         db.category.update(
             {.cat_id = car.id, .name = "Car", .cat_type = "expense", .is_savings = false});
       },
       linked + "must remain a savings category."},
      {"move linked",
       [&] {
         // Other is a valid top-level expense category, so the refusal comes from the goal link
         // and not from the general parent rules.
         db.category.update(
             {.cat_id = car.id, .name = "Car", .cat_type = "expense", .parent_id = other.id});
       },
       linked + "must stay in the savings goals group."},
      {"top-level linked",
       [&] {
         // An explicit empty parent counts as leaving the group. Omitting parent_id would keep the
         // current one.
         db.category.update(
             {.cat_id = car.id, .name = "Car", .cat_type = "expense", .parent_id = std::nullopt});
       },
       linked + "must stay in the savings goals group."},
      {"delete linked", [&] { db.category.remove(car.id); },
       linked + "cannot be deleted here. Delete the goal instead."},
      {"merge linked source", [&] { db.category.merge(car.id, other.id); },
       linked + "cannot be merged."},
      {"merge linked target", [&] { db.category.merge(other.id, car.id); },
       linked + "cannot be merged."},
      {"rename group",
       [&] { db.category.update({.cat_id = group.id, .name = "Goals", .cat_type = "expense"}); },
       reserved},
      {"retype group",
       [&] {
         db.category.update({.cat_id = group.id, .name = "Savings Goals", .cat_type = "income"});
       },
       reserved},
      {"unflag group",
       [&] {
         // Name, type and parent stay as they are, so the cleared flag alone triggers the refusal.
         db.category.update({.cat_id = group.id,
                             .name = "Savings Goals",
                             .cat_type = "expense",
                             .is_savings = false});
       },
       reserved},
      {"move group",
       [&] {
         db.category.update({.cat_id = group.id,
                             .name = "Savings Goals",
                             .cat_type = "expense",
                             .parent_id = other.id});
       },
       reserved},
      {"delete group", [&] { db.category.remove(group.id); }, reserved},
      {"merge group source", [&] { db.category.merge(group.id, other.id); }, reserved},
      {"merge group target", [&] { db.category.merge(other.id, group.id); }, reserved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::expect_error<ValueError>(c.call, c.message);
  }

  // What stays allowed: colour and icon of a linked category, the flag
  // given as true, the group's own parent given as nothing.
  db.category.update({.cat_id = car.id,
                      .name = "Car",
                      .cat_type = "expense",
                      .color = "#000000",
                      .is_savings = true,
                      .parent_id = group.id,
                      .icon = "🚗"});
  EXPECT_EQ(db.category.get(car.id)->icon, "🚗");
  // The group is already top-level, so an explicit empty parent is no move and is accepted.
  db.category.update({.cat_id = group.id,
                      .name = "Savings Goals",
                      .cat_type = "expense",
                      .parent_id = std::nullopt});

  EXPECT_EQ(repo().linked_savings_goal_for_category(car.id),
            (LinkedSavingsGoal{goal, "Car goal", car.id}));
  EXPECT_FALSE(repo().linked_savings_goal_for_category(other.id).has_value());
  // Without a second argument any linked goal counts. Passing a goal's id leaves that goal out, so
  // an edited goal does not conflict with itself.
  EXPECT_TRUE(repo().category_is_linked_to_other_goal(car.id));
  EXPECT_FALSE(repo().category_is_linked_to_other_goal(car.id, goal));
  const auto second = add_goal("Second", car.id);
  // A second goal on the same category now makes the answer true even with the first one left out.
  EXPECT_TRUE(repo().category_is_linked_to_other_goal(car.id, goal));
  // With two goals linked, the lookup returns the one added first.
  EXPECT_EQ(repo().linked_savings_goal_for_category(car.id)->id, goal);
  (void)second;

  // Once the goals are gone, the category is free again.
  sql().execute("DELETE FROM savings_goals");
  // The same delete was refused above. The link is read from savings_goals at the time of the
  // call, so nothing has to be reset on the category.
  db.category.remove(car.id);
  EXPECT_FALSE(db.category.get(car.id).has_value());
}

// The guards have to find the group before they can protect it. An income category with the
// group's name makes that search fail, and the failure reaches edits of unrelated categories.
TEST_F(CategoriesTest, AnIncomeCategoryNamedLikeTheGroupBlocksTheGuards) {
  // Differs from the reserved name in the capital A, yet still matches. The error quotes the
  // reserved spelling, "Metas de ahorro", not the stored one.
  const CategoryRecord metas = make("Metas de Ahorro", "income");
  const CategoryRecord a = make("A");
  const CategoryRecord b = make("B");
  const std::string message = "Category 'Savings Goals' exists but is not an expense category";
  // The English candidate comes first in an English database, but it is
  // absent, so the Spanish one is found.
  const std::string es_message = "Category 'Metas de ahorro' exists but is not an expense category";
  // Update, delete and merge act on the plain categories A and B, which have nothing to do with
  // goals, and still fail; so do reading the group's name and creating a goal category.
  const std::function<void()> calls[] = {
      [&] { db.category.update({.cat_id = a.id, .name = "A", .cat_type = "expense"}); },
      [&] { db.category.remove(a.id); },
      [&] { db.category.merge(a.id, b.id); },
      [&] { db.setting.get_savings_goals_parent_name(); },
      [&] { repo().ensure_goal_linked_savings_category("Car"); },
  };
  for (const auto& call : calls)
    test::expect_error<ValueError>(call, es_message);
  // With an English-named income category too, the English one is found first.
  make("savings goals", "income");
  test::expect_error<ValueError>([&] { db.category.remove(a.id); }, message);
  // Renaming the income categories lifts the block.
  sql().execute("UPDATE categories SET name = name || ' (income)' WHERE type = 'income'");
  // With " (income)" added, the names no longer match either reserved name, and the same delete
  // goes through.
  db.category.remove(a.id);
  (void)metas;
}

// First shows that a transaction counts as history by text or by id, then that direct metadata
// writes change just the fields they are given.
TEST_F(CategoriesTest, TransactionHistoryAndDirectWrites) {
  const CategoryRecord c = make("Café");
  EXPECT_FALSE(repo().category_has_transaction_history(c.id));
  // An unknown id answers false instead of raising an error.
  EXPECT_FALSE(repo().category_has_transaction_history(999));
  const auto tx = insert_transaction_row(1, "expense", 100, "2024-01-01", " CAFÉ ", std::nullopt);
  // The transaction has no id; its padded, upper-case text is enough to match Café.
  EXPECT_TRUE(repo().category_has_transaction_history(c.id));
  sql().execute("UPDATE transactions SET category = 'x', category_id = ? WHERE id = ?", {c.id, tx});
  // Now the text is "x" and the id alone makes the match. Clearing the id as well ends it, as the
  // next check shows.
  EXPECT_TRUE(repo().category_has_transaction_history(c.id));
  sql().execute("UPDATE transactions SET category_id = NULL WHERE id = ?", {tx});
  EXPECT_FALSE(repo().category_has_transaction_history(c.id));

  const CategoryRecord parent = make("Parent", "income");
  // Direct metadata skips every guard (here: a parent of the other type).
  const CategoryRecord written = repo().update_category_metadata_direct(
      c.id, {.color = "#010101", .is_savings = true, .parent_id = parent.id, .icon = "☕"});
  EXPECT_EQ(written.color, "#010101");
  EXPECT_EQ(written.is_savings, 1);
  EXPECT_EQ(written.parent_id, parent.id);
  EXPECT_EQ(written.icon, "☕");
  EXPECT_EQ(written.name, "Café");
  // An explicit empty parent clears it, while the fields left out, such as the colour, keep their
  // values.
  const CategoryRecord cleared =
      repo().update_category_metadata_direct(c.id, {.parent_id = std::nullopt});
  EXPECT_FALSE(cleared.parent_id.has_value());
  EXPECT_EQ(cleared.color, "#010101");
  // An empty set of changes returns an identical record, so neither the timestamp nor the version
  // moves.
  EXPECT_EQ(repo().update_category_metadata_direct(c.id, {}), cleared);
  repo().set_category_is_savings(c.id, false);
  EXPECT_EQ(db.category.get(c.id)->is_savings, 0);
}

}  // namespace
}  // namespace kelvo::db
