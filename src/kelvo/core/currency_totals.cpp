/*
 * Sums amounts per currency code and turns the sums into display text, without converting between
 * currencies. currency_code is the one normaliser: CurrencyTotals::add matches entries by its
 * result, and the formatters compare and print codes in that form. The parts keep the order in
 * which they were first added, and format_currency_total picks the joined line or the single
 * figure by their number.
 */
#include "kelvo/core/currency_totals.hpp"

#include <algorithm>

#include "kelvo/core/text.hpp"

namespace kelvo::core {

std::string currency_code(std::string_view currency) {
  return upper(strip(currency));
}

std::string row_currency(const std::optional<std::string>& account,
                         const std::optional<std::string>& kept,
                         std::string_view default_currency) {
  // An existing account hides `kept` even when its own currency is blank: account "" with kept
  // "MXN" ends at the default, not at MXN.
  std::string code = currency_code(account ? *account : kept.value_or(std::string()));
  return code.empty() ? currency_code(default_currency) : code;
}

void CurrencyTotals::add(std::string_view currency, Money amount,
                         std::string_view fallback_currency) {
  std::string code = currency_code(currency);
  if (code.empty())
    code = currency_code(fallback_currency);
  // A linear search over a vector keeps first-seen order, which a map sorted by code would lose.
  const auto found = std::find_if(parts_.begin(), parts_.end(), [&](const CurrencyAmount& part) {
    return part.currency == code;
  });
  if (found == parts_.end()) {
    parts_.push_back({std::move(code), amount});
  } else {
    found->amount += amount;
  }
}

std::string format_with_currency(double amount, std::string_view currency,
                                 const NumberFormatConfig& format, int decimals) {
  const std::string formatted = format_number(amount, format, decimals, true);
  const std::string code = currency_code(currency);
  return code.empty() ? formatted : code + " " + formatted;
}

std::string format_by_currency(const std::vector<CurrencyAmount>& parts,
                               const NumberFormatConfig& format) {
  std::string text;
  for (const CurrencyAmount& part : parts) {
    if (!text.empty())
      text += " \u00B7 ";
    text += format_with_currency(part.amount.to_double(), part.currency, format);
  }
  return text;
}

std::vector<std::string> currency_total_figures(const std::vector<CurrencyAmount>& parts,
                                                const NumberFormatConfig& format,
                                                std::string_view default_currency) {
  if (parts.empty())
    return {format_number(0.0, format, 2, true)};
  if (parts.size() == 1) {
    const CurrencyAmount& only = parts.front();
    // Only the default is normalised here, because a part's code already is: a default of " usd "
    // still hides the code of a "USD" part.
    const bool other = only.currency != currency_code(default_currency);
    return {format_with_currency(only.amount.to_double(), other ? only.currency : "", format)};
  }
  std::vector<std::string> figures;
  figures.reserve(parts.size());
  for (const CurrencyAmount& part : parts)
    figures.push_back(format_with_currency(part.amount.to_double(), part.currency, format));
  return figures;
}

std::string format_currency_total(const std::vector<CurrencyAmount>& parts,
                                  const NumberFormatConfig& format,
                                  std::string_view default_currency) {
  if (parts.size() > 1)
    return format_by_currency(parts, format);
  // With no part or one part the list holds exactly one figure, so front() has an element to
  // return.
  return currency_total_figures(parts, format, default_currency).front();
}

}  // namespace kelvo::core
