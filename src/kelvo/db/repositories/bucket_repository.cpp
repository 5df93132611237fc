/*
 * Stores buckets, each a budget with a spent amount, a period, a range of days and an alert
 * threshold, found by exact name. Each method runs one statement on the backend's connection,
 * except that upsert_bucket reads its row back afterwards. Money is kept as integer cents and
 * converted on the way in and out.
 */
#include "kelvo/db/repositories/bucket_repository.hpp"

#include "kelvo/core/errors.hpp"
#include "kelvo/db/backend.hpp"

namespace kelvo::db {

namespace {

constexpr const char* BUCKET_COLUMNS =
    "SELECT id, name, budget_amount_cents, spent_amount_cents, period, start_day, end_day, "
    "alert_threshold FROM buckets";

// Reads by position and fills the record in the order of its fields, so BUCKET_COLUMNS, the
// indexes here and BucketRecord must change together.
BucketRecord read_bucket(const Statement& row) {
  return {row.int64(0),
          row.text(1),
          core::cents_to_decimal(row.value(2)),
          core::cents_to_decimal(row.value(3)),
          row.text(4),
          row.int64(5),
          row.int64(6),
          row.real(7)};
}

}  // namespace

Json BucketRecord::to_json() const {
  Json j;
  j["id"] = id;
  j["name"] = name;
  j["budget_amount"] = money_json(budget_amount);
  j["spent_amount"] = money_json(spent_amount);
  j["period"] = period;
  j["start_day"] = start_day;
  j["end_day"] = end_day;
  j["alert_threshold"] = alert_threshold;
  return j;
}

std::vector<BucketRecord> BucketRepository::get_buckets() {
  Statement stmt = db_.require_connection().prepare(std::string(BUCKET_COLUMNS) + " ORDER BY name");
  std::vector<BucketRecord> out;
  while (stmt.step())
    out.push_back(read_bucket(stmt));
  return out;
}

std::optional<BucketRecord> BucketRepository::get_bucket_by_name(const std::string& name) {
  Statement stmt =
      db_.require_connection().prepare(std::string(BUCKET_COLUMNS) + " WHERE name = ?");
  stmt.bind(1, name);
  if (!stmt.step())
    return std::nullopt;
  return read_bucket(stmt);
}

BucketRecord BucketRepository::upsert_bucket(const BucketUpsert& bucket) {
  // The conflict clause needs a unique index on the name. The 0 for the spent amount is used on
  // insert alone: a bucket with 40 spent of 100, upserted with 150, still has 40 spent.
  db_.require_connection().execute(
      "INSERT INTO buckets (name, budget_amount_cents, spent_amount_cents, period, start_day, "
      "end_day, alert_threshold) VALUES (?, ?, 0, ?, ?, ?, ?) "
      "ON CONFLICT(name) DO UPDATE SET budget_amount_cents = excluded.budget_amount_cents, "
      "period = excluded.period, start_day = excluded.start_day, end_day = excluded.end_day, "
      "alert_threshold = excluded.alert_threshold",
      {bucket.name, core::money_to_cents(bucket.budget_amount), bucket.period, bucket.start_day,
       bucket.end_day, bucket.alert_threshold});
  auto stored = get_bucket_by_name(bucket.name);
  if (!stored)
    throw RuntimeError("Failed to upsert bucket " + bucket.name);
  return *stored;
}

void BucketRepository::update_bucket_spent(const std::string& name, const core::MoneyLike& amount) {
  // Adds in SQL, without reading the row first; a negative amount lowers the sum. A name without a
  // bucket changes no row and raises nothing.
  db_.require_connection().execute(
      "UPDATE buckets SET spent_amount_cents = spent_amount_cents + ? WHERE name = ?",
      {core::money_to_cents(amount), name});
}

void BucketRepository::delete_bucket(const std::string& name) {
  db_.require_connection().execute("DELETE FROM buckets WHERE name = ?", {name});
}

}  // namespace kelvo::db
