/*
 * Runs the recurring-template service against a test database: creating, updating and removing
 * templates, then applying them to a month. Each test passes a JSON record to the service and
 * reads the result back through db or load_state, so it checks what was stored and not just what
 * was returned. The fixture's bank account opens with 500.00, and applied templates draw on it.
 */
#include "kelvo/app/view_services/recurring_view_service.hpp"

#include <gtest/gtest.h>

#include "kelvo/core/errors.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::app::view_services {
namespace {

class RecurringViewServiceTest : public test::DatabaseTest {
 protected:
  // Fills in all eight keys and writes an unset category or note as an explicit null, because
  // create throws KeyError when a key is absent.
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
  // Initialised through ledger, so ledger has to stay declared above it.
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

  Json changed = template_record(bank, std::nullopt, {});
  // The amount may be a JSON number as well as text: 50 is read as 50.00 and stored as 5000 cents.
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
  // category_id and note may be null but not missing, so both belong in this list.
  for (const char* key : {"account_id", "tx_type", "amount", "description", "category_id",
                          "tag_ids", "note", "day_of_month"}) {
    Json record = template_record(bank, std::nullopt, {});
    record.erase(key);
    EXPECT_THROW(service.create(record), KeyError) << key;
  }
  EXPECT_TRUE(db.recurring.list().empty());
}

TEST_F(RecurringViewServiceTest, ApplyingAMonthReportsWhatWasCreatedOnce) {
  service.create(template_record(bank, std::nullopt, {}));
  service.create(template_record(bank, std::nullopt, {}));
  const OperationFeedback first = service.apply_for_month(2024, 2);
  EXPECT_EQ(first,
            (OperationFeedback{.selected_id = std::nullopt,
                               .payload = {{"created_count", 2}, {"year", 2024}, {"month", 2}}}));
  EXPECT_EQ(first.payload.dump(), R"({"created_count":2,"year":2024,"month":2})");
  EXPECT_EQ(service.apply_for_month(2024, 2).payload.at("created_count"), 0);
  // Two templates of 45.00 leave 500.00 - 90.00 = 410.00. Had the second call created the rows
  // again, the balance would be 320.00.
  EXPECT_EQ(db.account.get(bank)->balance, core::Money::from_cents(41000));
  ledger.expect_balances_match_ledger();
}

}  // namespace
}  // namespace kelvo::app::view_services
