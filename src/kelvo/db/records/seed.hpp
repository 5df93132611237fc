#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/money.hpp"

namespace kelvo::db {

// An account the first-run wizard asks for.
struct AccountSpec {
  std::string name{};
  std::string account_type = "bank";
  core::MoneyLike opening_balance = 0;
  // Nothing or blank takes the default currency.
  std::optional<std::string> currency{};
};

// Arguments of `seed_initial_data`.
struct InitialSeedOptions {
  bool include_default_categories = true;
  // Used only when `account_specs` is not given; an empty list stands for the
  // language's default account name.
  std::optional<std::vector<std::string>> account_names{};
  // An empty list stands for one bank account with the language's default
  // account name, balance 0, in the default currency.
  std::optional<std::vector<AccountSpec>> account_specs{};
  std::string language = "en";
  bool update_existing_category_metadata = true;
};

}  // namespace kelvo::db
