#include "kelvo/app/view_services/analysis_messages.hpp"

#include <algorithm>

#include "kelvo/app/view_services/analysis_view_service.hpp"
#include "kelvo/app/view_services/currency_totals.hpp"
#include "kelvo/app/view_services/record_fields.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/reports/messages.hpp"

namespace kelvo::app::view_services {

namespace {

using payload::items;
using payload::number;
using payload::optional_number;
using payload::text;
using payload::truthy;
using Context = PresentationContext;
using Lines = std::vector<std::string>;

std::string joined(const Lines& lines, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0)
      out += separator;
    out += lines[i];
  }
  return out;
}

// The badge text of a comparison, without its colour.
std::string comparison_text(const Context& ctx, std::string_view section, const Json& comparison,
                            const char* label_key, const char* missing_key) {
  return comparison_badge(ctx, section, comparison, ctx.translate(label_key),
                          ctx.translate(missing_key))
      .text;
}

struct ComparisonTexts {
  std::string previous;
  std::string avg3;
  std::string avg6;
  std::string budget;
};

ComparisonTexts comparisons(const Context& ctx, const Json& payload, const char* kpi,
                            std::string_view section) {
  const Json& c = fields::get(fields::get(payload, "comparisons"), kpi);
  return {comparison_text(ctx, section, fields::get(c, "vs_previous"),
                          "kelvo.analysis.label.previous", "kelvo.analysis.label.no_previous"),
          comparison_text(ctx, section, fields::get(c, "vs_avg_3"), "kelvo.analysis.label.avg3",
                          "kelvo.analysis.label.no_avg3"),
          comparison_text(ctx, section, fields::get(c, "vs_avg_6"), "kelvo.analysis.label.avg6",
                          "kelvo.analysis.label.no_avg6"),
          comparison_text(ctx, section, fields::get(c, "vs_budget"), "kelvo.analysis.label.budget",
                          "kelvo.analysis.label.no_budget")};
}

// The texts of a list, trimmed, empty ones dropped.
Lines trimmed_texts(const Json& list) {
  Lines out;
  for (const Json& item : items(list)) {
    std::string t = core::trimmed(text(item));
    if (!t.empty())
      out.push_back(std::move(t));
  }
  return out;
}

// `line` ("- Income: ...") said of one currency among several: "- EUR:
// Income: ...". Without a code, the line itself.
std::string of_currency(const std::string& code, std::string line) {
  if (code.empty())
    return line;
  if (line.starts_with("- "))
    return "- " + code + ": " + line.substr(2);
  return code + ": " + line;
}

// The figures of one record (the payload, or one currency's entry of a month
// of several, whose lines then carry its `code`): its ratios and its
// comparisons with earlier months.
void ratio_and_comparison_lines(const Context& ctx, const Json& source, const std::string& code,
                                Lines& lines) {
  const Json& metrics = fields::get(source, "metrics");
  if (const auto ratio = optional_number(fields::get(metrics, "expense_income_ratio")))
    lines.push_back(of_currency(
        code, ctx.translate("kelvo.analysis.context.efficiency.ratio", {}, {{"ratio", *ratio}})));
  const Json& mix = fields::get(metrics, "kelvo_50_30_20");
  if (mix.is_object() && !mix.empty()) {
    lines.push_back(
        of_currency(code, ctx.translate("kelvo.analysis.context.efficiency.mix", {},
                                        {{"needs", number(fields::get(mix, "needs_pct"))},
                                         {"wants", number(fields::get(mix, "wants_pct"))},
                                         {"savings", number(fields::get(mix, "savings_pct"))}})));
  }
}

void comparison_lines(const Context& ctx, const Json& source, const std::string& code,
                      Lines& lines) {
  const ComparisonTexts income = comparisons(ctx, source, "income", "income");
  const ComparisonTexts expense = comparisons(ctx, source, "expense_operational", "expense");
  lines.push_back(of_currency(
      code, ctx.translate(
                "kelvo.analysis.context.income", {},
                {{"previous", income.previous}, {"avg3", income.avg3}, {"avg6", income.avg6}})));
  lines.push_back(of_currency(
      code, ctx.translate(
                "kelvo.analysis.context.expense", {},
                {{"previous", expense.previous}, {"avg3", expense.avg3}, {"avg6", expense.avg6}})));
}

void budget_lines(const Context& ctx, const Json& source, const std::string& code, Lines& lines) {
  const Json& budget = fields::get(source, "budget");
  if (!truthy(fields::get(budget, "has_budget"))) {
    lines.push_back(ctx.translate("kelvo.analysis.context.no_budget"));
    return;
  }
  const ComparisonTexts income = comparisons(ctx, source, "income", "income");
  const ComparisonTexts expense = comparisons(ctx, source, "expense_operational", "expense");
  std::string budget_code = text(fields::get(budget, "budget_code"));
  lines.push_back(
      ctx.translate("kelvo.analysis.context.budget_code", {},
                    {{"code", budget_code.empty() ? std::string("N/A") : budget_code}}));
  lines.push_back(of_currency(
      code, ctx.translate("kelvo.analysis.context.income_budget", {}, {{"value", income.budget}})));
  lines.push_back(of_currency(code, ctx.translate("kelvo.analysis.context.expense_budget", {},
                                                  {{"value", expense.budget}})));
  const std::pair<const char*, const char*> missing[] = {
      {"missing_income_categories", "kelvo.analysis.context.missing_income"},
      {"missing_expense_categories", "kelvo.analysis.context.missing_expense"},
  };
  for (const auto& [field, key] : missing) {
    const Json& names = fields::get(budget, field);
    if (items(names).empty())
      continue;
    Lines kept;
    for (const Json& name : items(names)) {
      std::string t = text(name);
      if (!t.empty())
        kept.push_back(std::move(t));
    }
    lines.push_back(of_currency(code, ctx.translate(key, {}, {{"items", joined(kept, ", ")}})));
  }
}

// Whether the book keeps several currencies, whatever the month holds: the
// payload then has the month's figures per currency.
bool book_of_several_currencies(const Json& payload) {
  return !items(fields::get(payload, ANALYSIS_BY_CURRENCY_KEY)).empty();
}

Lines efficiency_lines(const Context& ctx, const Json& payload) {
  const Json& metrics = fields::get(payload, "metrics");
  Lines lines{ctx.translate("kelvo.analysis.context.efficiency"),
              ctx.translate("kelvo.analysis.context.efficiency.summary")};
  const std::vector<const Json*> entries = month_currency_entries(payload);
  if (entries.empty()) {
    ratio_and_comparison_lines(ctx, payload, {}, lines);
    if (const auto cost = optional_number(fields::get(metrics, "daily_living_cost"))) {
      lines.push_back(ctx.translate("kelvo.analysis.context.efficiency.daily_cost", {},
                                    {{"amount", ctx.format_amount(*cost)}}));
    }
    comparison_lines(ctx, payload, {}, lines);
    budget_lines(ctx, payload, {}, lines);
    return lines;
  }
  // A book of several currencies: each of the month's currencies' ratios and
  // comparisons from its own figures (an earlier month may hold another
  // currency), named with its code when the month holds several, and the
  // budget set against its own currency's; the daily cost of a month of
  // several, which would add them, is left out.
  const bool several = entries.size() > 1;
  const auto code_of = [several](const Json* entry) {
    return several ? text(fields::get(*entry, "currency")) : std::string();
  };
  for (const Json* entry : entries)
    ratio_and_comparison_lines(ctx, *entry, code_of(entry), lines);
  if (const auto cost = optional_number(fields::get(metrics, "daily_living_cost"));
      cost && !several)
    lines.push_back(ctx.translate("kelvo.analysis.context.efficiency.daily_cost", {},
                                  {{"amount", ctx.format_amount(*cost)}}));
  for (const Json* entry : entries)
    comparison_lines(ctx, *entry, code_of(entry), lines);
  const auto budgeted = std::find_if(entries.begin(), entries.end(), [](const Json* entry) {
    return truthy(fields::get(fields::get(*entry, "budget"), "has_budget"));
  });
  if (budgeted == entries.end())
    lines.push_back(ctx.translate("kelvo.analysis.context.no_budget"));
  else
    budget_lines(ctx, **budgeted, code_of(*budgeted), lines);
  return lines;
}

Lines security_lines(const Context& ctx, const Json& payload) {
  Lines lines{ctx.translate("kelvo.analysis.context.security"),
              ctx.translate("kelvo.analysis.context.security.summary")};
  // The days of autonomy set the accounts' balances, of every currency,
  // against the month's daily cost: a book of several currencies leaves
  // them out.
  const bool several = book_of_several_currencies(payload);
  if (const auto days =
          optional_number(fields::get(fields::get(payload, "metrics"), "burn_rate_days"));
      days && !several)
    lines.push_back(
        ctx.translate("kelvo.analysis.context.security.autonomy", {}, {{"days", *days}}));
  const std::vector<CurrencyAmount> nets =
      currency_parts(fields::get(payload, ANALYSIS_CURRENCY_TOTALS_KEY), "net");
  if (nets.size() > 1) {
    // Each currency's net on its own line, never their sum.
    for (const CurrencyAmount& part : nets) {
      const char* status = part.amount.is_negative() ? "kelvo.analysis.context.security.deficit"
                           : part.amount.is_zero()   ? "kelvo.analysis.context.security.balanced"
                                                     : "kelvo.analysis.context.security.surplus";
      lines.push_back(
          ctx.translate("kelvo.analysis.context.security.status", {},
                        {{"status", ctx.translate(status)},
                         {"amount", ctx.format_amount_with_currency(part.amount, part.currency)}}));
    }
  } else {
    const double net = number(fields::get(fields::get(payload, "kpis"), "net"));
    const char* status = net < 0   ? "kelvo.analysis.context.security.deficit"
                         : net > 0 ? "kelvo.analysis.context.security.surplus"
                                   : "kelvo.analysis.context.security.balanced";
    lines.push_back(
        ctx.translate("kelvo.analysis.context.security.status", {},
                      {{"status", ctx.translate(status)}, {"amount", ctx.format_amount(net)}}));
  }
  for (const std::string& hint : trimmed_texts(fields::get(payload, "history_hints")))
    lines.push_back("- " + hint);
  return lines;
}

bool has_goal_data(const Json& payload) {
  const Json& goals = fields::get(payload, "goals_summary");
  return !core::strip(text(fields::get(goals, "headline"))).empty() ||
         !items(fields::get(goals, "items")).empty() ||
         !fields::get(fields::get(payload, "metrics"), "goal_completion_index_pct").is_null();
}

Lines purpose_lines(const Context& ctx, const Json& payload) {
  Lines lines{ctx.translate("kelvo.analysis.context.purpose"),
              ctx.translate("kelvo.analysis.context.purpose.summary")};
  if (const auto pct = optional_number(
          fields::get(fields::get(payload, "metrics"), "goal_completion_index_pct"))) {
    lines.push_back(
        ctx.translate("kelvo.analysis.context.purpose.completion_index", {}, {{"pct", *pct}}));
  }
  const Json& goals = fields::get(payload, "goals_summary");
  const std::string headline = core::trimmed(text(fields::get(goals, "headline")));
  if (!headline.empty())
    lines.push_back("- " + headline);
  for (const std::string& item : trimmed_texts(fields::get(goals, "items")))
    lines.push_back("- " + item);
  return lines;
}

void add_block(std::vector<KelvoAnalysisMessage>& out, const Lines& lines, std::string title) {
  std::string text_block = core::trimmed(joined(lines, "\n"));
  if (!text_block.empty())
    out.push_back({std::move(text_block), std::move(title)});
}

}  // namespace

PresentationContext KelvoAnalysisMessageBuilder::context_for(std::string_view language) {
  const PresentationContext stored = PresentationContext::from_db(db_);
  return PresentationContext::make(language, stored.number_format, stored.default_currency);
}

std::vector<KelvoAnalysisMessage> KelvoAnalysisMessageBuilder::build_assistant_messages(
    const Json& payload, std::string_view language) {
  return build_assistant_messages(context_for(language), payload);
}

std::string KelvoAnalysisMessageBuilder::build_context_message(const Json& payload,
                                                               std::string_view language) {
  return build_context_message(context_for(language), payload);
}

std::vector<KelvoAnalysisMessage> KelvoAnalysisMessageBuilder::build_assistant_messages(
    const PresentationContext& context, const Json& payload) {
  std::vector<KelvoAnalysisMessage> out;
  // Figures that add several currencies are said to, before any of them.
  if (std::string mixed = analysis_mixed_currencies_line(context, payload); !mixed.empty())
    out.push_back({std::move(mixed), context.translate("kelvo.analysis.assistant_title")});
  add_block(out, efficiency_lines(context, payload),
            context.translate("kelvo.analysis.context.efficiency"));
  add_block(out, security_lines(context, payload),
            context.translate("kelvo.analysis.context.security"));
  if (has_goal_data(payload)) {
    add_block(out, purpose_lines(context, payload),
              context.translate("kelvo.analysis.context.purpose"));
  }
  const std::string title = context.translate("kelvo.analysis.assistant_title");
  const bool several_in_book = book_of_several_currencies(payload);
  // The sentences of `source` whose scope `wanted` keeps, with `code` before
  // each when given.
  const auto advise = [&](const Json& source, const std::string& code, const auto& wanted) {
    for (const Json& message : items(fields::get(fields::get(source, "advisor"), "messages"))) {
      const reports::AdvisorMessageScope scope =
          reports::advisor_message_scope(text(fields::get(message, "code")));
      // A sentence of every account's balance or of a goal's amount sets
      // currencies against each other in a book of several.
      if (!wanted(scope) || (several_in_book && scope == reports::AdvisorMessageScope::book))
        continue;
      std::string t = core::trimmed(text(fields::get(message, "text")));
      if (!t.empty())
        out.push_back({code.empty() ? std::move(t) : code + ": " + t, title});
    }
  };
  using Scope = reports::AdvisorMessageScope;
  const std::vector<const Json*> entries = month_currency_entries(payload);
  if (entries.empty()) {
    advise(payload, {}, [](Scope) { return true; });
    return out;
  }
  if (entries.size() == 1) {
    // A month of one currency in a book of several: the sentences of its
    // figures and comparisons are its own currency's (an earlier month may
    // hold another); those of its single rows and goals are the month's.
    advise(payload, {}, [](Scope scope) { return scope != Scope::per_currency; });
    advise(*entries.front(), {}, [](Scope) { return true; });
    return out;
  }
  // A month of several currencies: each currency's sentences from its own
  // figures, then the month's sentences of one goal each; a sentence that
  // reads single rows or adds the accounts' balances is left out.
  for (const Json* entry : entries)
    advise(*entry, text(fields::get(*entry, "currency")), [](Scope) { return true; });
  advise(payload, {}, [](Scope scope) { return scope == Scope::one_currency; });
  return out;
}

std::string KelvoAnalysisMessageBuilder::build_context_message(const PresentationContext& context,
                                                               const Json& payload) {
  Lines lines{context.translate("kelvo.analysis.context.chat_title")};
  if (std::string mixed = analysis_mixed_currencies_line(context, payload); !mixed.empty())
    lines.push_back(std::move(mixed));
  const auto append = [&lines](const Lines& block) {
    lines.insert(lines.end(), block.begin(), block.end());
  };
  append(efficiency_lines(context, payload));
  lines.emplace_back();
  append(security_lines(context, payload));
  if (has_goal_data(payload)) {
    lines.emplace_back();
    append(purpose_lines(context, payload));
  }
  return core::trimmed(joined(lines, "\n"));
}

}  // namespace kelvo::app::view_services
