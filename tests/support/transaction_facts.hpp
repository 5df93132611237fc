#pragma once

#include <utility>

#include "kelvo/core/transaction_kinds.hpp"

namespace kelvo::test {

// The kind-rule fields of a transaction row; the others stay empty.
inline core::TransactionFacts facts(core::Value type, core::Value category = {},
                                    core::Value is_transfer = {}, core::Value payment_method = {}) {
  core::TransactionFacts row;
  row.type = std::move(type);
  row.category = std::move(category);
  row.is_transfer = std::move(is_transfer);
  row.payment_method = std::move(payment_method);
  return row;
}

}  // namespace kelvo::test
