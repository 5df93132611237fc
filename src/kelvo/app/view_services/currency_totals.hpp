#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/core/currency_totals.hpp"
#include "kelvo/core/money.hpp"
#include "kelvo/db/records/account.hpp"

// The pages' side of `core/currency_totals.hpp`: the same totals, written
// with a presentation context.
namespace kelvo::app::view_services {

using core::CurrencyAmount;
using core::CurrencyTotals;

// "USD 2,088.41 · MXN 26,450.00": each part with its own code, in the given
// order.
std::string format_by_currency(const PresentationContext& context,
                               const std::vector<CurrencyAmount>& parts);

// The note set beside a total of several currencies: "mixed currencies, not
// converted".
std::string mixed_currencies_note(const PresentationContext& context);

// A total of `parts` as every page shows it (see `core::currency_total_figures`):
// for one currency its figure ("1,234.56", with its code when it is not the
// default one); for several, each currency's own figure with its code, and
// never their sum.
std::vector<std::string> currency_total_figures(const PresentationContext& context,
                                                const std::vector<CurrencyAmount>& parts);
// Those figures on one line: "1,234.56" or "USD 200.00 · MXN 1,034.56".
std::string format_currency_total(const PresentationContext& context,
                                  const std::vector<CurrencyAmount>& parts);
// Those figures one under the other, as a key-figure card shows them.
std::string currency_card_value(const PresentationContext& context,
                                const std::vector<CurrencyAmount>& parts);

// How a total's figures lean, for the colour of a net: `negative` when
// every currency's figure is below zero, `mixed` when some are and some are
// not, `not_negative` otherwise (no figures included).
enum class CurrencyTotalSign { not_negative, negative, mixed };
CurrencyTotalSign currency_total_sign(const std::vector<CurrencyAmount>& parts);

// The figures per currency that a payload carries as a list of records
// (`currency` and the figure under `key`, a number): each record's code and
// exact figure, in list order. A missing or unreadable figure reads as 0.
std::vector<CurrencyAmount> currency_parts(const Json& records, std::string_view key);

// How a section writes its amounts: with `code` when it shows figures of
// several currencies (or of one other than the default), plain when the
// code is empty.
struct CurrencyAmountWriter {
  const PresentationContext& ctx;
  std::string code{};

  std::string operator()(double value) const;
};

// A chart's title when it draws several currencies: it says they are not
// converted.
std::string mixed_currencies_title(const PresentationContext& context, const std::string& title);

// A chart series of one currency among several: its name with the code
// ("Income \u00B7 EUR"); its colour `color` for the first currency and a
// palette colour for the others, each currency's `per_currency` series
// taking their own.
std::string currency_series_name(const std::string& name, std::string_view code);
std::string currency_series_color(const std::string& color, std::size_t currency,
                                  std::size_t position, std::size_t per_currency);

// The currency of each row of a book (`core::row_currency`: its account's
// while the account exists, else the one it keeps, else the default one).
// A list whose rows are not all in the default currency shows every amount
// with its code, so that amounts of different currencies side by side can
// be told apart.
class AccountCurrencies {
 public:
  // No accounts, "USD" by default.
  AccountCurrencies() : default_("USD") {}
  AccountCurrencies(const std::vector<db::AccountRecord>& accounts,
                    std::string_view default_currency);

  // The currency of a row of `account_id` that keeps `kept`.
  std::string of(std::optional<std::int64_t> account_id,
                 const std::optional<std::string>& kept = std::nullopt) const;
  // The same for a record with an `account_id` and a `kept_currency`.
  template <class Row>
  std::string of_row(const Row& row) const {
    return of(row.account_id, row.kept_currency);
  }
  const std::string& default_currency() const { return default_; }

  // Whether any of `rows` (records with an `account_id`) is in a currency
  // other than the default one.
  template <class Rows>
  bool any_other(const Rows& rows) const {
    for (const auto& row : rows) {
      if (of_row(row) != default_)
        return true;
    }
    return false;
  }
  // One row's amount on its own, in its own currency (see `of_row`): its
  // code when it is not the default one.
  template <class Row>
  std::string format_alone(const PresentationContext& context, const Row& row) const {
    const std::string code = of_row(row);
    return format_code(context, row.amount, code, code != default_);
  }
  // A listed row's amount, in its own currency (see `of_row`).
  template <class Row>
  std::string format_row(const PresentationContext& context, const Row& row,
                         bool with_codes) const {
    return format_code(context, row.amount, of_row(row), with_codes);
  }

 private:
  std::string format_code(const PresentationContext& context, core::Money amount,
                          const std::string& code, bool with_codes) const;

  std::map<std::int64_t, std::string> currency_;
  std::string default_;
};

}  // namespace kelvo::app::view_services
