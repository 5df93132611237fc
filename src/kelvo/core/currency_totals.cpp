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
  std::string code = currency_code(account ? *account : kept.value_or(std::string()));
  return code.empty() ? currency_code(default_currency) : code;
}

void CurrencyTotals::add(std::string_view currency, Money amount,
                         std::string_view fallback_currency) {
  std::string code = currency_code(currency);
  if (code.empty())
    code = currency_code(fallback_currency);
  const auto found = std::find_if(parts_.begin(), parts_.end(), [&](const CurrencyAmount& part) {
    return part.currency == code;
  });
  if (found == parts_.end()) {
    parts_.push_back({std::move(code), amount});
  } else {
    found->amount += amount;
  }
}

Money CurrencyTotals::total() const {
  Money sum;
  for (const CurrencyAmount& part : parts_)
    sum += part.amount;
  return sum;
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

std::string format_currency_total(const std::vector<CurrencyAmount>& parts,
                                  const NumberFormatConfig& format,
                                  std::string_view default_currency, std::string_view note) {
  Money total;
  for (const CurrencyAmount& part : parts)
    total += part.amount;
  if (parts.size() <= 1) {
    const bool other = !parts.empty() && parts.front().currency != currency_code(default_currency);
    return format_with_currency(total.to_double(), other ? parts.front().currency : "", format);
  }
  return format_number(total.to_double(), format, 2, true) + " (" + std::string(note) + ": " +
         format_by_currency(parts, format) + ")";
}

}  // namespace kelvo::core
