/*
 * Writes money totals that may span several currencies, and settles which currency a row belongs
 * to. The formatting functions hand the context's number format and default currency to the core
 * functions, which decide the figures; code here only joins, labels or colours them. Payload
 * records become currency parts first, and those parts then feed the sign test or the formatters.
 * The account lookup is filled once from a list of accounts, so it keeps the currencies they had
 * at that moment.
 */
#include "kelvo/app/view_services/currency_totals.hpp"

#include <algorithm>

#include "kelvo/app/view_services/record_fields.hpp"
#include "kelvo/core/json.hpp"

namespace kelvo::app::view_services {

std::string format_by_currency(const PresentationContext& context,
                               const std::vector<CurrencyAmount>& parts) {
  return core::format_by_currency(parts, context.number_format);
}

std::string mixed_currencies_note(const PresentationContext& context) {
  return context.translate("common.mixed_currencies", "mixed currencies, not converted");
}

std::vector<std::string> currency_total_figures(const PresentationContext& context,
                                                const std::vector<CurrencyAmount>& parts) {
  return core::currency_total_figures(parts, context.number_format, context.default_currency);
}

std::string format_currency_total(const PresentationContext& context,
                                  const std::vector<CurrencyAmount>& parts) {
  return core::format_currency_total(parts, context.number_format, context.default_currency);
}

std::string currency_card_value(const PresentationContext& context,
                                const std::vector<CurrencyAmount>& parts) {
  std::string value;
  for (const std::string& figure : currency_total_figures(context, parts)) {
    // The separator goes before every figure but the first, so a single figure has no line break
    // around it.
    if (!value.empty())
      value += '\n';
    value += figure;
  }
  return value;
}

CurrencyTotalSign currency_total_sign(const std::vector<CurrencyAmount>& parts) {
  const auto negatives = std::count_if(parts.begin(), parts.end(), [](const CurrencyAmount& part) {
    return part.amount.is_negative();
  });
  // Zero has to be tested first: with no parts, 0 negatives would equal the size 0 and read as
  // negative. Amounts of -5 and 3 give 1 negative out of 2, which is mixed.
  if (negatives == 0)
    return CurrencyTotalSign::not_negative;
  return static_cast<std::size_t>(negatives) == parts.size() ? CurrencyTotalSign::negative
                                                             : CurrencyTotalSign::mixed;
}

std::vector<CurrencyAmount> currency_parts(const Json& records, std::string_view key) {
  std::vector<CurrencyAmount> parts;
  if (!records.is_array())
    return parts;
  for (const Json& record : records) {
    // Declared outside the try so that a record whose figure is null or fails to convert still
    // adds a part, keeping one part per record. The currency is read after the try, so an
    // exception raised there is not caught.
    core::Money amount;
    try {
      if (const Json& figure = fields::get(record, key); !figure.is_null())
        amount = core::money_to_decimal(fields::to_money(figure));
    } catch (const std::exception&) {
      // Read as 0, as the payload's other figures are.
    }
    parts.push_back(
        {core::currency_code(fields::to_text(fields::get(record, "currency"))), amount});
  }
  return parts;
}

std::string CurrencyAmountWriter::operator()(double value) const {
  return code.empty() ? ctx.format_amount(value) : ctx.format_amount_with_currency(value, code);
}

std::string mixed_currencies_title(const PresentationContext& context, const std::string& title) {
  return title + " (" + mixed_currencies_note(context) + ")";
}

std::string currency_series_name(const std::string& name, std::string_view code) {
  return name + " \u00B7 " + std::string(code);
}

std::string currency_series_color(const std::string& color, std::size_t currency,
                                  std::size_t position, std::size_t per_currency) {
  if (currency == 0)
    return color;
  // With 2 series per currency, the second currency (index 1) takes palette entries 2 and 3. The
  // palette wraps round, so with its 8 colours the fifth currency starts again at entry 0.
  // Positions must stay below `per_currency`, or two currencies overlap.
  return ANALYTICS_PALETTE.palette_hex(
      static_cast<std::int64_t>(currency * per_currency + position));
}

AccountCurrencies::AccountCurrencies(const std::vector<db::AccountRecord>& accounts,
                                     std::string_view default_currency)
    : default_(core::currency_code(default_currency)) {
  for (const db::AccountRecord& account : accounts) {
    std::string code = core::currency_code(account.currency);
    // An account with no code is stored under the default currency, so a lookup never finds an
    // empty code unless the default is empty too. If an id occurs twice, the first one stays, as
    // `emplace` does not overwrite.
    currency_.emplace(account.id, code.empty() ? default_ : std::move(code));
  }
}

std::string AccountCurrencies::of(std::optional<std::int64_t> account_id,
                                  const std::optional<std::string>& kept) const {
  std::optional<std::string> account;
  // A missing id and an id unknown to the map both leave `account` empty, which lets the row's
  // kept currency, then the default, take over.
  if (account_id) {
    if (const auto found = currency_.find(*account_id); found != currency_.end())
      account = found->second;
  }
  return core::row_currency(account, kept, default_);
}

std::string AccountCurrencies::format_code(const PresentationContext& context, core::Money amount,
                                           const std::string& code, bool with_codes) const {
  if (!with_codes)
    return context.format_amount(amount);
  return context.format_amount_with_currency(amount, code);
}

}  // namespace kelvo::app::view_services
