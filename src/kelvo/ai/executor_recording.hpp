#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "kelvo/ai/executor_resolvers.hpp"
#include "kelvo/ai/regex.hpp"
#include "kelvo/ai/schema_contract.hpp"
#include "kelvo/core/json_text.hpp"
#include "kelvo/db/records/account.hpp"

namespace kelvo::db {
class Database;
}

namespace kelvo::ai {

// The four patterns that tell card payments and card purchases apart.
struct CreditCardDetectionPatterns {
  const Regex& has_card_reference;
  const Regex& card_payment;
  const Regex& card_payment_target;
  const Regex& card_usage;

  // The program's patterns, compiled once.
  static const CreditCardDetectionPatterns& standard();
};

// An account picked for a recording, with the name the reply shows for it.
using ResolvedAccount = std::pair<std::string, db::AccountRecord>;

// Recognises sentences about credit cards before an expense is recorded:
// paying a card's balance from a bank or cash account, and buying with a card.
class ExecutorCreditCardHelper {
 public:
  ExecutorCreditCardHelper(
      db::Database& db, const ExecutorAccountResolver& accounts,
      const CreditCardDetectionPatterns& patterns = CreditCardDetectionPatterns::standard())
      : db_(db), accounts_(accounts), patterns_(patterns) {}

  bool has_card_reference(const std::optional<std::string>& text) const;
  bool looks_like_credit_card_payment(const std::optional<std::string>& text) const;
  bool looks_like_credit_card_purchase(const std::optional<std::string>& text) const;

  // The credit account a card payment goes to, or nothing.
  std::optional<db::AccountRecord> resolve_credit_payment_target(const Json& action) const;
  // The bank or cash account a card payment comes from, or nothing.
  std::optional<db::AccountRecord> resolve_credit_payment_source(
      const std::optional<std::string>& text) const;

  // Records the card payment the sentence describes, on `tx_date` (today
  // when nothing); nothing when it describes none. The sentence is `typed`,
  // as the person wrote it, when given, else the record's description. A
  // reply asking for the card or the paying account when either cannot be
  // told, or when one of them does not keep the currency the sentence names
  // (nothing is written then).
  std::optional<ActionResult> maybe_record_credit_card_payment(
      const Json& action, const std::optional<std::string>& typed = std::nullopt,
      const std::optional<std::string>& tx_date = std::nullopt) const;

  // The account an expense goes on, or a reply asking which card was used.
  // ValueError with the account message when no account fits.
  std::variant<ResolvedAccount, ActionResult> resolve_expense_account(const Json& action) const;

 private:
  db::Database& db_;
  const ExecutorAccountResolver& accounts_;
  const CreditCardDetectionPatterns& patterns_;
};

// Writes "add_income" and "add_expense" actions to the ledger with the
// source "nl_assistant".
class ExecutorTransactionRecorder {
 public:
  ExecutorTransactionRecorder(db::Database& db, const ExecutorAccountResolver& accounts,
                              const ExecutorCategoryResolver& categories,
                              const ExecutorCreditCardHelper& cards)
      : db_(db), accounts_(accounts), categories_(categories), cards_(cards) {}

  // `typed` is the sentence as the person wrote it, when there is one; the
  // record's description is read otherwise. A sentence that moves money
  // between the person's own accounts is not recorded: the reply says how
  // transfers are entered. The row is stored on the day the sentence names
  // ("ayer", "on the 3rd"); a sentence whose day cannot be told, or is still
  // to come, is answered and not stored. A currency named with the amount
  // ("1,500 pesos") must be the account's: the one account of that currency
  // takes the row when the sentence names none, else the reply asks. Every
  // reply names the day stored.
  ActionResult add_income(const Json& action,
                          const std::optional<std::string>& typed = std::nullopt) const;
  ActionResult add_expense(const Json& action,
                           const std::optional<std::string>& typed = std::nullopt) const;

  // A moving word ("transferí", "moved", "xfer"), a destination ("to", "a",
  // "into") and one of the person's accounts named.
  bool moves_between_own_accounts(const std::optional<std::string>& text) const;

 private:
  // The account when it keeps the currency the sentence names with its
  // amount (or names none); else the only account in that currency, unless
  // the sentence chose the account; else the reply that asks.
  std::variant<ResolvedAccount, ActionResult> in_named_currency(
      const Json& action, const ResolvedAccount& account,
      const std::optional<std::string>& sentence) const;
  ActionResult record(const Json& action, const ResolvedAccount& account,
                      const std::string& tx_type, const std::optional<std::string>& tx_date) const;

  db::Database& db_;
  const ExecutorAccountResolver& accounts_;
  const ExecutorCategoryResolver& categories_;
  const ExecutorCreditCardHelper& cards_;
};

// The text of a record field, or nothing when it is absent or null.
std::optional<std::string> record_text(const Json& action, const char* key);

}  // namespace kelvo::ai
