#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/db/helpers.hpp"

namespace kelvo::db {

class DatabaseBackend;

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

struct BucketUpsert {
  std::string name{};
  core::MoneyLike budget_amount{};
  std::string period = "monthly";
  std::int64_t start_day = 1;
  std::int64_t end_day = 31;
  double alert_threshold = 0.75;
};

// Legacy spending envelopes, keyed by their exact name.
class BucketRepository {
 public:
  explicit BucketRepository(DatabaseBackend& backend) : db_(backend) {}

  std::vector<BucketRecord> get_buckets();
  std::optional<BucketRecord> get_bucket_by_name(const std::string& name);
  // Inserts with nothing spent, or replaces everything but the spent amount.
  BucketRecord upsert_bucket(const BucketUpsert& bucket);
  // spent = spent + amount, inside the database.
  void update_bucket_spent(const std::string& name, const core::MoneyLike& amount);
  void delete_bucket(const std::string& name);

 private:
  DatabaseBackend& db_;
};

}  // namespace kelvo::db
