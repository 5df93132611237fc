#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/core/money.hpp"
#include "kelvo/core/number_format.hpp"
#include "kelvo/db/records/budget.hpp"
#include "kelvo/db/records/budget_analysis.hpp"

namespace kelvo::db {
class Database;
}

// The two analysis modes of the budget workspace without their widgets: the
// plan set against actual amounts per period (with its workbook), and one
// month's assignment, spending and what is left per expense category, with
// the move of an unspent assignment from one category to another. The
// arithmetic is the budget facade's; this layer chooses texts, signals,
// colours and which rows may take part in a move.
namespace kelvo::app::view_services {

// The comparison's period granularities, in the picker's order; the first
// is the default.
inline constexpr std::array<std::string_view, 4> BUDGET_GRANULARITIES{"quarterly", "annual",
                                                                      "semiannual", "monthly"};

// A known granularity as given; anything else (an empty text included) is
// quarterly.
std::string budget_granularity(std::string_view value);

// How a variance reads for its section ("income", "expense", anything else
// being the balance): "neutral" within half a cent of zero (amounts are
// cents, so exactly zero); otherwise "positive" for more income, less
// spending or a larger balance than planned, else "negative".
std::string comparison_signal(std::string_view section, core::Money variance);

struct ComparisonCell {
  std::string text;
  // Set on variance cells only.
  std::string signal;
};

struct ComparisonLine {
  enum class Kind { Section, Category, Subtotal, Balance };
  Kind kind = Kind::Category;
  // "income" or "expense" for the lines of those sections, else "balance".
  std::string section;
  std::string label;
  // Actual, plan and variance of each period, then of the year; empty on a
  // section line.
  std::vector<ComparisonCell> cells;
};

struct ComparisonView {
  // "Category", three per period (the period named in the page's language),
  // three for the year.
  std::vector<std::string> headers;
  // The income section, its rows and subtotal, the expense section, its rows
  // and subtotal, then the balance.
  std::vector<ComparisonLine> lines;
  std::string hint;
};

// The note on transactions left out for their currency: empty for none, else
// a text that begins with a blank.
std::string excluded_note(const PresentationContext& context, std::int64_t excluded);

// The comparison laid out for the table; `view` is the granularity's shown
// name, which the hint repeats.
ComparisonView comparison_view(const db::BudgetComparison& comparison,
                               const PresentationContext& context, std::string_view view);

// The file name the export proposes: the budget's code (blanks and path
// separators made "_"), its year and the granularity.
std::string comparison_export_name(const PresentationContext& context,
                                   const db::BudgetRecord& budget, std::string_view granularity);

// The tracking's status label and colour; any status but "over" and
// "matched" is an available balance.
struct TrackingStatusMeta {
  std::string label;
  std::string color;
};
TrackingStatusMeta tracking_status_meta(const PresentationContext& context,
                                        std::string_view status);

struct TrackingLine {
  std::int64_t category_id = 0;
  std::string name;
  std::string assigned;
  std::string executed;
  std::string available;
  TrackingStatusMeta status;
};

// A category that can give or take part of a month's assignment.
struct ReassignEntry {
  std::string name;
  std::int64_t category_id = 0;
  friend bool operator==(const ReassignEntry&, const ReassignEntry&) = default;
};

struct TrackingView {
  // "USD 1,234.50" each.
  std::string assigned_card;
  std::string executed_card;
  std::string available_card;
  std::string available_color;
  std::string hint;
  std::vector<TrackingLine> lines;
  // Categories with something left to give, in table order.
  std::vector<ReassignEntry> sources;
  // Every category of the month; the spending without a category is neither.
  std::vector<ReassignEntry> targets;
  bool can_reassign = false;
};

TrackingView tracking_view(const db::BudgetTracking& tracking, const PresentationContext& context);

// What the source category has left, with the budget's currency, after
// "Available: "; a zero in the book's format without a source or for one
// the month does not list.
std::string reassign_available_text(const PresentationContext& context,
                                    const db::BudgetTracking& tracking,
                                    std::optional<std::int64_t> source_category_id);
// What is available with no source to move from: "Available: " and zero in
// the book's format.
std::string reassign_available_text(const PresentationContext& context);

// A typed amount read in the user's number format, to the cent; nothing when
// it does not read as a finite number (an empty text included).
std::optional<core::Money> parse_reassignment_amount(std::string_view text,
                                                     const core::NumberFormatConfig& format);

struct TrackingLoad {
  std::optional<db::BudgetTracking> tracking;
  // Why the month cannot be tracked (a month, year or budget the facade
  // refuses), in its own words.
  std::string refusal;
};

struct ExportOutcome {
  bool written = false;
  std::string title;
  std::string message;
};

struct ReassignOutcome {
  bool applied = false;
  // The warning to show when not applied.
  std::string warning;
};

class BudgetAnalysisViewService {
 public:
  explicit BudgetAnalysisViewService(db::Database& db) : db_(db) {}

  // Failures other than the budget's own rules reach the caller.
  ComparisonView load_comparison(std::int64_t budget_id, std::string_view granularity,
                                 std::string_view view);
  // Writes the workbook afresh from storage; every failure comes back as the
  // error message.
  ExportOutcome export_comparison(const std::filesystem::path& path, std::int64_t budget_id,
                                  std::string_view granularity);
  TrackingLoad load_tracking(std::int64_t budget_id, std::int64_t year, std::int64_t month);
  // Reads the amount and moves it; nothing is stored unless it is applied.
  ReassignOutcome reassign(std::int64_t budget_id, std::int64_t year, std::int64_t month,
                           std::int64_t source_category_id, std::int64_t target_category_id,
                           std::string_view amount_text);

 private:
  db::Database& db_;
};

}  // namespace kelvo::app::view_services
