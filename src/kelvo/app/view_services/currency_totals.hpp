#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/core/money.hpp"

// Totals that add amounts of several currencies. The pages add balances and
// movements as they are, with no conversion; a figure carries a currency
// code only when every amount in it is of that currency, and a sum of more
// than one currency says so beside it.
namespace kelvo::app::view_services {

struct CurrencyAmount {
  // Trimmed, upper case.
  std::string currency;
  core::Money amount;

  friend bool operator==(const CurrencyAmount&, const CurrencyAmount&) = default;
};

// Amounts summed per currency, in the order each currency first appears.
class CurrencyTotals {
 public:
  // `currency` is normalised; a blank one counts as `fallback_currency`.
  void add(std::string_view currency, core::Money amount, std::string_view fallback_currency);

  const std::vector<CurrencyAmount>& parts() const { return parts_; }
  core::Money total() const;
  bool mixed() const { return parts_.size() > 1; }

 private:
  std::vector<CurrencyAmount> parts_;
};

// "USD 2,088.41 · MXN 26,450.00": each part with its own code, in the given
// order.
std::string format_by_currency(const PresentationContext& context,
                               const std::vector<CurrencyAmount>& parts);

// The note set beside a total of several currencies: "mixed currencies, not
// converted".
std::string mixed_currencies_note(const PresentationContext& context);

}  // namespace kelvo::app::view_services
