#include "kelvo/ai/executor_recording.hpp"

#include "kelvo/ai/assistant_replies.hpp"
#include "kelvo/ai/executor_report.hpp"
#include "kelvo/ai/parser_extract.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"

namespace kelvo::ai {

namespace {

const AccountTypes CREDIT_ONLY = std::vector<std::string>{"credit"};
const AccountTypes BANK_OR_CASH = std::vector<std::string>{"bank", "cash"};

ActionResult ask(db::Database& db, const char* key) {
  return ActionResult{.success = true,
                      .action = "none",
                      .message = i18n::tr(key, interface_language(db)),
                      .data = Json::object()};
}

std::optional<double> record_rate(const Json& action) {
  const auto found = action.find("exchange_rate");
  if (found == action.end() || !found->is_number())
    return std::nullopt;
  return found->get<double>();
}

core::MoneyLike record_money(const Json& action, const char* key) {
  const auto found = action.find(key);
  if (found == action.end())
    return {};
  return core::money_from_json(*found, core::allow_none);
}

// The amount a recording stores: the converted amount, else the amount.
core::Money stored_amount(db::Database& db, const Json& action, const char* missing_key) {
  for (const char* key : {"converted_amount", "amount"}) {
    const auto found = action.find(key);
    if (found != action.end() && !found->is_null())
      return core::money_to_decimal(core::money_from_json(*found, core::allow_none));
  }
  throw ValueError(i18n::tr(missing_key, interface_language(db)));
}

ActionResult not_a_recording(db::Database& db) {
  return ActionResult{.success = true,
                      .action = "none",
                      .message = transfer_reply(interface_language(db)),
                      .data = Json::object()};
}

// Money in a reply, in the user's number format.
std::string book_money(db::Database& db, const core::MoneyLike& value) {
  return money_in_format(core::money_to_decimal(value), book_number_format(db));
}

// The currency a recording's reply names: the record's, unless only a word
// hinting at a country gave it (the sentence names no currency) and the
// account has a currency of its own.
std::string shown_currency(db::Database& db, const Json& action, const db::AccountRecord& account,
                           const std::optional<std::string>& typed) {
  const std::optional<std::string> currency = record_text(action, "base_currency");
  if (!currency || account.currency.empty() || *currency == account.currency ||
      *currency == db.setting.get_default_currency())
    return currency.value_or("None");
  const std::optional<std::string> text = typed ? typed : record_text(action, "description");
  if (text && named_currency(*text) == currency)
    return *currency;
  return account.currency;
}

}  // namespace

std::optional<std::string> record_text(const Json& action, const char* key) {
  const auto found = action.find(key);
  if (found == action.end() || found->is_null())
    return std::nullopt;
  return core::text_form(*found);
}

const CreditCardDetectionPatterns& CreditCardDetectionPatterns::standard() {
  static const Regex reference(
      R"(\b(?:card|credit\s+card|tarjeta|tarjeta\s+de\s+credito|tarjeta\s+de\s+crédito|visa|mastercard|amex|american\s+express)\b)");
  static const Regex payment(
      R"(\b(?:abone|aboné|abonar|abono|abonaré|cancele|cancelé|cancelar|cancelo|pay(?:ed)?\s+(?:the|my)\s+card|payment\s+(?:to|for)\s+(?:my\s+)?card|pague|pagué|pagar|transferi|transferí|transfer(?:red)?)\b)");
  static const Regex target(
      R"(\b(?:to|a|para)\b(?:\s+(?:my|mi|the|la|el))?\s+(?:card|credit\s+card|tarjeta|visa|mastercard|amex|american\s+express)\b)");
  static const Regex usage(
      R"(\b(?:with|using|con|usando|desde|from|on|en)\b.{0,30}\b(?:card|credit\s+card|tarjeta|visa|mastercard|amex|american\s+express)\b)");
  static const CreditCardDetectionPatterns patterns{reference, payment, target, usage};
  return patterns;
}

// ---------------------------------------------------------------- card helper

bool ExecutorCreditCardHelper::has_card_reference(const std::optional<std::string>& text) const {
  return text && !text->empty() && patterns_.has_card_reference.contains(*text);
}

bool ExecutorCreditCardHelper::looks_like_credit_card_payment(
    const std::optional<std::string>& text) const {
  // Paying a card in English ("paid off visa", "paid the card").
  static const Regex pays_card(
      R"(\b(?:pay|payed|paid)\s+(?:off\s+)?(?:(?:the|my)\s+)?(?:card|credit\s+card|visa|mastercard|amex|american\s+express)\b)");
  if (!text || text->empty())
    return false;
  const bool verb_or_target = patterns_.card_payment.contains(*text) ||
                              patterns_.card_payment_target.contains(*text) ||
                              pays_card.contains(*text);
  return verb_or_target && patterns_.has_card_reference.contains(*text) &&
         !patterns_.card_usage.contains(*text);
}

bool ExecutorCreditCardHelper::looks_like_credit_card_purchase(
    const std::optional<std::string>& text) const {
  if (!text || text->empty())
    return false;
  return patterns_.has_card_reference.contains(*text) && patterns_.card_usage.contains(*text);
}

std::optional<db::AccountRecord> ExecutorCreditCardHelper::resolve_credit_payment_target(
    const Json& action) const {
  if (auto named = accounts_.resolve_known_account(record_text(action, "account"), CREDIT_ONLY))
    return named;
  const std::optional<std::string> description = record_text(action, "description");
  std::vector<db::AccountRecord> mentioned = accounts_.mentioned_accounts(description, CREDIT_ONLY);
  if (mentioned.size() == 1)
    return std::move(mentioned.front());
  if (!mentioned.empty())
    return std::nullopt;
  if (has_card_reference(description)) {
    std::vector<db::AccountRecord> cards = db_.account.list_credit();
    if (cards.size() == 1)
      return std::move(cards.front());
  }
  return std::nullopt;
}

std::optional<db::AccountRecord> ExecutorCreditCardHelper::resolve_credit_payment_source(
    const std::optional<std::string>& text) const {
  std::vector<db::AccountRecord> mentioned = accounts_.mentioned_accounts(text, BANK_OR_CASH);
  if (mentioned.size() == 1)
    return std::move(mentioned.front());
  if (!mentioned.empty())
    return std::nullopt;
  return accounts_.default_account(BANK_OR_CASH);
}

std::optional<ActionResult> ExecutorCreditCardHelper::maybe_record_credit_card_payment(
    const Json& action, const std::optional<std::string>& typed) const {
  const std::optional<std::string> description = record_text(action, "description");
  if (!looks_like_credit_card_payment(typed ? typed : description))
    return std::nullopt;
  const auto target = resolve_credit_payment_target(action);
  if (!target)
    return ask(db_, "chat.card_payment.target_required");
  const auto source = resolve_credit_payment_source(description);
  if (!source)
    return ask(db_, "chat.card_payment.source_required");
  const core::Money amount = stored_amount(db_, action, "chat.card_payment.amount_required");

  const db::TransferPair pair = db_.transaction.record_credit_card_payment(
      {.from_account_id = source->id,
       .credit_account_id = target->id,
       .amount = amount,
       .exchange_rate = record_rate(action),
       .converted_amount = record_money(action, "converted_amount"),
       .description = description});

  const std::string message = i18n::tr("chat.card_payment.recorded", interface_language(db_), {},
                                       {{"amount", book_money(db_, record_money(action, "amount"))},
                                        {"currency", shown_currency(db_, action, *source, typed)},
                                        {"target", target->name},
                                        {"source", source->name}});
  Json data = Json::object();
  data["debit_transaction"] = pair.expense.to_json();
  data["credit_transaction"] = pair.income.to_json();
  data["from_account"] = source->to_json();
  data["to_account"] = target->to_json();
  return ActionResult{
      .success = true, .action = "add_expense", .message = message, .data = std::move(data)};
}

std::variant<ResolvedAccount, ActionResult> ExecutorCreditCardHelper::resolve_expense_account(
    const Json& action) const {
  const std::optional<std::string> name = record_text(action, "account");
  const std::optional<std::string> description = record_text(action, "description");
  if (auto named = accounts_.resolve_known_account(name)) {
    std::string shown = named->name;
    return ResolvedAccount{std::move(shown), std::move(*named)};
  }
  const bool card_reference = has_card_reference(description);
  std::vector<db::AccountRecord> mentioned = accounts_.mentioned_accounts(description, CREDIT_ONLY);
  if (mentioned.size() == 1 && card_reference) {
    std::string shown = mentioned.front().name;
    return ResolvedAccount{std::move(shown), std::move(mentioned.front())};
  }
  if (mentioned.size() > 1 && card_reference)
    return ask(db_, "chat.card_purchase.multiple_cards");
  if (looks_like_credit_card_purchase(description)) {
    std::vector<db::AccountRecord> cards = db_.account.list_credit();
    if (cards.size() == 1) {
      std::string shown = cards.front().name;
      return ResolvedAccount{std::move(shown), std::move(cards.front())};
    }
    if (cards.size() > 1)
      return ask(db_, "chat.card_purchase.card_required");
  }
  return accounts_.resolve_account(name, description);
}

// ---------------------------------------------------------------- recorder

ActionResult ExecutorTransactionRecorder::add_income(
    const Json& action, const std::optional<std::string>& typed) const {
  if (moves_between_own_accounts(typed ? typed : record_text(action, "description")))
    return not_a_recording(db_);
  const ResolvedAccount account =
      accounts_.resolve_account(record_text(action, "account"), record_text(action, "description"));
  return record(action, account, "income", typed);
}

ActionResult ExecutorTransactionRecorder::add_expense(
    const Json& action, const std::optional<std::string>& typed) const {
  if (auto payment = cards_.maybe_record_credit_card_payment(action, typed))
    return std::move(*payment);
  if (moves_between_own_accounts(typed ? typed : record_text(action, "description")))
    return not_a_recording(db_);
  auto resolved = cards_.resolve_expense_account(action);
  if (auto* reply = std::get_if<ActionResult>(&resolved))
    return std::move(*reply);
  return record(action, std::get<ResolvedAccount>(resolved), "expense", typed);
}

bool ExecutorTransactionRecorder::moves_between_own_accounts(
    const std::optional<std::string>& text) const {
  static const Regex moving(
      R"(\b(?:transfer[ií]|transfer|transferred|transfier(?:o|e|es|en|a|as|an)|moved?|mov[ií])\b)");
  static const Regex from_to(R"(\b(?:from|de|desde|del)\b.+\b(?:to|into|a|al|hacia)\b)");
  if (!text || !moving.contains(*text) || !from_to.contains(*text))
    return false;
  return !accounts_.mentioned_accounts(text).empty();
}

ActionResult ExecutorTransactionRecorder::record(const Json& action, const ResolvedAccount& account,
                                                 const std::string& tx_type,
                                                 const std::optional<std::string>& typed) const {
  const bool income = tx_type == "income";
  const std::optional<std::string> category = categories_.resolve_category(action, tx_type);
  const core::Money amount = stored_amount(
      db_, action, income ? "chat.income.amount_required" : "chat.expense.amount_required");
  const std::optional<std::string> description = record_text(action, "description");

  const db::CreatedTransaction created =
      db_.transaction.create({.account_id = account.second.id,
                              .tx_type = tx_type,
                              .amount = amount,
                              .description = description,
                              .category = category,
                              .exchange_rate = record_rate(action),
                              .converted_amount = record_money(action, "converted_amount"),
                              .source = "nl_assistant"});

  const std::string suffix = description && !description->empty() ? " - " + *description : "";
  const std::string message = i18n::tr(
      income ? "chat.income.recorded" : "chat.expense.recorded", interface_language(db_), {},
      {{"amount", book_money(db_, record_money(action, "amount"))},
       {"currency", shown_currency(db_, action, account.second, typed)},
       {"converted", book_money(db_, amount)},
       {"description", suffix},
       {"account", account.first}});
  Json data = Json::object();
  data["transaction"] = created.to_json();
  data["account"] = account.second.to_json();
  return ActionResult{.success = true,
                      .action = income ? "add_income" : "add_expense",
                      .message = message,
                      .data = std::move(data)};
}

}  // namespace kelvo::ai
