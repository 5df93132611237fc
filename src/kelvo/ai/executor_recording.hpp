#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "kelvo/ai/executor_resolvers.hpp"
#include "kelvo/ai/schema_contract.hpp"
#include "kelvo/core/json_text.hpp"
#include "kelvo/db/records/account.hpp"

namespace kelvo::db {
class Database;
}

namespace kelvo::ai {

// An account picked for a recording, with the name the reply shows for it.
using ResolvedAccount = std::pair<std::string, db::AccountRecord>;

// Carries out what the reading says about credit cards before an expense is
// recorded: paying a card's balance from a bank or cash account, and buying
// with a card.
class ExecutorCreditCardHelper {
 public:
  ExecutorCreditCardHelper(db::Database& db, const ExecutorAccountResolver& accounts)
      : db_(db), accounts_(accounts) {}

  // The credit account a card payment goes to, or nothing: the record's
  // account, else the one card the sentence names, else the only card when
  // the sentence speaks of a card.
  std::optional<db::AccountRecord> resolve_credit_payment_target(
      const Json& action, const SentenceReading& reading) const;
  // The bank or cash account a card payment comes from, or nothing: the one
  // the sentence names, else the default one.
  std::optional<db::AccountRecord> resolve_credit_payment_source(
      const SentenceReading& reading) const;

  // Records the card payment the reading describes, on `tx_date` (today
  // when nothing); nothing when it describes none. A reply asking for the
  // card or the paying account when either cannot be told, or when one of
  // them does not keep the currency the sentence names (nothing is written
  // then).
  std::optional<ActionResult> maybe_record_credit_card_payment(
      const Json& action, const SentenceReading& reading,
      const std::optional<std::string>& tx_date = std::nullopt) const;

  // The account an expense goes on (or an income comes into), or a reply
  // asking which card was used: the record's account, the card used or
  // named, the bank account of a debit card, the cash of a wallet, else the
  // account the sentence names or the default one. ValueError with the
  // account message when no account fits.
  std::variant<ResolvedAccount, ActionResult> resolve_expense_account(
      const Json& action, const SentenceReading& reading) const;

 private:
  db::Database& db_;
  const ExecutorAccountResolver& accounts_;
};

// Writes "add_income" and "add_expense" actions to the ledger with the
// source "nl_assistant".
class ExecutorTransactionRecorder {
 public:
  ExecutorTransactionRecorder(db::Database& db, const ExecutorAccountResolver& accounts,
                              const ExecutorCategoryResolver& categories,
                              const ExecutorCreditCardHelper& cards)
      : db_(db), accounts_(accounts), categories_(categories), cards_(cards) {}

  // The reading is what the rules read in the sentence; a record without
  // one is taken as it stands (today, no account or card named). A move
  // between the person's own accounts is not recorded: the reply says how
  // transfers are entered. The row is stored on the day the reading gives;
  // a day that cannot be told, or is still to come, is answered and not
  // stored. A currency named with the amount ("1,500 pesos") must be the
  // account's: the one account of that currency takes the row when the
  // sentence names none, else the reply asks. The payment method follows
  // the account: "credit_card" on a credit account, as the transaction
  // dialog stores it, else "cash". Every reply names the day stored.
  ActionResult add_income(const Json& action, const SentenceReading& reading = {}) const;
  ActionResult add_expense(const Json& action, const SentenceReading& reading = {}) const;

 private:
  // The account when it keeps the currency the sentence names with its
  // amount (or names none); else the only account in that currency, unless
  // the sentence chose the account; else the reply that asks.
  std::variant<ResolvedAccount, ActionResult> in_named_currency(
      const Json& action, const ResolvedAccount& account, const SentenceReading& reading) const;
  ActionResult record(const Json& action, const ResolvedAccount& account,
                      const std::string& tx_type, const std::optional<std::string>& tx_date,
                      const SentenceReading& reading) const;

  db::Database& db_;
  const ExecutorAccountResolver& accounts_;
  const ExecutorCategoryResolver& categories_;
  const ExecutorCreditCardHelper& cards_;
};

// The text of a record field, or nothing when it is absent or null.
std::optional<std::string> record_text(const Json& action, const char* key);

}  // namespace kelvo::ai
