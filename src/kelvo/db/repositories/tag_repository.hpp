#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/db/helpers.hpp"
#include "kelvo/db/records/tag.hpp"

namespace kelvo::db {

class DatabaseBackend;
class Statement;

// Free labels and their links to transactions and recurring templates. A
// tag set holds at most `max_tags_per_transaction` tags (setting, 10 when
// unset).
class TagRepository {
 public:
  explicit TagRepository(DatabaseBackend& backend) : db_(backend) {}

  // ValueError for an empty name or a long icon; DuplicateTagNameError when
  // the exact name is taken.
  TagRecord add_tag(const NewTag& tag);
  std::vector<TagRecord> get_tags();
  std::optional<TagRecord> get_tag_by_id(std::int64_t tag_id);
  // Folded name; the first row in storage order; blank gives nothing.
  std::optional<TagRecord> get_tag_by_name(const std::string& name);
  std::optional<TagRecord> get_tag_by_global_id(const std::string& global_id);
  // An id without a row changes nothing.
  void update_tag(const TagChanges& changes);
  // Its links go with it.
  void delete_tag(std::int64_t tag_id);

  // ------------------------------------------------------- transactions
  std::vector<TagRecord> get_transaction_tags(std::int64_t transaction_id);
  // Replaces the whole set (repeats dropped) in one atomic block. ValueError
  // above the limit before anything changes; an unknown tag or transaction
  // id is refused by the store (IntegrityError) and the old set remains.
  void set_transaction_tags(std::int64_t transaction_id, const std::vector<std::int64_t>& tag_ids);
  // Nothing when already linked; ValueError when the set is full.
  void add_transaction_tag(std::int64_t transaction_id, std::int64_t tag_id);
  void remove_transaction_tag(std::int64_t transaction_id, std::int64_t tag_id);
  // One query for any number of ids.
  TagsByOwner get_transactions_tags_bulk(const std::vector<std::int64_t>& transaction_ids);
  // The enrichment keys of every requested transaction id (one bulk query).
  std::map<std::int64_t, TagEnrichment> enrich_transaction_rows(
      const std::vector<std::int64_t>& transaction_ids);

  // ---------------------------------------------------------- templates
  std::vector<TagSummary> get_recurring_tags(std::int64_t recurring_id);
  void set_recurring_tags(std::int64_t recurring_id, const std::vector<std::int64_t>& tag_ids);
  TagsByOwner get_recurring_tags_bulk(const std::vector<std::int64_t>& recurring_ids);
  // The body of `set_recurring_tags`, for the recurring repository.
  void replace_recurring_tags(std::int64_t recurring_id, const std::vector<std::int64_t>& tag_ids);
  // The enrichment keys of every requested template id (one bulk query).
  std::map<std::int64_t, TagEnrichment> enrich_recurring_rows(
      const std::vector<std::int64_t>& recurring_ids);
  // Copies of JSON template rows with `tags`, `tag_ids` and `tag_names`
  // added; a row without an integer `id` gets empty values.
  std::vector<Json> enrich_recurring_json_rows(const std::vector<Json>& rows);

  // ------------------------------------------------------------- limits
  // The setting read as an integer: absent or empty gives 10; ValueError
  // (the integer conversion's) for other non-numeric text.
  std::int64_t max_tags_per_transaction();
  // Drops repeats keeping first positions; ValueError "Cannot assign more
  // than {max_tags} tags to a transaction" above the limit.
  std::vector<std::int64_t> normalize_tag_ids(const std::vector<std::int64_t>& tag_ids);

  // Builds a record from a row selected with the tag columns.
  static TagRecord read_record(const Statement& row);

 private:
  std::optional<TagRecord> query_one(const std::string& where,
                                     std::initializer_list<core::Value> params);
  TagsByOwner tags_bulk(const char* link_table, const char* owner_column,
                        const std::vector<std::int64_t>& ids);
  void replace_links(const char* link_table, const char* owner_column, std::int64_t owner_id,
                     const std::vector<std::int64_t>& tag_ids);

  DatabaseBackend& db_;
};

}  // namespace kelvo::db
