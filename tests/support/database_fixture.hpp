#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kelvo/database/database.hpp"
#include "kelvo/db/runtime.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::test {

// A connected Database on a fresh file in a temporary folder.
class DatabaseTest : public ::testing::Test {
 protected:
  DatabaseTest() { db.connect(); }
  ~DatabaseTest() override {
    db.close();
    db::DatabaseRuntime::reset_active_database_guard_for_tests();
  }

  db::Connection& sql();
  std::int64_t count(const std::string& query) { return sql().scalar(query)->as_int(); }
  // SQL's own sum, in cents, of the rows of `type` dated `since` or later
  // whose account is kept in `currency` (compared upper cased).
  std::int64_t currency_sum(const std::string& type, const std::string& currency,
                            const std::string& since);

  // A ledger row written straight into the store, for tests of parts that
  // read transactions. Returns the new row id.
  std::int64_t insert_transaction_row(std::optional<std::int64_t> account_id,
                                      const std::string& type, std::int64_t amount_cents,
                                      const std::string& date, const std::string& category = "",
                                      std::optional<std::int64_t> category_id = std::nullopt,
                                      int is_transfer = 0,
                                      const std::string& payment_method = "cash");

  TempDir dir;
  db::Database db{dir / "kelvo.db"};
};

}  // namespace kelvo::test
