// Backups come from outside (another machine, a file someone sent): what
// their schema holds must never run on the user's data, and a backup that
// cannot be used must leave the live file as it was.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/fixtures/legacy_files.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/db/backup.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_totals_check.hpp"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

// The accounts' opening balances in cents; any other account opens at zero.
const std::map<std::string, std::int64_t> OPENINGS = {{"Bank", 100000}, {"Wallet", 2500}};

class HostileBackupTest : public DatabaseTest {
 protected:
  HostileBackupTest() {
    const std::int64_t bank =
        db.account.create({.name = "Bank", .account_type = "bank", .opening_balance = "1000.00"})
            .id;
    const std::int64_t wallet =
        db.account.create({.name = "Wallet", .account_type = "cash", .opening_balance = "25.00"})
            .id;
    for (int i = 0; i < 6; ++i) {
      db.transaction.create({.account_id = i % 2 == 0 ? bank : wallet,
                             .tx_type = i % 3 == 0 ? "income" : "expense",
                             .amount = fmt::format("{}.25", 10 + i),
                             .category = "Food",
                             .tx_date = fmt::format("2024-05-{:02}", 10 + i)});
    }
    db.backup.create(backup);
    backup_rows = count("SELECT COUNT(*) FROM transactions");
    // The live file moves on, so that which file survived shows.
    write_one_more();
  }

  void write_one_more() {
    db.transaction.create({.account_id = db.account.find_by_name("Bank")->id,
                           .tx_type = "expense",
                           .amount = "7.50",
                           .category = "Food",
                           .tx_date = "2024-06-01"});
  }

  // The live file is whole: no damage, `rows` ledger rows, every balance its
  // opening plus its ledger, the month totals those of the ledger.
  void expect_whole(std::int64_t rows) {
    EXPECT_EQ(sql().scalar("PRAGMA integrity_check")->as_text(), "ok");
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), rows);
    db::Statement balances = sql().prepare(
        "SELECT a.name, a.balance_cents, COALESCE((SELECT SUM(CASE t.type WHEN 'income' THEN "
        "t.amount_cents ELSE -t.amount_cents END) FROM transactions t WHERE t.account_id = a.id), "
        "0) FROM accounts a");
    while (balances.step()) {
      const std::string name = balances.text(0);
      const auto opening = OPENINGS.find(name);
      EXPECT_EQ(balances.int64(1),
                (opening == OPENINGS.end() ? 0 : opening->second) + balances.int64(2))
          << name;
    }
    EXPECT_EQ(ledger_totals_mismatches(sql()), std::vector<std::string>{});
  }

  fs::path backup = dir / "backup.db";
  std::int64_t backup_rows = 0;
};

// A version-4 file, two ledger rows, and what `extra` adds.
void write_version4_backup(const fs::path& path, const std::string& extra) {
  fs::remove(path);
  write_legacy_database(path, 4);
  run_sql(path,
          "INSERT INTO accounts (id, name, balance_cents, is_default) VALUES (1, 'Bank', "
          "103750, 1);"
          "INSERT INTO transactions (account_id, type, amount_cents, date) VALUES "
          "(1, 'income', 5000, '2024-05-02'), (1, 'expense', 1250, '2024-05-03');" +
              extra);
}

TEST_F(HostileBackupTest, NothingInABackupRunsOnTheDataAndABrokenOneChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    // Restored with this many ledger rows, or refused with a message
    // holding this text.
    std::optional<std::int64_t> restored_rows;
    std::string refusal;
  };
  const Case cases[] = {
      {"a trigger on the version record, which the schema step writes",
       [](const fs::path& p) {
         run_sql(p,
                 "DELETE FROM schema_version WHERE version = 5;"
                 "CREATE TRIGGER on_version AFTER INSERT ON schema_version "
                 "BEGIN DELETE FROM transactions WHERE id % 2 = 0; END;");
       },
       backup_rows, ""},
      {"a trigger on the totals, which their rebuild writes",
       [](const fs::path& p) {
         run_sql(p,
                 "DROP TRIGGER ledger_totals_update;"
                 "CREATE TRIGGER on_totals AFTER INSERT ON ledger_totals "
                 "BEGIN UPDATE accounts SET balance_cents = 0; END;");
       },
       backup_rows, ""},
      {"a trigger on the accounts of an older file, which its upgrade writes",
       [](const fs::path& p) {
         write_version4_backup(p,
                               "CREATE TRIGGER on_accounts AFTER UPDATE ON accounts "
                               "BEGIN UPDATE transactions SET amount_cents = 1; END;");
       },
       2, ""},
      {"a trigger on the ledger, which the next transaction writes",
       [](const fs::path& p) {
         run_sql(p,
                 "CREATE TRIGGER on_ledger AFTER INSERT ON transactions BEGIN UPDATE accounts "
                 "SET balance_cents = balance_cents + 100000000 WHERE id = NEW.account_id; END;");
       },
       backup_rows, ""},
      {"the totals as a view that swallows their writes",
       [](const fs::path& p) {
         run_sql(
             p,
             "DROP TABLE ledger_totals;"
             "CREATE VIEW ledger_totals AS SELECT '' AS month, 0 AS scope, '' AS type, 0 AS "
             "category_state, 0 AS category_id, '' AS category, 0 AS amount_cents, 0 AS "
             "row_count, 0 AS odd_count;"
             "CREATE TRIGGER into_view INSTEAD OF INSERT ON ledger_totals BEGIN SELECT 1; END;");
       },
       std::nullopt, "Its table ledger_totals is a view."},
      {"a table of an older file replaced by a view",
       [](const fs::path& p) {
         write_version4_backup(p, "DROP TABLE tags; CREATE VIEW tags AS SELECT 1 AS id;");
       },
       std::nullopt, "Its table tags is a view."},
      {"a column the schema's indexes need, missing",
       [](const fs::path& p) {
         run_sql(p,
                 "DROP INDEX uq_accounts_single_default;"
                 "ALTER TABLE accounts DROP COLUMN is_default;");
       },
       std::nullopt, "no such column: is_default"},
  };
  const fs::path pristine = dir / "pristine.db";
  fs::copy_file(backup, pristine);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fs::copy_file(pristine, backup, fs::copy_options::overwrite_existing);
    k.spoil(backup);
    const std::int64_t rows_before = count("SELECT COUNT(*) FROM transactions");
    try {
      db.backup.restore(backup);
      EXPECT_TRUE(k.restored_rows) << "restored";
    } catch (const Error& e) {
      EXPECT_FALSE(k.restored_rows) << e.what();
      EXPECT_NE(std::string(e.what()).find(k.refusal), std::string::npos) << e.what();
    }
    const std::int64_t rows = k.restored_rows.value_or(rows_before);
    expect_whole(rows);
    write_one_more();
    expect_whole(rows + 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'view' OR (type = 'trigger' "
                    "AND name NOT LIKE 'ledger\\_totals\\_%' ESCAPE '\\')"),
              0);
  }
}

}  // namespace
}  // namespace kelvo::test
