/*
 * Declares the bucket operations reached through Database's bucket member, all working on one
 * borrowed backend.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/db/records/bucket.hpp"

namespace kelvo::db {

class DatabaseBackend;

class BucketFacade {
 public:
  explicit BucketFacade(DatabaseBackend& backend) : backend_(backend) {}

  std::vector<BucketRecord> list();
  std::optional<BucketRecord> find_by_name(const std::string& name);
  BucketRecord upsert(const BucketUpsert& bucket);
  void update_spent(const std::string& bucket_name, const core::MoneyLike& amount);
  void remove(const std::string& name);

 private:
  // Borrowed from the owner, which must keep the backend alive for as long as this facade is used.
  DatabaseBackend& backend_;
};

}  // namespace kelvo::db
