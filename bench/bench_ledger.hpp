#pragma once

// The generated benchmark ledger, shared by the benchmark programs.
#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <random>

#include "kelvo/db/database.hpp"

namespace kelvo::bench {

namespace fs = std::filesystem;
using kelvo::db::Database;

constexpr int kLedgerSize = 100'000;

struct Ledger {
  fs::path dir;
  std::unique_ptr<Database> db;
  std::int64_t bank = 0;
  std::int64_t card = 0;

  Ledger() {
    dir = fs::temp_directory_path() / fmt::format("kelvo-bench-{}", std::random_device{}());
    fs::create_directories(dir);
    db = std::make_unique<Database>(dir / "kelvo.db");
    db->connect();
    bank = db->account.create({.name = "Bank", .opening_balance = "1000000"}).id;
    card = db->account.create({.name = "Card", .account_type = "credit"}).id;
    auto& c = db->backend().require_connection();
    const char* categories[] = {"Food", "Rent", "Transport", "Fun", "Health", "Salary"};
    for (int i = 0; i < 6; ++i) {
      c.execute(
          "INSERT INTO categories (name, type, color, icon, is_savings, sync_version) "
          "VALUES (?, ?, '#888888', '', 0, 1)",
          {categories[i], i == 5 ? "income" : "expense"});
    }
  }
  ~Ledger() {
    db->close();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Transactions spread over four years, written in batches of one atomic
  // block each, the way an import writes them.
  void fill(int count) {
    std::mt19937 rng(42);
    const char* categories[] = {"Food", "Rent", "Transport", "Fun", "Health", "Salary"};
    auto& backend = db->backend();
    for (int start = 0; start < count; start += 1000) {
      backend.atomic([&] {
        for (int i = start; i < std::min(count, start + 1000); ++i) {
          const int category = static_cast<int>(rng() % 6);
          const int day = static_cast<int>(rng() % (4 * 365));
          const int year = 2021 + day / 365;
          const int month = (day % 365) / 31 + 1;
          const int dom = (day % 31) % 28 + 1;
          db->transaction.create(
              {.account_id = (i % 5 == 0) ? card : bank,
               .tx_type = category == 5 ? "income" : "expense",
               .amount = static_cast<long>(rng() % 50000 + 100),
               .description = fmt::format("Payment {} at shop {}", i, rng() % 300),
               .category = categories[category],
               .tx_date = fmt::format("{:04}-{:02}-{:02}", year, month, dom)});
        }
      });
    }
  }
};

// A connected, empty ledger (accounts and categories only).
Ledger& empty_ledger();
// The same ledger filled with kLedgerSize transactions, on first use.
Ledger& ledger();

}  // namespace kelvo::bench
