/*
 * Serves the accounts page by passing reads and writes to the database object and shaping the
 * answers for display. Writes return feedback that selects the affected account, except removal,
 * which has none left to select. Adjustments arrive as JSON and go through
 * read_balance_adjustment() before storage is called, so an unreadable record changes nothing. The
 * free functions turn stored dates and currency codes into what the page needs, and the preview
 * uses one of them to decide on its warning.
 */
#include "kelvo/app/view_services/accounts_view_service.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "kelvo/app/view_services/record_fields.hpp"
#include "kelvo/core/clock.hpp"
#include "kelvo/core/dates.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/db/records/stored_datetime.hpp"

namespace kelvo::app::view_services {

using fields::selecting;

// A plain date is tried first, then a date-time, of which only the date part is returned.
std::optional<std::chrono::year_month_day> account_creation_day(std::string_view created_at) {
  std::string text(core::strip(created_at));
  if (text.empty())
    return std::nullopt;
  if (const auto date = core::parse_calendar_date(text))
    return date;
  // A date-time: the date, then "T" (or a blank read as "T") and a time.
  if (text.size() > 10 && (text[10] == ' ' || text[10] == 'T')) {
    // Index 10 is the character right after YYYY-MM-DD. Both separators are brought to a blank
    // before parsing, so "2024-03-05T10:00:00" is read as "2024-03-05 10:00:00".
    text[10] = ' ';
    if (const auto stamp = db::parse_stored_datetime(text))
      return stamp->date;
  }
  return std::nullopt;
}

std::string account_created_day_text(std::string_view created_at) {
  // Ten characters, not ten bytes: a continuation byte never starts one.
  std::size_t end = 0;
  int characters = 0;
  while (end < created_at.size()) {
    const auto byte = static_cast<unsigned char>(created_at[end]);
    // The counter moves only on bytes that start a character, and the eleventh such byte ends the
    // loop. The trailing bytes of the tenth character are therefore still included, and a shorter
    // text is returned whole.
    if ((byte & 0xC0) != 0x80 && characters++ == 10)
      break;
    ++end;
  }
  return std::string(created_at.substr(0, end));
}

std::vector<std::string> account_currency_codes(const std::vector<db::CurrencyRecord>& currencies) {
  std::vector<std::string> codes;
  std::set<std::string> seen;
  for (const db::CurrencyRecord& currency : currencies) {
    std::string code = core::upper(core::strip(currency.code));
    // insert() reports false for a code already seen, so the first occurrence sets the position:
    // "usd", " USD", "eur" gives USD, EUR.
    if (code.empty() || !seen.insert(code).second)
      continue;
    codes.push_back(std::move(code));
  }
  return codes;
}

db::BalanceAdjustment read_balance_adjustment(const Json& record) {
  // Runs before the at() calls so that a missing key surfaces as this project's KeyError and not
  // as the JSON library's exception. `note` is read with get() because it may be absent.
  fields::require_all(record, {"account_id", "signed_amount", "tx_date"});
  return db::BalanceAdjustment{
      .account_id = fields::to_int(record.at("account_id")),
      .signed_amount = fields::to_float(record.at("signed_amount")),
      .tx_date = fields::to_text(record.at("tx_date")),
      .note = fields::to_optional_text(fields::get(record, "note")),
  };
}

AccountsViewState AccountsViewService::load_state() {
  return AccountsViewState{.accounts = db_.account.list()};
}

std::vector<db::AccountRecord> AccountsViewService::list_balance_adjustment_accounts() {
  std::vector<db::AccountRecord> accounts = db_.account.list();
  std::erase_if(accounts, [](const db::AccountRecord& account) {
    return account.account_type != "bank" && account.account_type != "credit";
  });
  return accounts;
}

BalanceAdjustmentPreview AccountsViewService::preview_balance_adjustment(
    std::optional<std::int64_t> account_id, const std::string& on_date, double signed_adjustment,
    std::optional<std::int64_t> exclude_transaction_id) {
  // With no account chosen, the balance counts as zero and the projection equals the adjustment,
  // shown in the default currency. `on_date` is not parsed on this path, so an unfinished date
  // raises no error.
  if (!account_id) {
    return BalanceAdjustmentPreview{
        .account_id = std::nullopt,
        .currency = core::upper(core::strip(db_.setting.get_default_currency())),
        .balance_as_of = 0.0,
        .signed_adjustment = signed_adjustment,
        .projected_balance = signed_adjustment,
        .warn_before_creation_date = false,
    };
  }
  const db::AccountBalanceAsOf balance =
      db_.account.balance_as_of(*account_id, on_date, exclude_transaction_id);
  // If the account is not found or its creation text cannot be read, `created` stays empty and the
  // preview simply gives no warning.
  const std::optional<db::AccountRecord> account = db_.account.get(*account_id);
  const std::optional<std::chrono::year_month_day> created =
      account ? account_creation_day(account->created_at) : std::nullopt;
  const std::optional<std::chrono::year_month_day> chosen = core::parse_calendar_date(on_date);
  if (!chosen)
    throw ValueError("Invalid isoformat string: " + core::repr(on_date));
  const double balance_as_of = balance.balance_as_of.to_double();
  // A balance of 100 with an adjustment of -30 projects 70. The warning needs a date strictly
  // before the creation day; the day itself does not trigger it.
  return BalanceAdjustmentPreview{
      .account_id = *account_id,
      .currency = balance.currency,
      .balance_as_of = balance_as_of,
      .signed_adjustment = signed_adjustment,
      .projected_balance = balance_as_of + signed_adjustment,
      .warn_before_creation_date = created && *chosen < *created,
  };
}

OperationFeedback AccountsViewService::create(const NewAccountInput& input) {
  // Both writes share one atomic block, so a failure while setting the default does not leave the
  // new account behind. The record is handed out of the block because its id is needed for the
  // selection.
  const db::AccountRecord account = db_.atomic([&] {
    db::AccountRecord created = db_.account.create({.name = input.name,
                                                    .account_type = input.account_type,
                                                    .opening_balance = input.opening_balance,
                                                    .currency = input.currency});
    if (input.set_as_default)
      db_.account.set_default(created.id);
    return created;
  });
  return selecting(account.id);
}

OperationFeedback AccountsViewService::update(std::int64_t account_id, const AccountInput& input) {
  db_.account.update({.account_id = account_id,
                      .name = input.name,
                      .account_type = input.account_type,
                      .currency = input.currency});
  return selecting(account_id);
}

OperationFeedback AccountsViewService::remove(std::int64_t account_id) {
  db_.account.remove(account_id);
  return {};
}

std::int64_t AccountsViewService::transaction_count(std::int64_t account_id) {
  return db_.transaction.count({.account_id = account_id});
}

OperationFeedback AccountsViewService::set_default(std::int64_t account_id) {
  db_.account.set_default(account_id);
  return selecting(account_id);
}

OperationFeedback AccountsViewService::record_balance_adjustment(const Json& record) {
  const db::BalanceAdjustment adjustment = read_balance_adjustment(record);
  const db::CreatedTransaction written = db_.transaction.record_balance_adjustment(adjustment);
  return selecting(adjustment.account_id, Json{{"transaction_id", written.id}});
}

OperationFeedback AccountsViewService::update_balance_adjustment(std::int64_t transaction_id,
                                                                 const Json& record) {
  const db::BalanceAdjustment adjustment = read_balance_adjustment(record);
  const db::TransactionRecord written =
      db_.transaction.update_balance_adjustment(transaction_id, adjustment);
  // The selected account is the one named in the record, so if the edit moves the adjustment to
  // another account, the page follows it there.
  return selecting(adjustment.account_id, Json{{"transaction_id", written.id}});
}

}  // namespace kelvo::app::view_services
