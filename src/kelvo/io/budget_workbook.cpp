/*
 * Exports a budget comparison, real against planned amounts, as a one-sheet workbook. The export
 * reads the comparison and the language from the backend, opens the writer, and then fills the
 * sheet from top to bottom: title and details, column headers, income, expenses and balance. Small
 * lambdas write the body rows and share the `row` and `written` counters, so the order of their
 * calls is the order of the rows. Cell looks are described as `CellStyle` values and turned into
 * workbook formats by `StyleCache`, while `variance_signal` and `variance_style` pick the variance
 * colours. The writer is closed last, and the count of body rows is returned.
 */
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/records/budget_analysis.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/io/database_io_service.hpp"
#include "kelvo/io/xlsx_writer.hpp"

namespace kelvo::io {
namespace {

constexpr std::uint32_t TITLE_FILL = 0x263140;
constexpr std::uint32_t HEADER_FILL = 0x2F3640;
constexpr std::uint32_t LIGHT_TEXT = 0xF0F3F7;
constexpr std::uint32_t SECTION_TEXT = 0xD6DEE8;
constexpr std::uint32_t BORDER = 0x4A5563;
constexpr const char* AMOUNT_FORMAT = "#,##0.00";

// Everything a cell's format is made of. libxlsxwriter formats cannot change
// once used, so each distinct style gets one format, made on first use.
struct CellStyle {
  std::optional<std::uint32_t> fill{};
  std::optional<std::uint32_t> font_color{};
  bool bold = false;
  // 0 leaves the default size.
  double size = 0;
  bool border = false;
  bool amount = false;  // right, vertically centred, "#,##0.00"
  bool header = false;  // centred both ways
  bool title = false;   // left, vertically centred

  // Decides both order and identity in the cache: a field left out here would let two styles that
  // differ only in it share one format. `tie` holds references, so the result must not outlive the
  // style.
  auto key() const { return std::tie(fill, font_color, bold, size, border, amount, header, title); }
  friend bool operator<(const CellStyle& a, const CellStyle& b) { return a.key() < b.key(); }
};

class StyleCache {
 public:
  explicit StyleCache(XlsxWriter& writer) : writer_(writer) {}

  // The pointers handed out stay valid while the cache lives, because a `std::map` does not move
  // its nodes when others are added. The export relies on this when it keeps `label` and `header`
  // across later calls.
  const XlsxFormat* get(const CellStyle& style) {
    auto found = formats_.find(style);
    if (found != formats_.end())
      return &found->second;
    XlsxFormat format = writer_.add_format();
    if (style.fill)
      format.fill(*style.fill);
    if (style.font_color)
      format.font_color(*style.font_color);
    if (style.bold)
      format.bold();
    if (style.size > 0)
      format.font_size(style.size);
    if (style.border)
      format.border(BORDER);
    if (style.amount)
      format.align_right().align_vcenter().number_format(AMOUNT_FORMAT);
    if (style.header)
      format.align_center().align_vcenter();
    if (style.title)
      format.align_left().align_vcenter();
    return &formats_.emplace(style, format).first->second;
  }

 private:
  // Must outlive the cache.
  XlsxWriter& writer_;
  std::map<CellStyle, XlsxFormat> formats_;
};

// Gives null for any other granularity; the export then shows the raw value.
const char* granularity_label(const std::string& granularity) {
  if (granularity == "monthly")
    return "Mensual";
  if (granularity == "quarterly")
    return "Trimestral";
  if (granularity == "semiannual")
    return "Semestral";
  if (granularity == "annual")
    return "Anual";
  return nullptr;
}

// Each branch sets fill, colour and bold, so `amount_row` finds nothing to override in a variance
// cell and the signal stays visible in total rows. Any signal but the two named gets the neutral
// colours.
CellStyle variance_style(const std::string& signal) {
  if (signal == "positive")
    return {.fill = 0x173B36, .font_color = 0x7FE7D2, .bold = true};
  if (signal == "negative")
    return {.fill = 0x472624, .font_color = 0xFFB0A3, .bold = true};
  return {.fill = 0x30363D, .font_color = 0xC4CCD5, .bold = true};
}

// Real, plan and variance of one period.
struct Triple {
  double real;
  double budget;
  double variance;
};

}  // namespace

std::string variance_signal(const std::string& section, double variance) {
  if (std::fabs(variance) < 0.005)
    return "neutral";
  if (section == "expense")
    return variance > 0 ? "negative" : "positive";
  return variance > 0 ? "positive" : "negative";
}

std::int64_t DatabaseIOService::export_budget_comparison_excel(
    const std::filesystem::path& filepath, std::int64_t budget_id, const std::string& granularity) {
  // Both reads come before the output path is prepared, so an exception from either leaves that
  // step undone.
  const db::BudgetComparison comparison =
      backend_.budgets.get_budget_comparison(budget_id, granularity);
  const std::string language = backend_.settings.database_language();

  XlsxWriter writer(prepare_output_path(filepath));
  XlsxWorksheet sheet = writer.add_worksheet("Real vs PPTO");
  StyleCache styles(writer);
  const std::size_t periods = comparison.periods.size();
  // One name column, three per period and three for the year: four quarters give 1 + 12 + 3 = 16
  // columns, the last at index 15.
  const auto columns = static_cast<std::uint16_t>(1 + 3 * periods + 3);
  const auto last_col = static_cast<std::uint16_t>(columns - 1);

  const db::BudgetRecord& budget = comparison.budget;
  sheet.merge_range(
      0, 0, 0, last_col,
      "Reporte Real vs Presupuesto | " + budget.code + " | " + std::to_string(budget.year) + " | " +
          budget.currency,
      styles.get(
          {.fill = TITLE_FILL, .font_color = LIGHT_TEXT, .bold = true, .size = 14, .title = true}));
  const XlsxFormat* label = styles.get({.bold = true});
  sheet.write_string(1, 0, "Presupuesto", label);
  sheet.write_string(1, 1, budget.code);
  sheet.write_string(2, 0, "Año", label);
  sheet.write_number(2, 1, static_cast<double>(budget.year));
  sheet.write_string(3, 0, "Moneda", label);
  sheet.write_string(3, 1, budget.currency);
  sheet.write_string(4, 0, "Vista", label);
  const char* view = granularity_label(granularity);
  sheet.write_string(4, 1, view ? std::string(view) : granularity);
  sheet.write_string(5, 0, "Transacciones excluidas", label);
  sheet.write_number(5, 1, static_cast<double>(comparison.excluded_transactions));

  const XlsxFormat* header = styles.get(
      {.fill = HEADER_FILL, .font_color = 0xFFFFFF, .bold = true, .border = true, .header = true});
  sheet.write_string(7, 0, "Categoría", header);
  std::uint16_t col = 1;
  // Moves `col` on by three per call. The order Real, PPTO, Var must match the `values` array in
  // `amount_row`, or amounts land under the wrong header.
  const auto header_triple = [&](const std::string& prefix) {
    for (const char* part : {" Real", " PPTO", " Var"})
      sheet.write_string(7, col++, prefix + part, header);
  };
  for (const db::BudgetPeriod& period : comparison.periods)
    header_triple(period.label);
  header_triple("Año");

  std::uint32_t row = 8;
  std::int64_t written = 0;
  const auto section_row = [&](const char* text) {
    const CellStyle base{.fill = TITLE_FILL, .border = true};
    CellStyle first = base;
    first.font_color = SECTION_TEXT;
    first.bold = true;
    sheet.write_string(row, 0, text, styles.get(first));
    // Blank cells are written with a format so that the band and its borders run across the full
    // width.
    for (std::uint16_t c = 1; c < columns; ++c)
      sheet.write_blank(row, c, styles.get(base));
    ++row;
    ++written;
  };
  // A category row (no total fill) or a total row (its fill on every cell
  // that has none, light bold text on every cell not already bold).
  const auto amount_row = [&](const std::string& text, const std::string& section,
                              const std::vector<Triple>& cells,
                              std::optional<std::uint32_t> total_fill) {
    CellStyle first{.border = true};
    if (total_fill) {
      first.fill = total_fill;
      first.font_color = SECTION_TEXT;
      first.bold = true;
    }
    sheet.write_string(row, 0, text, styles.get(first));
    std::uint16_t c = 1;
    for (const Triple& cell : cells) {
      const std::array<double, 3> values{cell.real, cell.budget, cell.variance};
      for (std::size_t i = 0; i < values.size(); ++i) {
        CellStyle style =
            i == 2 ? variance_style(variance_signal(section, cell.variance)) : CellStyle{};
        style.border = true;
        style.amount = true;
        if (total_fill) {
          if (!style.fill)
            style.fill = total_fill;
          if (!style.bold) {
            style.font_color = LIGHT_TEXT;
            style.bold = true;
          }
        }
        sheet.write_number(row, c++, values[i], styles.get(style));
      }
    }
    ++row;
    ++written;
  };
  const auto triples = [](const std::vector<db::BudgetComparisonCell>& cells,
                          const core::Money& real, const core::Money& plan,
                          const core::Money& variance) {
    std::vector<Triple> out;
    // Periods first and the year last, as in the header row. The cells must come in the order of
    // `comparison.periods`, since they are placed by position alone.
    for (const db::BudgetComparisonCell& cell : cells)
      out.push_back({cell.real.to_double(), cell.budget.to_double(), cell.variance.to_double()});
    out.push_back({real.to_double(), plan.to_double(), variance.to_double()});
    return out;
  };
  const auto category_rows = [&](const std::string& type) {
    for (const db::BudgetComparisonRow& r : comparison.rows) {
      if (r.type != type)
        continue;
      const std::string text =
          r.is_uncategorized ? i18n::tr(db::UNCATEGORIZED_LABEL_KEY, language) : r.name;
      amount_row(text, type, triples(r.periods, r.annual_real, r.annual_budget, r.annual_variance),
                 std::nullopt);
    }
  };
  const db::BudgetComparisonTotals& totals = comparison.totals;
  const auto total_cells = [&](const std::vector<db::BudgetComparisonCell>& cells,
                               const db::BudgetComparisonAnnual& annual) {
    return triples(cells, annual.real, annual.budget, annual.variance);
  };

  // Even with no categories this writes five rows: two section rows, two subtotals and the
  // balance. Three income and four expense categories give 12.
  section_row("Ingresos");
  category_rows("income");
  amount_row("Subtotal ingresos", "income", total_cells(totals.income, totals.income_annual),
             0x21332E);
  section_row("Gastos");
  category_rows("expense");
  amount_row("Subtotal gastos", "expense", total_cells(totals.expense, totals.expense_annual),
             0x352826);
  amount_row("Balance", "balance", total_cells(totals.balance, totals.balance_annual), 0x223042);

  sheet.freeze_panes(8, 0);
  // `row` already stands one past the last row written, so the filter ends at `row - 1`.
  sheet.autofilter(7, 0, row - 1, last_col);
  sheet.set_column_width(0, 0, 24);
  sheet.set_column_width(1, last_col, 14);
  writer.close();
  return written;
}

}  // namespace kelvo::io
