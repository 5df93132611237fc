// Backups come from outside (another machine, a file someone sent): what
// their schema holds must never run on the user's data, a backup the
// program could not work with is refused (in the user's language), and a
// backup that cannot be used must leave the live file as it was.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/fixtures/legacy_files.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/db/backup.hpp"
#include "kelvo/db/refusal.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "support/database_fixture.hpp"
#include "support/file_size_cap.hpp"
#include "support/ledger_totals_check.hpp"
#include "support/test_values.hpp"
#include "support/time_bound.hpp"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

// The += of a path appends to its last name without a separator, so backup.db becomes
// backup.db-wal, the name SQLite gives the log of that database. The path is taken by value, which
// leaves the caller's own unchanged.
fs::path beside(fs::path path, const std::string& suffix) {
  path += suffix;
  return path;
}

// The accounts' opening balances in cents; any other account opens at zero.
const std::map<std::string, std::int64_t> OPENINGS = {{"Bank", 100000}, {"Wallet", 2500}};

// Starts each test with a backup of six ledger rows and a live file that has one more. The
// differing counts let expect_whole tell a restored file from one that was left alone.
class HostileBackupTest : public DatabaseTest {
 protected:
  HostileBackupTest() {
    const std::int64_t bank =
        db.account.create({.name = "Bank", .account_type = "bank", .opening_balance = "1000.00"})
            .id;
    const std::int64_t wallet =
        db.account.create({.name = "Wallet", .account_type = "cash", .opening_balance = "25.00"})
            .id;
    // The cases below rely on what this loop writes: row ids 1 to 6 with amounts 10.25 to 15.25,
    // odd ids in Bank and even ids in Wallet. Only ids 1 and 4 are income, so id 1 is Bank's
    // income of 1025 cents and id 3 its expense of 1225.
    for (int i = 0; i < 6; ++i) {
      db.transaction.create({.account_id = i % 2 == 0 ? bank : wallet,
                             .tx_type = i % 3 == 0 ? "income" : "expense",
                             .amount = fmt::format("{}.25", 10 + i),
                             .category = "Food",
                             .tx_date = fmt::format("2024-05-{:02}", 10 + i)});
    }
    // The path member is declared further down, but its initialiser has already run when the
    // constructor body starts. The rows are counted before the live file gets its extra one.
    db.backup.create(backup);
    backup_rows = count("SELECT COUNT(*) FROM transactions");
    // The live file moves on, so that which file survived shows.
    write_one_more();
  }

  // Looks Bank up by name on each call, because a restore replaces the accounts and an id kept
  // from earlier might belong to the file before. Any file restored here therefore needs an
  // account named Bank.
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
    // Income adds and every other type subtracts, so a row typed refund lowers the balance like an
    // expense. The COALESCE covers accounts without ledger rows, whose sum is null.
    db::Statement balances = sql().prepare(
        "SELECT a.name, a.balance_cents, COALESCE((SELECT SUM(CASE t.type WHEN 'income' THEN "
        "t.amount_cents ELSE -t.amount_cents END) FROM transactions t WHERE t.account_id = a.id), "
        "0) FROM accounts a");
    while (balances.step()) {
      const std::string name = balances.text(0);
      const auto opening = OPENINGS.find(name);
      // For the backup's Bank this is 100000 + 1025 - 1225 - 1425 = 98375 cents. Comparing each
      // account shows any write that touched a balance without its row, or a row without its
      // balance.
      EXPECT_EQ(balances.int64(1),
                (opening == OPENINGS.end() ? 0 : opening->second) + balances.int64(2))
          << name;
    }
    EXPECT_EQ(ledger_totals_mismatches(sql()), std::vector<std::string>{});
  }

  fs::path backup = dir / "backup.db";
  std::int64_t backup_rows = 0;
};

// A file of an older `version` (2 to 4), two ledger rows, and what `extra`
// adds.
void write_older_backup(const fs::path& path, int version, const std::string& extra) {
  // The path holds a copy of the current backup at this point, and the older file has to start
  // from nothing.
  fs::remove(path);
  write_legacy_database(path, version);
  // The balance is 100000 + 5000 - 1250 = 103750, so Bank's entry in OPENINGS holds for older
  // files too and expect_whole needs no special case. The extra SQL runs after these rows are in.
  run_sql(path,
          "INSERT INTO accounts (id, name, balance_cents, is_default) VALUES (1, 'Bank', "
          "103750, 1);"
          "INSERT INTO transactions (account_id, type, amount_cents, date) VALUES "
          "(1, 'income', 5000, '2024-05-02'), (1, 'expense', 1250, '2024-05-03');" +
              extra);
}

// The definitions of a file's tables, indexes and triggers by kind and
// name, NOT NULL left out (a column that an older backup leaves empty in
// some rows keeps them without it).
std::map<std::string, std::string> definitions(db::Connection& connection) {
  std::map<std::string, std::string> out;
  // An underscore matches any character in LIKE, so it is escaped to leave out only names that
  // begin with sqlite_, which SQLite keeps for itself.
  db::Statement stmt = connection.prepare(
      "SELECT type || ' ' || name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' "
      "ESCAPE '\\'");
  while (stmt.step()) {
    std::string sql = stmt.optional_text(1).value_or("");
    // Searches from the start again after each removal until none is left; 9 is the length of the
    // searched text with its leading space.
    for (std::size_t at; (at = sql.find(" NOT NULL")) != std::string::npos;)
      sql.erase(at, 9);
    // The map sorts by key, so two files compare equal whatever order their tables and indexes
    // were made in.
    out[stmt.text(0)] = std::move(sql);
  }
  return out;
}

// The refusal says what its catalog words say, in English, and has the same
// words in Spanish.
void expect_worded(const Error& e) {
  // The cast gives null for an error that carries no catalog words. The ASSERT then leaves only
  // this helper, and the calling loop goes on with its remaining checks.
  const auto* worded = dynamic_cast<const db::WordedError*>(&e);
  ASSERT_NE(worded, nullptr) << "no catalog words: " << e.what();
  EXPECT_EQ(db::english(worded->words()), e.what());
  for (const db::CatalogWords& words : worded->words()) {
    const std::string es = i18n::tr_words(words, "es");
    EXPECT_NE(es, words.key) << "not in the catalog";
    // Differing from the key shows that an entry exists, and differing from the English shows that
    // it was translated and not just copied.
    EXPECT_NE(es, db::english(words)) << words.key;
  }
}

// Runs a table of spoiled backups through one loop. Each case gets a fresh copy of the good
// backup, spoils it and restores it, and must end either restored with the given row count or
// refused with the given text. Both ends then pass the same checks: this build's schema,
// consistent balances and totals, and one more transaction that goes in cleanly. The live file
// carries over from case to case, so its row count changes along the way.
TEST_F(HostileBackupTest, NothingInABackupRunsOnTheDataAndABrokenOneChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    // Restored with this many ledger rows, or refused with a message
    // holding this text.
    std::optional<std::int64_t> restored_rows;
    // Compared only when the restore throws, and as a part of the message, so a case can name just
    // the piece that matters.
    std::string refusal;
    // Restored with a warning holding this text.
    std::string warning = {};
  };
  // The returned function copies the version, since it runs in the loop below, long after this
  // call's parameter is gone.
  const auto version_marked = [](int version) {
    return [version](const fs::path& p) {
      run_sql(p, fmt::format("PRAGMA user_version = {}", version));
    };
  };
  const std::string not_valid =
      "The selected backup is not a valid KELVO backup for this version. ";
  const Case cases[] = {
      {"a trigger on the version record, which the schema step writes",
       [](const fs::path& p) {
         // Without its record for version 5 the schema step has a row to insert, which is what
         // would fire the trigger. Rows 2, 4 and 6 would then go, leaving 3 instead of 6.
         run_sql(p,
                 "DELETE FROM schema_version WHERE version = 5;"
                 "CREATE TRIGGER on_version AFTER INSERT ON schema_version "
                 "BEGIN DELETE FROM transactions WHERE id % 2 = 0; END;");
       },
       backup_rows, ""},
      {"a trigger on the totals, which their rebuild writes",
       [](const fs::path& p) {
         // If this trigger fired, every balance would be 0 and no longer match its opening plus
         // its ledger rows.
         run_sql(p,
                 "DROP TRIGGER ledger_totals_update;"
                 "CREATE TRIGGER on_totals AFTER INSERT ON ledger_totals "
                 "BEGIN UPDATE accounts SET balance_cents = 0; END;");
       },
       backup_rows, ""},
      {"a trigger on the accounts of an older file, which its upgrade writes",
       [](const fs::path& p) {
         // If it fired, both amounts would become 1 and cancel out, so the balance of 103750 would
         // no longer follow from the opening of 100000.
         write_older_backup(p, 4,
                            "CREATE TRIGGER on_accounts AFTER UPDATE ON accounts "
                            "BEGIN UPDATE transactions SET amount_cents = 1; END;");
       },
       2, ""},
      {"a trigger on the ledger, which the next transaction writes",
       [](const fs::path& p) {
         // The restore alone might not show this one. It would add 1,000,000.00 to the account at
         // the first new row, which is why the loop writes a transaction and checks the balances
         // again.
         run_sql(p,
                 "CREATE TRIGGER on_ledger AFTER INSERT ON transactions BEGIN UPDATE accounts "
                 "SET balance_cents = balance_cents + 100000000 WHERE id = NEW.account_id; END;");
       },
       backup_rows, ""},
      {"the totals as a view that swallows their writes",
       [](const fs::path& p) {
         // An INSTEAD OF trigger lets inserts into a view succeed while storing nothing, so writes
         // to the totals would vanish without an error.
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
         write_older_backup(p, 4, "DROP TABLE tags; CREATE VIEW tags AS SELECT 1 AS id;");
       },
       std::nullopt, "Its table tags is a view."},
      {"a column the schema's indexes need, missing",
       [](const fs::path& p) {
         // The index has to go first, because SQLite refuses to drop a column that an index still
         // uses.
         run_sql(p,
                 "DROP INDEX uq_accounts_single_default;"
                 "ALTER TABLE accounts DROP COLUMN is_default;");
       },
       std::nullopt, "Its table accounts lacks the column is_default."},

      // Tables the program's writes would fail on, or read wrongly.
      {"a generated column that fails every write of the ledger",
       [](const fs::path& p) {
         // A virtual column is computed when it is read and not when it is added, so the ALTER
         // succeeds. Its two billion bytes exceed SQLite's default limit of one billion for a
         // value, so computing it fails.
         run_sql(p,
                 "ALTER TABLE transactions ADD COLUMN padding BLOB GENERATED ALWAYS AS "
                 "(zeroblob(2000000000)) VIRTUAL");
       },
       std::nullopt,
       "In its table transactions, the column padding is computed by the file (a generated or "
       "hidden column), which KELVO does not make."},
      {"a CHECK clause",
       [](const fs::path& p) {
         run_sql(p,
                 "DROP TABLE sync_devices; CREATE TABLE sync_devices (device_id VARCHAR(255) NOT "
                 "NULL PRIMARY KEY, device_name VARCHAR(255) NOT NULL, platform VARCHAR(255) NOT "
                 "NULL, app_id VARCHAR(255) NOT NULL, created_at DATETIME NOT NULL, last_seen_at "
                 "DATETIME NOT NULL, last_acked_event_id INTEGER NOT NULL, CHECK "
                 "(length(device_name) > 100))");
       },
       backup_rows, ""},
      {"a money column declared as text",
       [](const fs::path& p) {
         run_sql(p,
                 "DROP TABLE buckets; CREATE TABLE buckets (id INTEGER NOT NULL PRIMARY KEY, name "
                 "VARCHAR(255) NOT NULL, budget_amount_cents TEXT NOT NULL, spent_amount_cents "
                 "INTEGER NOT NULL, period VARCHAR(255) NOT NULL, start_day INTEGER NOT NULL, "
                 "end_day INTEGER NOT NULL, alert_threshold REAL NOT NULL)");
       },
       std::nullopt,
       "In its table buckets, the column budget_amount_cents is declared TEXT where KELVO "
       "declares INTEGER."},
      {"a foreign key the program does not make",
       [](const fs::path& p) {
         run_sql(p,
                 "DROP TABLE transaction_tombstones; CREATE TABLE transaction_tombstones "
                 "(transaction_sync_id VARCHAR(255) NOT NULL PRIMARY KEY, last_deleted_version "
                 "INTEGER NOT NULL, deleted_by_device_id VARCHAR(255) NOT NULL REFERENCES "
                 "sync_devices (device_id) ON DELETE RESTRICT, deleted_at DATETIME NOT NULL)");
       },
       backup_rows, ""},

      // Definitions of the backup's own: the rows are taken into this
      // build's tables, and nothing of how the backup defined them comes
      // along.
      {"an index built on other columns, its text edited back to the program's",
       [](const fs::path& p) {
         // With writable_schema on, the stored definition can be overwritten without rebuilding
         // the index. Its text then reads like the program's while its entries are sorted by
         // global_id, so comparing definitions alone would miss it. The saved text sits in a
         // temporary table, which belongs to the connection and leaves nothing in the file.
         run_sql(p,
                 "CREATE TEMP TABLE kept AS SELECT sql FROM sqlite_master WHERE name = "
                 "'accounts_name';"
                 "DROP INDEX accounts_name;"
                 "CREATE UNIQUE INDEX accounts_name ON accounts (global_id);"
                 "PRAGMA writable_schema = ON;"
                 "UPDATE sqlite_master SET sql = (SELECT sql FROM kept) WHERE name = "
                 "'accounts_name';");
       },
       backup_rows, ""},
      {"account names compared without case",
       [](const fs::path& p) {
         run_sql(p,
                 "PRAGMA writable_schema = ON;"
                 "UPDATE sqlite_master SET sql = replace(sql, '\"name\" VARCHAR(255) NOT NULL,', "
                 "'\"name\" VARCHAR(255) NOT NULL COLLATE NOCASE,') WHERE name = 'accounts';");
         // Runs as a separate call, so that the index is rebuilt from the definition the first
         // call edited and the file agrees with itself.
         run_sql(p, "REINDEX accounts");
       },
       backup_rows, ""},
      {"the settings as a strict table without row ids",
       [](const fs::path& p) {
         run_sql(p,
                 "CREATE TABLE kept AS SELECT * FROM settings; DROP TABLE settings;"
                 "CREATE TABLE settings (key TEXT NOT NULL PRIMARY KEY, value TEXT) WITHOUT ROWID, "
                 "STRICT; INSERT INTO settings SELECT * FROM kept; DROP TABLE kept;");
       },
       backup_rows, ""},
      {"a column of its own that may be empty",
       [](const fs::path& p) {
         run_sql(p, "ALTER TABLE accounts ADD COLUMN espia TEXT; UPDATE accounts SET espia = 'x'");
       },
       backup_rows, ""},
      {"another file's log beside it",
       [](const fs::path& p) {
         const fs::path other = p.parent_path() / "other.db";
         for (const char* suffix : {"", "-wal", "-shm"})
           fs::remove(beside(other, suffix));
         fs::copy_file(p, other);
         db::Connection writer(other, db::Connection::Mode::ReadWrite);
         // With automatic checkpoints off, the deletion and the zeroed balances are committed to
         // the log but not copied into the main file. If a restore applied that log to the backup,
         // the ledger would come out empty.
         writer.exec_script(
             "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; DELETE FROM transactions; "
             "UPDATE accounts SET balance_cents = 0");
         // Copied while the writer is still open, because SQLite normally folds the log into the
         // database and deletes it when the last connection closes.
         fs::copy_file(beside(other, "-wal"), beside(p, "-wal"));
       },
       std::nullopt, "-wal' lies beside the backup, and nothing in it says which database"},
      // An older file keeps the foreign-key clauses it was made with; its
      // upgrade does not add them, and a start takes it so.
      {"an older file whose links lack a key the program's tables have",
       [](const fs::path& p) {
         write_older_backup(
             p, 3,
             "DROP TABLE income_expense_relations; CREATE TABLE income_expense_relations (id "
             "INTEGER PRIMARY KEY AUTOINCREMENT, income_category_id INTEGER NOT NULL, "
             "expense_category_id INTEGER NOT NULL, created_at TIMESTAMP NOT NULL DEFAULT "
             "CURRENT_TIMESTAMP);");
       },
       2, ""},
      {"an index that fails every write of the ledger",
       [](const fs::path& p) {
         // Met by the next row only.
         run_sql(p,
                 "CREATE INDEX idx_padding ON transactions (date) WHERE id > 6 AND "
                 "length(zeroblob(2000000000)) > 0");
       },
       backup_rows, ""},

      // Values the program reads as whole numbers.
      {"a balance that is text",
       [](const fs::path& p) {
         // SQLite column types only express a preference: text that does not read as a number is
         // kept as text even in an INTEGER column.
         run_sql(p, "UPDATE accounts SET balance_cents = 'abc' WHERE name = 'Wallet'");
       },
       std::nullopt,
       "In its table accounts, the column balance_cents holds 1 values that are not whole "
       "numbers."},
      {"an amount too large for any integer",
       [](const fs::path& p) {
         run_sql(p, "UPDATE transactions SET amount_cents = '1e400' WHERE id = 2");
       },
       std::nullopt, "the column amount_cents holds 1 values that are not whole numbers."},
      {"amounts with a fraction and as bytes",
       [](const fs::path& p) {
         // Neither value can become an integer without loss, so SQLite stores a real and a blob.
         // The message has to count both rows.
         run_sql(p,
                 "UPDATE transactions SET amount_cents = 12.5 WHERE id = 1;"
                 "UPDATE transactions SET amount_cents = x'0102' WHERE id = 3;");
       },
       std::nullopt, "the column amount_cents holds 2 values that are not whole numbers."},

      // Figures derived from the rows are made again from them.
      {"the ledger's totals multiplied, with this build's triggers",
       [](const fs::path& p) {
         // The ledger rows stay right and only the derived figures are wrong, so the restore must
         // succeed with the totals computed anew; ledger_totals_mismatches checks them.
         run_sql(p,
                 "UPDATE ledger_totals SET amount_cents = amount_cents * 1000 WHERE type = "
                 "'income'");
       },
       backup_rows, ""},

      // Files that are not what a restore can read, refused before they
      // are copied (a pipe would wait for a writer for ever; a device
      // would be copied without end).
      {"a named pipe",
       [](const fs::path& p) {
         // The copied backup is removed first because mkfifo fails on a path that exists.
         fs::remove(p);
         ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
       },
       std::nullopt, "is not a regular file"},
      {"a link to an endless device",
       [](const fs::path& p) {
         // The path itself is a small link, so the kind of file has to be judged by what the link
         // leads to.
         fs::remove(p);
         fs::create_symlink("/dev/zero", p);
       },
       std::nullopt, "is not a regular file"},
      {"a folder",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       std::nullopt, "is not a regular file"},
      // Before: "No such device or address", SQLite's text for a socket.
      {"a socket",
       [](const fs::path& p) {
         fs::remove(p);
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // The address holds the path in a fixed array, and the strict comparison leaves room for
         // the terminating zero copied next.
         ASSERT_LT(p.string().size(), sizeof address.sun_path);
         std::memcpy(address.sun_path, p.c_str(), p.string().size() + 1);
         // Binding creates the socket's entry in the folder, and closing the descriptor does not
         // remove it, so the restore still finds it.
         ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       },
       std::nullopt, "is not a regular file (a socket)."},
      // A text no write of the program stores and no workbook cell holds.
      {"a description longer than a workbook cell holds",
       [](const fs::path& p) {
         // The hex of 16384 zero bytes is 32768 digits, each turned into an x, which is one
         // character over the cap.
         run_sql(p,
                 "UPDATE transactions SET description = replace(hex(zeroblob(16384)), '0', 'x') "
                 "WHERE id = 2");
       },
       std::nullopt,
       "In its table transactions, the column description holds 1 texts longer than the 32,767 "
       "characters a workbook cell holds (the first has id 2)."},
      // Within the cap in characters, but a cell keeps each literal escape
      // with six more.
      {"a note of literal escapes longer than a workbook cell holds",
       [](const fs::path& p) {
         // The hex of 4681 zero bytes holds 4681 pairs of zeros, and each pair becomes the seven
         // characters of an escape: 4681 * 7 = 32767, exactly the cap. The six more that a cell
         // needs for each escape carry it past the limit.
         run_sql(p,
                 "UPDATE transactions SET note = replace(hex(zeroblob(4681)), '00', '_x0041_') "
                 "WHERE id = 2");
       },
       std::nullopt,
       "In its table transactions, the column note holds 1 texts longer than the 32,767 "
       "characters a workbook cell holds (the first has id 2)."},
      {"a log beside it that is a link to an endless device",
       [](const fs::path& p) { fs::create_symlink("/dev/zero", beside(p, "-wal")); }, std::nullopt,
       "-wal' is not a regular file"},
      {"a file far longer than the database its header describes",
       [](const fs::path& p) { fs::resize_file(p, std::uintmax_t{2} << 30); }, std::nullopt,
       "The file holds 2147483648 bytes, but the database its header describes holds"},

      // Refusals that name their own cause.
      {"a newer version", version_marked(2147483647), std::nullopt,
       "The selected backup was written by a newer version of KELVO (schema version "
       "2147483647); this version reads schema versions 1 to 5."},
      {"a current file marked with the first version", version_marked(1), std::nullopt,
       not_valid + "The file is marked as schema version 1 but lacks what a KELVO file of that "
                   "version holds: accounts.balance,"},
      {"two default accounts without the index that keeps one",
       [](const fs::path& p) {
         // With the index in place the update would fail at the second account, so the index is
         // dropped first.
         run_sql(p, "DROP INDEX uq_accounts_single_default; UPDATE accounts SET is_default = 1");
       },
       std::nullopt,
       "In its table accounts, rows repeat values of is_default, which KELVO keeps unique."},

      // Rows the program keeps and names (each spoil keeps every balance
      // its opening plus its ledger).
      {"a negative amount",
       [](const fs::path& p) {
         // Row 1 goes from adding 1025 to subtracting 1025, a change of 2050, so the balance moves
         // by twice the amount and still follows from its ledger.
         run_sql(p,
                 "UPDATE accounts SET balance_cents = balance_cents - 2 * 1025 WHERE name = "
                 "'Bank'; UPDATE transactions SET amount_cents = -1025 WHERE id = 1");
       },
       backup_rows, "",
       "1 rows of transactions have an amount that is zero or negative (the "
       "first has id 1)."},
      {"a transfer with one leg",
       [](const fs::path& p) {
         // Bank loses 4000 and gains the matching expense row, so its balance holds. Wallet is
         // named as the target but gets neither a row nor money, which leaves the missing leg as
         // the only oddity.
         run_sql(p,
                 "UPDATE accounts SET balance_cents = balance_cents - 4000 WHERE name = 'Bank';"
                 "INSERT INTO transactions (account_id, type, amount_cents, payment_method, "
                 "to_account_id, is_transfer, converted_amount_cents, is_reconciled, date, "
                 "created_at, sync_version) SELECT b.id, 'expense', 4000, 'cash', w.id, 1, 4000, "
                 "0, '2024-05-20', '2024-05-20 10:00:00', 1 FROM accounts b, accounts w WHERE "
                 "b.name = 'Bank' AND w.name = 'Wallet'");
       },
       backup_rows + 1, "",
       "1 transfers in transactions have one of their two legs only (the first has id 7)."},

      // Rows outside the ledger's rules refuse the backup, naming the row,
      // its value and the rule.
      {"a type in capitals",
       [](const fs::path& p) {
         run_sql(p, "UPDATE transactions SET type = 'INCOME' WHERE id = 1");
       },
       std::nullopt,
       "In its table transactions, the row with id 1 holds 'INCOME' in type, which breaks a rule "
       "of the ledger: a type that reads as income or expense is written income or expense."},
      {"a type with a trailing space",
       [](const fs::path& p) {
         run_sql(p, "UPDATE transactions SET type = 'EXPENSE ' WHERE id = 2");
       },
       std::nullopt, "the row with id 2 holds 'EXPENSE ' in type"},
      {"a day the calendar does not have",
       [](const fs::path& p) {
         run_sql(p, "UPDATE transactions SET date = '2026-02-30' WHERE id = 2");
       },
       std::nullopt,
       "the row with id 2 holds '2026-02-30' in date, which breaks a rule of the ledger: a date "
       "is a real calendar date written YYYY-MM-DD."},
      {"a year before the calendar's first",
       [](const fs::path& p) {
         // Counted by the leap-year rule the year 0 would have a February 29, so only the year
         // makes this date wrong.
         run_sql(p, "UPDATE transactions SET date = '0000-02-29' WHERE id = 3");
       },
       std::nullopt, "the row with id 3 holds '0000-02-29' in date"},
      {"a date written day first",
       [](const fs::path& p) {
         run_sql(p, "UPDATE transactions SET date = '17/12/2026' WHERE id = 3");
       },
       std::nullopt, "the row with id 3 holds '17/12/2026' in date"},
      {"an amount near the 64-bit limit",
       [](const fs::path& p) {
         // The range of 10,000,000,000.00 is 10^12 cents, far below this value even though it
         // still fits in 64 bits.
         run_sql(p,
                 "UPDATE accounts SET balance_cents = balance_cents - 9223372036854775000 + 1025 "
                 "WHERE name = 'Bank'; UPDATE transactions SET amount_cents = "
                 "9223372036854775000 WHERE id = 1");
       },
       std::nullopt,
       "the row with id 1 holds 9223372036854775000 in amount_cents, which breaks a rule of the "
       "ledger: an amount lies within 10,000,000,000.00 either way."},
      {"an account type no version writes",
       [](const fs::path& p) {
         run_sql(p, "UPDATE accounts SET account_type = 'credit_card' WHERE name = 'Wallet'");
       },
       std::nullopt, "holds 'credit_card' in account_type"},
      {"a balance that no opening balance gives",
       [](const fs::path& p) {
         run_sql(p,
                 "UPDATE accounts SET balance_cents = 9223372036854775807 WHERE name = 'Wallet'");
       },
       std::nullopt,
       "holds the balance 92233720368547758.07, which no opening balance within the money range "
       "gives with its ledger rows"},
      {"a category whose parent is gone",
       [](const fs::path& p) {
         run_sql(p,
                 "INSERT INTO categories (name, type, color, icon, is_savings, parent_id, "
                 "sync_version) VALUES ('Orphan', 'expense', '#000000', 'x', 0, 999, 1)");
       },
       std::nullopt, "points at a row of categories that does not exist"},
      // The rules the repositories keep on the tree, the templates, the
      // budgets and the goals.
      {"two categories that are each other's parent",
       [](const fs::path& p) {
         // Both rows go in with one statement, each naming the other as its parent. The refusal is
         // expected to name the lower id.
         run_sql(p,
                 "INSERT INTO categories (id, name, type, color, icon, is_savings, parent_id, "
                 "sync_version) VALUES (100, 'A', 'expense', '#000000', 'x', 0, 101, 1), (101, "
                 "'B', 'expense', '#000000', 'x', 0, 100, 1)");
       },
       std::nullopt,
       "In its table categories, the row with id 100 has the parent 101, which breaks a rule of "
       "the ledger: a category's parent is a category of the same type, and no category is its own "
       "ancestor."},
      {"a category that is its own parent",
       [](const fs::path& p) {
         run_sql(p,
                 "INSERT INTO categories (id, name, type, color, icon, is_savings, parent_id, "
                 "sync_version) VALUES (100, 'A', 'expense', '#000000', 'x', 0, 100, 1)");
       },
       std::nullopt, "the row with id 100 has the parent 100"},
      {"a subcategory of a subcategory, as the seeding keeps the savings one",
       [](const fs::path& p) {
         // Three levels deep, yet it has a root and one type throughout, so depth alone is no
         // reason to refuse.
         run_sql(p,
                 "INSERT INTO categories (id, name, type, color, icon, is_savings, parent_id, "
                 "sync_version) VALUES (100, 'A', 'expense', '#000000', 'x', 0, NULL, 1), (101, "
                 "'A1', 'expense', '#000000', 'x', 0, 100, 1), (102, 'A11', 'expense', '#000000', "
                 "'x', 0, 101, 1)");
       },
       backup_rows, ""},
      {"three categories in a ring under a sound one",
       [](const fs::path& p) {
         // The ring runs 100, 102, 101 and back to 100, so following parents until one has none
         // would not end. Categories 99 and 103 are sound, and the refusal must name a member of
         // the ring.
         run_sql(p,
                 "INSERT INTO categories (id, name, type, color, icon, is_savings, parent_id, "
                 "sync_version) VALUES (99, 'Top', 'expense', '#000000', 'x', 0, NULL, 1), (100, "
                 "'A', 'expense', '#000000', 'x', 0, 102, 1), (101, 'B', 'expense', '#000000', "
                 "'x', 0, 100, 1), (102, 'C', 'expense', '#000000', 'x', 0, 101, 1), (103, 'D', "
                 "'expense', '#000000', 'x', 0, 99, 1)");
       },
       std::nullopt, "the row with id 100 has the parent 102"},
      {"an income category under an expense one",
       [](const fs::path& p) {
         // The child is the row reported, not the parent whose type it fails to share.
         run_sql(p,
                 "INSERT INTO categories (id, name, type, color, icon, is_savings, parent_id, "
                 "sync_version) VALUES (100, 'A', 'expense', '#000000', 'x', 0, NULL, 1), (101, "
                 "'A1', 'income', '#000000', 'x', 0, 100, 1)");
       },
       std::nullopt, "the row with id 101 has the parent 100"},
      {"a monthly template on a day past the 28th",
       [](const fs::path& p) {
         run_sql(p,
                 "INSERT INTO recurring_transactions (id, type, amount_cents, day_of_month) VALUES "
                 "(4, 'expense', 100, 31)");
       },
       std::nullopt,
       "In its table recurring_transactions, the row with id 4 holds 31 in day_of_month, which "
       "breaks a rule of the ledger: a monthly template's day of the month is 1 to 28."},
      {"a budget's thirteenth month",
       [](const fs::path& p) {
         // The category and the budget are inserted first, so that the cell's links hold and only
         // its month breaks a rule.
         run_sql(p,
                 "INSERT INTO categories (id, name, type, color, icon, is_savings, parent_id, "
                 "sync_version) VALUES (100, 'A', 'expense', '#000000', 'x', 0, NULL, 1);"
                 "INSERT INTO budget_master (id, code, year, is_default_year, currency, "
                 "created_at) VALUES (5, 'B', 2026, 0, 'USD', '2026-01-01 00:00:00');"
                 "INSERT INTO budget_detail (id, budget_id, category_id, year, month, "
                 "amount_cents) VALUES (8, 5, 100, 2026, 13, 100)");
       },
       std::nullopt,
       "the row with id 8 holds 13 in month, which breaks a rule of the ledger: a "
       "budget's month is 1 to 12."},
      {"a budget of the year 0",
       [](const fs::path& p) {
         run_sql(p,
                 "INSERT INTO budget_master (id, code, year, is_default_year, currency, "
                 "created_at) VALUES (5, 'B', 0, 0, 'USD', '2026-01-01 00:00:00')");
       },
       std::nullopt, "In its table budget_master, the row with id 5 holds 0 in year"},
      {"a goal without a target",
       [](const fs::path& p) {
         run_sql(p,
                 "INSERT INTO savings_goals (id, name, target_amount_cents, current_amount_cents, "
                 "currency, created_at) VALUES (3, 'G', 0, 0, 'USD', '2026-01-01 00:00:00')");
       },
       std::nullopt,
       "In its table savings_goals, the row with id 3 holds 0 in target_amount_cents, which "
       "breaks a rule of the ledger: a goal's target is above zero."},
      {"an account in a currency the program does not know",
       [](const fs::path& p) { run_sql(p, "UPDATE accounts SET currency = 'XYZ' WHERE id = 2"); },
       std::nullopt,
       "In its table accounts, the row with id 2 holds 'XYZ' in currency, which breaks a rule "
       "of the ledger: a currency is one of the codes KELVO knows, written in capitals, or "
       "blank."},
      {"an account in a currency written with a sign",
       [](const fs::path& p) { run_sql(p, "UPDATE accounts SET currency = 'US$' WHERE id = 2"); },
       std::nullopt, "holds 'US$' in currency"},
      {"a deleted account's row keeping a currency with a tab",
       [](const fs::path& p) {
         run_sql(p,
                 "UPDATE accounts SET balance_cents = balance_cents + 1025 WHERE name = 'Bank';"
                 "UPDATE transactions SET account_id = NULL, currency = 'EUR' || char(9) WHERE id "
                 "= 1");
       },
       std::nullopt, "In its table transactions, the row with id 1 holds 'EUR\t' in currency"},
      {"a goal's currency with a line break",
       [](const fs::path& p) {
         run_sql(p,
                 "INSERT INTO savings_goals (id, name, target_amount_cents, current_amount_cents, "
                 "currency, created_at) VALUES (3, 'G', 100, 0, 'EUR' || char(10), '2026-01-01 "
                 "00:00:00')");
       },
       std::nullopt, "In its table savings_goals, the row with id 3 holds 'EUR\n' in currency"},
      {"a budget cell near the integer limit",
       [](const fs::path& p) {
         // Either cell alone is out of range, and adding the two would overflow 64 bits, so the
         // amounts have to be checked before anything sums them.
         run_sql(p,
                 "INSERT INTO categories (id, name, type, color, icon, is_savings, parent_id, "
                 "sync_version) VALUES (100, 'A', 'expense', '#000000', 'x', 0, NULL, 1);"
                 "INSERT INTO budget_master (id, code, year, is_default_year, currency, "
                 "created_at) VALUES (5, 'B', 2026, 0, 'USD', '2026-01-01 00:00:00');"
                 "INSERT INTO budget_detail (id, budget_id, category_id, year, month, "
                 "amount_cents) VALUES (8, 5, 100, 2026, 1, 9223372036854775000), (9, 5, 100, "
                 "2026, 2, 9223372036854775000)");
       },
       std::nullopt,
       "In its table budget_detail, the row with id 8 holds 9223372036854775000 in "
       "amount_cents, which breaks a rule of the ledger: an amount lies within "
       "10,000,000,000.00 either way."},
      {"a goal whose amounts are near the integer limit",
       [](const fs::path& p) {
         run_sql(p,
                 "INSERT INTO savings_goals (id, name, target_amount_cents, current_amount_cents, "
                 "currency, created_at) VALUES (3, 'G', 9223372036854775807, "
                 "9223372036854775807, 'USD', '2026-01-01 00:00:00')");
       },
       std::nullopt, "the row with id 3 holds 9223372036854775807 in target_amount_cents"},
      {"a goal whose saved amount is a float",
       [](const fs::path& p) {
         // Although 9.3e18 is a whole number, it lies above the 64-bit maximum of about 9.22e18,
         // so the INTEGER column keeps it as a real and the type check catches it.
         run_sql(p,
                 "INSERT INTO savings_goals (id, name, target_amount_cents, current_amount_cents, "
                 "currency, created_at) VALUES (3, 'G', 100, 9.3e18, 'USD', '2026-01-01 "
                 "00:00:00')");
       },
       std::nullopt,
       "In its table savings_goals, the column current_amount_cents holds 1 values that are not "
       "whole numbers."},
      {"a row of a type other than income or expense, which subtracts",
       [](const fs::path& p) {
         // Row 1 used to add 1025 and now subtracts it, hence the 2050. The unknown type is kept,
         // unlike INCOME in capitals above, which reads as a known type.
         run_sql(p,
                 "UPDATE transactions SET type = 'refund' WHERE id = 1;"
                 "UPDATE accounts SET balance_cents = balance_cents - 2050 WHERE name = 'Bank'");
       },
       backup_rows, ""},
      {"a row of a ledger pointing at an account that does not exist",
       [](const fs::path& p) {
         // Row 3 was an expense of 1225 from Bank, so giving that back keeps the balance right and
         // leaves the broken link as the only fault.
         run_sql(p,
                 "UPDATE accounts SET balance_cents = balance_cents + 1225 WHERE name = 'Bank';"
                 "UPDATE transactions SET account_id = 999 WHERE id = 3");
       },
       std::nullopt,
       "In its table transactions, the row with row id 3 points at a row of accounts that does "
       "not exist"},
  };
  const fs::path pristine = dir / "pristine.db";
  // The spoils change the backup in place, so each case is copied from this untouched one.
  fs::copy_file(backup, pristine);
  const fs::path live = dir / "kelvo.db";
  // Taken before the first restore, so it describes the tables as this build makes them and serves
  // as the yardstick for every case.
  const std::map<std::string, std::string> this_build = definitions(sql());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Opening a pipe that has no writer would block, so each case runs under a time limit that
    // carries its name.
    const TimeBound bound(60, k.name);
    // Fresh, whatever the case before made of the path (a pipe, a link).
    for (const char* suffix : {"", "-wal", "-journal"})
      fs::remove_all(beside(backup, suffix));
    fs::copy_file(pristine, backup);
    k.spoil(backup);
    // Counted anew for each case, since the case before may have replaced the live file and has
    // added a row.
    const std::int64_t rows_before = count("SELECT COUNT(*) FROM transactions");
    // The log is included because a committed change may sit there alone, with the main file still
    // unchanged.
    const std::string live_before = file_bytes(live) + file_bytes(beside(live, "-wal"));
    try {
      // A copy without end stops here instead of filling the disk.
      const FileSizeCap limit(std::uintmax_t{64} << 20);
      const db::RestoreResult result = db.backup.restore(backup);
      EXPECT_TRUE(k.restored_rows) << "restored";
      std::string warnings;
      for (const db::CatalogWords& warning : result.warnings)
        warnings += db::english(warning) + "\n";
      // A case that names no warning must give none, so a new warning on a plain restore fails
      // here.
      if (k.warning.empty()) {
        EXPECT_EQ(warnings, "");
      } else {
        EXPECT_NE(warnings.find(k.warning), std::string::npos) << warnings;
      }
    } catch (const Error& e) {
      EXPECT_FALSE(k.restored_rows) << e.what();
      EXPECT_NE(std::string(e.what()).find(k.refusal), std::string::npos) << e.what();
      expect_worded(e);
      EXPECT_EQ(file_bytes(live) + file_bytes(beside(live, "-wal")), live_before);
    }
    // After a refusal the live file must still have the rows it had before the attempt.
    const std::int64_t rows = k.restored_rows.value_or(rows_before);
    EXPECT_EQ(definitions(sql()), this_build);
    expect_whole(rows);
    // Probes the live file as its user would: a trigger or index carried over from the backup
    // would act on this insert, fail it or upset a balance. It runs after refusals too.
    write_one_more();
    expect_whole(rows + 1);
    // No view may remain, and no trigger except those whose names begin with ledger_totals_. The
    // index idx_padding is named outright because it comes from one of the cases and would fail
    // later writes of the ledger.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'view' OR (type = 'trigger' "
                    "AND name NOT LIKE 'ledger\\_totals\\_%' ESCAPE '\\') OR name = 'idx_padding'"),
              0);
  }
}

}  // namespace
}  // namespace kelvo::test
