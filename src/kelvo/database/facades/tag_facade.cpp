/*
 * Forwards tag work to the tags repository of the backend. One group of methods manages the tags
 * themselves; the others manage which tags belong to a transaction or to a recurring template. For
 * both kinds of owner, tags can be read for one owner or in bulk for a list of ids, and the bulk
 * calls share one result type.
 */
#include "kelvo/database/facades/tag_facade.hpp"

#include "kelvo/db/backend.hpp"

namespace kelvo::db {

TagRecord TagFacade::create(const NewTag& tag) {
  return backend_.tags.add_tag(tag);
}

std::vector<TagRecord> TagFacade::list() {
  return backend_.tags.get_tags();
}

std::optional<TagRecord> TagFacade::get(std::int64_t tag_id) {
  return backend_.tags.get_tag_by_id(tag_id);
}

std::optional<TagRecord> TagFacade::find_by_name(const std::string& name) {
  return backend_.tags.get_tag_by_name(name);
}

std::optional<TagRecord> TagFacade::find_by_global_id(const std::string& global_id) {
  return backend_.tags.get_tag_by_global_id(global_id);
}

void TagFacade::update(const TagChanges& changes) {
  backend_.tags.update_tag(changes);
}

void TagFacade::remove(std::int64_t tag_id) {
  backend_.tags.delete_tag(tag_id);
}

std::vector<TagRecord> TagFacade::list_for_transaction(std::int64_t transaction_id) {
  return backend_.tags.get_transaction_tags(transaction_id);
}

void TagFacade::set_for_transaction(std::int64_t transaction_id,
                                    const std::vector<std::int64_t>& tag_ids,
                                    [[maybe_unused]] const std::optional<std::string>& device_id,
                                    [[maybe_unused]] bool touch_sync) {
  // The outcome depends on the transaction id and the tag ids alone; the attributes on the other
  // two parameters keep the compiler from warning about them.
  backend_.tags.set_transaction_tags(transaction_id, tag_ids);
}

// Takes a single tag, where the set method takes a whole list of ids. The transaction id comes
// first; both ids have the same type, so a swapped pair would compile.
void TagFacade::add_to_transaction(std::int64_t transaction_id, std::int64_t tag_id) {
  backend_.tags.add_transaction_tag(transaction_id, tag_id);
}

void TagFacade::remove_from_transaction(std::int64_t transaction_id, std::int64_t tag_id) {
  backend_.tags.remove_transaction_tag(transaction_id, tag_id);
}

TagsByOwner TagFacade::list_bulk_for_transactions(
    const std::vector<std::int64_t>& transaction_ids) {
  return backend_.tags.get_transactions_tags_bulk(transaction_ids);
}

// Returns tag summaries, not the full tag records that the transaction counterpart returns, so the
// two lists are not interchangeable.
std::vector<TagSummary> TagFacade::list_for_recurring(std::int64_t recurring_id) {
  return backend_.tags.get_recurring_tags(recurring_id);
}

void TagFacade::set_for_recurring(std::int64_t recurring_id,
                                  const std::vector<std::int64_t>& tag_ids) {
  backend_.tags.set_recurring_tags(recurring_id, tag_ids);
}

TagsByOwner TagFacade::list_bulk_for_recurring(const std::vector<std::int64_t>& recurring_ids) {
  return backend_.tags.get_recurring_tags_bulk(recurring_ids);
}

}  // namespace kelvo::db
