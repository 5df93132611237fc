#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/database/database.hpp"
#include "support/step_random.hpp"

namespace kelvo::test {

// The writes through the program that the randomised storage tests draw
// from, on a ledger of two accounts: each step takes what it needs from the
// seeded generator, so the same seed gives the same writes.
class LedgerSteps {
 public:
  struct Ledger {
    std::int64_t bank = 0;
    std::int64_t card = 0;
    // The category texts rows are given; the caller may add to them.
    const std::vector<std::string>* categories = nullptr;
    // The payment methods rows are given; none: "cash", drawing nothing.
    std::vector<std::string> payment_methods{};
    // Whether an edit may change a row's type (else it edits its note).
    bool edit_type = false;
  };
  LedgerSteps(db::Database& db, Random& rng, Ledger ledger, std::function<std::string()> date,
              std::function<core::Money()> amount)
      : db_(db),
        rng_(rng),
        ledger_(std::move(ledger)),
        date_(std::move(date)),
        amount_(std::move(amount)) {}

  // A new income or expense on either account; its id.
  std::int64_t create(bool income);
  // One field of one of `rows` edited; a row of odd values the program
  // refuses to edit stays as it is.
  void edit(const std::vector<std::int64_t>& rows);
  // One of `rows` deleted through the program (by plain SQL when the
  // program cannot undo its values) and taken out of `rows`; its id.
  std::int64_t remove(std::vector<std::int64_t>& rows);
  void transfer();
  // A balance adjustment of the bank account; its id.
  std::int64_t adjustment();

 private:
  db::Database& db_;
  Random& rng_;
  Ledger ledger_;
  std::function<std::string()> date_;
  std::function<core::Money()> amount_;
};

}  // namespace kelvo::test
