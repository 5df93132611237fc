#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/money.hpp"

// What the transaction and transfer editors hand the transactions view
// service once they are accepted.
namespace kelvo::app::view_services {

// One income or expense, for `create`, `duplicate` and `update`.
struct TransactionForm {
  std::optional<std::int64_t> account_id{};
  // The currency of a row without an account (one whose account is gone):
  // a copy of it stays in that currency. Not used while `account_id` is
  // given, nor by `update`, which leaves the stored one as it is.
  std::optional<std::string> kept_currency{};
  // "expense" or "income".
  std::string tx_type{};
  // The amount as entered.
  core::Money amount{};
  // Stored instead of `amount` when given (the converted amount of a
  // foreign-currency entry).
  std::optional<core::Money> stored_amount{};
  // The currency a foreign-currency entry was made in, upper case. Storage
  // keeps only the rate and the converted amount.
  std::optional<std::string> base_currency{};
  // Both nothing unless the entry was made in a foreign currency.
  std::optional<double> exchange_rate{};
  std::optional<core::Money> converted_amount{};
  std::optional<std::string> description{};
  std::optional<std::string> category{};
  std::optional<std::string> subcategory{};
  // Empty is "cash".
  std::string payment_method{};
  // "YYYY-MM-DD".
  std::string tx_date{};
  std::optional<std::string> note{};
  std::optional<std::string> receipt_path{};
  // The tag set, in this order; `update` replaces the stored set with it.
  std::vector<std::int64_t> tags{};
};

// Money moved between two accounts, for `transfer` and
// `record_credit_payment` (the card is the destination).
struct TransferForm {
  // Nothing for a side without an account; the service refuses it before
  // anything is written.
  std::optional<std::int64_t> from_account_id{};
  std::optional<std::int64_t> to_account_id{};
  core::Money amount{};
  std::optional<double> exchange_rate{};
  // The destination amount.
  std::optional<core::Money> converted_amount{};
  std::optional<std::string> tx_date{};
  std::optional<std::string> description{};
  std::optional<std::string> note{};
};

}  // namespace kelvo::app::view_services
