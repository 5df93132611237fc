// The ledger caches change no figure: one long random sequence of writes
// (fixed seed) runs with the caches off, with them on, and with them on but
// reading new months and the all-time incomes from the ledger's rows instead
// of the ledger totals table,
// and every feedback message, month context, savings amount and budget
// figure along the way must be the same. The sequence also writes from
// another connection, rolls blocks and savepoints back, fails statements
// midway, deletes categories and stores dates and amounts of unexpected
// forms and counters by plain SQL, which the caches and the table must all
// follow; along the way the table must equal what the ledger's rows sum to.
#include "kelvo/db/ledger_cache.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/dates.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/month_totals.hpp"
#include "kelvo/db/repositories/transaction_repository.hpp"
#include "kelvo/db/runtime.hpp"
#include "support/ledger_totals_check.hpp"
#include "support/step_random.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::test {
namespace {

using namespace std::chrono;
using db::Database;

constexpr int STEPS = 600;
constexpr int YEAR = 2025;

enum class Mode { caches_off, caches_on, caches_reading_rows };

struct ScopedCaches {
  explicit ScopedCaches(Mode mode) : before(db::ledger_caches_enabled()) {
    db::set_ledger_caches_enabled(mode != Mode::caches_off);
    db::set_month_fill(mode == Mode::caches_reading_rows ? db::MonthFill::rows
                                                         : db::MonthFill::table);
    db::set_income_fill(mode == Mode::caches_reading_rows ? db::IncomeFill::rows
                                                          : db::IncomeFill::table);
  }
  ~ScopedCaches() {
    db::set_ledger_caches_enabled(before);
    db::set_month_fill(db::MonthFill::table);
    db::set_income_fill(db::IncomeFill::table);
  }
  bool before;
};

// Runs the sequence on a fresh file and returns what every step showed.
// The count and per-currency totals of a listing as the transactions page
// shows them.
std::string period_totals(Database& db, const db::TransactionQuery& query) {
  const db::ListingWithCurrencyTotals totals = db.report.list_with_currency_totals(query, 0);
  std::string out = std::to_string(totals.matched);
  for (const db::CurrencyFinancialSummary& part : totals.by_currency) {
    out += fmt::format(" {} {}/{}/{}/{}", part.currency,
                       static_cast<std::int64_t>(part.totals.income.cents()),
                       static_cast<std::int64_t>(part.totals.expense.cents()),
                       static_cast<std::int64_t>(part.totals.savings.cents()),
                       static_cast<std::int64_t>(part.totals.net.cents()));
  }
  return out;
}

std::vector<std::string> run_sequence(Mode mode, std::uint64_t seed,
                                      std::vector<std::string>* table_mismatches = nullptr) {
  const ScopedCaches scoped(mode);
  const core::ScopedClock clock(sys_days{year{YEAR} / 3 / 20} + hours{12});
  TempDir dir;
  Database db(dir / "kelvo.db");
  db.connect();
  // Durability is not under test here; the sequence commits often.
  db.backend().require_connection().exec_script("PRAGMA synchronous = OFF");
  std::vector<std::string> shown;
  {
    Random rng(seed);
    const std::int64_t bank = db.account.create({.name = "Bank", .opening_balance = "5000"}).id;
    const std::int64_t card = db.account.create({.name = "Card", .account_type = "credit"}).id;
    // A book of two currencies: euro accounts come and go, the rows of one
    // deleted staying in euros.
    std::vector<std::int64_t> euro_accounts = {
        db.account.create({.name = "Euros", .currency = "EUR"}).id};
    // An account whose currency changes along the way.
    const std::int64_t wallet = db.account.create({.name = "Wallet"}).id;
    std::vector<std::int64_t> accounts = {bank, card, euro_accounts.front(), wallet};
    std::vector<std::string> expense_names = {"Groceries", "Rent", "Fun", "Savings",
                                              "Holiday fund"};
    std::vector<std::int64_t> categories;
    for (const auto& name : expense_names) {
      categories.push_back(db.category
                               .create({.name = name,
                                        .cat_type = "expense",
                                        .is_savings = name == "Savings" || name == "Holiday fund"})
                               .id);
    }
    categories.push_back(db.category.create({.name = "Salary", .cat_type = "income"}).id);
    categories.push_back(db.category.create({.name = "Extra", .cat_type = "income"}).id);
    const std::vector<std::string> income_names = {"Salary", "Extra", "salary ", "Nothing"};
    // Name variants that fold to a stored name, and one that matches none.
    std::vector<std::string> expense_texts = {"Groceries", " groceries",   "RENT",   "Fun",
                                              "Savings",   "holiday FUND", "Unknown"};
    const auto budget = db.budget.create("B", YEAR);
    db.budget.set_default_for_year(budget.id);
    for (int month = 1; month <= 6; ++month) {
      db.budget.upsert_amount(budget.id, categories[0], YEAR, month, "300");
      db.budget.upsert_amount(budget.id, categories[1], YEAR, month, "900");
      db.budget.upsert_amount(budget.id, categories[3], YEAR, month, "200");
      db.budget.upsert_amount(budget.id, categories[5], YEAR, month, "2500");
    }

    std::vector<std::int64_t> rows;
    std::vector<std::int64_t> other_budgets;
    // Mostly the first four months of the year, some in the two months
    // before it (the savings of the months before January).
    const auto date = [&] {
      if (rng.below(8) == 0)
        return fmt::format("{:04}-{:02}-{:02}", YEAR - 1, rng.below(2) + 11, rng.below(28) + 1);
      return fmt::format("{:04}-{:02}-{:02}", YEAR, rng.below(4) + 1, rng.below(28) + 1);
    };
    const auto amount = [&] {
      return core::Money::from_cents(rng.below(5) == 0 ? rng.below(90000) + 100
                                                       : rng.below(6000) + 50);
    };
    const auto new_row = [&](std::int64_t account) -> db::NewTransaction {
      const bool income = rng.below(5) == 0;
      return {
          .account_id = account,
          .tx_type = income ? "income" : "expense",
          .amount = amount(),
          .category = income ? rng.pick(income_names) : rng.pick(expense_texts),
          .tx_date = date(),
          .source = rng.below(6) == 0 ? std::optional<std::string>("nl_assistant") : std::nullopt};
    };
    // Records without their sync id, whose ULID is random.
    const auto show = [&](const auto& record) {
      Json j = record.to_json();
      j.erase("sync_id");
      shown.push_back(j.dump());
    };
    const auto record_created = [&](const db::CreatedTransaction& created) {
      rows.push_back(created.id);
      show(created);
    };

    for (int step = 0; step < STEPS; ++step) {
      const std::int64_t op = rng.below(110);
      std::string note = "step " + std::to_string(step) + " op " + std::to_string(op);
      if (op < 45 || rows.empty()) {
        record_created(db.transaction.create(new_row(rng.pick(accounts))));
      } else if (op < 57) {
        const std::int64_t id = rng.pick(rows);
        db::TransactionUpdate change;
        switch (rng.below(4)) {
          case 0:
            change.amount = core::MoneyLike(amount());
            break;
          case 1:
            change.tx_date = date();
            break;
          case 2:
            change.category = rng.pick(expense_texts);
            break;
          default:
            change.tx_type = rng.below(2) == 0 ? "income" : "expense";
            break;
        }
        try {
          show(db.transaction.update(id, change));
        } catch (const Error& e) {
          shown.push_back(e.what());
        }
      } else if (op < 64) {
        const std::int64_t id = rng.pick(rows);
        std::erase(rows, id);
        db.transaction.remove(id);
      } else if (op < 69) {
        db.transaction.transfer_between_accounts({.from_account_id = bank,
                                                  .to_account_id = card,
                                                  .amount = amount(),
                                                  .tx_date = date()});
      } else if (op < 73) {
        const auto adjustment = db.transaction.record_balance_adjustment(
            {.account_id = bank,
             .signed_amount = core::Money::from_cents(rng.below(20000) - 10000 + 1),
             .tx_date = date()});
        rows.push_back(adjustment.id);
      } else if (op < 76) {
        // A new category takes over an old one's rows.
        const std::int64_t source = rng.pick(categories);
        const auto record = db.category.get(source);
        if (record) {
          const std::string fresh = record->name + " " + std::to_string(step);
          const std::int64_t target = db.category
                                          .create({.name = fresh,
                                                   .cat_type = record->type,
                                                   .is_savings = record->is_savings != 0})
                                          .id;
          db.category.merge(source, target);
          std::erase(categories, source);
          categories.push_back(target);
          if (record->type == "expense")
            expense_texts.push_back(fresh);
        }
      } else if (op < 79) {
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
        // Another connection writes between two blocks of this one; the
        // second block reads the month before anything else.
        record_created(db.transaction.create(new_row(card)));
        const db::NewTransaction row = new_row(bank);
        std::thread([&] {
          db.transaction.create(row);
          db.feedback.increment_achievement_counter("kelvo_report_views", 3);
        }).join();
        db.atomic([&] {
          shown.push_back(db.transaction
                              .build_monthly_context(db::MonthlyContextInput{
                                  .date = row.tx_date, .type = "income", .amount = row.amount})
                              .to_json()
                              .dump());
        });
        note += " (other connection)";
      } else if (op < 88) {
        // A block that fails after its writes, a counter's among them, which
        // a create in the block read.
        const db::NewTransaction row = new_row(card);
        const db::NewTransaction second = new_row(bank);
        const std::int64_t victim = rng.pick(rows);
        try {
          db.atomic([&] {
            db.transaction.create(row);
            db.transaction.update(victim, {.amount = core::MoneyLike(amount())});
            db.feedback.increment_achievement_counter("kelvo_report_views", 7);
            db.transaction.create(second);
            throw ValueError("undo");
          });
        } catch (const ValueError&) {
        }
      } else if (op < 92) {
        // A savepoint rolled back inside a block that commits.
        const db::NewTransaction kept = new_row(bank);
        const db::NewTransaction undone = new_row(card);
        db.atomic([&] {
          record_created(db.transaction.create(kept));
          try {
            db.atomic([&] {
              db.transaction.create(undone);
              throw ValueError("undo");
            });
          } catch (const ValueError&) {
          }
        });
      } else if (op < 95) {
        // A statement that fails after its first rows changed, inside a
        // block that goes on and commits: the check on the last row refuses
        // the whole update, and only the update.
        const db::NewTransaction row = new_row(bank);
        db.atomic([&] {
          try {
            db.backend().require_connection().execute(
                "UPDATE transactions SET amount_cents = amount_cents + 100, "
                "account_id = CASE WHEN id = (SELECT MAX(id) FROM transactions) THEN 999999 "
                "ELSE account_id END");
          } catch (const IntegrityError&) {
            note += " (refused)";
          }
          record_created(db.transaction.create(row));
        });
      } else if (op < 97) {
        // A budget cell changes (the month context reads the cells).
        db.budget.upsert_amount(budget.id, rng.pick(categories), YEAR,
                                static_cast<int>(rng.below(4)) + 1,
                                core::Money::from_cents(rng.below(3) * 25000));
      } else if (op < 98) {
        // Another budget becomes the year's default, or the first one is
        // the default again and the other goes (its cells with it).
        if (other_budgets.empty() || rng.below(2) == 0) {
          const auto other = db.budget.create("B " + std::to_string(step), YEAR);
          db.budget.upsert_amount(other.id, categories[0], YEAR, 2, "75");
          db.budget.set_default_for_year(other.id);
          other_budgets.push_back(other.id);
        } else {
          db.budget.set_default_for_year(budget.id);
          db.budget.remove(other_budgets.back());
          other_budgets.pop_back();
        }
      } else if (op < 99) {
        // A plain SQL write to the cells.
        db.backend().require_connection().execute(
            "UPDATE budget_detail SET amount_cents = amount_cents + 100 WHERE month = ?",
            {rng.below(4) + 1});
      } else if (op < 100) {
        // A plain SQL write: the ledger's hook sees it too.
        db.backend().require_connection().execute("UPDATE transactions SET date = ? WHERE id = ?",
                                                  {date(), rng.pick(rows)});
      } else if (op == 104) {
        // A run of inserts whose totals are added once at its end, as an
        // import stores its rows.
        db.atomic([&] {
          db::DeferredInsertTotals run(db.backend().require_connection());
          for (int i = 0; i < 3; ++i)
            record_created(db.transaction.create(new_row(rng.pick(accounts))));
          if (!run.finish())
            throw ValueError("the run's totals were refused");
        });
        note += " (deferred inserts)";
      } else if (op == 105 && rng.below(3) == 0) {
        // The wallet's currency changes (its rows move with it), or the
        // default one does (the rows of no account, and those keeping
        // none, move with it).
        if (rng.below(2) == 0) {
          const auto record = db.account.get(wallet);
          db.account.update({.account_id = wallet,
                             .name = record->name,
                             .account_type = record->account_type,
                             .currency = record->currency == "EUR" ? "USD" : "EUR"});
          note += " (wallet's currency)";
        } else {
          db.setting.set("default_currency",
                         db.setting.get_default_currency() == "EUR" ? "USD" : "EUR");
          note += " (default currency)";
        }
      } else if (op == 105) {
        // A euro account with rows is deleted, or another one opens.
        if (euro_accounts.size() > 1 && rng.below(2) == 0) {
          const std::int64_t gone = euro_accounts.back();
          euro_accounts.pop_back();
          std::erase(accounts, gone);
          db.account.remove(gone);
          note += " (account deleted)";
        } else {
          const std::int64_t opened =
              db.account.create({.name = "Euros " + std::to_string(step), .currency = "eur"}).id;
          euro_accounts.push_back(opened);
          accounts.push_back(opened);
        }
      } else if (op >= 106) {
        // The language changes (the feedback texts are written in it), by
        // the settings or by plain SQL.
        const std::string language = rng.below(2) == 0 ? "es" : " EN ";
        if (rng.below(2) == 0) {
          db.setting.set("language", language);
        } else {
          db.backend().require_connection().execute(
              "UPDATE settings SET value = ? WHERE key = 'language'", {language});
        }
      } else {
        // Stored values of unexpected forms, by plain SQL: dates past a
        // month's last day, with a time, without zeros, stored as numbers;
        // amounts that are not integers (a real that is whole is stored as
        // an integer); a category deleted under its rows.
        static const std::vector<std::string> odd_dates = {
            "2025-02-29", "2025-02-10 08:00", "2025-2-5",   "20250210",
            "2025-04-31", "2025-03-",         "2025-03X05", "2025-02-30"};
        auto& c = db.backend().require_connection();
        switch (rng.below(5)) {
          case 0:
            c.execute("UPDATE transactions SET date = ? WHERE id = ?",
                      {rng.pick(odd_dates), rng.pick(rows)});
            break;
          case 1:
            c.execute("UPDATE transactions SET amount_cents = amount_cents + 0.5 WHERE id = ?",
                      {rng.pick(rows)});
            break;
          case 2:
            c.execute(
                "UPDATE transactions SET amount_cents = CAST(amount_cents AS REAL) WHERE id = ?",
                {rng.pick(rows)});
            break;
          case 3:
            // A counter that the feedback reads on every create: the report
            // views, past their milestones or back below them.
            c.execute(
                "INSERT INTO achievement_counters (user_id, counter_key, counter_value, "
                "updated_at) VALUES (1, 'kelvo_report_views', ?, '2025-03-20 12:00:00') "
                "ON CONFLICT (user_id, counter_key) DO UPDATE SET counter_value = "
                "excluded.counter_value",
                {rng.below(30)});
            break;
          default: {
            // The first four stay: the month figures below read two of them.
            if (categories.size() <= 5)
              break;
            const std::int64_t victim = categories[static_cast<std::size_t>(
                4 + rng.below(static_cast<std::int64_t>(categories.size()) - 4))];
            try {
              db.category.remove(victim);
              std::erase(categories, victim);
            } catch (const Error& e) {
              note += std::string(" (") + e.what() + ")";
            }
            break;
          }
        }
        note += " (odd values)";
      }
      shown.push_back(note);

      // What the month shows now, for each month touched.
      for (int month = 1; month <= 4; ++month) {
        const std::string day = fmt::format("{:04}-{:02}-10", YEAR, month);
        for (const std::int64_t category : {categories[0], categories[3]}) {
          shown.push_back(db.transaction
                              .build_monthly_context(
                                  db::MonthlyContextInput{.date = day,
                                                          .type = "expense",
                                                          .amount = core::Money::from_cents(1234),
                                                          .category_id = category})
                              .to_json()
                              .dump());
        }
        shown.push_back(
            db.transaction
                .build_monthly_context(db::MonthlyContextInput{
                    .date = day, .type = "income", .amount = core::Money::from_cents(5000)})
                .to_json()
                .dump());
        shown.push_back(std::to_string(db.feedback.month_savings_amount(YEAR, month)));
        // The same month in euros: a row of a euro account, and one that
        // keeps euros with its account gone.
        for (const auto& [account, kept] :
             std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::string>>>{
                 {euro_accounts.front(), std::nullopt}, {std::nullopt, "EUR"}}) {
          shown.push_back(db.transaction
                              .build_monthly_context(
                                  db::MonthlyContextInput{.date = day,
                                                          .type = "expense",
                                                          .amount = core::Money::from_cents(1234),
                                                          .category_id = categories[0],
                                                          .account_id = account,
                                                          .kept_currency = kept})
                              .to_json()
                              .dump());
        }
        shown.push_back(
            std::to_string(db.backend().feedback.get_month_savings_amount(YEAR, month, "EUR")));
        shown.push_back(
            std::to_string(db.backend().feedback.get_month_savings_amount(YEAR, month, "USD")));
      }
      if (table_mismatches && step % 20 == 0) {
        for (std::string& m : ledger_totals_mismatches(db.backend().require_connection()))
          table_mismatches->push_back(fmt::format("step {}: {}", step, m));
        for (std::string& m : ledger_currency_mismatches(db.backend().require_connection()))
          table_mismatches->push_back(fmt::format("step {} by currency: {}", step, m));
        // A period's totals per currency, from the table and from the rows
        // (its days drawn apart, so the sequence stays that of the other
        // runs): any two days of the months written, or one of them.
        Random days(seed + static_cast<std::uint64_t>(step));
        const auto day = [&] {
          return fmt::format("{:04}-{:02}-{:02}", YEAR - static_cast<int>(days.below(2)),
                             days.below(12) + 1, days.below(31) + 1);
        };
        for (int i = 0; i < 4; ++i) {
          db::TransactionQuery window;
          if (days.below(5) != 0)
            window.since_date = day();
          if (days.below(5) != 0)
            window.until_date = day();
          const std::string served = period_totals(db, window);
          db::set_listing_totals_source(db::ListingTotalsSource::rows);
          const std::string read = period_totals(db, window);
          db::set_listing_totals_source(db::ListingTotalsSource::table);
          if (served != read) {
            table_mismatches->push_back(fmt::format("step {} {} to {}: table {} rows {}", step,
                                                    window.since_date.value_or("-"),
                                                    window.until_date.value_or("-"), served, read));
          }
        }
      }
      if (step % 50 == 0) {
        shown.push_back(db.budget.compare(budget.id, "monthly").to_json().dump());
        shown.push_back(db.budget.get_monthly_tracking(budget.id, YEAR, 2).to_json().dump());
      }
    }
  }
  if (table_mismatches) {
    // The table made again from the rows, as a file of an earlier shape
    // gets it at its next start (the ledger's odd values would keep this
    // one from opening).
    db.atomic([&] {
      db::Connection& c = db.backend().require_connection();
      c.exec_script("DROP TRIGGER ledger_totals_update");
      db::ensure_month_totals(c);
    });
    for (std::string& m : ledger_totals_mismatches(db.backend().require_connection()))
      table_mismatches->push_back("rebuilt: " + m);
    for (std::string& m : ledger_currency_mismatches(db.backend().require_connection()))
      table_mismatches->push_back("rebuilt, by currency: " + m);
  }
  db.close();
  db::DatabaseRuntime::reset_active_database_guard_for_tests();
  return shown;
}

TEST(LedgerCacheTest, EveryFigureIsTheSameWithAndWithoutTheCaches) {
  const std::vector<std::string> plain = run_sequence(Mode::caches_off, 20251);
  std::vector<std::string> table_mismatches;
  const struct {
    const char* name;
    std::vector<std::string> shown;
  } runs[] = {
      {"caches on", run_sequence(Mode::caches_on, 20251, &table_mismatches)},
      {"caches reading month rows", run_sequence(Mode::caches_reading_rows, 20251)},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    ASSERT_EQ(plain.size(), run.shown.size());
    std::size_t differences = 0;
    for (std::size_t i = 0; i < plain.size() && differences < 5; ++i) {
      if (plain[i] != run.shown[i]) {
        ++differences;
        ADD_FAILURE() << "entry " << i << "\n caches off: " << plain[i] << "\n " << run.name << ": "
                      << run.shown[i];
      }
    }
    EXPECT_EQ(differences, 0U);
  }
  EXPECT_EQ(table_mismatches, std::vector<std::string>{});
}

// A month read from the ledger totals adds its groups of every account and
// category text exactly, as reading its rows does: amounts of both signs
// beyond 32 bits, spread over accounts, texts and categories, and a month
// whose sum leaves the integer range (not served).
TEST(LedgerCacheTest, MonthFiguresFromTheTableEqualTheRowsForAmountsOfAnySize) {
  TempDir dir;
  Database db(dir / "kelvo.db");
  db.connect();
  const std::int64_t bank = db.account.create({.name = "Bank"}).id;
  const std::int64_t card = db.account.create({.name = "Card", .account_type = "credit"}).id;
  const std::int64_t food = db.category.create({.name = "Food", .cat_type = "expense"}).id;
  const std::int64_t saved =
      db.category.create({.name = "Saved", .cat_type = "expense", .is_savings = true}).id;
  db::Connection& c = db.backend().require_connection();
  constexpr std::int64_t big = std::int64_t{1} << 50;
  const struct {
    const char* date;
    std::int64_t account;
    const char* type;
    std::int64_t amount;
    std::optional<std::int64_t> category_id;
    const char* category;
  } rows[] = {
      {"2025-03-02", bank, "expense", big + 3, food, "Food"},
      {"2025-03-03", card, "expense", big + 5, food, "Food"},
      {"2025-03-04", bank, "expense", -(big - 7), food, "food "},
      {"2025-03-05", card, "expense", (std::int64_t{1} << 32) - 1, saved, "Saved"},
      {"2025-03-06", bank, "expense", -(std::int64_t{1} << 32) - 1, saved, "Saved"},
      {"2025-03-07", bank, "expense", 4294967297, std::nullopt, "Food"},
      {"2025-03-08", bank, "income", big + 9, std::nullopt, "Salary"},
      {"2025-03-09", card, "income", -3, std::nullopt, "Salary"},
      // April's expenses add past the integer range.
      {"2025-04-01", bank, "expense", std::numeric_limits<std::int64_t>::max() - 1, food, "Food"},
      {"2025-04-02", card, "expense", std::numeric_limits<std::int64_t>::max() - 1, food, "Food"},
  };
  for (const auto& r : rows) {
    c.execute(
        "INSERT INTO transactions (account_id, type, amount_cents, category, category_id, "
        "payment_method, is_transfer, is_reconciled, date, created_at, sync_version) VALUES (?, "
        "?, ?, ?, ?, 'card', 0, 0, ?, '2025-03-01 10:00:00', 1)",
        {r.account, r.type, r.amount, r.category,
         r.category_id ? core::Value(*r.category_id) : core::Value(), r.date});
  }
  db::LedgerCache* cache = db::LedgerCache::of(c);
  ASSERT_NE(cache, nullptr);
  const auto shown = [&](db::MonthFill fill, const char* from, const char* to) {
    db::set_month_fill(fill);
    cache->clear();
    const auto totals = cache->month_totals(from, to);
    const auto category = cache->category_month(from, to, food);
    db::set_month_fill(db::MonthFill::table);
    if (!totals)
      return std::string("not served");
    return fmt::format("{} {} {} {} {}", totals->income_sum, totals->income_count,
                       totals->expense_sum, totals->savings_sum,
                       category ? fmt::format("{}/{}", category->sum, category->count) : "-");
  };
  EXPECT_EQ(shown(db::MonthFill::table, "2025-03-01", "2025-03-31"),
            shown(db::MonthFill::rows, "2025-03-01", "2025-03-31"));
  EXPECT_EQ(shown(db::MonthFill::table, "2025-03-01", "2025-03-31"),
            fmt::format("{} 2 {} -2 {}/3", big + 6, big + 4294967310, big + 15));
  // SQL's own sum of April's rows fails: the table serves no figure.
  EXPECT_EQ(shown(db::MonthFill::table, "2025-04-01", "2025-04-30"), "not served");
  db.close();
  db::DatabaseRuntime::reset_active_database_guard_for_tests();
}

// The counters and settings read on every create follow the writes of this
// connection and of others, and a block undone takes its writes with it.
TEST(LedgerCacheTest, CountersAndSettingsFollowEveryWrite) {
  TempDir dir;
  Database db(dir / "kelvo.db");
  db.connect();
  const std::string key = "kelvo_report_views";
  const std::string limit = "max_tags_per_transaction";
  const auto seen = [&] {
    return std::pair{db.feedback.get_achievement_counter(key), db.setting.get(limit)};
  };
  using Seen = std::pair<std::int64_t, std::optional<std::string>>;
  EXPECT_EQ(seen(), Seen(0, "10"));
  std::thread([&] {
    db.feedback.increment_achievement_counter(key, 3);
    db.setting.set(limit, "4");
  }).join();
  EXPECT_EQ(seen(), Seen(3, "4"));
  try {
    db.atomic([&] {
      db.feedback.increment_achievement_counter(key, 7);
      db.setting.set(limit, "5");
      EXPECT_EQ(seen(), Seen(10, "5"));
      throw ValueError("undo");
    });
  } catch (const ValueError&) {
  }
  EXPECT_EQ(seen(), Seen(3, "4"));
  db.atomic([&] {
    EXPECT_EQ(seen(), Seen(3, "4"));
    db::Connection& c = db.backend().require_connection();
    c.execute("UPDATE achievement_counters SET counter_value = 40 WHERE counter_key = ?", {key});
    c.execute("DELETE FROM settings WHERE key = ?", {limit});
    EXPECT_EQ(seen(), Seen(40, std::nullopt));
  });
  EXPECT_EQ(seen(), Seen(40, std::nullopt));
  db.close();
  db::DatabaseRuntime::reset_active_database_guard_for_tests();
}

// A file from before the ledger totals gets them on its next connect, summed
// from the ledger it holds; a file whose table lost a trigger gets them
// summed again.
TEST(LedgerCacheTest, LedgerTotalsAreBuiltForFilesWithoutThem) {
  const core::ScopedClock clock(sys_days{year{YEAR} / 3 / 20} + hours{12});
  TempDir dir;
  const auto path = dir / "kelvo.db";
  const std::vector<std::string> removals = {
      "DROP TRIGGER ledger_totals_insert; DROP TRIGGER ledger_totals_delete; "
      "DROP TRIGGER ledger_totals_update; DROP TABLE ledger_totals",
      "DROP TRIGGER ledger_totals_update",
      // A trigger of the right name that does not keep the table (as an
      // earlier build's, with other texts, is not known to).
      "DROP TRIGGER ledger_totals_update; CREATE TRIGGER ledger_totals_update AFTER UPDATE ON "
      "transactions BEGIN SELECT 1; END",
      // The narrower month table of an earlier build, kept by its own
      // trigger: it goes, and so does its trigger's cost to the writes.
      "CREATE TABLE ledger_month_totals (n INTEGER); CREATE TRIGGER ledger_month_totals_insert "
      "AFTER INSERT ON transactions BEGIN INSERT INTO ledger_month_totals VALUES (1); END"};
  for (std::size_t round = 0; round < removals.size(); ++round) {
    const std::string& removal = removals[round];
    SCOPED_TRACE(removal);
    Database db(path);
    db.connect();
    const std::string n = std::to_string(round);
    const std::int64_t bank = db.account.create({.name = "Bank " + n}).id;
    const std::int64_t food = db.category.create({.name = "Food " + n, .cat_type = "expense"}).id;
    for (int i = 0; i < 30; ++i) {
      db.transaction.create(
          {.account_id = bank,
           .tx_type = i % 4 == 0 ? "income" : "expense",
           .amount = core::Money::from_cents(100 + i),
           .tx_date = fmt::format("{:04}-{:02}-{:02}", YEAR - (i % 2), i % 12 + 1, i % 28 + 1),
           .category_id = i % 3 == 0 ? std::optional<std::int64_t>(food) : std::nullopt});
    }
    auto& c = db.backend().require_connection();
    c.exec_script(removal);
    // Rows written while the table or a trigger is missing.
    c.execute("UPDATE transactions SET amount_cents = amount_cents * 2 WHERE id % 5 = 0");
    c.execute("DELETE FROM transactions WHERE id % 7 = 0");
    db.close();
    db::DatabaseRuntime::reset_active_database_guard_for_tests();

    Database again(path);
    again.connect();
    EXPECT_EQ(ledger_totals_mismatches(again.backend().require_connection()),
              std::vector<std::string>{});
    EXPECT_GT(
        again.backend().require_connection().scalar("SELECT COUNT(*) FROM ledger_totals")->as_int(),
        0);
    EXPECT_EQ(again.backend()
                  .require_connection()
                  .scalar("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'ledger_month%'")
                  ->as_int(),
              0);
    again.close();
    db::DatabaseRuntime::reset_active_database_guard_for_tests();
  }
}

// A file whose table and triggers are this build's own is not filled again
// when it is opened (the fill is a pass over the whole ledger).
TEST(LedgerCacheTest, LedgerTotalsOfThisBuildAreKeptAsTheyAre) {
  TempDir dir;
  const auto path = dir / "kelvo.db";
  {
    Database db(path);
    db.connect();
    const std::int64_t bank = db.account.create({.name = "Bank"}).id;
    db.transaction.create({.account_id = bank, .tx_type = "expense", .amount = "12.50"});
    // A group no reader asks for, which a fill would not make.
    db.backend().require_connection().exec_script(
        "INSERT INTO ledger_totals VALUES ('marker', 1, '', 0, 0, '', 0, 0, '', 0, 0, 0)");
    db.close();
    db::DatabaseRuntime::reset_active_database_guard_for_tests();
  }
  Database again(path);
  again.connect();
  db::Connection& c = again.backend().require_connection();
  EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM ledger_totals WHERE month = 'marker'")->as_int(), 1);
  EXPECT_EQ(ledger_totals_mismatches(c), std::vector<std::string>{});
  again.close();
  db::DatabaseRuntime::reset_active_database_guard_for_tests();
}

// A statement in use is never handed out again; more shapes than the cache
// holds only cost fresh preparations.
TEST(StatementCacheTest, HeldStatementsStayTheirsAndOverflowIsHarmless) {
  TempDir dir;
  Database db(dir / "kelvo.db");
  db.connect();
  db::Connection& c = db.backend().require_connection();
  c.exec_script("CREATE TABLE numbers (n INTEGER); INSERT INTO numbers VALUES (1), (2), (3)");
  const std::string sql = "SELECT n FROM numbers WHERE n >= ? ORDER BY n";
  {
    db::Statement outer = c.prepare(sql);
    outer.bind_all({2});
    ASSERT_TRUE(outer.step());
    {
      db::Statement inner = c.prepare(sql);
      inner.bind_all({1});
      ASSERT_TRUE(inner.step());
      EXPECT_EQ(inner.int64(0), 1);
    }
    // The inner one went back to the cache; the outer goes on where it was.
    EXPECT_EQ(outer.int64(0), 2);
    ASSERT_TRUE(outer.step());
    EXPECT_EQ(outer.int64(0), 3);
  }
  // A statement comes back reset and unbound.
  {
    db::Statement again = c.prepare(sql);
    EXPECT_FALSE(again.step());  // n >= NULL matches nothing
  }
  for (std::size_t i = 0; i < 3 * db::Connection::STATEMENT_CACHE_SIZE; ++i) {
    const auto value =
        c.scalar("SELECT n + " + std::to_string(i) + " FROM numbers WHERE n = ?", {3});
    ASSERT_TRUE(value);
    EXPECT_EQ(value->as_int(), 3 + static_cast<std::int64_t>(i));
  }
  EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM numbers")->as_int(), 3);
  db.close();
  db::DatabaseRuntime::reset_active_database_guard_for_tests();
}

}  // namespace
}  // namespace kelvo::test
