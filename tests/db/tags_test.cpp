/*
 * Checks how tags are stored, looked up, renamed, linked to transactions and recurring
 * transactions, and read back in bulk. The tests plant owner rows with raw SQL, link tags to them
 * through db.tag or the backend's TagRepository, and compare the names that come back, which pins
 * their order as well as their content. The tag limit is a row in the settings table, so changing
 * it affects the link calls that follow, and the order of setting and linking matters within a
 * test. Refused calls are followed by reads that show the earlier state still stands.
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

class TagsTest : public test::DatabaseTest {
 protected:
  // Gives direct access to calls such as normalize_tag_ids, max_tags_per_transaction and the
  // enrich functions, which these tests make on the repository and not on db.tag.
  TagRepository& repo() { return db.backend().tags; }

  // Leaves icon and color out, so such a tag carries the defaults "" and "#888888" that the bulk
  // test compares against.
  TagRecord make(const std::string& name) { return db.tag.create({.name = name}); }

  std::int64_t tx() { return insert_transaction_row(1, "expense", 100, "2024-01-01", "Food"); }

  // The caller picks the id, so the bulk test can ask for fixed ids such as 7 and 8 next to one it
  // knows to have no row, such as 404.
  std::int64_t tx_with_id(std::int64_t id) {
    sql().execute(
        "INSERT INTO transactions (id, account_id, type, amount_cents, payment_method, "
        "is_transfer, is_reconciled, date, created_at, sync_version) "
        "VALUES (?, 1, 'expense', 100, 'cash', 0, 0, '2024-01-01', '2024-01-01 00:00:00', 1)",
        {id});
    return id;
  }

  // The rowid has to be read straight after the insert on the same connection, because a later
  // insert would replace it.
  std::int64_t recurring() {
    sql().execute(
        "INSERT INTO recurring_transactions (type, amount_cents, category, day_of_month) "
        "VALUES ('expense', 1000, 'Rent', 1)");
    return sql().last_insert_rowid();
  }

  // Keeps the order of its input, so comparing the result with a literal list also checks how the
  // query sorted the tags.
  std::vector<std::string> names(const std::vector<TagRecord>& tags) {
    std::vector<std::string> out;
    for (const auto& t : tags)
      out.push_back(t.name);
    return out;
  }
  std::vector<std::string> names(const std::vector<TagSummary>& tags) {
    std::vector<std::string> out;
    for (const auto& t : tags)
      out.push_back(t.name);
    return out;
  }

  // The text says "a transaction" for recurring transactions too; the test of
  // replace_recurring_tags expects the same wording.
  std::string limit_message(int limit) {
    return "Cannot assign more than " + std::to_string(limit) + " tags to a transaction";
  }
};

using test::keys_of;

// ---------------------------------------------------------------- records

TEST_F(TagsTest, CreateTrimsAndReadsBack) {
  const TagRecord work = db.tag.create({.name = "  Work  "});
  EXPECT_EQ(work.name, "Work");
  EXPECT_EQ(work.icon, "");
  EXPECT_EQ(work.color, "#888888");
  // created_at starts with the local date and has a blank at index 10, as in "2024-01-01
  // 00:00:00", while updated_at is given with a closing "Z". Code that compares the two has to
  // allow for the different forms.
  EXPECT_EQ(work.created_at.substr(0, 10), core::local_today_text());
  EXPECT_EQ(work.created_at[10], ' ');
  ASSERT_TRUE(work.global_id.has_value());
  // A global_id that is not supplied is generated with 26 characters. A supplied one is only
  // trimmed, as "01HTRIP" below shows, so its length can differ.
  EXPECT_EQ(work.global_id->size(), 26u);
  ASSERT_TRUE(work.updated_at.has_value());
  EXPECT_TRUE(work.updated_at->ends_with("Z"));
  EXPECT_EQ(work.sync_version, 1);
  EXPECT_EQ(work.last_modified_by_device_id, "desktop-local");
  // The expected keys are an ordered list, so moving a field in the JSON output fails here just as
  // dropping one does.
  EXPECT_EQ(keys_of(work.to_json()),
            (std::vector<std::string>{"id", "name", "icon", "color", "created_at", "global_id",
                                      "updated_at", "sync_version", "last_modified_by_device_id"}));

  const TagRecord trip = db.tag.create({.name = "Trip",
                                        .color = "#ff0000",
                                        .icon = "✈",
                                        .global_id = " 01HTRIP ",
                                        .device_id = "phone-2"});
  EXPECT_EQ(trip.icon, "✈");
  EXPECT_EQ(trip.color, "#ff0000");
  EXPECT_EQ(trip.global_id, "01HTRIP");
  EXPECT_EQ(trip.last_modified_by_device_id, "phone-2");
  // The argument is trimmed before the search, and a blank one finds nothing instead of failing.
  EXPECT_EQ(db.tag.find_by_global_id("  01HTRIP")->id, trip.id);
  EXPECT_FALSE(db.tag.find_by_global_id(" ").has_value());

  // The list is sorted by name, not by creation: "Work" was stored first and comes second.
  EXPECT_EQ(names(db.tag.list()), (std::vector<std::string>{"Trip", "Work"}));
  EXPECT_EQ(db.tag.get(work.id), work);
  EXPECT_FALSE(db.tag.get(999).has_value());

  // Look-up by name folds case over Unicode; the first stored row wins.
  const TagRecord enie = make("Ñoño");
  // Trimming and case folding both apply: "  ñOÑO  " and the stored "Ñoño" fold to the same text.
  // Folding ASCII letters alone would miss the "Ñ".
  EXPECT_EQ(db.tag.find_by_name("  ñOÑO  ")->id, enie.id);
  EXPECT_EQ(db.tag.find_by_name(" work ")->id, work.id);
  EXPECT_FALSE(db.tag.find_by_name("  ").has_value());
  // Uniqueness respects case although look-up does not, so "WORK" may stand beside "Work". A
  // look-up for "work" then has two candidates and returns the older row.
  const TagRecord upper = make("WORK");
  EXPECT_NE(upper.id, work.id);
  EXPECT_EQ(db.tag.find_by_name("work")->id, work.id);

  // The summary form drops the sync fields: it has the first five keys of the full record and no
  // global_id, updated_at, version or device.
  const TagSummary summary{work.id, work.name, work.icon, work.color, work.created_at};
  EXPECT_EQ(keys_of(summary.to_json()),
            (std::vector<std::string>{"id", "name", "icon", "color", "created_at"}));
}

TEST_F(TagsTest, Refusals) {
  const TagRecord work = make("Work");
  make("Home");
  // "ñ" takes two bytes in UTF-8, so this icon is 64 bytes but 32 characters long. Its acceptance
  // shows that the limit counts characters, and one more "x" makes 33 and is refused.
  std::string icon32;
  for (int i = 0; i < 32; ++i)
    icon32 += "ñ";
  EXPECT_EQ(db.tag.create({.name = "Long", .icon = icon32}).icon, icon32);

  test::expect_error<ValueError>([&] { make("   "); }, "Tag name cannot be empty");
  test::expect_error<ValueError>([&] { db.tag.create({.name = "X", .icon = icon32 + "x"}); },
                                 "Tag icon cannot exceed 32 characters");
  test::expect_error<ValueError>(
      [&] { db.tag.update({.tag_id = work.id, .name = "", .color = "#000000"}); },
      "Tag name cannot be empty");
  test::expect_error<ValueError>(
      [&] { db.tag.update({.tag_id = work.id, .name = "W", .icon = std::string(33, 'i')}); },
      "Tag icon cannot exceed 32 characters");

  // Creating and renaming meet the same rule. Both names are trimmed before the comparison, so "
  // Home " and "Home " clash with "Home" and the message quotes the trimmed form.
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { make(" Home "); },
           [&] { db.tag.update({.tag_id = work.id, .name = "Home ", .color = "#000000"}); },
       }) {
    const auto e = test::expect_error<DuplicateTagNameError>(call, "Tag 'Home' already exists");
    // A duplicate name is a TagError but not a ValueError, so a handler that catches only
    // ValueError, as for an empty name, lets this one through.
    EXPECT_EQ(dynamic_cast<const ValueError*>(e.get()), nullptr);
    EXPECT_NE(dynamic_cast<const TagError*>(e.get()), nullptr);
  }
  EXPECT_EQ(db.tag.get(work.id)->name, "Work");
}

TEST_F(TagsTest, UpdateWritesNameColourIconAndStampsOnlyWithADevice) {
  const TagRecord t = db.tag.create({.name = "Work", .icon = "💼"});
  // Plants an old time and version 3, so the reads below can tell an untouched stamp from a
  // rewritten one.
  sql().execute("UPDATE tags SET updated_at = '2020-01-01 00:00:00', sync_version = 3 WHERE id = ?",
                {t.id});
  db.tag.update({.tag_id = t.id, .name = " Job ", .color = "#123456"});
  TagRecord now = *db.tag.get(t.id);
  EXPECT_EQ(now.name, "Job");
  EXPECT_EQ(now.color, "#123456");
  EXPECT_EQ(now.icon, "");  // an omitted icon clears it
  // The planted text "2020-01-01 00:00:00" comes back with "T" and "Z": reading normalises the
  // form while the moment stays the same, so this is no sign of a new stamp.
  EXPECT_EQ(now.updated_at, "2020-01-01T00:00:00Z");
  EXPECT_EQ(now.sync_version, 3);
  EXPECT_EQ(now.last_modified_by_device_id, "desktop-local");

  db.tag.update(
      {.tag_id = t.id, .name = "Job", .color = "#123456", .icon = "x", .device_id = "phone-1"});
  now = *db.tag.get(t.id);
  EXPECT_EQ(now.icon, "x");
  // Naming a device is what moves the stamps: the version steps from 3 to 4, the device is
  // recorded and updated_at gets a new value.
  EXPECT_EQ(now.sync_version, 4);
  EXPECT_EQ(now.last_modified_by_device_id, "phone-1");
  EXPECT_NE(now.updated_at, "2020-01-01T00:00:00Z");

  sql().execute("UPDATE tags SET sync_version = 0 WHERE id = ?", {t.id});
  db.tag.update({.tag_id = t.id, .name = "Job", .color = "#123456", .device_id = "phone-1"});
  // A stored version of 0 behaves as if it were 1 before the step, so the result is 2 and not 1.
  EXPECT_EQ(db.tag.get(t.id)->sync_version, 2);

  // An id without a row: nothing happens.
  db.tag.update({.tag_id = 999, .name = "Ghost", .color = "#000000", .device_id = "phone-1"});
  EXPECT_FALSE(db.tag.find_by_name("Ghost").has_value());
}

// ------------------------------------------------------------------ links

TEST_F(TagsTest, SetReplacesTheSetWithinTheLimit) {
  const TagRecord a = make("Alpha");
  make("Beta");
  make("Gamma");
  const TagRecord b = *db.tag.find_by_name("beta");
  const TagRecord c = *db.tag.find_by_name("gamma");
  const auto t = tx();

  // 3, 3, 5: two distinct ids.
  db.setting.set("max_tags_per_transaction", "1");
  test::expect_error<ValueError>(
      [&] {
        db.tag.set_for_transaction(t, {c.id, c.id, a.id});
      },
      limit_message(1));
  EXPECT_TRUE(db.tag.list_for_transaction(t).empty());
  db.setting.set("max_tags_per_transaction", "2");
  // The same three entries that failed under a limit of 1 pass under 2. Duplicates are dropped
  // before counting, and a set exactly as large as the limit is allowed.
  db.tag.set_for_transaction(t, {c.id, c.id, a.id});
  EXPECT_EQ(names(db.tag.list_for_transaction(t)), (std::vector<std::string>{"Alpha", "Gamma"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_tags"), 2);
  // Keeps the first occurrence of an id and the order given, without sorting: c, c, a, c becomes
  // c, a. Lists read back from the database are sorted by name instead.
  EXPECT_EQ(repo().normalize_tag_ids({c.id, c.id, a.id, c.id}),
            (std::vector<std::int64_t>{c.id, a.id}));

  // The whole set is replaced; an empty list removes every tag.
  db.tag.set_for_transaction(t, {b.id});
  EXPECT_EQ(names(db.tag.list_for_transaction(t)), std::vector<std::string>{"Beta"});
  db.tag.set_for_transaction(t, {});
  EXPECT_TRUE(db.tag.list_for_transaction(t).empty());

  // The sync arguments are accepted and change nothing.
  sql().execute("UPDATE transactions SET sync_version = 7 WHERE id = ?", {t});
  db.tag.set_for_transaction(t, {a.id, b.id}, "phone-1", false);
  EXPECT_EQ(names(db.tag.list_for_transaction(t)), (std::vector<std::string>{"Alpha", "Beta"}));
  // The version planted as 7 would show any step, so tagging alone leaves the transaction's own
  // sync state as it was.
  EXPECT_EQ(count("SELECT sync_version FROM transactions WHERE id = " + std::to_string(t)), 7);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_sync_events"), 0);
}

TEST_F(TagsTest, LimitSetting) {
  const TagRecord a = make("A");
  const auto t = tx();
  // An empty optional means that the settings row is deleted, which is a different case from a row
  // that holds "".
  struct Case {
    std::optional<std::string> stored;
    std::int64_t limit;
  };
  // A missing row and an empty text fall back to 10, while "0" is a real limit and not a request
  // for the default. Blanks around the number and a leading plus sign are accepted.
  for (const Case& c :
       {Case{std::nullopt, 10}, Case{"", 10}, Case{" 3 ", 3}, Case{"0", 0}, Case{"+4", 4}}) {
    if (c.stored) {
      db.setting.set("max_tags_per_transaction", *c.stored);
    } else {
      sql().execute("DELETE FROM settings WHERE key = 'max_tags_per_transaction'");
    }
    EXPECT_EQ(repo().max_tags_per_transaction(), c.limit);
  }

  // "0": no tag may be set or added, the empty set still may.
  db.setting.set("max_tags_per_transaction", "0");
  test::expect_error<ValueError>([&] { db.tag.set_for_transaction(t, {a.id}); }, limit_message(0));
  test::expect_error<ValueError>([&] { db.tag.add_to_transaction(t, a.id); }, limit_message(0));
  db.tag.set_for_transaction(t, {});

  // A non-numeric value fails every limit check with the conversion error.
  for (const std::string bad : {"abc", "  ", "2.5"}) {
    db.setting.set("max_tags_per_transaction", bad);
    // The message quotes the stored text untrimmed. Two blanks are therefore an error that shows
    // both blanks, although the empty text above means 10.
    const std::string message = "invalid literal for int() with base 10: '" + bad + "'";
    // The limit is read even for an empty set, so a bad setting also blocks clearing the tags of a
    // transaction.
    test::expect_error<ValueError>([&] { db.tag.set_for_transaction(t, {}); }, message);
    test::expect_error<ValueError>([&] { db.tag.set_for_transaction(t, {a.id}); }, message);
    test::expect_error<ValueError>([&] { db.tag.add_to_transaction(t, a.id); }, message);
    test::expect_error<ValueError>([&] { db.tag.set_for_recurring(recurring(), {a.id}); }, message);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_tags"), 0);
}

TEST_F(TagsTest, AnUnknownIdRollsTheReplacementBack) {
  const TagRecord a = make("A");
  const TagRecord b = make("B");
  const auto t = tx();
  db.tag.set_for_transaction(t, {a.id});
  // b.id is valid and 999 is not. Removing the old links and adding the new ones succeed or fail
  // together, so afterwards "A" is still linked and "B" is not.
  EXPECT_THROW(db.tag.set_for_transaction(t, {b.id, 999}), IntegrityError);
  EXPECT_EQ(names(db.tag.list_for_transaction(t)), std::vector<std::string>{"A"});
  EXPECT_THROW(db.tag.set_for_transaction(12345, {a.id}), IntegrityError);
  EXPECT_THROW(db.tag.add_to_transaction(t, 999), IntegrityError);

  const auto r = recurring();
  db.tag.set_for_recurring(r, {b.id});
  EXPECT_THROW(db.tag.set_for_recurring(r, {a.id, 999}), IntegrityError);
  EXPECT_EQ(names(db.tag.list_for_recurring(r)), std::vector<std::string>{"B"});
}

TEST_F(TagsTest, AddAndRemoveOne) {
  const TagRecord a = make("A");
  const TagRecord b = make("B");
  const auto t = tx();
  db.setting.set("max_tags_per_transaction", "1");
  db.tag.add_to_transaction(t, a.id);
  db.tag.add_to_transaction(t, a.id);  // already linked: silent, even when full
  // A second distinct tag would make two links under a limit of 1. The repeated call before it
  // passed because an existing link is not counted as an addition.
  test::expect_error<ValueError>([&] { db.tag.add_to_transaction(t, b.id); }, limit_message(1));
  EXPECT_EQ(names(db.tag.list_for_transaction(t)), std::vector<std::string>{"A"});
  db.tag.remove_from_transaction(t, b.id);  // absent: no error
  db.tag.remove_from_transaction(t, a.id);
  // Removing "A" frees its place, so the "B" refused above now fits under the same limit.
  db.tag.add_to_transaction(t, b.id);
  EXPECT_EQ(names(db.tag.list_for_transaction(t)), std::vector<std::string>{"B"});
}

TEST_F(TagsTest, DeletingATagUnlinksItEverywhere) {
  const TagRecord a = make("A");
  const TagRecord b = make("B");
  const auto t = tx();
  const auto r = recurring();
  db.tag.set_for_transaction(t, {a.id, b.id});
  db.tag.set_for_recurring(r, {a.id, b.id});
  db.tag.remove(a.id);
  EXPECT_FALSE(db.tag.get(a.id).has_value());
  EXPECT_EQ(names(db.tag.list_for_transaction(t)), std::vector<std::string>{"B"});
  EXPECT_EQ(names(db.tag.list_for_recurring(r)), std::vector<std::string>{"B"});
  // Removing an id that has no row is silent, like updating one.
  db.tag.remove(999);

  // Deleting the owners removes their links too.
  sql().execute("DELETE FROM transactions WHERE id = ?", {t});
  // The owners are deleted with plain SQL and not through db.tag, so it is the database itself
  // that clears the link rows.
  sql().execute("DELETE FROM recurring_transactions WHERE id = ?", {r});
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_tags"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM recurring_transaction_tags"), 0);
}

// -------------------------------------------------------------- bulk maps

TEST_F(TagsTest, BulkMapsHoldEveryRequestedId) {
  const TagRecord zeta = make("Zeta");
  const TagRecord alpha = make("alpha");
  const TagRecord beta = make("Beta");
  tx_with_id(7);
  tx_with_id(8);
  tx_with_id(9);
  db.tag.set_for_transaction(8, {zeta.id, beta.id});
  db.tag.set_for_transaction(9, {alpha.id});

  EXPECT_TRUE(db.tag.list_bulk_for_transactions({}).empty());
  // The result has one entry for each distinct id asked for: 8 appears once, while 7 without tags
  // and 404 without a row get empty lists. Callers can use at() for any id they passed; 9 has a
  // tag but was not requested.
  const TagsByOwner bulk = db.tag.list_bulk_for_transactions({8, 7, 8, 404});
  ASSERT_EQ(bulk.size(), 3u);
  EXPECT_TRUE(bulk.at(7).empty());
  EXPECT_TRUE(bulk.at(404).empty());
  EXPECT_EQ(names(bulk.at(8)), (std::vector<std::string>{"Beta", "Zeta"}));
  EXPECT_EQ(bulk.at(8)[0], (TagSummary{beta.id, "Beta", "", "#888888", beta.created_at}));
  EXPECT_FALSE(bulk.contains(9));

  // Many ids in one query.
  std::vector<std::int64_t> many;
  for (std::int64_t i = 1; i <= 40000; ++i)
    many.push_back(i);
  const TagsByOwner large = db.tag.list_bulk_for_transactions(many);
  EXPECT_EQ(large.size(), 40000u);
  EXPECT_EQ(names(large.at(9)), std::vector<std::string>{"alpha"});

  const auto enriched = repo().enrich_transaction_rows({8, 7});
  ASSERT_EQ(enriched.size(), 2u);
  // Ids and names follow the same name order, so position i in one matches position i in the
  // other. beta.id comes first although zeta was created and linked earlier.
  EXPECT_EQ(enriched.at(8).tag_ids, (std::vector<std::int64_t>{beta.id, zeta.id}));
  EXPECT_EQ(enriched.at(8).tag_names, "Beta, Zeta");
  EXPECT_EQ(enriched.at(7), TagEnrichment{});
  EXPECT_TRUE(repo().enrich_transaction_rows({}).empty());
}

TEST_F(TagsTest, RecurringTagsAndRowEnrichment) {
  const TagRecord home = make("Home");
  const TagRecord bills = make("Bills");
  const auto r1 = recurring();
  const auto r2 = recurring();
  // home.id is given twice and linked once, as with transactions.
  db.tag.set_for_recurring(r1, {home.id, bills.id, home.id});
  EXPECT_EQ(names(db.tag.list_for_recurring(r1)), (std::vector<std::string>{"Bills", "Home"}));
  EXPECT_TRUE(db.tag.list_for_recurring(r2).empty());
  const TagsByOwner bulk = db.tag.list_bulk_for_recurring({r1, r2});
  EXPECT_EQ(names(bulk.at(r1)), (std::vector<std::string>{"Bills", "Home"}));
  EXPECT_TRUE(bulk.at(r2).empty());

  db.setting.set("max_tags_per_transaction", "1");
  test::expect_error<ValueError>(
      [&] {
        // This call goes straight to the repository and still meets the limit: two distinct ids
        // against 1. The setting is shared with transactions.
        repo().replace_recurring_tags(r2, {home.id, bills.id});
      },
      limit_message(1));
  repo().replace_recurring_tags(r2, {home.id});
  EXPECT_EQ(names(db.tag.list_for_recurring(r2)), std::vector<std::string>{"Home"});

  Json with_id = {{"id", r1}, {"amount", 10.0}};
  Json other = {{"id", r2}};
  Json without_id = {{"amount", 5.0}};
  // Rows come back in input order and none is dropped. The tags are looked up by "id", and a row
  // without one still gets the three new keys, holding empty values, so readers need not test for
  // them.
  const std::vector<Json> rows = repo().enrich_recurring_json_rows({with_id, without_id, other});
  ASSERT_EQ(rows.size(), 3u);
  // The new keys follow the row's own, which keep their places.
  EXPECT_EQ(keys_of(rows[0]),
            (std::vector<std::string>{"id", "amount", "tags", "tag_ids", "tag_names"}));
  EXPECT_EQ(rows[0]["tag_ids"], Json::array({bills.id, home.id}));
  EXPECT_EQ(rows[0]["tag_names"], "Bills, Home");
  EXPECT_EQ(rows[0]["tags"][0]["name"], "Bills");
  EXPECT_EQ(keys_of(rows[0]["tags"][0]),
            (std::vector<std::string>{"id", "name", "icon", "color", "created_at"}));
  EXPECT_EQ(rows[1]["tags"], Json::array());
  EXPECT_EQ(rows[1]["tag_ids"], Json::array());
  EXPECT_EQ(rows[1]["tag_names"], "");
  EXPECT_EQ(rows[2]["tag_names"], "Home");
  EXPECT_FALSE(with_id.contains("tags"));  // copies, the input stays as it was

  const auto by_id = repo().enrich_recurring_rows({r1});
  EXPECT_EQ(by_id.at(r1).tag_names, "Bills, Home");
}

}  // namespace
}  // namespace kelvo::db
