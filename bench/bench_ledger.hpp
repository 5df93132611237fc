#pragma once

// The generated benchmark ledger, shared by the benchmark programs: ten years
// of transactions (about 830 a month at the default 100,000 rows), 65
// categories of which four are savings, 12% of the rows incomes, a default
// budget for every year, monthly transfers and a few balance adjustments.
//
// KELVO_BENCH_LEDGER_ROWS=1000000 builds the million-row ledger over the same
// ten years instead (a month then holds ten times the rows).
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/sync_utils.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/db/backend.hpp"

namespace kelvo::bench {

namespace fs = std::filesystem;
using kelvo::db::Database;

constexpr int FIRST_YEAR = 2015;
constexpr int YEARS = 10;

inline std::int64_t ledger_rows() {
  if (const char* env = std::getenv("KELVO_BENCH_LEDGER_ROWS")) {
    const long long n = std::atoll(env);
    if (n > 0)
      return n;
  }
  return 100'000;
}

// splitmix64: the same sequence on every platform and standard library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  std::int64_t below(std::int64_t n) {
    return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(n));
  }

 private:
  std::uint64_t state_;
};

struct CategorySpec {
  const char* name;
  const char* type;
  bool savings;
  std::int64_t typical_cents;  // a typical amount
  int weight;                  // relative frequency within its type
};

// 8 income and 57 expense categories, four of them savings.
inline std::vector<CategorySpec> category_specs() {
  std::vector<CategorySpec> specs = {
      {"Salary", "income", false, 320000, 40},
      {"Bonus", "income", false, 150000, 3},
      {"Freelance", "income", false, 60000, 15},
      {"Interest", "income", false, 1500, 12},
      {"Dividends", "income", false, 8000, 8},
      {"Refunds", "income", false, 4000, 12},
      {"Gifts received", "income", false, 10000, 5},
      {"Other income", "income", false, 5000, 5},
      {"Savings", "expense", true, 30000, 8},
      {"Emergency fund", "expense", true, 20000, 4},
      {"Retirement", "expense", true, 40000, 3},
      {"Vacation fund", "expense", true, 15000, 3},
      {"Groceries", "expense", false, 4500, 120},
      {"Restaurants", "expense", false, 3000, 60},
      {"Coffee", "expense", false, 450, 70},
      {"Rent", "expense", false, 95000, 4},
      {"Electricity", "expense", false, 6000, 4},
      {"Water", "expense", false, 2500, 4},
      {"Gas", "expense", false, 3500, 4},
      {"Internet", "expense", false, 4000, 4},
      {"Phone", "expense", false, 2500, 4},
      {"Fuel", "expense", false, 5500, 30},
      {"Public transport", "expense", false, 250, 50},
      {"Taxi", "expense", false, 1500, 15},
      {"Parking", "expense", false, 400, 20},
      {"Car maintenance", "expense", false, 25000, 2},
      {"Car insurance", "expense", false, 45000, 1},
      {"Health insurance", "expense", false, 12000, 4},
      {"Pharmacy", "expense", false, 1800, 15},
      {"Doctor", "expense", false, 6000, 4},
      {"Dentist", "expense", false, 9000, 2},
      {"Gym", "expense", false, 3500, 4},
      {"Sports", "expense", false, 2500, 6},
      {"Clothing", "expense", false, 5000, 12},
      {"Shoes", "expense", false, 7000, 4},
      {"Electronics", "expense", false, 20000, 3},
      {"Books", "expense", false, 1800, 6},
      {"Streaming", "expense", false, 1200, 8},
      {"Music", "expense", false, 1000, 4},
      {"Games", "expense", false, 3000, 4},
      {"Cinema", "expense", false, 1200, 5},
      {"Concerts", "expense", false, 6000, 2},
      {"Travel", "expense", false, 40000, 2},
      {"Hotels", "expense", false, 15000, 2},
      {"Flights", "expense", false, 30000, 1},
      {"Gifts", "expense", false, 4000, 6},
      {"Charity", "expense", false, 2500, 3},
      {"Education", "expense", false, 15000, 2},
      {"Courses", "expense", false, 8000, 2},
      {"Childcare", "expense", false, 30000, 3},
      {"School", "expense", false, 10000, 2},
      {"Pets", "expense", false, 3500, 6},
      {"Vet", "expense", false, 8000, 1},
      {"Home supplies", "expense", false, 2500, 12},
      {"Furniture", "expense", false, 30000, 1},
      {"Repairs", "expense", false, 12000, 2},
      {"Garden", "expense", false, 2000, 3},
      {"Haircut", "expense", false, 2000, 4},
      {"Cosmetics", "expense", false, 1500, 6},
      {"Bank fees", "expense", false, 500, 4},
      {"Taxes", "expense", false, 50000, 1},
      {"Subscriptions", "expense", false, 900, 8},
      {"Software", "expense", false, 2000, 3},
      {"Postage", "expense", false, 300, 2},
      {"Miscellaneous", "expense", false, 1500, 10},
  };
  return specs;
}

struct Category {
  std::int64_t id;
  CategorySpec spec;
};

struct Ledger {
  fs::path dir;
  std::unique_ptr<Database> db;
  std::int64_t bank = 0;
  std::int64_t card = 0;
  std::int64_t cash = 0;
  std::int64_t budget_2024 = 0;
  std::vector<Category> income;
  std::vector<Category> expense;

  Ledger() {
    dir = fs::temp_directory_path() / fmt::format("kelvo-bench-{}", std::random_device{}());
    fs::create_directories(dir);
    db = std::make_unique<Database>(dir / "kelvo.db");
    db->connect();
  }
  ~Ledger() {
    db->close();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  const Category& pick(Random& rng, const std::vector<Category>& from) {
    int total = 0;
    for (const Category& c : from)
      total += c.spec.weight;
    std::int64_t r = rng.below(total);
    for (const Category& c : from) {
      r -= c.spec.weight;
      if (r < 0)
        return c;
    }
    return from.back();
  }

  // The master data through the facades, the ledger rows in one atomic block
  // by `insert_rows`, then the transfers and adjustments through the facades.
  void fill(std::int64_t rows) {
    bank =
        db->account.create({.name = "Bank", .account_type = "bank", .opening_balance = "2500"}).id;
    card = db->account.create({.name = "Card", .account_type = "credit"}).id;
    cash =
        db->account.create({.name = "Cash", .account_type = "cash", .opening_balance = "100"}).id;
    for (const CategorySpec& spec : category_specs()) {
      const auto record = db->category.create(
          {.name = spec.name, .cat_type = spec.type, .is_savings = spec.savings});
      (std::string_view(spec.type) == "income" ? income : expense).push_back({record.id, spec});
    }
    // A default budget per year: a monthly cell for the first 30 expense
    // categories and an income goal for the salary.
    for (int year = FIRST_YEAR; year < FIRST_YEAR + YEARS; ++year) {
      db->atomic([&] {
        const auto budget = db->budget.create(fmt::format("B{}", year), year);
        db->budget.set_default_for_year(budget.id);
        if (year == 2024)
          budget_2024 = budget.id;
        for (int month = 1; month <= 12; ++month) {
          for (std::size_t i = 0; i < 30; ++i) {
            const Category& c = expense[i];
            db->budget.upsert_amount(
                budget.id, c.id, year, month,
                kelvo::core::Money::from_cents(c.spec.typical_cents * c.spec.weight / 6));
          }
          db->budget.upsert_amount(budget.id, income[0].id, year, month, "3200");
        }
      });
    }
    insert_rows(rows);
    Random rng(7);
    for (int m = 0; m < YEARS * 12; ++m) {
      const std::string date =
          fmt::format("{:04}-{:02}-{:02}", FIRST_YEAR + m / 12, m % 12 + 1, 25);
      db->transaction.transfer_between_accounts(
          {.from_account_id = bank, .to_account_id = card, .amount = "400", .tx_date = date});
      if (m % 12 == 11) {
        db->transaction.record_balance_adjustment(
            {.account_id = bank,
             .signed_amount = kelvo::core::Money::from_cents(rng.below(20000) - 10000),
             .tx_date = date});
      }
    }
  }

  // Writes exactly what `db.transaction.create` writes for each row (the row
  // with its resolved category, the account balance, the change log event;
  // the ledger has no savings goals) without the feedback step, whose
  // messages a loaded history does not need. One prepared insert runs for
  // every row and each balance moves once by the sum of its rows.
  void insert_rows(std::int64_t rows) {
    namespace core = kelvo::core;
    auto& backend = db->backend();
    Random rng(42);
    const std::int64_t months = YEARS * 12;
    const std::string device = core::normalize_master_data_device_id(std::nullopt);
    static const std::array<const char*, 12> shops = {
        "Corner Market", "City Mall",    "Main Street",  "Online Store",
        "Station Kiosk", "Green Grocer", "Bakery",       "Pharmacy 24",
        "Hardware Co",   "Bookshop",     "Cafe Central", "Petrol Stop"};
    backend.atomic([&] {
      auto& c = backend.require_connection();
      std::map<std::int64_t, std::int64_t> balance;
      auto insert = c.prepare(
          "INSERT INTO transactions (account_id, type, amount_cents, description, category, "
          "category_id, date, subcategory, payment_method, receipt_path, note, to_account_id, "
          "is_transfer, exchange_rate, converted_amount_cents, is_reconciled, created_at, sync_id, "
          "sync_version, updated_at, last_modified_by_device_id) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, NULL, ?, NULL, ?, NULL, 0, NULL, NULL, 0, ?, ?, 1, ?, ?)");
      std::int64_t written = 0;
      for (std::int64_t m = 0; m < months; ++m) {
        const int year = FIRST_YEAR + static_cast<int>(m / 12);
        const int month = static_cast<int>(m % 12) + 1;
        const int days = static_cast<int>(static_cast<unsigned>(
            (std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month)) /
             std::chrono::last)
                .day()));
        const std::int64_t in_month = rows * (m + 1) / months - written;
        // Sorted days: rows are entered roughly in date order.
        std::vector<int> day_of(static_cast<std::size_t>(in_month));
        for (auto& d : day_of)
          d = static_cast<int>(rng.below(days)) + 1;
        std::sort(day_of.begin(), day_of.end());
        for (const int day : day_of) {
          const bool is_income = rng.below(100) < 12;
          const Category& cat = pick(rng, is_income ? income : expense);
          const std::int64_t cents =
              std::max<std::int64_t>(1, cat.spec.typical_cents * (40 + rng.below(121)) / 100);
          const std::int64_t method = rng.below(10);
          const char* payment = is_income ? "transfer" : method < 6 ? "card" : "cash";
          const std::int64_t account = is_income    ? bank
                                       : method < 6 ? (rng.below(3) == 0 ? card : bank)
                                                    : cash;
          const std::string description =
              is_income ? fmt::format("{} {:02}/{}", cat.spec.name, month, year)
                        : fmt::format("{} at {}", cat.spec.name,
                                      shops[static_cast<std::size_t>(rng.below(12))]);
          const bool noted = rng.below(10) == 0;
          const std::string sync_id = core::generate_ulid();
          const std::string now = core::utc_now_iso();
          insert.bind_all({account, is_income ? "income" : "expense", cents, description,
                           cat.spec.name, cat.id,
                           fmt::format("{:04}-{:02}-{:02}", year, month, day), payment,
                           noted ? kelvo::core::Value(fmt::format("note {}", rng.below(1000)))
                                 : kelvo::core::Value(),
                           core::local_now_text(), sync_id, now, device});
          insert.run();
          insert.reset();
          balance[account] += is_income ? cents : -cents;
          backend.sync.record_transaction_sync_event({.sync_id = sync_id,
                                                      .operation = "create",
                                                      .transaction_version = 1,
                                                      .device_id = device,
                                                      .created_at = now});
          ++written;
        }
      }
      for (const auto& [account, cents] : balance)
        backend.accounts.update_account_balance(account, core::Money::from_cents(cents));
    });
  }
};

// A connected, empty ledger (no accounts or categories yet).
Ledger& empty_ledger();
// The ledger filled with ledger_rows() transactions on first use, then
// opened again the way the program finds it at start.
Ledger& ledger();

// A folder of this program's own in the temporary folder, removed with
// everything in it when the program ends.
const fs::path& scratch_folder();

}  // namespace kelvo::bench
