#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/db/records/bucket.hpp"

namespace kelvo::db {

class DatabaseBackend;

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
