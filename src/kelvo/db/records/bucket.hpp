/*
 * Plain value types for a bucket: the record read out, with its JSON form, and the arguments for
 * storing one.
 */
#pragma once

#include <cstdint>
#include <string>

#include "kelvo/core/json_fwd.hpp"
#include "kelvo/core/money.hpp"

namespace kelvo::db {

struct BucketRecord {
  std::int64_t id = 0;
  std::string name;
  core::Money budget_amount;
  core::Money spent_amount;
  std::string period;
  std::int64_t start_day = 1;
  std::int64_t end_day = 31;
  double alert_threshold = 0.75;

  Json to_json() const;
  friend bool operator==(const BucketRecord&, const BucketRecord&) = default;
};

// Has no `id` and no `spent_amount`, so a caller can set neither through it.
struct BucketUpsert {
  std::string name{};
  core::MoneyLike budget_amount{};
  std::string period = "monthly";
  std::int64_t start_day = 1;
  std::int64_t end_day = 31;
  double alert_threshold = 0.75;
};

}  // namespace kelvo::db
