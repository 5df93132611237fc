// The totals of a listing over all time, read from the ledger totals the
// triggers keep, equal those of the listing's own rows: one random sequence
// of writes through the program and of values of unexpected forms stored by
// plain SQL (dates after today, stored as numbers or blobs, transfer flags
// and types of other forms, balance adjustments spelled several ways,
// deleted and merged categories, savings found by name only, sums beyond
// the integer range), compared after every few steps both ways.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "kelvo/core/clock.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/repositories/transaction_count.hpp"
#include "kelvo/db/runtime.hpp"
#include "support/ledger_steps.hpp"
#include "support/ledger_totals_check.hpp"
#include "support/step_random.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::test {
namespace {

using namespace std::chrono;
using db::Database;

struct ScopedTotalsSource {
  explicit ScopedTotalsSource(db::ListingTotalsSource source) {
    db::set_listing_totals_source(source);
  }
  ~ScopedTotalsSource() { db::set_listing_totals_source(db::ListingTotalsSource::table); }
};

// What a listing shows: its first rows, its count and its totals.
std::string shown(const db::ListingWithTotals& listing) {
  std::string out =
      fmt::format("matched {} income {} expense {} savings {} net {}\n", listing.matched,
                  listing.totals.income.to_string(), listing.totals.expense.to_string(),
                  listing.totals.savings.to_string(), listing.totals.net.to_string());
  for (const db::TransactionListRecord& row : listing.rows)
    out += row.to_json().dump() + "\n";
  return out;
}

const std::string TODAY = "2025-03-20";

// The listings the totals can serve (all time up to a day, of any type or
// one stored type), and one they cannot (from a first day).
std::vector<db::TransactionQuery> queries() {
  std::vector<db::TransactionQuery> out;
  for (const char* until : {"2025-03-20", "2025-03-31", "2024-12-31", "2030-01-01"}) {
    for (const char* type : {"", "expense", "income", "Expense "}) {
      db::TransactionQuery q;
      q.until_date = until;
      if (*type != '\0')
        q.tx_type = type;
      out.push_back(q);
    }
  }
  db::TransactionQuery window;
  window.since_date = "2025-01-01";
  window.until_date = TODAY;
  out.push_back(window);
  return out;
}

// The listings that differ between the ledger totals and the rows (an empty
// list when they agree), and how many of them the totals could serve: their
// months before the last hold no odd row.
std::vector<std::string> differences(Database& db, int* servable = nullptr,
                                     int* checked = nullptr) {
  std::vector<std::string> out;
  for (const db::TransactionQuery& q : queries()) {
    const auto listed = [&](db::ListingTotalsSource source) {
      const ScopedTotalsSource scoped(source);
      return shown(db.transaction.list_with_totals(q, 5));
    };
    const std::string from_table = listed(db::ListingTotalsSource::table);
    const std::string from_rows = listed(db::ListingTotalsSource::rows);
    const std::string name =
        fmt::format("until {} type '{}'{}", q.until_date.value_or(""), q.tx_type.value_or(""),
                    q.since_date ? " from " + *q.since_date : "");
    if (from_table != from_rows)
      out.push_back(name + "\n table: " + from_table + " rows: " + from_rows);
    if (servable && !q.since_date) {
      const auto odd = db.backend().require_connection().scalar(
          "SELECT COALESCE(SUM(odd_count), 0) FROM ledger_totals WHERE month < ?",
          {q.until_date->substr(0, 7)});
      *servable += odd && odd->as_int() == 0 ? 1 : 0;
      ++*checked;
    }
  }
  return out;
}

// The listings whose count without their rows differs from the count of
// their rows: the listings above, and one account's rows, alone and with a
// category or a search.
std::vector<std::string> count_differences(Database& db,
                                           const std::vector<std::int64_t>& accounts) {
  std::vector<db::TransactionQuery> counted = queries();
  for (const std::int64_t id : accounts) {
    db::TransactionQuery q;
    q.account_id = id;
    counted.push_back(q);
    q.category = "Groceries";
    counted.push_back(q);
    q.category.reset();
    q.search = "a";
    counted.push_back(q);
  }
  std::vector<std::string> out;
  const ScopedTotalsSource scoped(db::ListingTotalsSource::rows);
  for (const db::TransactionQuery& q : counted) {
    const std::int64_t rows = db.transaction.list_with_totals(q, 0).matched;
    const std::int64_t count = db::count_transactions(db.backend(), q);
    if (count != rows) {
      out.push_back(fmt::format("account {} until {} counted {} of {} rows",
                                q.account_id.value_or(0), q.until_date.value_or(""), count, rows));
    }
  }
  return out;
}

TEST(ListingTotalsTest, TotalsFromTheLedgerTotalsEqualTheRowsWhateverIsStored) {
  const core::ScopedClock clock(sys_days{year{2025} / 3 / 20} + hours{12});
  TempDir dir;
  const auto path = dir / "kelvo.db";
  Database db(path);
  db.connect();
  db::Connection& c = db.backend().require_connection();
  c.exec_script("PRAGMA synchronous = OFF");
  Random rng(7);
  const std::int64_t bank = db.account.create({.name = "Bank", .opening_balance = "5000"}).id;
  const std::int64_t card = db.account.create({.name = "Card", .account_type = "credit"}).id;
  std::vector<std::int64_t> categories;
  for (const char* name : {"Groceries", "Rent", "Savings", "Holiday fund", "Fun"}) {
    categories.push_back(db.category
                             .create({.name = name,
                                      .cat_type = "expense",
                                      .is_savings = std::string(name) == "Savings" ||
                                                    std::string(name) == "Holiday fund"})
                             .id);
  }
  categories.push_back(db.category.create({.name = "Salary", .cat_type = "income"}).id);
  std::vector<std::string> texts = {"Groceries", " savings", "RENT",    "Holiday FUND",
                                    "Fun",       "Salary",   "Unknown", ""};
  // Last autumn to two months ahead: rows after today, in this month and
  // later ones.
  const auto date = [&] {
    const std::int64_t month = rng.below(8);  // 2024-10 .. 2025-05
    const int y = month < 3 ? 2024 : 2025;
    const std::int64_t m = month < 3 ? month + 10 : month - 2;
    return fmt::format("{:04}-{:02}-{:02}", y, m, rng.below(28) + 1);
  };
  const auto amount = [&] { return core::Money::from_cents(rng.below(90000) + 1); };
  LedgerSteps steps(db, rng, {.bank = bank, .card = card, .categories = &texts}, date, amount);
  std::vector<std::int64_t> rows;
  std::vector<std::string> failures;
  // Rows given odd values, which plain SQL deletes first.
  std::vector<std::int64_t> odd_rows;
  int servable = 0;
  int checked = 0;
  constexpr int TOTALS_STEPS = 400;
  for (int step = 0; step < TOTALS_STEPS; ++step) {
    const std::int64_t op = rng.below(100);
    if (op < 40 || rows.size() < 5) {
      rows.push_back(steps.create(rng.below(4) == 0));
    } else if (op < 50) {
      steps.edit(rows);
    } else if (op < 58) {
      steps.remove(rows);
    } else if (op < 63) {
      steps.transfer();
    } else if (op < 67) {
      rows.push_back(steps.adjustment());
    } else if (op < 70 && categories.size() > 3) {
      // A category merged into a new one, or deleted under its rows.
      const std::int64_t source = categories.back();
      const auto record = db.category.get(source);
      categories.pop_back();
      if (record && rng.below(2) == 0) {
        const std::string fresh = record->name + " " + std::to_string(step);
        const std::int64_t target = db.category
                                        .create({.name = fresh,
                                                 .cat_type = record->type,
                                                 .is_savings = record->is_savings != 0})
                                        .id;
        db.category.merge(source, target);
        categories.insert(categories.begin(), target);
        texts.push_back(fresh);
      } else {
        db.category.remove(source);
      }
    } else if (op < 74) {
      // The savings flag moves.
      const auto record = db.category.get(rng.pick(categories));
      if (record && record->type == "expense") {
        db.category.update({.cat_id = record->id,
                            .name = record->name,
                            .cat_type = record->type,
                            .color = record->color,
                            .is_savings = record->is_savings == 0});
      }
    } else if (op < 84) {
      // Values of unexpected forms, by plain SQL.
      static const std::vector<std::string> odd_writes = {
          "UPDATE transactions SET date = '2025-03-20 08:00' WHERE id = ?",
          "UPDATE transactions SET date = '2025-03-' WHERE id = ?",
          "UPDATE transactions SET date = '20250210' WHERE id = ?",
          "UPDATE transactions SET date = 20991231.5 WHERE id = ?",
          "UPDATE transactions SET date = '' WHERE id = ?",
          "UPDATE transactions SET date = X'32303235' WHERE id = ?",
          "UPDATE transactions SET date = '2025-3-5' WHERE id = ?",
          "UPDATE transactions SET is_transfer = 2 WHERE id = ?",
          "UPDATE transactions SET is_transfer = 'yes' WHERE id = ?",
          "UPDATE transactions SET payment_method = ' Balance_ADJUSTMENT ' WHERE id = ?",
          "UPDATE transactions SET payment_method = char(9) || 'balance_adjustment' WHERE id = ?",
          "UPDATE transactions SET payment_method = X'00' WHERE id = ?",
          "UPDATE transactions SET type = 'Expense ' WHERE id = ?",
          "UPDATE transactions SET type = 'INCOME' WHERE id = ?",
          "UPDATE transactions SET type = 'refund' WHERE id = ?",
          "UPDATE transactions SET type = X'65787065' WHERE id = ?",
          "UPDATE transactions SET category_id = NULL, category = 'Savings' WHERE id = ?",
          "UPDATE transactions SET category = NULL WHERE id = ?",
          "UPDATE transactions SET category = X'41' WHERE id = ?",
          "UPDATE transactions SET amount_cents = amount_cents + 0.5 WHERE id = ?",
          "UPDATE transactions SET amount_cents = -amount_cents WHERE id = ?",
      };
      odd_rows.push_back(rng.pick(rows));
      c.execute(rng.pick(odd_writes), {odd_rows.back()});
    } else {
      // A row goes by plain SQL, one with odd values when there is one.
      const std::int64_t id = odd_rows.empty() ? rng.pick(rows) : odd_rows.back();
      std::erase(odd_rows, id);
      std::erase(rows, id);
      c.execute("DELETE FROM transactions WHERE id = ?", {id});
    }
    if (step % 5 == 0) {
      for (std::string& d : differences(db, &servable, &checked))
        failures.push_back(fmt::format("step {}: {}", step, d));
      for (std::string& d : count_differences(db, {bank, card}))
        failures.push_back(fmt::format("step {}: {}", step, d));
    }
    if (step % 25 == 0) {
      for (std::string& m : ledger_totals_mismatches(c))
        failures.push_back(fmt::format("step {}: {}", step, m));
    }
    ASSERT_LT(failures.size(), 10U) << failures.front();
  }
  EXPECT_EQ(failures, std::vector<std::string>{});
  // Most listings could be served; the others fell back to the rows.
  EXPECT_GT(servable, checked / 2);

  // A sum beyond the integer range is left to the rows, even once the row
  // that took it there is gone.
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max() - 10;
  for (int i = 0; i < 2; ++i) {
    c.execute(
        "INSERT INTO transactions (account_id, type, amount_cents, category, payment_method, "
        "is_transfer, is_reconciled, date, created_at, sync_version) VALUES (?, 'income', ?, "
        "'Salary', 'cash', 0, 0, '2024-11-05', '2024-11-05 10:00:00', 1)",
        {bank, huge});
  }
  EXPECT_EQ(differences(db), std::vector<std::string>{});
  c.execute("DELETE FROM transactions WHERE id = (SELECT MAX(id) FROM transactions)");
  EXPECT_EQ(differences(db), std::vector<std::string>{});

  // Filled again on the next connect, the table gives the same. (A start
  // refuses the values no write of the program stores: those rows go.)
  c.exec_script(
      "DELETE FROM transactions WHERE typeof(date) <> 'text' OR length(date) <> 10 OR "
      "date(julianday(date)) IS NOT date OR typeof(type) <> 'text' OR type NOT IN ('income', "
      "'expense') OR (typeof(amount_cents) = 'integer' AND abs(amount_cents) > 1000000000000)");
  c.exec_script("DROP TRIGGER ledger_totals_update");
  db.close();
  db::DatabaseRuntime::reset_active_database_guard_for_tests();
  Database again(path);
  again.connect();
  EXPECT_EQ(differences(again), std::vector<std::string>{});
  again.close();
  db::DatabaseRuntime::reset_active_database_guard_for_tests();
}

// The served totals come from the table: a group changed behind the
// triggers' back shows in them (and only there), and a listing with a
// condition the table cannot serve ignores it.
TEST(ListingTotalsTest, ServedTotalsReadTheTable) {
  const core::ScopedClock clock(sys_days{year{2025} / 3 / 20} + hours{12});
  TempDir dir;
  Database db(dir / "kelvo.db");
  db.connect();
  const std::int64_t bank = db.account.create({.name = "Bank"}).id;
  for (const char* day : {"2025-01-10", "2025-02-10", "2025-03-10", "2025-03-25"}) {
    db.transaction.create({.account_id = bank,
                           .tx_type = "expense",
                           .amount = core::Money::from_cents(1000),
                           .category = "Food",
                           .tx_date = day});
  }
  db::Connection& c = db.backend().require_connection();
  c.execute("UPDATE ledger_totals SET amount_cents = amount_cents + 1 WHERE month = '2025-01'");
  db::TransactionQuery all_time;
  all_time.until_date = TODAY;
  db::TransactionQuery window = all_time;
  window.since_date = "2025-01-01";
  struct Case {
    const db::TransactionQuery* query;
    db::ListingTotalsSource source;
    std::int64_t expense_cents;
  };
  const Case cases[] = {
      // January and February from the table (one cent more), March's rows
      // up to today from the ledger.
      {&all_time, db::ListingTotalsSource::table, 3001},
      {&all_time, db::ListingTotalsSource::rows, 3000},
      {&window, db::ListingTotalsSource::table, 3000},
  };
  for (const Case& k : cases) {
    const ScopedTotalsSource scoped(k.source);
    const db::ListingWithTotals listing = db.transaction.list_with_totals(*k.query, 0);
    EXPECT_EQ(listing.totals.expense, core::Money::from_cents(k.expense_cents));
    EXPECT_EQ(listing.matched, 3);
  }
  db.close();
  db::DatabaseRuntime::reset_active_database_guard_for_tests();
}

// A book of two currencies over 2023 to 2025 whose euro account was
// deleted with its rows (which stay in euros) and one opened since: incomes,
// expenses, savings by the category's id and by its name alone (its text
// spelled another way, without an id) and a transfer.
struct TwoCurrencyBook {
  std::int64_t bank = 0;
  std::int64_t cash = 0;
  std::int64_t opened = 0;

  static std::string day(Random& rng) {
    return fmt::format("{:04}-{:02}-{:02}", 2023 + rng.below(3), rng.below(12) + 1,
                       rng.below(28) + 1);
  }

  TwoCurrencyBook(Database& db, Random& rng) {
    db.backend().require_connection().exec_script("PRAGMA synchronous = OFF");
    bank = db.account.create({.name = "Bank"}).id;
    cash = db.account.create({.name = "Cash", .account_type = "cash"}).id;
    const std::int64_t gone = db.account.create({.name = "Euros", .currency = "EUR"}).id;
    const std::int64_t savings =
        db.category.create({.name = "Rainy day", .cat_type = "expense", .is_savings = true}).id;
    const auto add_rows = [&](std::int64_t account, int count) {
      db.atomic([&] {
        for (int i = 0; i < count; ++i) {
          const bool income = rng.below(4) == 0;
          const bool saved = !income && rng.below(5) == 0;
          db.transaction.create(
              {.account_id = account,
               .tx_type = income ? "income" : "expense",
               .amount = core::Money::from_cents(rng.below(90000) + 1),
               .category = income  ? "Salary"
                           : saved ? "Rainy day"
                                   : "Food",
               .tx_date = day(rng),
               .category_id = saved ? std::optional<std::int64_t>(savings) : std::nullopt});
        }
      });
    };
    add_rows(bank, 600);
    add_rows(gone, 300);
    db.account.remove(gone);
    opened = db.account.create({.name = "Euros 2", .currency = "eur"}).id;
    add_rows(opened, 200);
    db.transaction.transfer_between_accounts({.from_account_id = bank,
                                              .to_account_id = cash,
                                              .amount = core::Money::from_cents(500),
                                              .tx_date = "2024-05-05"});
    // Savings found by the category's name alone, in both currencies.
    db.backend().require_connection().exec_script(
        "UPDATE transactions SET category_id = NULL, category = ' rainy DAY' WHERE id % 7 = 0 "
        "AND category = 'Rainy day'");
  }
};

// The one cent more on the deleted account's June 2024 expenses that the
// tests below put in the table behind the triggers' back.
void add_a_cent_to_june_2024(Database& db) {
  db.backend().require_connection().execute(
      "UPDATE ledger_totals SET amount_cents = amount_cents + 1 WHERE (month, scope, type, "
      "category_state, category_id, category, account_state, account_id, kept_currency) = "
      "(SELECT month, scope, type, category_state, category_id, category, account_state, "
      "account_id, kept_currency FROM ledger_totals WHERE month = '2024-06' AND account_state = "
      "0 AND type = 'expense' AND scope = 0 AND row_count > 0 LIMIT 1)");
}

// The per-currency totals of a date window (the transactions page's) read
// the whole months from the table and the edge months from the rows, and
// equal the rows' own totals over random windows in a book of two
// currencies whose euro account was deleted with its rows (which stay in
// euros), one opened since and the default currency changed; a group changed
// behind the triggers' back shows only where a whole month is read.
TEST(ListingTotalsTest, PerCurrencyTotalsOfADateWindowEqualTheRowsAndReadTheTable) {
  const core::ScopedClock clock(sys_days{year{2025} / 3 / 20} + hours{12});
  TempDir dir;
  Database db(dir / "kelvo.db");
  db.connect();
  Random rng(7);
  const TwoCurrencyBook book(db, rng);
  const auto day = [&] { return TwoCurrencyBook::day(rng); };

  const auto totals = [&](const db::TransactionQuery& q, db::ListingTotalsSource source) {
    const ScopedTotalsSource scoped(source);
    const db::ListingWithCurrencyTotals listed = db.report.list_with_currency_totals(q, 0);
    std::string out = std::to_string(listed.matched);
    for (const db::CurrencyFinancialSummary& part : listed.by_currency) {
      out += fmt::format(" {} {} {} {}", part.currency, part.totals.income.to_string(),
                         part.totals.expense.to_string(), part.totals.savings.to_string());
    }
    return out;
  };
  for (const char* fallback : {"USD", "EUR"}) {
    db.setting.set("default_currency", fallback);
    for (int i = 0; i < 60; ++i) {
      db::TransactionQuery q;
      if (rng.below(6) != 0)
        q.since_date = day();
      if (rng.below(6) != 0)
        q.until_date = day();
      SCOPED_TRACE(fmt::format("{} to {}, default {}", q.since_date.value_or("-"),
                               q.until_date.value_or("-"), fallback));
      EXPECT_EQ(totals(q, db::ListingTotalsSource::table),
                totals(q, db::ListingTotalsSource::rows));
    }
  }

  add_a_cent_to_june_2024(db);
  db::TransactionQuery year_window;
  year_window.since_date = "2024-01-15";
  year_window.until_date = "2024-12-10";
  db::TransactionQuery june_edge;
  june_edge.since_date = "2024-06-02";
  june_edge.until_date = "2024-07-20";
  EXPECT_NE(totals(year_window, db::ListingTotalsSource::table),
            totals(year_window, db::ListingTotalsSource::rows));
  EXPECT_EQ(totals(june_edge, db::ListingTotalsSource::table),
            totals(june_edge, db::ListingTotalsSource::rows));
  db.close();
  db::DatabaseRuntime::reset_active_database_guard_for_tests();
}

// The reports' per-currency summary of a period (the current, the previous
// and the year-before comparisons) reads the whole months from the table
// and the edge months from the rows, and equals the summary of the rows over
// random windows of any type, a type no row has, and conditions the table
// cannot serve (an account, a category, a tag), in the book above with
// either default currency; a group changed behind the triggers' back shows
// only where a whole month is read, and never under another condition.
TEST(ListingTotalsTest, PerCurrencySummaryOfAPeriodEqualsTheRowsAndReadsTheTable) {
  const core::ScopedClock clock(sys_days{year{2025} / 3 / 20} + hours{12});
  TempDir dir;
  Database db(dir / "kelvo.db");
  db.connect();
  Random rng(11);
  const TwoCurrencyBook book(db, rng);
  const std::int64_t tag = db.tag.create({.name = "Trip"}).id;
  db.backend().require_connection().execute(
      "INSERT INTO transaction_tags (transaction_id, tag_id) SELECT id, ? FROM transactions "
      "WHERE id % 3 = 0",
      {tag});

  const auto summary = [&](const db::FilteredSummaryQuery& q, db::ListingTotalsSource source) {
    const ScopedTotalsSource scoped(source);
    std::string out;
    for (const db::FilteredCurrencySummaryRecord& part :
         db.report.summarize_financials_filtered_by_currency(q)) {
      out += fmt::format("{} {} {} {} {}; ", part.currency, part.summary.income.to_string(),
                         part.summary.expense.to_string(), part.summary.net.to_string(), part.rows);
    }
    return out;
  };
  for (const char* fallback : {"USD", "EUR"}) {
    db.setting.set("default_currency", fallback);
    for (int i = 0; i < 80; ++i) {
      db::FilteredSummaryQuery q;
      if (rng.below(6) != 0)
        q.since_date = TwoCurrencyBook::day(rng);
      if (rng.below(6) != 0)
        q.until_date = TwoCurrencyBook::day(rng);
      switch (rng.below(8)) {
        case 0:
          q.tx_type = "expense";
          break;
        case 1:
          q.tx_type = "income";
          break;
        case 2:
          q.tx_type = "transfer";
          break;
        case 3:
          q.account_id = book.opened;
          break;
        case 4:
          q.category = "Food";
          break;
        case 5:
          q.tag_id = tag;
          break;
        default:
          break;
      }
      SCOPED_TRACE(fmt::format("{} to {}, type '{}', default {}", q.since_date.value_or("-"),
                               q.until_date.value_or("-"), q.tx_type.value_or(""), fallback));
      EXPECT_EQ(summary(q, db::ListingTotalsSource::table),
                summary(q, db::ListingTotalsSource::rows));
    }
  }

  add_a_cent_to_june_2024(db);
  struct Case {
    db::FilteredSummaryQuery query;
    bool differs;
  };
  const Case cases[] = {
      // June is a whole month of the window: read from the table.
      {{.since_date = "2024-01-15", .until_date = "2024-12-10"}, true},
      {{.tx_type = "expense", .until_date = "2024-12-10"}, true},
      // June is an edge month, or a condition the table cannot serve.
      {{.since_date = "2024-06-02", .until_date = "2024-07-20"}, false},
      {{.since_date = "2024-01-15", .until_date = "2024-12-10", .category = "Food"}, false},
      {{.tx_type = "income", .until_date = "2024-12-10"}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(fmt::format("{} to {}", k.query.since_date.value_or("-"),
                             k.query.until_date.value_or("-")));
    EXPECT_EQ(summary(k.query, db::ListingTotalsSource::table) !=
                  summary(k.query, db::ListingTotalsSource::rows),
              k.differs);
  }
  db.close();
  db::DatabaseRuntime::reset_active_database_guard_for_tests();
}

}  // namespace
}  // namespace kelvo::test
