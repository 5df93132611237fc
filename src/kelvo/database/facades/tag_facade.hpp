#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/db/records/tag.hpp"

namespace kelvo::db {

class DatabaseBackend;

// The `tag` facade: forwards to the tag repository.
class TagFacade {
 public:
  explicit TagFacade(DatabaseBackend& backend) : backend_(backend) {}

  TagRecord create(const NewTag& tag);
  std::vector<TagRecord> list();
  std::optional<TagRecord> get(std::int64_t tag_id);
  std::optional<TagRecord> find_by_name(const std::string& name);
  std::optional<TagRecord> find_by_global_id(const std::string& global_id);
  void update(const TagChanges& changes);
  // `delete` is a keyword.
  void remove(std::int64_t tag_id);
  std::vector<TagRecord> list_for_transaction(std::int64_t transaction_id);
  // `device_id` and `touch_sync` are accepted for the sync server and not
  // passed on: assigning tags records no sync change.
  void set_for_transaction(
      std::int64_t transaction_id, const std::vector<std::int64_t>& tag_ids,
      [[maybe_unused]] const std::optional<std::string>& device_id = std::nullopt,
      [[maybe_unused]] bool touch_sync = true);
  void add_to_transaction(std::int64_t transaction_id, std::int64_t tag_id);
  void remove_from_transaction(std::int64_t transaction_id, std::int64_t tag_id);
  TagsByOwner list_bulk_for_transactions(const std::vector<std::int64_t>& transaction_ids);
  std::vector<TagSummary> list_for_recurring(std::int64_t recurring_id);
  void set_for_recurring(std::int64_t recurring_id, const std::vector<std::int64_t>& tag_ids);
  TagsByOwner list_bulk_for_recurring(const std::vector<std::int64_t>& recurring_ids);

 private:
  DatabaseBackend& backend_;
};

}  // namespace kelvo::db
