/*
 * Passes bucket operations straight to the backend's buckets repository, adding no checks or
 * transaction of its own. Buckets are addressed by name here rather than by id, so callers must
 * keep hold of the name.
 */
#include "kelvo/database/facades/bucket_facade.hpp"

#include "kelvo/db/backend.hpp"

namespace kelvo::db {

std::vector<BucketRecord> BucketFacade::list() {
  return backend_.buckets.get_buckets();
}

std::optional<BucketRecord> BucketFacade::find_by_name(const std::string& name) {
  return backend_.buckets.get_bucket_by_name(name);
}

BucketRecord BucketFacade::upsert(const BucketUpsert& bucket) {
  return backend_.buckets.upsert_bucket(bucket);
}

void BucketFacade::update_spent(const std::string& bucket_name, const core::MoneyLike& amount) {
  backend_.buckets.update_bucket_spent(bucket_name, amount);
}

void BucketFacade::remove(const std::string& name) {
  backend_.buckets.delete_bucket(name);
}

}  // namespace kelvo::db
