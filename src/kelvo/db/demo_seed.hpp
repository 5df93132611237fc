#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelvo::db {

class DatabaseBackend;

// What one demo seed run made.
struct DemoSeedResult {
  std::int64_t year = 0;
  std::string budget_code;
  std::int64_t budget_id = 0;
  std::int64_t transactions_created = 0;
  std::int64_t tag_links_created = 0;
  std::string language;

  friend bool operator==(const DemoSeedResult&, const DemoSeedResult&) = default;
};

// "en" or "es" from the stored language: trimmed, lower-cased, else "en".
std::string normalize_demo_seed_language(const std::optional<std::string>& language);

// Fills the year of `reference_date` (an ISO date; default today) with one
// deterministic year of demo finances: a budget with a full plan, monthly
// transactions with tags, a quarterly transfer to a reserve account and two
// savings goals. A run for the same year first removes what an earlier run
// created for it. Everything happens in one atomic block.
DemoSeedResult seed_demo_data(DatabaseBackend& db,
                              const std::optional<std::string>& reference_date = std::nullopt);

}  // namespace kelvo::db
