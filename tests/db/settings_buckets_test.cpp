/*
 * Exercises the smaller parts of the database facade on real files: settings and the values
 * derived from them, currencies, budget buckets, the rule of one open database at a time, and
 * backup with restore. Most tests write through a facade and read back through it, using raw SQL
 * only to count rows or delete a setting. The fixtures built on DatabaseTest start with a
 * connected db, while DatabaseObjectTest opens its own databases because it needs two at once.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/sync_utils.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/backup.hpp"
#include "support/database_fixture.hpp"

namespace kelvo::db {
namespace {

class SettingsTest : public test::DatabaseTest {};

TEST_F(SettingsTest, GetDistinguishesMissingFromEmptyAndSetUpserts) {
  EXPECT_FALSE(db.setting.get("never_stored").has_value());
  // An empty string is a stored value, so get() has to return it and not the empty optional that
  // an unknown key gives.
  db.setting.set("k", "");
  EXPECT_EQ(db.setting.get("k"), "");
  db.setting.set("k", "one");
  db.setting.set("k", "two");
  EXPECT_EQ(db.setting.get("k"), "two");
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key = 'k'"), 1);
  // This test never sets these two keys, so the values are the ones a new database starts with.
  EXPECT_EQ(db.setting.get("language"), "en");
  EXPECT_EQ(db.setting.get("username"), "Usuario");
}

TEST_F(SettingsTest, DerivedValues) {
  struct Case {
    std::optional<std::string> stored;
    std::string currency;
  };
  // The fallback to USD covers a missing or an empty setting. Three spaces are neither, so they
  // are only trimmed and the result is empty.
  const Case cases[] = {{" nio ", "NIO"}, {std::nullopt, "USD"}, {"", "USD"}, {"   ", ""}};
  for (const Case& c : cases) {
    if (c.stored) {
      db.setting.set("default_currency", *c.stored);
    } else {
      // Deleting the row is how the missing case is produced; storing an empty string would test a
      // different one.
      sql().execute("DELETE FROM settings WHERE key = 'default_currency'");
    }
    EXPECT_EQ(db.setting.get_default_currency(), c.currency);
  }

  SettingRepository& settings = db.backend().settings;
  // Case and surrounding spaces are ignored, but the rest must match exactly: "es-ES" is not read
  // as Spanish and gives "en".
  const std::pair<std::string, std::string> languages[] = {
      {"ES ", "es"}, {"pt", "en"}, {"es-ES", "en"}};
  for (const auto& [stored, expected] : languages) {
    db.setting.set("language", stored);
    EXPECT_EQ(settings.database_language(), expected);
  }
  db.setting.set("language", "es");
  // Both names are returned whatever the language, with the current one first, so a group made
  // under the other language is still among the candidates.
  EXPECT_EQ(settings.savings_goals_parent_name_candidates(),
            (std::vector<std::string>{"Metas de ahorro", "Savings Goals"}));
  db.setting.set("language", "en");
  EXPECT_EQ(settings.savings_goals_parent_name_candidates(),
            (std::vector<std::string>{"Savings Goals", "Metas de ahorro"}));
}

TEST_F(SettingsTest, DesktopDeviceIdIsCreatedOnceForGood) {
  EXPECT_FALSE(db.setting.get("local_desktop_device_id").has_value());
  std::set<std::string> seen;
  std::mutex mutex;
  std::vector<std::thread> threads;
  // Four threads ask for an id that does not exist yet. They must all get the same one, which
  // fails if two of them can each create and store their own.
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      const std::string id = db.setting.get_local_desktop_device_id();
      // Taken only after the id has been fetched, so the lock protects the set without putting the
      // calls under test in a queue.
      std::lock_guard lock(mutex);
      seen.insert(id);
    });
  }
  for (auto& t : threads)
    t.join();
  ASSERT_EQ(seen.size(), 1u);
  const std::string id = *seen.begin();
  // The id has the shape of a ULID: 26 characters from Crockford's base 32 alphabet, which has no
  // I, L, O or U.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-HJKMNP-TV-Z]{26}")));
  EXPECT_EQ(db.setting.get_local_desktop_device_id(), id);
  EXPECT_EQ(db.setting.get("local_desktop_device_id"), id);

  db.setting.set("local_desktop_device_id", "  kept  ");
  EXPECT_EQ(db.setting.get_local_desktop_device_id(), "kept");
  // A blank value counts as missing, so a new id is made and stored, unlike the padded one above,
  // which is trimmed and kept.
  db.setting.set("local_desktop_device_id", "   ");
  const std::string fresh = db.setting.get_local_desktop_device_id();
  EXPECT_EQ(fresh.size(), 26u);
  EXPECT_EQ(db.setting.get("local_desktop_device_id"), fresh);
}

TEST_F(SettingsTest, MasterDataTime) {
  // Stored in SQL style with a space and no zone; reading treats it as UTC and returns the ISO
  // form.
  db.setting.set("master_data_updated_at", "2024-05-01 10:00:00");
  EXPECT_EQ(db.setting.get_master_data_updated_at(), "2024-05-01T10:00:00Z");

  sql().execute("DELETE FROM settings WHERE key = 'master_data_updated_at'");
  const std::string now = db.setting.get_master_data_updated_at();
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  // Reading with nothing stored answers with the current time but does not save it; only the touch
  // call writes.
  EXPECT_FALSE(db.setting.get("master_data_updated_at").has_value());

  // The offset is converted before storing: 12:00 at +02:00 is 10:00 UTC.
  EXPECT_EQ(db.setting.touch_master_data_updated_at("2024-05-01T12:00:00+02:00"),
            "2024-05-01T10:00:00Z");
  EXPECT_EQ(db.setting.get("master_data_updated_at"), "2024-05-01T10:00:00Z");
  const std::string touched = db.setting.touch_master_data_updated_at();
  EXPECT_EQ(db.setting.get("master_data_updated_at"), touched);
}

TEST_F(SettingsTest, CurrenciesByRegion) {
  // No argument means the Americas, whereas an explicit nullopt means every region: 29 + 1 = 30.
  // Region names must match in case, so "Europe" finds nothing.
  const auto americas = db.setting.list_currencies();
  EXPECT_EQ(americas.size(), 29u);
  EXPECT_EQ(americas.front().code, "ARS");  // ordered by code
  const auto europe = db.setting.list_currencies("europe");
  ASSERT_EQ(europe.size(), 1u);
  EXPECT_EQ(europe[0], (CurrencyRecord{"EUR", "Euro", "europe"}));
  EXPECT_EQ(db.setting.list_currencies(std::nullopt).size(), 30u);
  EXPECT_TRUE(db.setting.list_currencies("Europe").empty());
  EXPECT_EQ(CURRENCY_CODES.size(), 30u);
}

class BucketsTest : public test::DatabaseTest {};

TEST_F(BucketsTest, UpsertKeepsSpentAndNamesAreExact) {
  const BucketRecord first = db.bucket.upsert({.name = "Food", .budget_amount = "200.00"});
  EXPECT_EQ(first.period, "monthly");
  EXPECT_EQ(first.start_day, 1);
  EXPECT_EQ(first.end_day, 31);
  EXPECT_DOUBLE_EQ(first.alert_threshold, 0.75);
  EXPECT_EQ(first.spent_amount, core::MONEY_ZERO);

  // Amounts are added to what is already spent: 30.00 - 5.00 = 25.00. A missing amount changes
  // nothing, and an unknown bucket is ignored without an error.
  db.bucket.update_spent("Food", "30.00");
  db.bucket.update_spent("Food", "-5.00");
  db.bucket.update_spent("Food", std::nullopt);
  db.bucket.update_spent("Nope", "1.00");
  const BucketRecord second = db.bucket.upsert({.name = "Food",
                                                .budget_amount = 250,
                                                .period = "weekly",
                                                .start_day = 2,
                                                .end_day = 8,
                                                .alert_threshold = 0.5});
  // The second upsert changes the budget settings of the same row and leaves the 25.00 spent as it
  // was.
  EXPECT_EQ(second.id, first.id);
  EXPECT_EQ(second.budget_amount.to_string(), "250.00");
  EXPECT_EQ(second.spent_amount.to_string(), "25.00");
  EXPECT_EQ(second.period, "weekly");
  EXPECT_DOUBLE_EQ(second.alert_threshold, 0.5);

  // There is no floor at zero: 25.00 - 40.00 is kept as -15.00.
  db.bucket.update_spent("Food", "-40.00");
  EXPECT_EQ(db.bucket.find_by_name("Food")->spent_amount.to_string(), "-15.00");

  EXPECT_FALSE(db.bucket.find_by_name("food").has_value());
  EXPECT_FALSE(db.bucket.find_by_name(" Food").has_value());
  // Bucket names are compared exactly, unlike account names, so removing "food" leaves "Food" in
  // place and raises no error.
  db.bucket.remove("food");
  EXPECT_EQ(db.bucket.list().size(), 1u);
  db.bucket.upsert({.name = "Alpha", .budget_amount = 1});
  EXPECT_EQ(db.bucket.list().front().name, "Alpha");
  db.bucket.remove("Food");
  EXPECT_FALSE(db.bucket.find_by_name("Food").has_value());
  EXPECT_EQ(db.bucket.list().front().to_json()["budget_amount"], 1.0);
}

class DatabaseObjectTest : public ::testing::Test {
 protected:
  // Clears the guard even when a test stops early with a database still open, so that the next
  // test can connect.
  void TearDown() override { DatabaseRuntime::reset_active_database_guard_for_tests(); }
};

TEST_F(DatabaseObjectTest, PathAndTheOneInstanceRule) {
  test::TempDir dir;
  Database first(dir / "a.db");
  Database second(dir / "b.db");
  EXPECT_EQ(first.path(), dir / "a.db");
  first.connect();
  // Constructing a second Database is allowed; connecting it while the first is open is not. Once
  // the first is closed, the same object connects normally.
  EXPECT_THROW(second.connect(), RuntimeError);
  EXPECT_EQ(first.path(), dir / "a.db");
  first.close();
  EXPECT_EQ(first.path(), dir / "a.db");
  second.connect();
  EXPECT_EQ(second.account.list().size(), 1u);
  second.close();
  EXPECT_THROW(second.account.list(), RuntimeError);

  // Must be set before by_default is constructed, so that the default path falls inside the
  // temporary directory. The object is never connected, so only the path is tested.
  test::ScopedEnv xdg("XDG_DATA_HOME", dir.path().string());
  const Database by_default;
  EXPECT_EQ(by_default.path(), dir.path() / "kelvo" / "kelvo.db");
}

}  // namespace
}  // namespace kelvo::db

namespace kelvo::db {
namespace {

class BackupFacadeTest : public test::DatabaseTest {};

TEST_F(BackupFacadeTest, CreateAndRestoreThroughTheDatabase) {
  const auto account = db.account.create({.name = "Kept", .opening_balance = "10.00"});
  // Nothing here creates the "copies" folder, so create() has to make it.
  const auto copy = db.backup.create(dir / "copies" / "b.db");
  // Changes the live balance after the copy was taken, so finding 10.00 again proves that the data
  // came from the backup.
  db.account.update_balance(account.id, "5.00");
  const RestoreResult result = db.backup.restore(copy);
  // The copy was made by the same program at schema version 5, so the restore has nothing to
  // migrate.
  EXPECT_FALSE(result.migration_applied);
  EXPECT_EQ(result.target_schema_version, 5);
  // The same Database object and facades work on the restored file.
  EXPECT_EQ(db.account.get(account.id)->balance.to_string(), "10.00");
  EXPECT_EQ(db.path(), dir / "kelvo.db");
  // The live file is refused as the target of its own backup.
  EXPECT_THROW(db.backup.create(db.path()), ValueError);
}

}  // namespace
}  // namespace kelvo::db
