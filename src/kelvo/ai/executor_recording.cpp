#include "kelvo/ai/executor_recording.hpp"

#include <algorithm>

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
std::optional<NamedCurrency> named_for_amount(const Json& action, const SentenceReading& reading) {
  const std::optional<double> rate = record_rate(action);
  if (rate && *rate != 1.0)
    return std::nullopt;
  return reading.currency;
}

// The accounts the sentence names that are of the given types.
std::vector<db::AccountRecord> named_of(const SentenceReading& reading, const AccountTypes& types) {
  std::vector<db::AccountRecord> out;
  for (const db::AccountRecord& account : reading.accounts) {
    if (!types || std::find(types->begin(), types->end(), account.account_type) != types->end())
      out.push_back(account);
  }
  return out;
}

// The payment method a row on the account is stored with, as the
// transaction dialog offers them.
std::string payment_method_for(const db::AccountRecord& account) {
  return account.account_type == "credit" ? "credit_card" : "cash";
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

// What the reading says about the day: the date to store ("YYYY-MM-DD";
// nothing for today, the ledger's own default), or the reply when it names
// no one day that has passed.
std::variant<std::optional<std::string>, ActionResult> day_to_store(
    db::Database& db, const SentenceReading& reading) {
  const std::string language = interface_language(db);
  const SentenceDay& day = reading.day;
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

// The reply when the reading says the sentence stores nothing (a plan, a
// negation, a question, a command, a supposition) or is not sure of its
// amount (about so much, a part, several), whatever the record says.
std::optional<ActionResult> not_sure(db::Database& db, const SentenceReading& reading) {
  std::optional<std::string> reply =
      reading_reply(reading, interface_language(db), book_number_format(db));
  if (!reply)
    return std::nullopt;
  return ActionResult{
      .success = true, .action = "none", .message = std::move(*reply), .data = Json::object()};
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

// ---------------------------------------------------------------- card helper

std::optional<db::AccountRecord> ExecutorCreditCardHelper::resolve_credit_payment_target(
    const Json& action, const SentenceReading& reading) const {
  if (auto named = accounts_.resolve_known_account(record_text(action, "account"), CREDIT_ONLY))
    return named;
  std::vector<db::AccountRecord> mentioned = named_of(reading, CREDIT_ONLY);
  if (mentioned.size() == 1)
    return std::move(mentioned.front());
  if (!mentioned.empty())
    return std::nullopt;
  if (reading.card_named) {
    std::vector<db::AccountRecord> cards = db_.account.list_credit();
    if (cards.size() == 1)
      return std::move(cards.front());
  }
  return std::nullopt;
}

std::optional<db::AccountRecord> ExecutorCreditCardHelper::resolve_credit_payment_source(
    const SentenceReading& reading) const {
  std::vector<db::AccountRecord> mentioned = named_of(reading, BANK_OR_CASH);
  if (mentioned.size() == 1)
    return std::move(mentioned.front());
  if (!mentioned.empty())
    return std::nullopt;
  return accounts_.default_account(BANK_OR_CASH);
}

std::optional<ActionResult> ExecutorCreditCardHelper::maybe_record_credit_card_payment(
    const Json& action, const SentenceReading& reading,
    const std::optional<std::string>& tx_date) const {
  if (reading.kind != SentenceKind::CardPayment)
    return std::nullopt;
  const std::optional<std::string> description = record_text(action, "description");
  const auto target = resolve_credit_payment_target(action, reading);
  if (!target)
    return ask(db_, "chat.card_payment.target_required");
  const auto source = resolve_credit_payment_source(reading);
  if (!source)
    return ask(db_, "chat.card_payment.source_required");
  // Both accounts keep the currency the sentence names.
  if (const std::optional<NamedCurrency> named = named_for_amount(action, reading)) {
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
    const Json& action, const SentenceReading& reading) const {
  const std::optional<std::string> name = record_text(action, "account");
  if (auto named = accounts_.resolve_known_account(name)) {
    std::string shown = named->name;
    return ResolvedAccount{std::move(shown), std::move(*named)};
  }
  const auto shown_as = [](db::AccountRecord account) {
    std::string shown = account.name;
    return ResolvedAccount{std::move(shown), std::move(account)};
  };
  // A debit card is its bank account; a wallet is the cash account: the
  // one of that type the sentence names, else the default one of it.
  if (reading.place == Place::DebitCard || reading.place == Place::Cash) {
    const AccountTypes types =
        std::vector<std::string>{reading.place == Place::Cash ? "cash" : "bank"};
    std::vector<db::AccountRecord> named = named_of(reading, types);
    if (named.size() == 1)
      return shown_as(std::move(named.front()));
    if (named.empty()) {
      if (auto fallback = accounts_.default_account(types))
        return shown_as(std::move(*fallback));
    }
    return accounts_.resolve_account(name, reading.accounts, {},
                                     record_text(action, "description"));
  }
  // A card the sentence names by its account's name: bought with it, or
  // money back onto it.
  std::vector<db::AccountRecord> mentioned = named_of(reading, CREDIT_ONLY);
  if (mentioned.size() == 1 && (reading.card_named || reading.place == Place::CreditCard)) {
    std::string shown = mentioned.front().name;
    return ResolvedAccount{std::move(shown), std::move(mentioned.front())};
  }
  if (mentioned.size() > 1 && reading.card_named)
    return ask(db_, "chat.card_purchase.multiple_cards");
  // Bought with the card, or money back to it: the book's credit card.
  if (reading.card_used || reading.place == Place::CreditCard) {
    std::vector<db::AccountRecord> cards = db_.account.list_credit();
    if (cards.size() == 1) {
      std::string shown = cards.front().name;
      return ResolvedAccount{std::move(shown), std::move(cards.front())};
    }
    if (cards.size() > 1)
      return ask(db_, "chat.card_purchase.card_required");
  }
  return accounts_.resolve_account(name, reading.accounts, {}, record_text(action, "description"));
}

// ---------------------------------------------------------------- recorder

ActionResult ExecutorTransactionRecorder::add_income(const Json& action,
                                                     const SentenceReading& reading) const {
  if (auto refused = not_sure(db_, reading))
    return std::move(*refused);
  if (reading.kind == SentenceKind::OwnMove || reading.kind == SentenceKind::CashMove)
    return not_a_recording(db_);
  auto day = day_to_store(db_, reading);
  if (auto* reply = std::get_if<ActionResult>(&day))
    return std::move(*reply);
  // Money back to a card goes to the card, as a purchase on it does.
  auto resolved = cards_.resolve_expense_account(action, reading);
  if (auto* reply = std::get_if<ActionResult>(&resolved))
    return std::move(*reply);
  auto fitted = in_named_currency(action, std::get<ResolvedAccount>(resolved), reading);
  if (auto* reply = std::get_if<ActionResult>(&fitted))
    return std::move(*reply);
  return record(action, std::get<ResolvedAccount>(fitted), "income",
                std::get<std::optional<std::string>>(day), reading);
}

ActionResult ExecutorTransactionRecorder::add_expense(const Json& action,
                                                      const SentenceReading& reading) const {
  if (auto refused = not_sure(db_, reading))
    return std::move(*refused);
  auto day = day_to_store(db_, reading);
  if (auto* reply = std::get_if<ActionResult>(&day))
    return std::move(*reply);
  const std::optional<std::string>& date = std::get<std::optional<std::string>>(day);
  if (auto payment = cards_.maybe_record_credit_card_payment(action, reading, date))
    return std::move(*payment);
  if (reading.kind == SentenceKind::OwnMove || reading.kind == SentenceKind::CashMove)
    return not_a_recording(db_);
  auto resolved = cards_.resolve_expense_account(action, reading);
  if (auto* reply = std::get_if<ActionResult>(&resolved))
    return std::move(*reply);
  auto fitted = in_named_currency(action, std::get<ResolvedAccount>(resolved), reading);
  if (auto* reply = std::get_if<ActionResult>(&fitted))
    return std::move(*reply);
  return record(action, std::get<ResolvedAccount>(fitted), "expense", date, reading);
}

std::variant<ResolvedAccount, ActionResult> ExecutorTransactionRecorder::in_named_currency(
    const Json& action, const ResolvedAccount& account, const SentenceReading& reading) const {
  const std::optional<NamedCurrency> named = named_for_amount(action, reading);
  if (!named || keeps(db_, *named, account.second))
    return account;
  // An account the sentence chose keeps its own currency: not stored in it.
  const bool chosen = accounts_.resolve_known_account(record_text(action, "account")).has_value() ||
                      !reading.accounts.empty() || reading.card_used;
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
                                                 const std::optional<std::string>& tx_date,
                                                 const SentenceReading& reading) const {
  const bool income = tx_type == "income";
  std::optional<std::string> category = categories_.resolve_category(action, tx_type);
  // The subcategory the sentence names, when the book has it under that
  // category ("pagué la luz" is stored under the electricity).
  if (category && record_text(action, "category") == reading.category)
    category = categories_.narrowed(*category, reading.category_word, tx_type);
  const core::Money amount = stored_amount(
      db_, action, income ? "chat.income.amount_required" : "chat.expense.amount_required");
  const std::optional<std::string> description = record_text(action, "description");

  const db::CreatedTransaction created =
      db_.transaction.create({.account_id = account.second.id,
                              .tx_type = tx_type,
                              .amount = amount,
                              .description = description,
                              .category = category,
                              .payment_method = payment_method_for(account.second),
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
