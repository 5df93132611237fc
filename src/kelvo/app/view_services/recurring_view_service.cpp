/*
 * Moves recurring templates between JSON records and the `recurring` store of the database. The
 * JSON overloads convert the whole record before they call the typed overloads, so a record that
 * cannot be read changes nothing in storage. Create and update answer with feedback that selects
 * the affected template again, and the monthly run reports how many transactions it made.
 */
#include "kelvo/app/view_services/recurring_view_service.hpp"

#include "kelvo/app/view_services/record_fields.hpp"
#include "kelvo/database/database.hpp"

namespace kelvo::app::view_services {

using fields::selecting;

namespace {

db::NewRecurring read_template(const Json& record) {
  // Without this check a missing key would surface from at() as the JSON library's own exception
  // instead of a KeyError. The error names the first absent key in the order given here.
  fields::require_all(record, {"account_id", "tx_type", "amount", "description", "category_id",
                               "tag_ids", "note", "day_of_month"});
  return db::NewRecurring{
      .account_id = fields::to_optional_int(record.at("account_id")),
      .tx_type = fields::to_text(record.at("tx_type")),
      .amount = fields::to_money(record.at("amount")),
      .description = fields::to_optional_text(record.at("description")),
      .category = std::nullopt,
      .note = fields::to_optional_text(record.at("note")),
      .day_of_month = fields::to_int(record.at("day_of_month")),
      .category_id = fields::to_optional_int(record.at("category_id")),
      .tag_ids = fields::to_id_list(record.at("tag_ids")),
  };
}

}  // namespace

RecurringViewState RecurringViewService::load_state() {
  return RecurringViewState{.recurring = db_.recurring.list()};
}

OperationFeedback RecurringViewService::create(const db::NewRecurring& input) {
  // The id does not exist before the insert, so the feedback takes it from the record that storage
  // returns.
  const db::RecurringRecord created = db_.recurring.create(input);
  return selecting(created.id);
}

OperationFeedback RecurringViewService::create(const Json& record) {
  return create(read_template(record));
}

OperationFeedback RecurringViewService::update(std::int64_t recurring_id, const Json& record) {
  return update(recurring_id, read_template(record));
}

OperationFeedback RecurringViewService::update(std::int64_t recurring_id,
                                               const db::NewRecurring& t) {
  // Every field of the template is passed on, the empty ones included; nothing is compared with
  // the stored row here.
  db_.recurring.update(recurring_id, {.account_id = t.account_id,
                                      .tx_type = t.tx_type,
                                      .amount = t.amount,
                                      .description = t.description,
                                      .category = t.category,
                                      .category_id = t.category_id,
                                      .note = t.note,
                                      .day_of_month = t.day_of_month,
                                      .tag_ids = t.tag_ids});
  return selecting(recurring_id);
}

OperationFeedback RecurringViewService::remove(std::int64_t recurring_id) {
  db_.recurring.remove(recurring_id);
  return {};
}

OperationFeedback RecurringViewService::apply_for_month(int year, int month) {
  const std::vector<db::CreatedTransaction> created = db_.recurring.apply_for_month(year, month);
  // The count covers only the transactions this call created; year and month are echoed back as
  // given.
  return OperationFeedback{
      .selected_id = std::nullopt,
      .payload = Json{{"created_count", created.size()}, {"year", year}, {"month", month}}};
}

}  // namespace kelvo::app::view_services
