#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/json_fwd.hpp"

namespace kelvo::db {

// One tag row, keys in the order of the tag record.
struct TagRecord {
  std::int64_t id = 0;
  std::string name;
  std::string icon;
  std::string color = "#888888";
  // Local creation date-time as stored.
  std::string created_at;
  std::optional<std::string> global_id;
  // Sync-time text; nothing when the column is empty.
  std::optional<std::string> updated_at;
  std::int64_t sync_version = 1;
  std::optional<std::string> last_modified_by_device_id;

  Json to_json() const;
  friend bool operator==(const TagRecord&, const TagRecord&) = default;
};

// The short tag record of link listings and bulk maps.
struct TagSummary {
  std::int64_t id = 0;
  std::string name;
  std::string icon;
  std::string color;
  std::string created_at;

  Json to_json() const;
  friend bool operator==(const TagSummary&, const TagSummary&) = default;
};

// Owner id (transaction or recurring template) to its tags in name order.
// Every requested id is a key, an empty list when it has no tags.
using TagsByOwner = std::map<std::int64_t, std::vector<TagSummary>>;

// The three keys row enrichment adds to a transaction or template row.
struct TagEnrichment {
  std::vector<TagSummary> tags;
  std::vector<std::int64_t> tag_ids;  // the ids of `tags`, same order
  std::string tag_names;              // their names joined by ", "

  // Adds `tags`, `tag_ids` and `tag_names` to a JSON row record.
  void add_to(Json& row) const;
  friend bool operator==(const TagEnrichment&, const TagEnrichment&) = default;
};

struct NewTag {
  std::string name{};
  std::string color = "#888888";
  std::string icon{};
  // Stored when given (trimmed, non-blank), else a new ULID.
  std::optional<std::string> global_id{};
  // Stored as the last modifier when given (non-empty), else "desktop-local".
  std::optional<std::string> device_id{};
};

struct TagChanges {
  std::int64_t tag_id = 0;
  std::string name{};
  std::string color{};
  // Always written: left out, the icon is cleared.
  std::string icon{};
  // With a non-empty device id the change also stamps the last modifier,
  // `updated_at` and the next `sync_version`.
  std::optional<std::string> device_id{};
};

}  // namespace kelvo::db
