/*
 * Exercises reconciling ledger transactions against external rows, and checks that the reconciled
 * flag on a transaction follows the match rows behind it. The fixture puts two expenses on one
 * account; the tests pair them with generated rows, then read the result back through the
 * repositories and raw row counts. A transaction stays flagged while some group still matches it,
 * and a group goes away with its last match. Clearing can be asked for directly or follow from
 * editing or removing a transaction.
 */
#include <gtest/gtest.h>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/json.hpp"
#include "support/database_fixture.hpp"
#include "support/expect_error.hpp"

namespace kelvo::db {
namespace {

class ReconciliationTest : public test::DatabaseTest {
 protected:
  // Both expenses sit on the same account, so one request may select them together. The second
  // account starts without transactions and serves as the wrong account in the tests.
  ReconciliationTest() {
    account = db.account.create({.name = "Bank", .opening_balance = "100"}).id;
    other = db.account.create({.name = "Other", .account_type = "credit"}).id;
    t1 = db.transaction
             .create({.account_id = account,
                      .tx_type = "expense",
                      .amount = 10,
                      .tx_date = "2024-01-05"})
             .id;
    t2 = db.transaction
             .create({.account_id = account,
                      .tx_type = "expense",
                      .amount = 20,
                      .tx_date = "2024-01-06"})
             .id;
  }
  // Dates run backwards from the 10th, so rows(3) gives 2024-01-10, 2024-01-09 and 2024-01-08, and
  // input order is the reverse of date order. Keep n at 10 or less, since an eleventh row would
  // get day 00. Keys restart at k0 on each call, so separate calls share keys.
  std::vector<ExternalRow> rows(int n) {
    std::vector<ExternalRow> out;
    for (int i = 0; i < n; ++i) {
      out.push_back({.date = fmt::format("2024-01-{:02}", 10 - i),
                     .reference = "R" + std::to_string(i),
                     .amount = "-10.00",
                     .external_item_key = "k" + std::to_string(i)});
    }
    return out;
  }
  // The transaction must exist, because the lookup result is dereferenced without a check. Do not
  // call this for an id that has been removed.
  std::pair<int, std::optional<std::string>> flags(std::int64_t tx) {
    const auto r = db.transaction.get(tx);
    return {r->is_reconciled, r->reconciled_at};
  }

  std::int64_t account = 0, other = 0, t1 = 0, t2 = 0;
};

TEST_F(ReconciliationTest, EveryChosenPairBecomesAMatch) {
  // t2 is listed twice but counts once: two distinct transactions times three rows gives the six
  // matches expected below.
  const ReconciliationResult result =
      db.reconciliation.reconcile({.account_id = account,
                                   .date_from = "2024-01-01",
                                   .date_to = "2024-01-31",
                                   .system_transaction_ids = {t2, t1, t2},
                                   .external_rows = rows(3)});
  EXPECT_EQ(result.group.account_id, account);
  EXPECT_EQ(result.group.id.size(), 26u);
  EXPECT_EQ(result.group.created_at.size(), 19u);
  EXPECT_EQ(result.matches.size(), 6u);
  EXPECT_EQ(result.created_match_ids.size(), 6u);
  EXPECT_EQ(result.matches.front().external_date, "2024-01-08");  // ordered by external date
  EXPECT_EQ(result.matches.front().external_amount.to_string(), "-10.00");
  EXPECT_EQ(flags(t1).first, 1);
  EXPECT_TRUE(flags(t1).second.has_value());
  EXPECT_EQ(
      db.reconciliation.list_matches({.transaction_ids = std::vector<std::int64_t>{t1}}).size(),
      3u);
  EXPECT_EQ(db.reconciliation.list_matches({.account_id = other}).size(), 0u);
  EXPECT_EQ(db.reconciliation.list_groups(account, "2024-01-01", "2024-01-31").size(), 1u);
  // Moving the start one day past the group's own date_from leaves the group out, though the rest
  // of its range still lies in the window.
  EXPECT_EQ(db.reconciliation.list_groups(account, "2024-01-02", "2024-01-31").size(), 0u);
  EXPECT_EQ(result.to_json()["matches"].size(), 6u);
}

TEST_F(ReconciliationTest, RefusalsWriteNothing) {
  // The expense side of this transfer is on the active account, so it passes the ownership check
  // and is refused for being a transfer.
  const auto transfer = db.transaction.transfer_between_accounts(
      {.from_account_id = account, .to_account_id = other, .amount = 5});
  const auto foreign =
      db.transaction.create({.account_id = other, .tx_type = "expense", .amount = 1});
  struct Case {
    ReconcileRequest request;
    std::string message;
  };
  // Each request has one defect, so the message shows which check refused it. Where a transaction
  // is at fault, the valid t1 stands beside it: one bad id refuses the whole selection.
  const Case cases[] = {
      {{.account_id = 999, .system_transaction_ids = {t1}, .external_rows = rows(1)},
       "Account 999 not found."},
      {{.account_id = account, .system_transaction_ids = {}, .external_rows = rows(1)},
       "Select at least one system transaction."},
      {{.account_id = account, .system_transaction_ids = {t1}, .external_rows = {}},
       "Select at least one external movement."},
      {{.account_id = account, .system_transaction_ids = {t1, 4242}, .external_rows = rows(1)},
       "Transaction 4242 not found."},
      {{.account_id = account,
        .system_transaction_ids = {t1, foreign.id},
        .external_rows = rows(1)},
       "Selected transactions must belong to the active account."},
      {{.account_id = account,
        .system_transaction_ids = {t1, transfer.expense.id},
        .external_rows = rows(1)},
       "Transfers and balance adjustments cannot be reconciled."},
  };
  for (const Case& c : cases)
    test::expect_error<ValueError>([&] { db.reconciliation.reconcile(c.request); }, c.message);
  EXPECT_EQ(count("SELECT COUNT(*) FROM reconciliation_groups"), 0);
  // Empty lists and blank ids are accepted as nothing to do and return 0 instead of throwing.
  EXPECT_EQ(db.reconciliation.clear_for_transactions({}), 0);
  EXPECT_EQ(db.reconciliation.clear_groups({"  ", ""}), 0);
}

TEST_F(ReconciliationTest, ClearingKeepsFlagsInStep) {
  // This group holds two matches, t1 and t2 against one row. The next one holds two more, t1
  // against two rows, so t1 ends with three matches over both groups.
  const auto g1 = db.reconciliation.reconcile({.account_id = account,
                                               .date_from = "2024-01-01",
                                               .date_to = "2024-01-31",
                                               .system_transaction_ids = {t1, t2},
                                               .external_rows = rows(1)});
  const auto first_stamp = flags(t1).second;
  const auto g2 = db.reconciliation.reconcile({.account_id = account,
                                               .date_from = "2024-01-01",
                                               .date_to = "2024-01-31",
                                               .system_transaction_ids = {t1},
                                               .external_rows = rows(2)});
  EXPECT_EQ(flags(t1).second, first_stamp);  // the first reconciled time is kept

  // Clearing one of two transactions keeps the group with the other's match.
  EXPECT_EQ(db.reconciliation.clear_for_transactions({t2}), 1);
  // The reconciled time is cleared together with the flag.
  EXPECT_EQ(flags(t2), std::make_pair(0, std::optional<std::string>()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM reconciliation_groups"), 2);

  // Only t1's match is left in this group, and naming the group twice does not count it twice.
  EXPECT_EQ(db.reconciliation.clear_groups({g1.group.id, g1.group.id}), 1);
  EXPECT_EQ(flags(t1).first, 1);  // still matched in the second group
  // The return value counts matches, not groups: one group is cleared here, with two matches in
  // it.
  EXPECT_EQ(db.reconciliation.clear_groups({g2.group.id}), 2);
  EXPECT_EQ(flags(t1).first, 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM reconciliation_groups"), 0);
}

TEST_F(ReconciliationTest, LedgerEditsClearMatches) {
  // Two groups with one match each let the edit of t1 and the removal of t2 be checked apart.
  db.reconciliation.reconcile({.account_id = account,
                               .date_from = "2024-01-01",
                               .date_to = "2024-01-31",
                               .system_transaction_ids = {t1},
                               .external_rows = rows(1)});
  db.reconciliation.reconcile({.account_id = account,
                               .date_from = "2024-01-01",
                               .date_to = "2024-01-31",
                               .system_transaction_ids = {t2},
                               .external_rows = rows(1)});
  // Changing only the note is enough to drop the matches of t1, and its group goes with them.
  db.transaction.update(t1, {.note = "edited"});
  EXPECT_EQ(flags(t1).first, 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM reconciliation_groups"), 1);
  db.transaction.remove(t2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM reconciliation_matches"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM reconciliation_groups"), 0);
}

}  // namespace
}  // namespace kelvo::db
