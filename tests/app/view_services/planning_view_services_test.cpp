/*
 * Exercises three services that stand between the planning and settings pages and the database:
 * recurring templates, savings goals and the eight stored settings. Each fixture builds its
 * service on the db of the shared database test, and the tests send a command and then read the
 * tables back to see what was really written. The recurring and goal commands answer with an
 * OperationFeedback holding an id or a payload, while saving settings answers with the state as
 * stored. Refused input must throw and leave the database as it was.
 */
#include "kelvo/app/view_services/planning_view_services.hpp"

#include <gtest/gtest.h>

#include "kelvo/core/errors.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::app::view_services {
namespace {

class RecurringViewServiceTest : public test::DatabaseTest {
 protected:
  // Builds a complete record with all eight keys. Optional values are present as null instead of
  // being left out, because create refuses a record that lacks a key.
  Json template_record(std::int64_t account_id, std::optional<std::int64_t> category_id,
                       std::vector<std::int64_t> tag_ids) const {
    return Json{{"account_id", account_id},
                {"tx_type", "expense"},
                {"amount", "45.00"},
                {"description", "Gym"},
                {"category_id", category_id ? Json(*category_id) : Json(nullptr)},
                {"tag_ids", tag_ids},
                {"note", nullptr},
                {"day_of_month", 5}};
  }

  test::LedgerBuilder ledger{db};
  // Uses ledger in its initializer, so it must stay declared after it: members are initialized in
  // order of declaration. Every test thus starts with one account holding 500.00.
  std::int64_t bank = ledger.account("Bank", "500.00");
  RecurringViewService service{db};
};

TEST_F(RecurringViewServiceTest, CommandsWriteTemplatesWithTheirCategoryAndTags) {
  const std::int64_t health = ledger.category("Health");
  const std::int64_t fit = db.tag.create({.name = "fit"}).id;
  const OperationFeedback created = service.create(template_record(bank, health, {fit}));
  ASSERT_TRUE(created.selected_id);
  const db::RecurringRecord stored = *db.recurring.get(*created.selected_id);
  EXPECT_EQ(stored.category_id, health);
  EXPECT_EQ(stored.category, "Health");
  EXPECT_EQ(stored.tag_ids, (std::vector<std::int64_t>{fit}));
  EXPECT_EQ(stored.day_of_month, 5);
  EXPECT_EQ(service.load_state().recurring.size(), 1U);

  // An update replaces the whole template, so a null category and an empty tag list clear what was
  // stored before.
  Json changed = template_record(bank, std::nullopt, {});
  // The amount may be a number as well as text: 50 is stored as 5000 cents.
  changed["amount"] = 50;
  changed["day_of_month"] = 12;
  EXPECT_EQ(service.update(stored.id, changed), (OperationFeedback{.selected_id = stored.id}));
  const db::RecurringRecord updated = *db.recurring.get(stored.id);
  EXPECT_EQ(updated.amount, core::Money::from_cents(5000));
  EXPECT_EQ(updated.day_of_month, 12);
  EXPECT_FALSE(updated.category_id);
  EXPECT_FALSE(updated.category);
  EXPECT_TRUE(updated.tag_ids.empty());

  EXPECT_EQ(service.remove(stored.id), OperationFeedback{});
  EXPECT_TRUE(service.load_state().recurring.empty());
}

TEST_F(RecurringViewServiceTest, IncompleteTemplatesAreRefusedBeforeWriting) {
  // The keys whose value may be null are in the list too: null is accepted, absence is not.
  for (const char* key : {"account_id", "tx_type", "amount", "description", "category_id",
                          "tag_ids", "note", "day_of_month"}) {
    Json record = template_record(bank, std::nullopt, {});
    record.erase(key);
    EXPECT_THROW(service.create(record), KeyError) << key;
  }
  // Looks in the table itself, since a throw alone would not prove that nothing was written.
  EXPECT_TRUE(db.recurring.list().empty());
}

TEST_F(RecurringViewServiceTest, ApplyingAMonthReportsWhatWasCreatedOnce) {
  // Two identical templates are still two templates, and each yields its own transaction.
  service.create(template_record(bank, std::nullopt, {}));
  service.create(template_record(bank, std::nullopt, {}));
  const OperationFeedback first = service.apply_for_month(2024, 2);
  EXPECT_EQ(first,
            (OperationFeedback{.selected_id = std::nullopt,
                               .payload = {{"created_count", 2}, {"year", 2024}, {"month", 2}}}));
  // The text also pins the key order: year stands before month, as inserted, not sorted by name.
  EXPECT_EQ(first.payload.dump(), R"({"created_count":2,"year":2024,"month":2})");
  // A second run for the same month creates nothing. The balance below therefore falls only once
  // per template: 500.00 - 2 * 45.00 = 410.00.
  EXPECT_EQ(service.apply_for_month(2024, 2).payload.at("created_count"), 0);
  EXPECT_EQ(db.account.get(bank)->balance, core::Money::from_cents(41000));
  ledger.expect_balances_match_ledger();
}

class SavingsGoalsViewServiceTest : public test::DatabaseTest {
 protected:
  // Counts the rows with plain SQL, so a category left behind under whatever name would show.
  std::int64_t categories() { return count("SELECT COUNT(*) FROM categories"); }
  SavingsGoalsViewService service{db};
};

TEST_F(SavingsGoalsViewServiceTest, CommandsWriteAndSelect) {
  const OperationFeedback created =
      service.create({.name = "Bike", .target_amount = "800.00", .target_date = "2025-06-30"});
  ASSERT_TRUE(created.selected_id);
  const std::int64_t bike = *created.selected_id;
  EXPECT_EQ(db.savings_goal.get(bike).target_date, "2025-06-30");
  // Creating a goal also provides an expense category with the goal's name.
  EXPECT_TRUE(db.category.find_by_name("Bike", "expense"));

  // No target date is passed, and the update clears the stored one instead of keeping it.
  EXPECT_EQ(service.update(bike, {.name = "E-bike", .target_amount = 1200}),
            (OperationFeedback{.selected_id = bike}));
  const db::GoalRecord updated = db.savings_goal.get(bike);
  EXPECT_EQ(updated.name, "E-bike");
  EXPECT_EQ(updated.target_amount, core::Money::from_cents(120000));
  EXPECT_FALSE(updated.target_date);

  // A contribution is added to the current amount, here from zero to 15025 cents. Text that is not
  // a number raises ValueError.
  EXPECT_EQ(service.contribute(bike, "150.25"), (OperationFeedback{.selected_id = bike}));
  EXPECT_EQ(db.savings_goal.get(bike).current_amount, core::Money::from_cents(15025));
  EXPECT_THROW(service.contribute(bike, "lots"), ValueError);

  // Compared with the count just before, so the check does not depend on how many goals the
  // database already holds.
  const std::size_t goals = service.load_state().goals.size();
  EXPECT_EQ(service.remove(bike), OperationFeedback{});
  EXPECT_EQ(service.load_state().goals.size(), goals - 1);
}

TEST_F(SavingsGoalsViewServiceTest, ARefusedGoalLeavesNoCategoryBehind) {
  service.create({.name = "Car", .target_amount = 100});
  // Taken after the first goal succeeded, so its category is part of the baseline.
  const std::int64_t before = categories();
  // Same name: the goal insert is refused after its category was ensured.
  EXPECT_ANY_THROW(service.create({.name = "Car", .target_amount = 200}));
  EXPECT_ANY_THROW(service.create({.name = "House", .target_amount = "not money"}));
  EXPECT_EQ(categories(), before);
  EXPECT_FALSE(db.category.find_by_name("House"));
}

class SettingsViewServiceTest : public test::DatabaseTest {
 protected:
  // The order matters to stored(), which returns the values by position. A setting missing from
  // this list would be neither cleared nor compared.
  static constexpr const char* KEYS[] = {"username",
                                         "language",
                                         "theme",
                                         "default_currency",
                                         "number_thousands_separator",
                                         "number_decimal_separator",
                                         "preferred_model",
                                         "llm_interaction_mode"};

  // Deletes the rows rather than emptying them, because a missing setting and an empty one are
  // tested separately.
  void clear_settings() {
    for (const char* key : KEYS)
      sql().execute("DELETE FROM settings WHERE key = ?", {std::string(key)});
  }
  std::vector<std::optional<std::string>> stored() {
    std::vector<std::optional<std::string>> values;
    for (const char* key : KEYS)
      values.push_back(db.setting.get(key));
    return values;
  }
  // The currency is lower-case on purpose, so that the tests can see it come back in capitals.
  SettingsInput input(const std::string& thousands, const std::string& decimal) const {
    return {.username = "Ana",
            .language = "en",
            .theme = "light.xml",
            .default_currency = "eur",
            .thousands_sep = thousands,
            .decimal_sep = decimal,
            .preferred_model = "tiny.gguf",
            .interaction_mode = "chat"};
  }

  SettingsViewService service{db};
};

TEST_F(SettingsViewServiceTest, LoadsDefaultsForMissingAndEmptySettings) {
  clear_settings();
  // Missing and empty settings must both give these values. The language defaults to "es" here,
  // whereas PresentationContext::from_db falls back to "en".
  const SettingsViewState defaults{.username = "",
                                   .language = "es",
                                   .theme = "dark_teal.xml",
                                   .default_currency = "USD",
                                   .thousands_sep = ",",
                                   .decimal_sep = ".",
                                   .preferred_model = "",
                                   .interaction_mode = "assistant"};
  EXPECT_EQ(service.load_state(), defaults);
  for (const char* key : KEYS)
    db.setting.set(key, "");
  EXPECT_EQ(service.load_state(), defaults);

  // Loading returns the language as stored, without lower-casing it, while a currency of blanks
  // counts as empty and becomes USD.
  db.setting.set("language", "EN");
  db.setting.set("default_currency", "  ");
  // An equal pair that is already stored is repaired on loading: the thousands separator stays ","
  // and the decimal one becomes ".". Saving such a pair is refused instead.
  db.setting.set("number_thousands_separator", ",");
  db.setting.set("number_decimal_separator", ",");
  const SettingsViewState read = service.load_state();
  EXPECT_EQ(read.language, "EN");
  EXPECT_EQ(read.default_currency, "USD");
  EXPECT_EQ(read.thousands_sep, ",");
  EXPECT_EQ(read.decimal_sep, ".");
}

TEST_F(SettingsViewServiceTest, SavesTheEightSettingsAndReadsThemBack) {
  const SettingsViewState saved = service.save(input(".", ","));
  EXPECT_EQ(saved, (SettingsViewState{.username = "Ana",
                                      .language = "en",
                                      .theme = "light.xml",
                                      .default_currency = "EUR",
                                      .thousands_sep = ".",
                                      .decimal_sep = ",",
                                      .preferred_model = "tiny.gguf",
                                      .interaction_mode = "chat"}));
  // What save returns must equal a fresh load, so a page can show the result without reading
  // again.
  EXPECT_EQ(service.load_state(), saved);
  EXPECT_EQ(db.setting.get("default_currency"), "EUR");

  // A single blank is a valid thousands separator and must survive, although blanks in the
  // currency are trimmed away.
  SettingsInput cleared = input(" ", ".");
  cleared.preferred_model = "";
  cleared.default_currency = " \t ";
  const SettingsViewState read = service.save(cleared);
  EXPECT_EQ(read.preferred_model, "");
  EXPECT_EQ(read.default_currency, "USD");
  // The default is written to the table too, not just filled in when the state is returned.
  EXPECT_EQ(db.setting.get("default_currency"), "USD");
  EXPECT_EQ(read.thousands_sep, " ");
}

TEST_F(SettingsViewServiceTest, RefusesEqualSeparatorsBeforeWritingAnything) {
  // Stores a valid set first, so that before holds known values to compare with.
  service.save(input(",", "."));
  const auto before = stored();
  struct Case {
    std::string thousands;
    std::string decimal;
  };
  // "#" is no separator: it falls back to ",", equal to the decimal one.
  for (const Case& c : {Case{".", "."}, Case{"#", ","}, Case{"'", "'"}}) {
    SettingsInput changed = input(c.thousands, c.decimal);
    // A write that happened before the separators were checked would show up as a changed username
    // in stored().
    changed.username = "Changed";
    // Caught by hand instead of with EXPECT_THROW, because the message is checked as well. Any
    // other exception type escapes and fails the test.
    try {
      service.save(changed);
      ADD_FAILURE() << "saved '" << c.thousands << "' and '" << c.decimal << "'";
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), "Thousands and decimal separators must be different.");
    }
    EXPECT_EQ(stored(), before);
  }

  // The same "#" is accepted when its fallback "," differs from the decimal separator. The
  // fallback is what gets stored, not the "#".
  const SettingsViewState fallback = service.save(input("#", "."));
  EXPECT_EQ(fallback.thousands_sep, ",");
  EXPECT_EQ(fallback.decimal_sep, ".");
  EXPECT_EQ(db.setting.get("number_thousands_separator"), ",");
}

}  // namespace
}  // namespace kelvo::app::view_services
