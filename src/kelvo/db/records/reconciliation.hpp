/*
 * Plain value types that carry a reconciliation from request to outcome. A request names one
 * account, a date range, ledger transaction ids and the statement rows set against them. The
 * result holds one group with its matches, each tying a single transaction id to the details of an
 * external row. A match holds its amount as `core::Money`, where the incoming row takes the looser
 * `core::MoneyLike`.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/json_fwd.hpp"
#include "kelvo/core/money.hpp"

namespace kelvo::db {

struct ReconciliationGroupRecord {
  std::string id;
  std::int64_t account_id = 0;
  std::string date_from;
  std::string date_to;
  std::string created_at;

  Json to_json() const;
  // The group compares field by field; matches declare no equality, so a whole result cannot be
  // compared with `==`.
  friend bool operator==(const ReconciliationGroupRecord&,
                         const ReconciliationGroupRecord&) = default;
};

struct ReconciliationMatchRecord {
  std::string id;
  std::string reconciliation_group_id;
  std::int64_t system_transaction_id = 0;
  std::optional<std::string> external_reference;
  std::string external_date;
  std::optional<std::string> external_description;
  core::Money external_amount;
  std::string external_item_key;

  Json to_json() const;
};

// One statement movement chosen for a reconciliation.
struct ExternalRow {
  std::string date{};
  std::optional<std::string> reference{};
  std::optional<std::string> description{};
  core::MoneyLike amount{};
  std::string external_item_key{};
};

struct ReconciliationResult {
  ReconciliationGroupRecord group;
  std::vector<ReconciliationMatchRecord> matches;
  std::vector<std::string> created_match_ids;

  Json to_json() const;
};

struct MatchFilter {
  std::optional<std::int64_t> account_id{};
  std::optional<std::string> date_from{};
  std::optional<std::string> date_to{};
  // An absent list and an empty one are different values, here and in `group_ids`.
  std::optional<std::vector<std::int64_t>> transaction_ids{};
  std::optional<std::vector<std::string>> group_ids{};
};

struct ReconcileRequest {
  std::int64_t account_id = 0;
  std::string date_from{};
  std::string date_to{};
  std::vector<std::int64_t> system_transaction_ids{};
  std::vector<ExternalRow> external_rows{};
};

}  // namespace kelvo::db
