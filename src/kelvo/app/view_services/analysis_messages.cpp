#include "kelvo/app/view_services/analysis_messages.hpp"

#include "kelvo/app/view_services/analysis_view_service.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::app::view_services {

namespace {

using payload::items;
using payload::member;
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
  const Json& c = member(member(payload, "comparisons"), kpi);
  return {comparison_text(ctx, section, member(c, "vs_previous"), "kelvo.analysis.label.previous",
                          "kelvo.analysis.label.no_previous"),
          comparison_text(ctx, section, member(c, "vs_avg_3"), "kelvo.analysis.label.avg3",
                          "kelvo.analysis.label.no_avg3"),
          comparison_text(ctx, section, member(c, "vs_avg_6"), "kelvo.analysis.label.avg6",
                          "kelvo.analysis.label.no_avg6"),
          comparison_text(ctx, section, member(c, "vs_budget"), "kelvo.analysis.label.budget",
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

Lines efficiency_lines(const Context& ctx, const Json& payload) {
  const Json& metrics = member(payload, "metrics");
  Lines lines{ctx.translate("kelvo.analysis.context.efficiency"),
              ctx.translate("kelvo.analysis.context.efficiency.summary")};
  if (const auto ratio = optional_number(member(metrics, "expense_income_ratio")))
    lines.push_back(
        ctx.translate("kelvo.analysis.context.efficiency.ratio", {}, {{"ratio", *ratio}}));
  const Json& mix = member(metrics, "kelvo_50_30_20");
  if (mix.is_object() && !mix.empty()) {
    lines.push_back(ctx.translate("kelvo.analysis.context.efficiency.mix", {},
                                  {{"needs", number(member(mix, "needs_pct"))},
                                   {"wants", number(member(mix, "wants_pct"))},
                                   {"savings", number(member(mix, "savings_pct"))}}));
  }
  if (const auto cost = optional_number(member(metrics, "daily_living_cost"))) {
    lines.push_back(ctx.translate("kelvo.analysis.context.efficiency.daily_cost", {},
                                  {{"amount", ctx.format_amount(*cost)}}));
  }
  const ComparisonTexts income = comparisons(ctx, payload, "income", "income");
  const ComparisonTexts expense = comparisons(ctx, payload, "expense_operational", "expense");
  lines.push_back(
      ctx.translate("kelvo.analysis.context.income", {},
                    {{"previous", income.previous}, {"avg3", income.avg3}, {"avg6", income.avg6}}));
  lines.push_back(ctx.translate(
      "kelvo.analysis.context.expense", {},
      {{"previous", expense.previous}, {"avg3", expense.avg3}, {"avg6", expense.avg6}}));

  const Json& budget = member(payload, "budget");
  if (!truthy(member(budget, "has_budget"))) {
    lines.push_back(ctx.translate("kelvo.analysis.context.no_budget"));
    return lines;
  }
  std::string code = text(member(budget, "budget_code"));
  lines.push_back(ctx.translate("kelvo.analysis.context.budget_code", {},
                                {{"code", code.empty() ? std::string("N/A") : code}}));
  lines.push_back(
      ctx.translate("kelvo.analysis.context.income_budget", {}, {{"value", income.budget}}));
  lines.push_back(
      ctx.translate("kelvo.analysis.context.expense_budget", {}, {{"value", expense.budget}}));
  const std::pair<const char*, const char*> missing[] = {
      {"missing_income_categories", "kelvo.analysis.context.missing_income"},
      {"missing_expense_categories", "kelvo.analysis.context.missing_expense"},
  };
  for (const auto& [field, key] : missing) {
    const Json& names = member(budget, field);
    if (items(names).empty())
      continue;
    Lines kept;
    for (const Json& name : items(names)) {
      std::string t = text(name);
      if (!t.empty())
        kept.push_back(std::move(t));
    }
    lines.push_back(ctx.translate(key, {}, {{"items", joined(kept, ", ")}}));
  }
  return lines;
}

Lines security_lines(const Context& ctx, const Json& payload) {
  Lines lines{ctx.translate("kelvo.analysis.context.security"),
              ctx.translate("kelvo.analysis.context.security.summary")};
  if (const auto days = optional_number(member(member(payload, "metrics"), "burn_rate_days")))
    lines.push_back(
        ctx.translate("kelvo.analysis.context.security.autonomy", {}, {{"days", *days}}));
  const double net = number(member(member(payload, "kpis"), "net"));
  const char* status = net < 0   ? "kelvo.analysis.context.security.deficit"
                       : net > 0 ? "kelvo.analysis.context.security.surplus"
                                 : "kelvo.analysis.context.security.balanced";
  lines.push_back(
      ctx.translate("kelvo.analysis.context.security.status", {},
                    {{"status", ctx.translate(status)}, {"amount", ctx.format_amount(net)}}));
  for (const std::string& hint : trimmed_texts(member(payload, "history_hints")))
    lines.push_back("- " + hint);
  return lines;
}

bool has_goal_data(const Json& payload) {
  const Json& goals = member(payload, "goals_summary");
  return !core::strip(text(member(goals, "headline"))).empty() ||
         !items(member(goals, "items")).empty() ||
         !member(member(payload, "metrics"), "goal_completion_index_pct").is_null();
}

Lines purpose_lines(const Context& ctx, const Json& payload) {
  Lines lines{ctx.translate("kelvo.analysis.context.purpose"),
              ctx.translate("kelvo.analysis.context.purpose.summary")};
  if (const auto pct =
          optional_number(member(member(payload, "metrics"), "goal_completion_index_pct"))) {
    lines.push_back(
        ctx.translate("kelvo.analysis.context.purpose.completion_index", {}, {{"pct", *pct}}));
  }
  const Json& goals = member(payload, "goals_summary");
  const std::string headline = core::trimmed(text(member(goals, "headline")));
  if (!headline.empty())
    lines.push_back("- " + headline);
  for (const std::string& item : trimmed_texts(member(goals, "items")))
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
  add_block(out, efficiency_lines(context, payload),
            context.translate("kelvo.analysis.context.efficiency"));
  add_block(out, security_lines(context, payload),
            context.translate("kelvo.analysis.context.security"));
  if (has_goal_data(payload)) {
    add_block(out, purpose_lines(context, payload),
              context.translate("kelvo.analysis.context.purpose"));
  }
  const std::string title = context.translate("kelvo.analysis.assistant_title");
  for (const Json& message : items(member(member(payload, "advisor"), "messages"))) {
    std::string t = core::trimmed(text(member(message, "text")));
    if (!t.empty())
      out.push_back({std::move(t), title});
  }
  return out;
}

std::string KelvoAnalysisMessageBuilder::build_context_message(const PresentationContext& context,
                                                               const Json& payload) {
  Lines lines{context.translate("kelvo.analysis.context.chat_title")};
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
