#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/db/records/account.hpp"
#include "kelvo/db/records/setting.hpp"
#include "kelvo/db/records/transaction.hpp"

namespace kelvo::db {
class Database;
}

namespace kelvo::app::view_services {

struct AccountsViewState {
  std::vector<db::AccountRecord> accounts;
};

// What a balance adjustment would do to an account on a date.
struct BalanceAdjustmentPreview {
  std::optional<std::int64_t> account_id;
  std::string currency;
  double balance_as_of = 0.0;
  double signed_adjustment = 0.0;
  double projected_balance = 0.0;
  // The chosen date lies before the day the account was created.
  bool warn_before_creation_date = false;

  friend bool operator==(const BalanceAdjustmentPreview&,
                         const BalanceAdjustmentPreview&) = default;
};

struct NewAccountInput {
  std::string name{};
  std::string account_type = "bank";
  core::MoneyLike opening_balance = 0;
  std::optional<std::string> currency{};
  bool set_as_default = false;
};

struct AccountInput {
  std::string name{};
  std::string account_type = "bank";
  std::optional<std::string> currency{};
};

// The day an account was created, from its stored `created_at`: a date or a
// date-time (a blank between date and time reads as "T"). Nothing for empty
// or unreadable text.
std::optional<std::chrono::year_month_day> account_creation_day(std::string_view created_at);

// The creation day the accounts table shows: the first ten characters of
// the stored text (a date-time shows its date); empty for no text.
std::string account_created_day_text(std::string_view created_at);

// The currency codes an account can take, from the currency list in its
// order: each code trimmed and upper-cased, empty and repeated codes left out.
std::vector<std::string> account_currency_codes(const std::vector<db::CurrencyRecord>& currencies);

// The accounts page and the balance-adjustment dialog. Storage checks every
// rule; its failures reach the caller unchanged.
class AccountsViewService {
 public:
  explicit AccountsViewService(db::Database& db) : db_(db) {}

  AccountsViewState load_state();
  // Bank and credit accounts only, in list order.
  std::vector<db::AccountRecord> list_balance_adjustment_accounts();
  // ValueError when an account is given and `on_date` is not an ISO date.
  BalanceAdjustmentPreview preview_balance_adjustment(
      std::optional<std::int64_t> account_id, const std::string& on_date, double signed_adjustment,
      std::optional<std::int64_t> exclude_transaction_id = std::nullopt);

  // The account and, when asked, its default flag are written together.
  OperationFeedback create(const NewAccountInput& input);
  OperationFeedback update(std::int64_t account_id, const AccountInput& input);
  // `delete` is a keyword. The account's transactions stay, without an
  // account.
  OperationFeedback remove(std::int64_t account_id);
  // How many transactions the account holds, transfer legs included.
  std::int64_t transaction_count(std::int64_t account_id);
  OperationFeedback set_default(std::int64_t account_id);

  // The record holds `account_id`, `signed_amount`, `tx_date` and optionally
  // `note`: KeyError for a missing key, ValueError for an id or amount that
  // cannot be read. The payload's `transaction_id` names the row written.
  OperationFeedback record_balance_adjustment(const Json& record);
  OperationFeedback update_balance_adjustment(std::int64_t transaction_id, const Json& record);

 private:
  db::Database& db_;
};

// The balance-adjustment record read for storage (shared with the
// transactions service).
db::BalanceAdjustment read_balance_adjustment(const Json& record);

}  // namespace kelvo::app::view_services
