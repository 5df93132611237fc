/*
 * Declares the tags page's state, its input and the service that links them to the database. The
 * service holds a reference to the database, which must outlive it, and keeps no other state, so a
 * caller loads again to see an edit.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/db/records/report.hpp"
#include "kelvo/db/records/tag.hpp"

namespace kelvo::db {
class Database;
}

namespace kelvo::app::view_services {

struct TagsViewState {
  std::vector<db::TagRecord> tags;
  // Tag id to its number of transactions since the first of the month.
  db::TagTransactionCounts monthly_counts;
};

struct TagInput {
  std::string name{};
  // The colour used when a caller sets none; name and icon start out empty.
  std::string color = "#888888";
  std::string icon{};
};

class TagsViewService {
 public:
  explicit TagsViewService(db::Database& db) : db_(db) {}

  TagsViewState load_state();
  OperationFeedback create(const TagInput& input);
  OperationFeedback update(std::int64_t tag_id, const TagInput& input);
  OperationFeedback remove(std::int64_t tag_id);

 private:
  db::Database& db_;
};

}  // namespace kelvo::app::view_services
