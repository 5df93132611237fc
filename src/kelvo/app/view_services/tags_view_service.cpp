/*
 * Serves the tags page by pairing the tag list with this month's usage counts, and forwards edits
 * to the tag store. Create and update return feedback built from the tag's id, and remove returns
 * empty feedback.
 */
#include "kelvo/app/view_services/tags_view_service.hpp"

#include "kelvo/app/view_services/record_fields.hpp"
#include "kelvo/database/database.hpp"

namespace kelvo::app::view_services {

using fields::selecting;

TagsViewState TagsViewService::load_state() {
  TagsViewState state;
  state.tags = db_.tag.list();
  state.monthly_counts =
      db_.report.tag_transaction_counts({.since_date = first_of_current_month()});
  return state;
}

OperationFeedback TagsViewService::create(const TagInput& input) {
  const db::TagRecord created =
      db_.tag.create({.name = input.name, .color = input.color, .icon = input.icon});
  // The new id comes from the record the store returns, since the input carries none.
  return selecting(created.id);
}

OperationFeedback TagsViewService::update(std::int64_t tag_id, const TagInput& input) {
  db_.tag.update({.tag_id = tag_id, .name = input.name, .color = input.color, .icon = input.icon});
  return selecting(tag_id);
}

OperationFeedback TagsViewService::remove(std::int64_t tag_id) {
  db_.tag.remove(tag_id);
  return {};
}

}  // namespace kelvo::app::view_services
