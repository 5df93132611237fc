/*
 * Turns budget comparison and monthly tracking records into display-ready text, colours and lines,
 * and runs the load, export and reassignment actions behind them. The free functions only format
 * what they are given through a PresentationContext. Apart from load_tracking, which hands back
 * the raw record, the service methods read a new context from the database on each call. A
 * granularity passes through budget_granularity before it reaches storage. Failures differ by
 * method: load_comparison lets exceptions through, export_comparison turns any standard exception
 * into a failed outcome, and load_tracking and reassign do so only for ValueError.
 */
#include "kelvo/app/view_services/budget_analysis_view_service.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"

namespace kelvo::app::view_services {
namespace {

using core::Money;

// The first three colours belong to the row statuses. COLOR_AVAILABLE also serves the available
// card, which changes to COLOR_NEGATIVE below zero.
constexpr const char* COLOR_OVER = "#E06C75";
constexpr const char* COLOR_MATCHED = "#D6DEE8";
constexpr const char* COLOR_AVAILABLE = "#4EC9B0";
constexpr const char* COLOR_NEGATIVE = "#F48771";

// The path's text as UTF-8 on every platform.
std::string utf8_path(const std::filesystem::path& path) {
  // u8string yields char8_t units, which don't convert to std::string implicitly, so the bytes are
  // copied one by one.
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// For the uncategorized row the stored name is ignored and the catalog's text is shown. Both the
// comparison and the tracking table take their names from here, so they agree.
std::string row_label(const PresentationContext& context, const std::string& name,
                      bool uncategorized) {
  return uncategorized ? context.translate("budget.uncategorized", "Uncategorized") : name;
}

// A period's name in the page's language: storage names the periods with
// fixed texts ("T1", "Ene", "Anual"), which the workbook keeps; the headers
// on screen take the catalog's by the period's key.
std::string period_label(const PresentationContext& context, const db::BudgetPeriod& period) {
  // Each lookup passes the stored label as the fallback text to translate.
  static constexpr std::array<std::pair<std::string_view, const char*>, 7> NAMED{{
      {"q1", "budget.period.q1"},
      {"q2", "budget.period.q2"},
      {"q3", "budget.period.q3"},
      {"q4", "budget.period.q4"},
      {"s1", "budget.period.s1"},
      {"s2", "budget.period.s2"},
      {"annual", "budget.period.annual"},
  }};
  static constexpr std::array<const char*, 12> MONTHS{
      "budget.month.jan", "budget.month.feb", "budget.month.mar", "budget.month.apr",
      "budget.month.may", "budget.month.jun", "budget.month.jul", "budget.month.aug",
      "budget.month.sep", "budget.month.oct", "budget.month.nov", "budget.month.dec"};
  for (const auto& [key, catalog_key] : NAMED)
    if (period.key == key)
      return context.translate(catalog_key, period.label);
  // "m01" to "m12".
  if (period.key.size() == 3 && period.key[0] == 'm') {
    // The range check guards the array index: "m03" parses to 3 and takes MONTHS[2], March, while
    // "m13" or "mxx" falls through to the stored label.
    const auto month = core::parse_int(std::string_view(period.key).substr(1));
    if (month && *month >= 1 && *month <= 12)
      return context.translate(MONTHS[static_cast<std::size_t>(*month - 1)], period.label);
  }
  // A key of no known form keeps the name storage gave it, so a new kind of period still gets a
  // header.
  return period.label;
}

// Lays out one row as real, budget and variance for each period, then the same three for the year.
// comparison_view pushes its headers in this order, so a change here needs the same change there.
// Four quarters give 4 * 3 + 3 = 15 cells, which stand under 16 headers because the category name
// has a column of its own.
std::vector<ComparisonCell> comparison_cells(const PresentationContext& context,
                                             const std::vector<db::BudgetComparisonCell>& periods,
                                             Money annual_real, Money annual_budget,
                                             Money annual_variance, std::string_view section) {
  std::vector<ComparisonCell> cells;
  cells.reserve(periods.size() * 3 + 3);
  const auto add = [&](Money real, Money budget, Money variance) {
    // Real and budget cells carry an empty signal; only the variance is judged.
    cells.push_back({context.format_amount(real), {}});
    cells.push_back({context.format_amount(budget), {}});
    cells.push_back({context.format_amount(variance), comparison_signal(section, variance)});
  };
  for (const db::BudgetComparisonCell& period : periods)
    add(period.real, period.budget, period.variance);
  add(annual_real, annual_budget, annual_variance);
  return cells;
}

// Builds a line from totals that storage has already added up; nothing is summed again here. The
// section decides how the variances are judged.
ComparisonLine total_line(const PresentationContext& context, ComparisonLine::Kind kind,
                          std::string label, const std::vector<db::BudgetComparisonCell>& periods,
                          const db::BudgetComparisonAnnual& annual, std::string_view section) {
  return {kind, std::string(section), std::move(label),
          comparison_cells(context, periods, annual.real, annual.budget, annual.variance, section)};
}

}  // namespace

// Text that isn't a known granularity becomes the first of BUDGET_GRANULARITIES instead of an
// error, so callers may pass on whatever the page holds, even an empty text.
std::string budget_granularity(std::string_view value) {
  const auto known = std::find(BUDGET_GRANULARITIES.begin(), BUDGET_GRANULARITIES.end(), value);
  return std::string(known == BUDGET_GRANULARITIES.end() ? BUDGET_GRANULARITIES.front() : *known);
}

// Says whether a variance is good news, not what its sign is. A variance of +50 is "negative" for
// expense but "positive" for income and balance; -50 gives the reverse.
std::string comparison_signal(std::string_view section, Money variance) {
  if (variance.is_zero())
    return "neutral";
  const bool above = variance > Money();
  // Only "expense" is turned round. A section with any other name treats a higher figure as good.
  if (section == "expense")
    return above ? "negative" : "positive";
  return above ? "positive" : "negative";
}

// A count of zero or less gives an empty text, so callers can insert the result without testing
// the count.
std::string excluded_note(const PresentationContext& context, std::int64_t excluded) {
  if (excluded <= 0)
    return {};
  return context.translate("budget.compare.excluded", {}, {{"count", core::Value(excluded)}});
}

ComparisonView comparison_view(const db::BudgetComparison& comparison,
                               const PresentationContext& context, std::string_view view) {
  ComparisonView result;
  // Three columns per period, one for the category and three for the year.
  result.headers.reserve(comparison.periods.size() * 3 + 4);
  result.headers.push_back(context.translate("budget.table.category", "Category"));
  for (const db::BudgetPeriod& period : comparison.periods) {
    const i18n::Params label{{"label", core::Value(period_label(context, period))}};
    result.headers.push_back(context.translate("budget.compare.header.real", {}, label));
    result.headers.push_back(context.translate("budget.compare.header.budget", {}, label));
    result.headers.push_back(context.translate("budget.compare.header.variance", {}, label));
  }
  result.headers.push_back(context.translate("budget.compare.header.year_real"));
  result.headers.push_back(context.translate("budget.compare.header.year_budget"));
  result.headers.push_back(context.translate("budget.compare.header.year_variance"));

  using Kind = ComparisonLine::Kind;
  // Adds one section: a heading line without cells, its category lines, then the subtotal. The
  // order of the calls below is the order on the page.
  const auto section_rows = [&](const char* section, const char* section_key, const char* total_key,
                                const std::vector<db::BudgetComparisonCell>& totals,
                                const db::BudgetComparisonAnnual& annual) {
    result.lines.push_back({Kind::Section, section, context.translate(section_key), {}});
    for (const db::BudgetComparisonRow& row : comparison.rows) {
      // Compares two truths, so each row lands in exactly one section: "income" rows in the first,
      // and rows of any other type under expense. A row of an unexpected type is therefore still
      // shown.
      if ((row.type == "income") != (std::string_view(section) == "income"))
        continue;
      result.lines.push_back(
          {Kind::Category, section, row_label(context, row.name, row.is_uncategorized),
           comparison_cells(context, row.periods, row.annual_real, row.annual_budget,
                            row.annual_variance, row.type == "income" ? "income" : "expense")});
    }
    result.lines.push_back(
        total_line(context, Kind::Subtotal, context.translate(total_key), totals, annual, section));
  };
  section_rows("income", "budget.section.income", "budget.total.income", comparison.totals.income,
               comparison.totals.income_annual);
  section_rows("expense", "budget.section.expense", "budget.total.expense",
               comparison.totals.expense, comparison.totals.expense_annual);
  // The balance is a single line, with no heading or category lines before it.
  result.lines.push_back(
      total_line(context, Kind::Balance, context.translate("budget.section.balance"),
                 comparison.totals.balance, comparison.totals.balance_annual, "balance"));

  // The excluded note is empty when no transactions were left out, and the hint then simply has
  // nothing in that place.
  result.hint = context.translate(
      "budget.compare.hint", {},
      {{"view", core::Value(std::string(view))},
       {"excluded", core::Value(excluded_note(context, comparison.excluded_transactions))}});
  return result;
}

std::string comparison_export_name(const PresentationContext& context,
                                   const db::BudgetRecord& budget, std::string_view granularity) {
  // The proposal names a file in the folder the dialog opens on: a code
  // never makes it a path elsewhere.
  std::string code = budget.code;
  // Works on a copy, so the budget record keeps its code. "A/B 2" becomes "A_B_2".
  std::replace_if(
      code.begin(), code.end(), [](char c) { return c == ' ' || c == '/' || c == '\\'; }, '_');
  // The granularity is normalized just as export_comparison does it, so the proposed name states
  // the one the workbook is made with.
  return context.translate("budget.export.default_name", {},
                           {{"code", core::Value(code)},
                            {"year", core::Value(budget.year)},
                            {"granularity", core::Value(budget_granularity(granularity))}});
}

// A status other than "over" and "matched" reads as available, including one this function doesn't
// know.
TrackingStatusMeta tracking_status_meta(const PresentationContext& context,
                                        std::string_view status) {
  if (status == "over")
    return {context.translate("budget.monthly.status.over"), COLOR_OVER};
  if (status == "matched")
    return {context.translate("budget.monthly.status.matched"), COLOR_MATCHED};
  return {context.translate("budget.monthly.status.available"), COLOR_AVAILABLE};
}

// Builds the month's cards, hint, table lines and the two choice lists for a reassignment in one
// pass over the rows. The cards show the budget's currency, the table's amounts don't.
TrackingView tracking_view(const db::BudgetTracking& tracking, const PresentationContext& context) {
  TrackingView view;
  const std::optional<std::string> currency = tracking.budget.currency;
  view.assigned_card = context.format_amount_with_currency(tracking.totals.assigned, currency);
  view.executed_card = context.format_amount_with_currency(tracking.totals.executed, currency);
  view.available_card = context.format_amount_with_currency(tracking.totals.available, currency);
  // Zero is not negative, so a fully used budget keeps the available colour.
  view.available_color = tracking.totals.available.is_negative() ? COLOR_NEGATIVE : COLOR_AVAILABLE;

  std::vector<std::string> notes;
  if (!tracking.validations.has_defined_budget)
    notes.push_back(context.translate("budget.monthly.validation.missing"));
  if (tracking.validations.is_partial_budget)
    notes.push_back(context.translate("budget.monthly.validation.partial"));
  if (tracking.excluded_transactions > 0)
    notes.push_back(excluded_note(context, tracking.excluded_transactions));
  // The separator goes before every note but the first, so a single note has no stray space and no
  // notes leave the hint empty.
  for (std::size_t i = 0; i < notes.size(); ++i)
    view.hint += (i == 0 ? "" : " ") + notes[i];

  view.lines.reserve(tracking.rows.size());
  for (const db::BudgetTrackingRow& row : tracking.rows) {
    const std::string name = row_label(context, row.name, row.is_uncategorized);
    view.lines.push_back({row.category_id, name, context.format_amount(row.assigned),
                          context.format_amount(row.executed), context.format_amount(row.available),
                          tracking_status_meta(context, row.status)});
    // The uncategorized row is listed in the table but can neither give nor receive money.
    if (row.is_uncategorized)
      continue;
    // Only a category with something left can be a source, while every categorized row can be a
    // target. One with 0.00 or -20.00 available is thus offered only as a target.
    if (row.available > Money())
      view.sources.push_back({name, row.category_id});
    view.targets.push_back({name, row.category_id});
  }
  // Needs a defined budget and at least one source. Targets need no test, since each source is
  // also a target.
  view.can_reassign = tracking.validations.has_defined_budget && !view.sources.empty();
  return view;
}

// Shows what the chosen source can give, in the budget's currency. With no choice, or an id that
// has no row in this tracking, it falls back to the overload that shows zero.
std::string reassign_available_text(const PresentationContext& context,
                                    const db::BudgetTracking& tracking,
                                    std::optional<std::int64_t> source_category_id) {
  const db::BudgetTrackingRow* source =
      source_category_id ? tracking.find_row(*source_category_id) : nullptr;
  if (source == nullptr)
    return reassign_available_text(context);
  return context.translate("budget.reassign.available_amount", {},
                           {{"amount", core::Value(context.format_amount_with_currency(
                                           source->available, tracking.budget.currency))}});
}

std::string reassign_available_text(const PresentationContext& context) {
  // Nothing to move from: nothing is available, in the book's own format.
  return context.translate("budget.reassign.available_amount", {},
                           {{"amount", core::Value(context.format_amount(Money{}))}});
}

// Reads typed text in the user's number format and returns nothing when it isn't an amount. It
// checks only that money can represent the number, not its sign or size.
std::optional<Money> parse_reassignment_amount(std::string_view text,
                                               const core::NumberFormatConfig& format) {
  double value = 0.0;
  try {
    value = core::parse_number(core::strip(text), format);
  } catch (const ValueError&) {
    return std::nullopt;
  }
  // Infinity and NaN are refused before the conversion to money, which needs a finite value.
  if (!std::isfinite(value))
    return std::nullopt;
  // This catches the wider Error, not just ValueError, so a number the conversion refuses also
  // counts as invalid input.
  try {
    return core::money_to_decimal(value);
  } catch (const Error&) {
    return std::nullopt;
  }
}

ComparisonView BudgetAnalysisViewService::load_comparison(std::int64_t budget_id,
                                                          std::string_view granularity,
                                                          std::string_view view) {
  const db::BudgetComparison comparison =
      db_.budget.compare(budget_id, budget_granularity(granularity));
  return comparison_view(comparison, PresentationContext::from_db(db_), view);
}

ExportOutcome BudgetAnalysisViewService::export_comparison(const std::filesystem::path& path,
                                                           std::int64_t budget_id,
                                                           std::string_view granularity) {
  // Read before the try block because the failure message needs it too. An exception from this
  // line reaches the caller.
  const PresentationContext context = PresentationContext::from_db(db_);
  try {
    const std::int64_t rows =
        db_.budget.export_comparison_excel(path, budget_id, budget_granularity(granularity));
    return {
        true, context.translate("budget.export.success.title"),
        context.translate("budget.export.success.body", {},
                          {{"rows", core::Value(rows)}, {"path", core::Value(utf8_path(path))}})};
  } catch (const std::exception& error) {
    // The exception's own text is placed inside the translated message.
    return {false, context.translate("budget.export.error.title"),
            context.translate("budget.export.error.body", {},
                              {{"error", core::Value(std::string(error.what()))}})};
  }
}

// On a ValueError the result holds no tracking and the error's text instead, so the caller must
// check for the record before building a view from it.
TrackingLoad BudgetAnalysisViewService::load_tracking(std::int64_t budget_id, std::int64_t year,
                                                      std::int64_t month) {
  try {
    return {db_.budget.get_monthly_tracking(budget_id, year, month), {}};
  } catch (const ValueError& error) {
    return {std::nullopt, error.what()};
  }
}

ReassignOutcome BudgetAnalysisViewService::reassign(std::int64_t budget_id, std::int64_t year,
                                                    std::int64_t month,
                                                    std::int64_t source_category_id,
                                                    std::int64_t target_category_id,
                                                    std::string_view amount_text) {
  const PresentationContext context = PresentationContext::from_db(db_);
  const std::optional<Money> amount = parse_reassignment_amount(amount_text, context.number_format);
  // An unreadable amount returns here, before storage is asked to change anything.
  if (!amount)
    return {false, context.translate("budget.validation.amount", "Enter a valid amount.")};
  try {
    db_.budget.reassign_monthly(budget_id, year, month, source_category_id, target_category_id,
                                *amount);
  } catch (const ValueError& error) {
    // Storage's message is shown as it stands, without translation.
    return {false, error.what()};
  }
  return {true, {}};
}

}  // namespace kelvo::app::view_services
