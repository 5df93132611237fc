/*
 * Decides whether a transaction row counts as income or expense and whether analytics should leave
 * it out. Loose values are turned to text, stripped and lower-cased before they are compared, so
 * case and outer whitespace don't matter. The exclusion rule exists both as a C++ predicate over a
 * row's fields and as SQL conditions for queries, so a change to one has to be weighed against the
 * others.
 */
#include "kelvo/core/transaction_kinds.hpp"

#include "kelvo/core/logging.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::core {

namespace {
const Logger& kinds_log() {
  // Built on the first call rather than at program start, so it doesn't depend on the order in
  // which other files' globals are initialised.
  static const Logger log("kelvo.transaction_kinds");
  return log;
}
}  // namespace

std::string_view to_string(TransactionType type) {
  return type == TransactionType::INCOME ? "income" : "expense";
}

std::optional<TransactionType> try_parse_transaction_type(const Value& value) {
  // Leaves before the warning below, so an empty field stays quiet. A text of blanks is still
  // truthy: "  " strips to "", matches neither word and is logged.
  if (!value.truthy())
    return std::nullopt;
  const std::string text = lower(strip(value.to_text()));
  if (text == "income")
    return TransactionType::INCOME;
  if (text == "expense")
    return TransactionType::EXPENSE;
  kinds_log().warning("Invalid transaction type: {}", repr(value));
  return std::nullopt;
}

std::string normalize_payment_method(const Value& value) {
  return lower(strip(value.to_text()));
}

bool is_balance_adjustment_payment_method(const Value& value) {
  return normalize_payment_method(value) == BALANCE_ADJUSTMENT_PAYMENT_METHOD;
}

std::string localized_balance_adjustment_description(const std::optional<std::string>& language) {
  // A missing language falls back to "en"; " ES-mx " becomes "es-mx" and gets the Spanish text.
  const std::string lang = lower(strip(language.value_or("en")));
  return lang.starts_with("es") ? "Ajuste de saldo" : "Balance adjustment";
}

bool is_balance_adjustment_transaction(const TransactionFacts& row) {
  return is_balance_adjustment_payment_method(row.payment_method);
}

bool is_analytics_excluded_transaction(const TransactionFacts& row) {
  const Value& flag = row.is_transfer;
  bool transfer = false;
  if (flag.truthy()) {
    // A flag that reads as an integer must be exactly 1, so the text "0", though truthy, is no
    // transfer. A flag that can't be read as one, such as "yes", counts as a transfer because its
    // text is not empty.
    const std::optional<std::int64_t> as_int = to_int(flag);
    transfer = as_int ? *as_int == 1 : !flag.to_text().empty();
  }
  return transfer || is_balance_adjustment_transaction(row);
}

std::string analytics_included_expr(std::string_view prefix) {
  const std::string p(prefix);
  // COALESCE is needed because comparing NULL yields NULL, which would drop rows whose columns are
  // unset; here they read as 0 and ''.
  return "(COALESCE(" + p + "is_transfer, 0) = 0 AND LOWER(TRIM(COALESCE(" + p +
         "payment_method, ''))) != 'balance_adjustment')";
}

// With is_transfer 0, "cash" (4 characters) passes the short arm at once, while "
// balance_adjustment " (20) falls to the full test, which rejects it.
std::string analytics_included_scan_expr(std::string_view prefix) {
  // (short AND not a transfer) OR (the full test): the first arm implies the
  // second, so the rows are exactly the full test's.
  const std::string p(prefix);
  // 18 is the length of "balance_adjustment"; TRIM and LOWER never lengthen.
  return "((length(COALESCE(" + p + "payment_method, '')) < 18 AND COALESCE(" + p +
         "is_transfer, 0) = 0) OR " + analytics_included_expr(prefix) + ")";
}

}  // namespace kelvo::core
