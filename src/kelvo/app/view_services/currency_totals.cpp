#include "kelvo/app/view_services/currency_totals.hpp"

#include <algorithm>

namespace kelvo::app::view_services {

void CurrencyTotals::add(std::string_view currency, core::Money amount,
                         std::string_view fallback_currency) {
  std::string code = normalized_currency(currency);
  if (code.empty())
    code = normalized_currency(fallback_currency);
  const auto found = std::find_if(parts_.begin(), parts_.end(), [&](const CurrencyAmount& part) {
    return part.currency == code;
  });
  if (found == parts_.end()) {
    parts_.push_back({std::move(code), amount});
  } else {
    found->amount += amount;
  }
}

core::Money CurrencyTotals::total() const {
  core::Money sum;
  for (const CurrencyAmount& part : parts_)
    sum += part.amount;
  return sum;
}

std::string format_by_currency(const PresentationContext& context,
                               const std::vector<CurrencyAmount>& parts) {
  std::string text;
  for (const CurrencyAmount& part : parts) {
    if (!text.empty())
      text += " \u00B7 ";
    text += context.format_amount_with_currency(part.amount, part.currency);
  }
  return text;
}

std::string mixed_currencies_note(const PresentationContext& context) {
  return context.translate("common.mixed_currencies", "mixed currencies, not converted");
}

}  // namespace kelvo::app::view_services
