#pragma once

#include "kelvo/db/backend.hpp"

namespace kelvo::db {

class BucketFacade {
 public:
  explicit BucketFacade(DatabaseBackend& backend) : backend_(backend) {}

  std::vector<BucketRecord> list() { return backend_.buckets.get_buckets(); }
  std::optional<BucketRecord> find_by_name(const std::string& name) {
    return backend_.buckets.get_bucket_by_name(name);
  }
  BucketRecord upsert(const BucketUpsert& bucket) { return backend_.buckets.upsert_bucket(bucket); }
  void update_spent(const std::string& bucket_name, const core::MoneyLike& amount) {
    backend_.buckets.update_bucket_spent(bucket_name, amount);
  }
  void remove(const std::string& name) { backend_.buckets.delete_bucket(name); }

 private:
  DatabaseBackend& backend_;
};

}  // namespace kelvo::db
