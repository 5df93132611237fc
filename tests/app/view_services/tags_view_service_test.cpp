/*
 * Takes a tag through creation, counting, renaming and removal on a test database, with the clock
 * held still because the monthly counts depend on the current date.
 */
#include "kelvo/app/view_services/tags_view_service.hpp"

#include <gtest/gtest.h>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::app::view_services {
namespace {

using std::chrono::year;

class TagsViewServiceTest : public test::DatabaseTest {
 protected:
  test::LedgerBuilder ledger{db};
  TagsViewService service{db};
};

TEST_F(TagsViewServiceTest, CommandsAndMonthlyCounts) {
  // Fixes today at noon on 15 March 2024, so the counted month is March whenever the test runs.
  const core::ScopedClock clock(std::chrono::sys_days{year{2024} / 3 / 15} +
                                std::chrono::hours(12));
  const OperationFeedback created = service.create({.name = "Trip", .color = "#123456"});
  ASSERT_TRUE(created.selected_id);
  const std::int64_t trip = *created.selected_id;

  const std::int64_t bank = ledger.account("Bank", "100");
  const std::int64_t old_tx = ledger.expense(bank, "1", "2024-02-10");
  // Dated after the fixed day but within its month, so it counts; the February row does not. That
  // leaves 1, not 2.
  const std::int64_t new_tx = ledger.expense(bank, "1", "2024-03-30");
  db.tag.set_for_transaction(old_tx, {trip});
  db.tag.set_for_transaction(new_tx, {trip});

  const TagsViewState state = service.load_state();
  EXPECT_EQ(state.tags, db.tag.list());
  EXPECT_EQ(state.monthly_counts.at(trip), 1);

  EXPECT_EQ(service.update(trip, {.name = "Travel", .color = "#654321", .icon = "plane"}),
            (OperationFeedback{.selected_id = trip}));
  EXPECT_EQ(db.tag.get(trip)->name, "Travel");
  EXPECT_EQ(db.tag.get(trip)->icon, "plane");
  // The name was taken by the rename just above, so uniqueness is checked against current names.
  EXPECT_THROW(service.create({.name = "Travel"}), DuplicateTagNameError);

  EXPECT_EQ(service.remove(trip), OperationFeedback{});
  EXPECT_FALSE(db.tag.get(trip));
}

}  // namespace
}  // namespace kelvo::app::view_services
