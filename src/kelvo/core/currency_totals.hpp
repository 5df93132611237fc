#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/core/number_format.hpp"

// Totals that add amounts of several currencies. Amounts are added per
// currency, with no conversion, and never across currencies: a total of
// several currencies is shown as each currency's own figure, with its code.
// Every page and reply that adds amounts goes through here.
namespace kelvo::core {

struct CurrencyAmount {
  // Trimmed, upper case.
  std::string currency;
  Money amount;

  friend bool operator==(const CurrencyAmount&, const CurrencyAmount&) = default;
};

// A currency code as compared and shown: trimmed, upper case.
std::string currency_code(std::string_view currency);

// The currency of a ledger row, the rule every figure that adds rows
// follows (`db/account_currency.hpp` gives it in SQL): while its account
// exists, the account's currency (`account`); once the account is gone, the
// currency the row keeps (`kept`, written on it as the account went); a
// blank or missing one is `default_currency`. Codes are compared as
// `currency_code` gives them.
std::string row_currency(const std::optional<std::string>& account,
                         const std::optional<std::string>& kept, std::string_view default_currency);

// Amounts summed per currency, in the order each currency first appears.
class CurrencyTotals {
 public:
  // `currency` is normalised; a blank one counts as `fallback_currency`.
  void add(std::string_view currency, Money amount, std::string_view fallback_currency);

  const std::vector<CurrencyAmount>& parts() const { return parts_; }
  bool mixed() const { return parts_.size() > 1; }

 private:
  std::vector<CurrencyAmount> parts_;
};

// "USD 2,088.41" (the code, a blank, the amount in `format` with two
// decimals); the amount alone when the code is blank.
std::string format_with_currency(double amount, std::string_view currency,
                                 const NumberFormatConfig& format, int decimals = 2);

// "USD 2,088.41 · MXN 26,450.00": each part with its own code, in the given
// order.
std::string format_by_currency(const std::vector<CurrencyAmount>& parts,
                               const NumberFormatConfig& format);

// The figures of a total of `parts`, as a page shows them: for one currency
// its amount, with its code unless it is `default_currency` ("1,234.56");
// for several, one figure per currency, each with its code, in the given
// order ("USD 200.00", "MXN 1,034.56"). No figure adds two currencies. No
// parts read as a total of 0 in the default currency.
std::vector<std::string> currency_total_figures(const std::vector<CurrencyAmount>& parts,
                                                const NumberFormatConfig& format,
                                                std::string_view default_currency);

// Those figures on one line: "1,234.56", or "USD 200.00 · MXN 1,034.56".
std::string format_currency_total(const std::vector<CurrencyAmount>& parts,
                                  const NumberFormatConfig& format,
                                  std::string_view default_currency);

}  // namespace kelvo::core
