#include "kelvo/ai/executor_recording.hpp"

#include <algorithm>
#include <cctype>

#include "kelvo/ai/assistant_replies.hpp"
#include "kelvo/ai/executor_report.hpp"
#include "kelvo/ai/parser_extract.hpp"
#include "kelvo/ai/sentence_dates.hpp"
#include "kelvo/core/clock.hpp"
#include "kelvo/core/dates.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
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

// Whether the sentence names one of the person's cards by its account name
// as the thing paid: "<card> payment", "pago de la <card>".
bool names_own_card_payment(db::Database& db, std::string_view text) {
  static const Regex payment_after(R"(^\s+payments?\b)");
  static const Regex payment_before(R"(\bpago\s+(?:de\s+|a\s+)?(?:la\s+|mi\s+|el\s+)?$)");
  const auto word_byte = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  const std::string folded = core::fold_marks(core::lower(text));
  for (const db::AccountRecord& card : db.account.list_credit()) {
    const std::string name = core::fold_marks(core::lower(core::strip(card.name)));
    if (name.empty())
      continue;
    for (std::size_t at = folded.find(name); at != std::string::npos;
         at = folded.find(name, at + 1)) {
      const std::size_t end = at + name.size();
      if ((at > 0 && word_byte(folded[at - 1])) || (end < folded.size() && word_byte(folded[end])))
        continue;
      if (payment_after.contains(std::string_view(folded).substr(end)) ||
          payment_before.contains(std::string_view(folded).substr(0, at)))
        return true;
    }
  }
  return false;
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

// The currency the sentence names with its amount, when the amount is
// stored as it was said (no exchange rate other than 1 turns it into the
// account's currency).
std::optional<NamedCurrency> named_for_amount(const Json& action,
                                              const std::optional<std::string>& text) {
  const std::optional<double> rate = record_rate(action);
  if (!text || (rate && *rate != 1.0))
    return std::nullopt;
  return currency_beside_amount(*text);
}

// Whether the account keeps one of the currencies the sentence may mean.
bool keeps(db::Database& db, const NamedCurrency& named, const db::AccountRecord& account) {
  std::string code = core::upper(core::strip(account.currency));
  if (code.empty())
    code = core::upper(core::strip(db.setting.get_default_currency()));
  return std::find(named.codes.begin(), named.codes.end(), code) != named.codes.end();
}

ActionResult currency_mismatch(db::Database& db, const NamedCurrency& named,
                               const db::AccountRecord& account) {
  return ActionResult{
      .success = true,
      .action = "none",
      .message = assistant_text("chat.currency.account_mismatch", interface_language(db),
                                {{"account", account.name},
                                 {"account_currency", account.currency},
                                 {"currency", named.typed}}),
      .data = Json::object()};
}

// What the sentence says about its day: the date to store ("YYYY-MM-DD";
// nothing for today, the ledger's own default), or the reply when it names
// no one day that has passed.
std::variant<std::optional<std::string>, ActionResult> day_to_store(
    db::Database& db, const std::optional<std::string>& text) {
  const std::string language = interface_language(db);
  const std::chrono::year_month_day today = core::local_date(core::clock_now());
  const SentenceDay day = text ? read_sentence_day(*text, today, language == "es") : SentenceDay{};
  const auto answer = [](std::string message) {
    return ActionResult{
        .success = true, .action = "none", .message = std::move(message), .data = Json::object()};
  };
  switch (day.kind) {
    case DayKind::Certain:
      return std::optional<std::string>(core::format_iso_date(*day.day));
    case DayKind::Uncertain:
      return answer(assistant_text("chat.day.required", language));
    case DayKind::Future:
      if (day.day)
        return answer(assistant_text("chat.day.future", language,
                                     {{"date", core::format_iso_date(*day.day)}}));
      return answer(
          assistant_text("chat.parser.not_recorded", language,
                         {{"what", assistant_text("chat.parser.understood.plan", language)}}));
    case DayKind::Unsaid:
      break;
  }
  return std::optional<std::string>();
}

// A recording's reply with the day its rows were stored on.
std::string with_day(db::Database& db, std::string message, const std::string& date) {
  return message + "\n" +
         assistant_text("chat.day.stored", interface_language(db), {{"date", date}});
}

// The currency a recording's reply names: the account's when the amount is
// stored as it was said (the sentence named no other currency, or the
// account keeps it); the record's when an exchange rate converted it.
std::string shown_currency(const Json& action, const db::AccountRecord& account) {
  const std::optional<double> rate = record_rate(action);
  if ((!rate || *rate == 1.0) && !account.currency.empty())
    return account.currency;
  return record_text(action, "base_currency").value_or("None");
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
      R"(\b(?:to|towards?|a|para)\b(?:\s+(?:my|mi|the|la|el))?\s+(?:card|credit\s+card|tarjeta|visa|mastercard|amex|american\s+express)\b)");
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
  // A card of the person's named by its account name ("capital one payment").
  if (names_own_card_payment(db_, *text))
    return !patterns_.card_usage.contains(*text);
  const bool verb_or_target = patterns_.card_payment.contains(*text) ||
                              patterns_.card_payment_target.contains(*text) ||
                              pays_card.contains(*text) || names_a_card_payment(*text);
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
    const Json& action, const std::optional<std::string>& typed,
    const std::optional<std::string>& tx_date) const {
  const std::optional<std::string> description = record_text(action, "description");
  const std::optional<std::string> sentence = typed ? typed : description;
  if (!looks_like_credit_card_payment(sentence))
    return std::nullopt;
  const auto target = resolve_credit_payment_target(action);
  if (!target)
    return ask(db_, "chat.card_payment.target_required");
  const auto source = resolve_credit_payment_source(description);
  if (!source)
    return ask(db_, "chat.card_payment.source_required");
  // Both accounts keep the currency the sentence names.
  if (const std::optional<NamedCurrency> named = named_for_amount(action, sentence)) {
    for (const db::AccountRecord* account : {&*source, &*target}) {
      if (!keeps(db_, *named, *account))
        return currency_mismatch(db_, *named, *account);
    }
  }
  const core::Money amount = stored_amount(db_, action, "chat.card_payment.amount_required");

  const db::TransferPair pair = db_.transaction.record_credit_card_payment(
      {.from_account_id = source->id,
       .credit_account_id = target->id,
       .amount = amount,
       .tx_date = tx_date,
       .exchange_rate = record_rate(action),
       .converted_amount = record_money(action, "converted_amount"),
       .description = description});

  const std::string message =
      with_day(db_,
               i18n::tr("chat.card_payment.recorded", interface_language(db_), {},
                        {{"amount", book_money(db_, record_money(action, "amount"))},
                         {"currency", shown_currency(action, *source)},
                         {"target", target->name},
                         {"source", source->name}}),
               pair.expense.date);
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
  const std::optional<std::string> sentence = typed ? typed : record_text(action, "description");
  if (moves_between_own_accounts(sentence))
    return not_a_recording(db_);
  auto day = day_to_store(db_, sentence);
  if (auto* reply = std::get_if<ActionResult>(&day))
    return std::move(*reply);
  const ResolvedAccount account =
      accounts_.resolve_account(record_text(action, "account"), record_text(action, "description"));
  auto fitted = in_named_currency(action, account, sentence);
  if (auto* reply = std::get_if<ActionResult>(&fitted))
    return std::move(*reply);
  return record(action, std::get<ResolvedAccount>(fitted), "income",
                std::get<std::optional<std::string>>(day));
}

ActionResult ExecutorTransactionRecorder::add_expense(
    const Json& action, const std::optional<std::string>& typed) const {
  const std::optional<std::string> sentence = typed ? typed : record_text(action, "description");
  auto day = day_to_store(db_, sentence);
  if (auto* reply = std::get_if<ActionResult>(&day))
    return std::move(*reply);
  const std::optional<std::string>& date = std::get<std::optional<std::string>>(day);
  if (auto payment = cards_.maybe_record_credit_card_payment(action, typed, date))
    return std::move(*payment);
  if (moves_between_own_accounts(sentence))
    return not_a_recording(db_);
  auto resolved = cards_.resolve_expense_account(action);
  if (auto* reply = std::get_if<ActionResult>(&resolved))
    return std::move(*reply);
  auto fitted = in_named_currency(action, std::get<ResolvedAccount>(resolved), sentence);
  if (auto* reply = std::get_if<ActionResult>(&fitted))
    return std::move(*reply);
  return record(action, std::get<ResolvedAccount>(fitted), "expense", date);
}

bool ExecutorTransactionRecorder::moves_between_own_accounts(
    const std::optional<std::string>& text) const {
  static const Regex moving(
      R"(\b(?:transfer[ií]|transfer|transferred|transfier(?:o|e|es|en|a|as|an)|transferencia|moved?|mov[ií]|xfer(?:red)?|traspas[eé]|traspaso)\b)");
  static const Regex toward(R"(\b(?:to|into|a|al|hacia)\b)");
  if (!text || !moving.contains(*text) || !toward.contains(*text))
    return false;
  return !accounts_.mentioned_accounts(text).empty();
}

std::variant<ResolvedAccount, ActionResult> ExecutorTransactionRecorder::in_named_currency(
    const Json& action, const ResolvedAccount& account,
    const std::optional<std::string>& sentence) const {
  const std::optional<NamedCurrency> named = named_for_amount(action, sentence);
  if (!named || keeps(db_, *named, account.second))
    return account;
  // An account the sentence chose keeps its own currency: not stored in it.
  const bool chosen = accounts_.resolve_known_account(record_text(action, "account")).has_value() ||
                      !accounts_.mentioned_accounts(record_text(action, "description")).empty() ||
                      cards_.looks_like_credit_card_purchase(record_text(action, "description"));
  if (chosen)
    return currency_mismatch(db_, *named, account.second);
  // Otherwise the one account in that currency, if there is exactly one.
  std::vector<db::AccountRecord> fitting;
  for (db::AccountRecord& candidate : db_.account.list()) {
    if (keeps(db_, *named, candidate))
      fitting.push_back(std::move(candidate));
  }
  if (fitting.size() == 1) {
    std::string shown = fitting.front().name;
    return ResolvedAccount{std::move(shown), std::move(fitting.front())};
  }
  return ActionResult{
      .success = true,
      .action = "none",
      .message = assistant_text("chat.currency.account_required", interface_language(db_),
                                {{"currency", named->typed}}),
      .data = Json::object()};
}

ActionResult ExecutorTransactionRecorder::record(const Json& action, const ResolvedAccount& account,
                                                 const std::string& tx_type,
                                                 const std::optional<std::string>& tx_date) const {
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
                              .tx_date = tx_date,
                              .exchange_rate = record_rate(action),
                              .converted_amount = record_money(action, "converted_amount"),
                              .source = "nl_assistant"});

  const std::string suffix = description && !description->empty() ? " - " + *description : "";
  const std::string message =
      with_day(db_,
               i18n::tr(income ? "chat.income.recorded" : "chat.expense.recorded",
                        interface_language(db_), {},
                        {{"amount", book_money(db_, record_money(action, "amount"))},
                         {"currency", shown_currency(action, account.second)},
                         {"converted", book_money(db_, amount)},
                         {"description", suffix},
                         {"account", account.first}}),
               created.date);
  Json data = Json::object();
  data["transaction"] = created.to_json();
  data["account"] = account.second.to_json();
  return ActionResult{.success = true,
                      .action = income ? "add_income" : "add_expense",
                      .message = message,
                      .data = std::move(data)};
}

}  // namespace kelvo::ai
