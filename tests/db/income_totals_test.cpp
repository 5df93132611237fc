// The all-time incomes the feedback step compares an income with, read from
// the ledger totals the triggers keep, equal what a scan of the ledger's
// rows gives: one random sequence of writes through the program and of
// values of unexpected forms stored by plain SQL (amounts, transfer flags,
// types and payment methods of other forms or spellings, dates of every
// form, deleted categories), compared after every few steps. And the figure
// truly comes from the table whenever the table can give it exactly.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/transaction_kinds.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/ledger_cache.hpp"
#include "kelvo/db/runtime.hpp"
#include "support/ledger_steps.hpp"
#include "support/ledger_totals_check.hpp"
#include "support/step_random.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::test {
namespace {

using namespace std::chrono;
using db::Database;

constexpr const char* NO_CACHES = "SQLite without the pre-update hook keeps no ledger cache";

bool caches_kept(Database& db) {
  return db::LedgerCache::of(db.backend().require_connection()) != nullptr;
}

struct ScopedIncomeFill {
  explicit ScopedIncomeFill(db::IncomeFill fill) { db::set_income_fill(fill); }
  ~ScopedIncomeFill() { db::set_income_fill(db::IncomeFill::table); }
};

// The cache's all-time incomes as "sum/count", "none" when it serves none.
std::string shown(const std::optional<db::LedgerCache::Sums>& sums) {
  return sums ? fmt::format("{}/{}", sums->sum, sums->count) : std::string("none");
}

// The analytics-included incomes summed by plain SQL, as the cache serves
// them: nothing when an amount is not an integer.
std::string scanned(db::Connection& c) {
  db::Statement s = c.prepare(
      "SELECT COALESCE(SUM(amount_cents), 0), COUNT(*), "
      "COUNT(CASE WHEN typeof(amount_cents) <> 'integer' THEN 1 END) FROM transactions "
      "WHERE type = 'income' AND " +
      core::analytics_included_expr());
  s.step();
  return s.int64(2) != 0 ? std::string("none") : fmt::format("{}/{}", s.int64(0), s.int64(1));
}

// The figure read afresh (from the table when it can give it).
std::string read_afresh(db::Connection& c) {
  db::LedgerCache* cache = db::LedgerCache::of(c);
  cache->clear();
  return shown(cache->income_totals());
}

std::string average(const std::optional<core::Value>& value) {
  return value ? value->to_text() : std::string("none");
}

// Whether the table holds no odd row among its incomes, so that it can
// give them.
bool table_can_serve(db::Connection& c) {
  const auto odd =
      c.scalar("SELECT COALESCE(SUM(odd_count), 0) FROM ledger_totals WHERE type = 'income'");
  return odd && odd->as_int() == 0;
}

TEST(IncomeTotalsTest, IncomesFromTheLedgerTotalsEqualTheRowsWhateverIsStored) {
  const core::ScopedClock clock(sys_days{year{2025} / 3 / 20} + hours{12});
  TempDir dir;
  Database db(dir / "kelvo.db");
  db.connect();
  if (!caches_kept(db))
    GTEST_SKIP() << NO_CACHES;
  db::Connection& c = db.backend().require_connection();
  c.exec_script("PRAGMA synchronous = OFF");
  Random rng(11);
  const std::int64_t bank = db.account.create({.name = "Bank", .opening_balance = "5000"}).id;
  const std::int64_t card = db.account.create({.name = "Card", .account_type = "credit"}).id;
  std::vector<std::int64_t> categories;
  for (const char* name : {"Salary", "Bonus", "Gifts"})
    categories.push_back(db.category.create({.name = name, .cat_type = "income"}).id);
  categories.push_back(db.category.create({.name = "Food", .cat_type = "expense"}).id);
  const std::vector<std::string> texts = {"Salary", "bonus ", "Gifts", "Food", "Unknown"};
  const auto date = [&] {
    const std::int64_t month = rng.below(6);  // 2024-10 .. 2025-03
    const int y = month < 3 ? 2024 : 2025;
    const std::int64_t m = month < 3 ? month + 10 : month - 2;
    return fmt::format("{:04}-{:02}-{:02}", y, m, rng.below(28) + 1);
  };
  const auto amount = [&] { return core::Money::from_cents(rng.below(500000) + 1); };
  // Values of unexpected forms, by plain SQL on one row; the last ones put
  // a row back into a plain form, so that the table can serve again.
  const std::vector<std::string> odd_writes = {
      "UPDATE transactions SET amount_cents = amount_cents + 0.5 WHERE id = ?",
      "UPDATE transactions SET amount_cents = 'lots' WHERE id = ?",
      "UPDATE transactions SET amount_cents = '1234' WHERE id = ?",  // stored as an integer
      "UPDATE transactions SET is_transfer = 'yes' WHERE id = ?",
      "UPDATE transactions SET is_transfer = '0' WHERE id = ?",  // stored as an integer
      "UPDATE transactions SET is_transfer = 0.5 WHERE id = ?",
      "UPDATE transactions SET is_transfer = 3 WHERE id = ?",
      "UPDATE transactions SET is_transfer = X'00' WHERE id = ?",
      "UPDATE transactions SET date = X'32303235' WHERE id = ?",
      "UPDATE transactions SET date = 20250110 WHERE id = ?",
      "UPDATE transactions SET date = 45000.5 WHERE id = ?",
      "UPDATE transactions SET date = '2025-02-30' WHERE id = ?",
      "UPDATE transactions SET date = '2025-13-01' WHERE id = ?",
      "UPDATE transactions SET date = 'soon' WHERE id = ?",
      "UPDATE transactions SET date = '2025-03-20 08:00' WHERE id = ?",
      "UPDATE transactions SET payment_method = ' Balance_ADJUSTMENT ' WHERE id = ?",
      "UPDATE transactions SET payment_method = char(9) || 'balance_adjustment' WHERE id = ?",
      "UPDATE transactions SET payment_method = 'balance_adjustments' WHERE id = ?",
      "UPDATE transactions SET payment_method = 7 WHERE id = ?",
      "UPDATE transactions SET type = 'INCOME' WHERE id = ?",
      "UPDATE transactions SET type = 'income ' WHERE id = ?",
      "UPDATE transactions SET type = X'696E636F6D65' WHERE id = ?",
      "UPDATE transactions SET type = 'income' WHERE id = ?",
      "UPDATE transactions SET category_id = 'x' WHERE id = ?",
      "UPDATE transactions SET category = X'41' WHERE id = ?",
      "UPDATE transactions SET amount_cents = 2500, is_transfer = 0, payment_method = 'cash', "
      "category_id = NULL, category = 'Salary', date = '2025-01-15' WHERE id = ?",
      "UPDATE transactions SET amount_cents = -amount_cents WHERE id = ?",
  };
  LedgerSteps steps(db, rng,
                    {.bank = bank,
                     .card = card,
                     .categories = &texts,
                     .payment_methods = {"cash", "Card ", " BANK transfer", "cash"},
                     .edit_type = true},
                    date, amount);
  std::vector<std::int64_t> rows;
  std::vector<std::int64_t> odd_rows;
  std::vector<std::string> failures;
  int servable = 0;
  int checked = 0;
  constexpr int STEPS = 500;
  for (int step = 0; step < STEPS; ++step) {
    const std::int64_t op = rng.below(100);
    if (op < 35 || rows.size() < 5) {
      rows.push_back(steps.create(rng.below(2) == 0));
    } else if (op < 45) {
      steps.edit(rows);
    } else if (op < 52) {
      std::erase(odd_rows, steps.remove(rows));
    } else if (op < 57) {
      steps.transfer();
    } else if (op < 61) {
      rows.push_back(steps.adjustment());
    } else if (op < 63 && categories.size() > 1) {
      // A category deleted under its rows (their ids are cleared).
      const std::int64_t id = rng.pick(categories);
      std::erase(categories, id);
      try {
        db.category.remove(id);
      } catch (const Error&) {
        // A category the program keeps.
      }
    } else if (op < 65) {
      // An income stored by plain SQL with a date of another form.
      static const std::vector<core::Value> dates = {core::Value(std::int64_t{20240105}),
                                                     core::Value("2024-11-31"), core::Value(""),
                                                     core::Value("2024-12-05T10:00:00")};
      c.execute(
          "INSERT INTO transactions (account_id, type, amount_cents, category, payment_method, "
          "is_transfer, is_reconciled, date, created_at, sync_version) VALUES (?, 'income', ?, "
          "'Salary', 'cash', 0, 0, ?, '2025-01-01 10:00:00', 1)",
          {bank, rng.below(90000) + 1, rng.pick(dates)});
      rows.push_back(c.scalar("SELECT MAX(id) FROM transactions")->as_int());
    } else if (op < 85) {
      odd_rows.push_back(rng.pick(rows));
      // A category id of another form has no category to refer to.
      c.exec_script("PRAGMA foreign_keys = OFF");
      c.execute(rng.pick(odd_writes), {odd_rows.back()});
      c.exec_script("PRAGMA foreign_keys = ON");
    } else {
      // A row goes by plain SQL, one with odd values when there is one.
      const std::int64_t id = odd_rows.empty() ? rng.pick(rows) : odd_rows.back();
      std::erase(odd_rows, id);
      std::erase(rows, id);
      c.execute("DELETE FROM transactions WHERE id = ?", {id});
    }
    if (step % 3 == 0) {
      const std::string expected = scanned(c);
      // As kept by the connection's own writes since the last read, then
      // read afresh.
      const std::string kept = shown(db::LedgerCache::of(c)->income_totals());
      if (kept != expected)
        failures.push_back(fmt::format("step {}: kept {} scanned {}", step, kept, expected));
      const std::string served = read_afresh(c);
      if (served != expected)
        failures.push_back(fmt::format("step {}: served {} scanned {}", step, served, expected));
      // The average an income's feedback compares with, leaving out one row
      // (an income, another row, or none).
      for (const std::int64_t id : {rng.pick(rows), std::int64_t{-1}}) {
        const std::string with_cache = average(db.backend().feedback.historical_income_average(id));
        const std::string by_sql = average(
            c.scalar("SELECT AVG(amount_cents) FROM transactions WHERE type = 'income' AND id <> "
                     "? AND " +
                         core::analytics_included_expr(),
                     {id}));
        if (with_cache != by_sql) {
          failures.push_back(fmt::format("step {}: average without {} {} by SQL {}", step, id,
                                         with_cache, by_sql));
        }
      }
      servable += table_can_serve(c) ? 1 : 0;
      ++checked;
    }
    if (step % 50 == 0) {
      for (std::string& m : ledger_totals_mismatches(c))
        failures.push_back(fmt::format("step {}: {}", step, m));
    }
    ASSERT_LT(failures.size(), 10U) << fmt::format("{}", fmt::join(failures, "\n"));
  }
  EXPECT_EQ(failures, std::vector<std::string>{});
  // The sequence passed through states the table could serve and others it
  // could not.
  EXPECT_GT(servable, checked / 4);
  EXPECT_LT(servable, checked);
  db.close();
  db::DatabaseRuntime::reset_active_database_guard_for_tests();
}

// The served figure reads the table: groups changed behind the triggers'
// back (one cent more in scope 0, a hundred more in scope 1) show in it,
// unless something keeps the table from giving the exact figure, when the
// rows are read instead.
TEST(IncomeTotalsTest, ServedIncomesReadTheTableUnlessItCannotGiveThemExactly) {
  const core::ScopedClock clock(sys_days{year{2025} / 3 / 20} + hours{12});
  struct Case {
    const char* name;
    // Runs on the connection after the table was changed.
    std::function<void(db::Connection&)> change;
    bool from_table;
    db::IncomeFill fill = db::IncomeFill::table;
  };
  const auto sql = [](std::string text) {
    return [text = std::move(text)](db::Connection& c) { c.exec_script(text); };
  };
  const std::string insert =
      "INSERT INTO transactions (account_id, type, amount_cents, category, payment_method, "
      "is_transfer, is_reconciled, date, created_at, sync_version) VALUES ((SELECT MAX(id) FROM "
      "accounts), ";
  const Case cases[] = {
      {"as kept", [](db::Connection&) {}, true},
      {"rows asked for", [](db::Connection&) {}, false, db::IncomeFill::rows},
      // An expense of odd values takes nothing from the incomes.
      {"odd expense", sql(insert + "'expense', 5.5, 'Food', 'cash', 'yes', 0, X'00', 'now', 1)"),
       true},
      {"trigger missing", sql("DROP TRIGGER ledger_totals_delete"), false},
      {"table missing",
       sql("DROP TRIGGER ledger_totals_insert; DROP TRIGGER ledger_totals_delete; DROP TRIGGER "
           "ledger_totals_update; DROP TABLE ledger_totals"),
       false},
      // Scope 1 under its type, left out of the incomes by its flag.
      {"text transfer flag",
       sql(insert + "'income', 700, 'Salary', 'cash', 'yes', 0, '2025-01-05', 'now', 1)"), false},
      {"real transfer flag",
       sql(insert + "'income', 700, 'Salary', 'cash', 0.5, 0, '2025-01-05', 'now', 1)"), false},
      {"real amount in scope 0",
       sql(insert + "'income', 700.5, 'Salary', 'cash', 0, 0, '2025-01-05', 'now', 1)"), false},
      {"blob date", sql(insert + "'income', 700, 'Salary', 'cash', 0, 0, X'3230', 'now', 1)"),
       false},
      // Scope 2: a transfer with a category of another form.
      {"odd transfer", sql(insert + "'income', 700, X'41', 'cash', 1, 0, '2025-01-05', 'now', 1)"),
       false},
      {"a tab before the adjustment",
       sql(insert + "'income', 700, 'Salary', char(9) || 'BALANCE_adjustment', 0, 0, "
                    "'2025-01-05', 'now', 1)"),
       false},
      {"sum kept as a real",
       sql("UPDATE ledger_totals SET amount_cents = amount_cents + 0.0 WHERE type = 'income' AND "
           "scope = 0 AND month = '2024-12'"),
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    Database db(dir / "kelvo.db");
    db.connect();
    if (!caches_kept(db))
      GTEST_SKIP() << NO_CACHES;
    db::Connection& c = db.backend().require_connection();
    const std::int64_t bank = db.account.create({.name = "Bank"}).id;
    for (const char* day : {"2024-12-10", "2025-01-10", "2025-03-25"}) {
      db.transaction.create({.account_id = bank,
                             .tx_type = "income",
                             .amount = core::Money::from_cents(1000),
                             .category = "Salary",
                             .tx_date = day});
    }
    db.transaction.create({.account_id = bank,
                           .tx_type = "expense",
                           .amount = core::Money::from_cents(300),
                           .category = "Food",
                           .tx_date = "2025-01-11"});
    // Incomes of scope 1: dated outside any month, and by a number.
    c.exec_script(insert + "'income', 2000, 'Salary', 'cash', 0, 0, '2025-02-31', 'now', 1); " +
                  insert + "'income', 4000, 'Salary', 'cash', 0, 0, 20250101, 'now', 1)");
    c.exec_script(
        "UPDATE ledger_totals SET amount_cents = amount_cents + 1 WHERE type = 'income' AND "
        "scope = 0 AND month = '2025-01'; UPDATE ledger_totals SET amount_cents = amount_cents "
        "+ 100 WHERE type = 'income' AND scope = 1 AND month = ''");
    k.change(c);
    const ScopedIncomeFill fill(k.fill);
    const std::string rows = scanned(c);
    const std::string expected =
        k.from_table && rows != "none"
            ? fmt::format("{}/{}", std::stoll(rows) + 101, rows.substr(rows.find('/') + 1))
            : rows;
    EXPECT_EQ(read_afresh(c), expected) << "rows " << rows;
    db.close();
    db::DatabaseRuntime::reset_active_database_guard_for_tests();
  }
}

// A ledger whose type column compares under a declared collation takes
// "INCOME" for an income, which the table keeps apart: the rows are read.
TEST(IncomeTotalsTest, ADeclaredCollationOnTheLedgerIsLeftToTheRows) {
  const core::ScopedClock clock(sys_days{year{2025} / 3 / 20} + hours{12});
  TempDir dir;
  const auto path = dir / "kelvo.db";
  {
    Database db(path);
    db.connect();
    db::Connection& c = db.backend().require_connection();
    const std::int64_t bank = db.account.create({.name = "Bank"}).id;
    for (const char* type : {"income", "income", "expense"}) {
      db.transaction.create({.account_id = bank,
                             .tx_type = type,
                             .amount = core::Money::from_cents(1000),
                             .category = "Salary",
                             .tx_date = "2025-01-10"});
    }
    c.execute("UPDATE transactions SET type = 'INCOME' WHERE id = 1");
    // The indexes over the type go first: their order would change with
    // its collation.
    std::vector<std::string> indexes;
    {
      db::Statement s = c.prepare(
          "SELECT DISTINCT l.name FROM pragma_index_list('transactions') l, "
          "pragma_index_info(l.name) i WHERE i.name = 'type'");
      while (s.step())
        indexes.push_back(s.text(0));
    }
    for (const std::string& index : indexes)
      c.exec_script("DROP INDEX \"" + index + "\"");
    const std::int64_t version = c.scalar("PRAGMA schema_version")->as_int();
    c.exec_script(
        "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, '\"type\" "
        "VARCHAR(255) NOT NULL', '\"type\" VARCHAR(255) NOT NULL COLLATE NOCASE') WHERE type = "
        "'table' AND name = 'transactions'; PRAGMA writable_schema = OFF; PRAGMA schema_version "
        "= " +
        std::to_string(version + 1));
    // (The connection reads the schema again at its next statement. A start
    // refuses such a file: "INCOME" is not a type the ledger stores.)
    if (!caches_kept(db))
      GTEST_SKIP() << NO_CACHES;
    ASSERT_EQ(c.scalar("SELECT COUNT(*) FROM transactions WHERE type = 'income'")->as_int(), 2);
    EXPECT_EQ(scanned(c), "2000/2");
    EXPECT_EQ(read_afresh(c), "2000/2");
    db.close();
    db::DatabaseRuntime::reset_active_database_guard_for_tests();
  }
  Database db(path);
  EXPECT_THROW(db.connect(), db::FileRefusedError);
  db::DatabaseRuntime::reset_active_database_guard_for_tests();
}

}  // namespace
}  // namespace kelvo::test
