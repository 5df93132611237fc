#include "kelvo/ai/executor_report.hpp"

#include <algorithm>
#include <limits>

#include "kelvo/ai/assistant_replies.hpp"
#include "kelvo/ai/executor_resolvers.hpp"
#include "kelvo/ai/sentence_dates.hpp"
#include "kelvo/core/clock.hpp"
#include "kelvo/core/currency_totals.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/i18n/i18n.hpp"

namespace kelvo::ai {

namespace {

// The default account when it is of that type, else the only one of it.
std::optional<db::AccountRecord> accounts_for_kind(db::Database& db, const std::string& type) {
  if (const auto fallback = db.account.get_default(); fallback && fallback->account_type == type)
    return db.account.get(fallback->id);
  std::vector<db::AccountRecord> of_type = db.account.list(std::vector<std::string>{type});
  if (of_type.size() == 1)
    return std::move(of_type.front());
  return std::nullopt;
}

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

std::string days_before(year_month_day today, int count) {
  return core::format_iso_date(year_month_day{sys_days{today} - days{count}});
}

std::optional<std::string> optional_text(const Json& value) {
  if (value.is_null())
    return std::nullopt;
  return core::text_form(value);
}

const Json& member(const Json& record, const char* key) {
  static const Json null_value = nullptr;
  if (!record.is_object())
    return null_value;
  const auto found = record.find(key);
  return found == record.end() ? null_value : *found;
}

std::string transaction_type_for(const std::string& report_type) {
  if (report_type == "expenses")
    return "expense";
  if (report_type == "incomes")
    return "income";
  return "";
}

}  // namespace

// ---------------------------------------------------------------- summary tools

PeriodRange ExecutorSummaryTools::period_range(const Json& period,
                                               std::chrono::year_month_day today) {
  const std::string today_text = core::format_iso_date(today);
  const std::string month_start =
      core::format_iso_date(year_month_day{today.year(), today.month(), std::chrono::day{1}});
  const Json& preset_value = member(period, "preset");
  const std::string preset = preset_value.is_string() ? preset_value.get<std::string>() : "";

  if (preset == "last_month") {
    const auto previous =
        std::chrono::year_month{today.year(), today.month()} - std::chrono::months{1};
    const year_month_day first{previous / std::chrono::day{1}};
    const year_month_day last{previous / std::chrono::last};
    return {core::format_iso_date(first), core::format_iso_date(last), preset};
  }
  if (preset == "last_week")
    return {days_before(today, 7), today_text, preset};
  if (preset == "last_2_months")
    return {days_before(today, 60), today_text, preset};
  if (preset == "last_3_months")
    return {days_before(today, 90), today_text, preset};
  if (preset == "last_6_months")
    return {days_before(today, 180), today_text, preset};
  if (preset == "this_year") {
    return {core::format_iso_date(
                year_month_day{today.year(), std::chrono::January, std::chrono::day{1}}),
            today_text, preset};
  }
  if (preset == "all_time")
    return {std::nullopt, today_text, preset};
  if (preset == "custom")
    return {optional_text(member(period, "from")), optional_text(member(period, "to")), preset};
  return {month_start, today_text, "this_month"};
}

PeriodRange ExecutorSummaryTools::period_range(const Json& period) {
  return period_range(period, core::local_date(core::clock_now()));
}

std::string ExecutorSummaryTools::format_money(const core::MoneyLike& value) {
  return money_in_format(core::money_to_decimal(value), core::NumberFormatConfig{});
}

core::FinancialSummary ExecutorSummaryTools::compute_summary(
    db::Database& db, std::span<const db::TransactionListRecord> rows) {
  return db.report.summarize_financials(rows);
}

Json ExecutorSummaryTools::summary_json(const core::FinancialSummary& summary) {
  Json out = Json::object();
  out["total_income"] = db::money_json(summary.income);
  out["total_expenses"] = db::money_json(summary.expense);
  out["savings"] = db::money_json(summary.savings);
  out["net"] = db::money_json(summary.net);
  return out;
}

std::vector<std::string> filter_names(const Json& value) {
  std::vector<std::string> names;
  if (value.is_null())
    return names;
  if (!value.is_array()) {
    names.push_back(core::text_form(value));
    return names;
  }
  for (const Json& item : value)
    names.push_back(core::text_form(item));
  return names;
}

// ---------------------------------------------------------------- report builder

ActionResult ExecutorReportBuilder::build_report(const Json& action,
                                                 const SentenceReading& reading) const {
  const Json& report_type_value = member(action, "report_type");
  const std::string report_type =
      report_type_value.is_null() ? "summary" : core::text_form(report_type_value);
  const Json& period = member(action, "period");
  const PeriodRange range = period_range(period);

  const Json& filters_value = member(action, "filters");
  const Json filters = filters_value.is_object() ? filters_value : Json::object();
  const std::vector<std::string> categories = filter_names(member(filters, "categories"));
  const std::vector<std::string> account_names = filter_names(member(filters, "accounts"));

  // Known accounts only; names that find nothing are dropped. A question
  // whose record names no account is filtered by the accounts it mentions.
  std::vector<std::int64_t> account_ids;
  std::vector<std::string> covered_accounts;
  const auto add_account = [&](const db::AccountRecord& account) {
    if (std::find(account_ids.begin(), account_ids.end(), account.id) == account_ids.end()) {
      account_ids.push_back(account.id);
      covered_accounts.push_back(account.name);
    }
  };
  for (const std::string& name : account_names) {
    if (const auto found = db_.account.find_by_name(name))
      add_account(*found);
  }
  if (account_names.empty()) {
    for (const db::AccountRecord& mentioned : reading.accounts)
      add_account(mentioned);
  }
  // A card named by its kind ("on my credit card", "con la de débito") is
  // the book's credit cards, or the bank account a debit card draws on.
  if (account_names.empty() && account_ids.empty()) {
    if (reading.place == Place::DebitCard) {
      if (const auto bank = accounts_for_kind(db_, "bank"))
        add_account(*bank);
    } else if (reading.card_named) {
      for (const db::AccountRecord& card : db_.account.list_credit())
        add_account(card);
    }
  }

  // Each category name as the stored category it means, beside the name
  // itself, with the stored names of its subcategories. A name that finds no category of the
  // person's is no filter; the reply says so before its figures.
  const std::string category_type = report_type == "incomes" ? "income" : "expense";
  std::vector<std::string> category_names;
  const auto add_category = [&](const std::string& name) {
    if (std::find(category_names.begin(), category_names.end(), name) == category_names.end())
      category_names.push_back(name);
  };
  std::vector<std::string> unknown_categories;
  std::vector<std::string> applied_categories;
  for (const std::string& name : categories) {
    std::optional<std::string> stored =
        categories_.resolve_category(Json{{"category", name}}, category_type);
    // A subcategory the question names ("la luz", "taxi") is asked for, not
    // its parent.
    if (stored && reading.category && name == *reading.category)
      stored = categories_.narrowed(*stored, reading.category_word, category_type);
    if (!stored) {
      unknown_categories.push_back(name);
      continue;
    }
    // Rows may carry the name as written.
    add_category(*stored);
    add_category(name);
    std::vector<std::string> children;
    if (const auto found = db_.category.find_by_name(*stored))
      children = db_.category.descendant_names(found->id);
    for (const std::string& child : children)
      add_category(child);
    const bool has_children =
        std::any_of(children.begin(), children.end(),
                    [&](const std::string& child) { return child != *stored; });
    applied_categories.push_back(has_children
                                     ? assistant_text("chat.report.filter.with_children",
                                                      interface_language(db_), {{"name", *stored}})
                                     : *stored);
  }

  db::TransactionQuery query;
  // Every matching row: the totals must not depend on the listing's cap.
  query.limit = std::numeric_limits<std::int64_t>::max();
  if (const std::string type = transaction_type_for(report_type); !type.empty())
    query.tx_type = type;
  if (account_ids.size() == 1)
    query.account_id = account_ids.front();
  else if (account_ids.size() > 1)
    query.account_ids = account_ids;
  query.since_date = range.from;
  query.until_date = range.to;
  if (category_names.size() == 1)
    query.category = category_names.front();
  else if (category_names.size() > 1)
    query.categories = category_names;
  query.search = optional_text(member(filters, "text"));
  query.min_amount = optional_text(member(filters, "min_amount"));
  query.max_amount = optional_text(member(filters, "max_amount"));

  // The listing selects exactly the rows that count: the first are listed,
  // and all of them are summed in one narrow pass (or from the ledger
  // totals, over all time).
  // Each row counts in its own currency (an account deleted leaves its rows
  // in its currency): a book whose rows can be in more than one has its
  // figures per currency.
  const bool several_currencies = db_.report.book_currencies().size() > 1;
  struct Figures {
    core::FinancialSummary summary;
    std::vector<db::CurrencyFinancialSummary> by_currency;
    std::int64_t matched = 0;
    std::vector<db::TransactionListRecord> rows;
  };
  const auto figures_of = [&](const db::TransactionQuery& asked, std::int64_t listed) {
    Figures out;
    if (several_currencies) {
      db::ListingWithCurrencyTotals listing = db_.report.list_with_currency_totals(asked, listed);
      out.matched = listing.matched;
      out.rows = std::move(listing.rows);
      out.by_currency = std::move(listing.by_currency);
      // The payload's summary stays the sum of the parts it always was; the
      // reply's lines show each currency on its own.
      for (const db::CurrencyFinancialSummary& part : out.by_currency) {
        out.summary.income += part.totals.income;
        out.summary.expense += part.totals.expense;
        out.summary.savings += part.totals.savings;
        out.summary.net += part.totals.net;
      }
    } else {
      db::ListingWithTotals listing = db_.transaction.list_with_totals(asked, listed);
      out.summary = listing.totals;
      out.matched = listing.matched;
      out.rows = std::move(listing.rows);
    }
    return out;
  };
  Figures main_figures = figures_of(query, static_cast<std::int64_t>(MAX_LISTED_TRANSACTIONS));
  const core::FinancialSummary summary = main_figures.summary;
  const std::int64_t matched_rows = main_figures.matched;
  std::vector<db::CurrencyFinancialSummary> by_currency = std::move(main_figures.by_currency);
  std::vector<db::TransactionListRecord> rows = std::move(main_figures.rows);
  // The dates a comparison sets beside these, with the same filters.
  std::optional<Figures> compared;
  if (reading.compared_period) {
    db::TransactionQuery other = query;
    other.since_date = core::format_iso_date(reading.compared_period->from);
    other.until_date = core::format_iso_date(reading.compared_period->to);
    compared = figures_of(other, 1);
  }
  const std::vector<db::AccountRecord> accounts = db_.account.list();

  const std::string lang = interface_language(db_);
  const auto line = [&](const char* key, const i18n::Params& params) {
    return i18n::tr(key, lang, {}, params);
  };
  std::string accounts_text = assistant_text("chat.report.coverage.all_accounts", lang);
  if (!covered_accounts.empty()) {
    std::string names;
    for (const std::string& name : covered_accounts)
      names += (names.empty() ? "" : ", ") + name;
    accounts_text = assistant_text("chat.report.coverage.accounts", lang, {{"names", names}});
  }
  const std::string coverage = assistant_text(
      "chat.report.line.coverage", lang,
      {{"from",
        range.from ? *range.from : assistant_text("chat.report.coverage.first_record", lang)},
       {"to", range.to.value_or("")},
       {"accounts", accounts_text}});
  const core::NumberFormatConfig format = book_number_format(db_);
  // A book of several currencies has its figures per currency: each
  // currency's own figure, never their sum.
  const std::string default_currency = db_.setting.get_default_currency();
  const auto currency_of = [&](const db::AccountRecord& account) {
    const std::string code = core::currency_code(account.currency);
    return code.empty() ? core::currency_code(default_currency) : code;
  };
  const bool mixed_book =
      std::any_of(accounts.begin(), accounts.end(), [&](const db::AccountRecord& account) {
        return currency_of(account) != currency_of(accounts.front());
      });
  const auto only_default = [&](std::vector<db::CurrencyFinancialSummary>& parts) {
    if (parts.size() == 1 && parts.front().currency == core::currency_code(default_currency))
      parts.clear();
  };
  only_default(by_currency);
  if (compared)
    only_default(compared->by_currency);
  const auto money_line_of = [&](const std::vector<db::CurrencyFinancialSummary>& split,
                                 const char* key, core::Money amount,
                                 core::Money core::FinancialSummary::*figure) {
    if (split.empty())
      return line(key, {{"amount", money_in_format(amount, format)}});
    std::vector<core::CurrencyAmount> parts;
    for (const db::CurrencyFinancialSummary& part : split)
      parts.push_back({part.currency, part.totals.*figure});
    return line(key, {{"amount", core::format_currency_total(parts, format, default_currency)}});
  };
  const auto money_line = [&](const char* key, core::Money amount,
                              core::Money core::FinancialSummary::*figure) {
    return money_line_of(by_currency, key, amount, figure);
  };
  std::vector<std::string> lines = {
      line("chat.report.header",
           {{"report_type", i18n::tr("chat.report.type." + report_type, lang, report_type)},
            {"period", i18n::tr("chat.report.period." + range.preset, lang, range.preset)}})};
  // Beside a category that filters, a name that finds none filters nothing,
  // and the figures are not for every category.
  for (const std::string& name : unknown_categories) {
    lines.push_back(assistant_text(applied_categories.empty() ? "chat.report.note.category"
                                                              : "chat.report.note.category_unused",
                                   lang, {{"name", std::string(core::strip(name))}}));
  }
  // Words for dates the report cannot give ("el finde", "the other day").
  if (range.preset != "custom" && !reading.names_period_preset &&
      reading.question_period.kind == QuestionPeriod::Kind::Uncertain) {
    lines.push_back(assistant_text(
        "chat.report.note.period", lang,
        {{"words", reading.question_period.words},
         {"period", i18n::tr("chat.report.period." + range.preset, lang, range.preset)}}));
  }
  // Every category filter applied, by its stored name.
  if (!applied_categories.empty()) {
    std::string names;
    for (const std::string& name : applied_categories)
      names += (names.empty() ? "" : ", ") + name;
    lines.push_back(assistant_text("chat.report.filter.categories", lang, {{"names", names}}));
  }
  // The words and the amounts a record filters by.
  if (query.search && !query.search->empty())
    lines.push_back(assistant_text("chat.report.filter.text", lang, {{"text", *query.search}}));
  const std::optional<core::Money> min_amount =
      core::money_to_decimal(query.min_amount, core::allow_none);
  const std::optional<core::Money> max_amount =
      core::money_to_decimal(query.max_amount, core::allow_none);
  if (min_amount || max_amount) {
    const auto bound = [&](const std::optional<core::Money>& amount) {
      return amount ? money_in_format(*amount, format) : std::string("-");
    };
    lines.push_back(assistant_text("chat.report.filter.amounts", lang,
                                   {{"min", bound(min_amount)}, {"max", bound(max_amount)}}));
  }
  lines.insert(
      lines.end(),
      {
          coverage,
          money_line("chat.report.line.income", summary.income, &core::FinancialSummary::income),
          money_line("chat.report.line.expense", summary.expense, &core::FinancialSummary::expense),
          money_line("chat.report.line.savings", summary.savings, &core::FinancialSummary::savings),
          money_line("chat.report.line.net", summary.net, &core::FinancialSummary::net),
          line("chat.report.line.transactions", {{"count", matched_rows}}),
      });
  // The dates compared with: the same figures, and how far the one asked
  // about is from them.
  if (compared) {
    const core::FinancialSummary& other = compared->summary;
    const auto& split = compared->by_currency;
    lines.insert(
        lines.end(),
        {
            assistant_text("chat.report.compare.header", lang,
                           {{"from", core::format_iso_date(reading.compared_period->from)},
                            {"to", core::format_iso_date(reading.compared_period->to)}}),
            money_line_of(split, "chat.report.line.income", other.income,
                          &core::FinancialSummary::income),
            money_line_of(split, "chat.report.line.expense", other.expense,
                          &core::FinancialSummary::expense),
            money_line_of(split, "chat.report.line.savings", other.savings,
                          &core::FinancialSummary::savings),
            money_line_of(split, "chat.report.line.net", other.net, &core::FinancialSummary::net),
            line("chat.report.line.transactions", {{"count", compared->matched}}),
        });
    // One currency on both sides: the difference of the figure asked.
    if (by_currency.empty() && split.empty()) {
      const bool incomes = report_type == "incomes";
      const core::Money difference =
          incomes ? summary.income - other.income : summary.expense - other.expense;
      lines.push_back(
          assistant_text(incomes ? "chat.report.compare.income" : "chat.report.compare.expense",
                         lang, {{"amount", money_in_format(difference, format)}}));
    }
  }
  lines.insert(lines.end(), {"", i18n::tr("chat.report.section.accounts", lang)});
  // Each balance with its own account's currency, in a book of several or
  // when it is not the default one.
  for (const db::AccountRecord& account : accounts) {
    const std::string code = currency_of(account);
    const bool shown = mixed_book || code != core::currency_code(default_currency);
    lines.push_back("  " + account.name + ": " +
                    core::format_with_currency(account.balance.to_double(),
                                               shown ? code : std::string(), format));
  }
  // A question for balances is answered with the balances of the accounts
  // or cards it names (every account when it names none), each in its own
  // currency where the book has several; a card's debt is said as owed.
  if (reading.asks_balance) {
    lines = {assistant_text("chat.report.balance.header", lang)};
    // A card asked about in a book without one: no other account stands in.
    const bool no_card = account_names.empty() && reading.accounts.empty() &&
                         reading.place != Place::DebitCard && reading.card_named &&
                         account_ids.empty();
    if (no_card)
      lines.push_back(assistant_text("chat.report.balance.no_card", lang));
    for (const db::AccountRecord& account : no_card ? std::vector<db::AccountRecord>{} : accounts) {
      if (!account_ids.empty() &&
          std::find(account_ids.begin(), account_ids.end(), account.id) == account_ids.end())
        continue;
      const std::string code = currency_of(account);
      const bool shown = mixed_book || code != core::currency_code(default_currency);
      const std::string amount = core::format_with_currency(account.balance.to_double(),
                                                            shown ? code : std::string(), format);
      if (account.account_type == "credit" && account.balance < core::Money{}) {
        lines.push_back(assistant_text(
            "chat.report.balance.owed", lang,
            {{"name", account.name},
             {"amount", amount},
             {"owed", core::format_with_currency((-account.balance).to_double(),
                                                 shown ? code : std::string(), format)}}));
      } else {
        lines.push_back(assistant_text("chat.report.balance.line", lang,
                                       {{"name", account.name}, {"amount", amount}}));
      }
    }
  }
  std::string message;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0)
      message += "\n";
    message += lines[i];
  }

  Json period_out = Json::object();
  period_out["preset"] = range.preset;
  period_out["from"] = db::optional_json(range.from);
  period_out["to"] = db::optional_json(range.to);

  Json listed = Json::array();
  for (const db::TransactionListRecord& row : rows)
    listed.push_back(row.to_json());
  Json recent = Json::array();
  for (std::size_t i = 0; i < listed.size() && i < RECENT_TRANSACTIONS; ++i)
    recent.push_back(listed[i]);
  Json account_list = Json::array();
  for (const db::AccountRecord& account : accounts)
    account_list.push_back(account.to_json());

  Json data = Json::object();
  data["report_type"] = report_type;
  data["period"] = std::move(period_out);
  data["filters"] = filters;
  data["summary"] = ExecutorSummaryTools::summary_json(summary);
  // A book of several currencies: the figures of each currency beside their
  // sum, for whoever shows the summary (the reports page's reply).
  if (!by_currency.empty()) {
    Json parts = Json::array();
    for (const db::CurrencyFinancialSummary& part : by_currency) {
      Json entry;
      entry["currency"] = part.currency;
      entry.update(ExecutorSummaryTools::summary_json(part.totals));
      parts.push_back(std::move(entry));
    }
    data["summary_by_currency"] = std::move(parts);
  }
  data["accounts"] = std::move(account_list);
  data["recent_transactions"] = std::move(recent);
  data["transactions"] = std::move(listed);
  return ActionResult{
      .success = true, .action = "report", .message = std::move(message), .data = std::move(data)};
}

}  // namespace kelvo::ai
