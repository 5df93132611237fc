#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kelvo/core/money.hpp"
#include "kelvo/core/value.hpp"

namespace kelvo::core {

enum class TransactionType { INCOME, EXPENSE };

std::string_view to_string(TransactionType type);
inline bool operator==(TransactionType type, std::string_view text) {
  return to_string(type) == text;
}

inline constexpr std::string_view BALANCE_ADJUSTMENT_PAYMENT_METHOD = "balance_adjustment";

// The member named by a value (trimmed, lower-cased). Empty, absent and zero
// values give nothing silently; any other unknown text logs one warning.
std::optional<TransactionType> try_parse_transaction_type(const Value& value);

// Trimmed, lower-cased payment method text ("" for nothing).
std::string normalize_payment_method(const Value& value);
bool is_balance_adjustment_payment_method(const Value& value);

// "Ajuste de saldo" for a language starting with "es", else "Balance adjustment".
std::string localized_balance_adjustment_description(const std::optional<std::string>& language);

// The fields of a transaction row that the kind and summary rules read.
struct TransactionFacts {
  Value type;
  MoneyLike amount;
  Value category_id;
  Value category;
  Value is_transfer;
  Value payment_method;
};

bool is_balance_adjustment_transaction(const TransactionFacts& row);
// A transfer (is_transfer reads as the integer 1) or a balance adjustment.
bool is_analytics_excluded_transaction(const TransactionFacts& row);

// SQL condition selecting analytics-included rows. `prefix` qualifies the
// columns ("t." for an aliased table); it is a fixed identifier from code.
std::string analytics_included_expr(std::string_view prefix = "");
// The same rows as `analytics_included_expr`, cheaper per row for scans: a
// payment method shorter than "balance_adjustment" cannot be one, so most
// rows are decided without trimming and lower-casing the text.
std::string analytics_included_scan_expr(std::string_view prefix = "");

}  // namespace kelvo::core
