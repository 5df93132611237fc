/*
 * Backs three pages: recurring templates, savings goals and settings. Each service holds only a
 * database reference and reads its state afresh on every load. Recurring input arrives as a JSON
 * record and is converted to a typed template before storage is called, whereas goals and settings
 * arrive as structs. Changes to templates and goals answer with feedback for the page, and saving
 * settings answers with the state read back from the database.
 */
#include "kelvo/app/view_services/planning_view_services.hpp"

#include "kelvo/app/view_services/record_fields.hpp"
#include "kelvo/core/number_format.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::app::view_services {

using fields::selecting;

namespace {

db::NewRecurring read_template(const Json& record) {
  // All eight keys are checked before the first conversion, so the `at` calls below cannot miss
  // one. A key must be present even where its value is optional, such as `note`.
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

// A stored empty text counts as missing: a language saved as "" reads back as "es". Blanks are not
// trimmed, so a value of one space is returned as it is.
std::string setting_or(db::Database& db, const std::string& key, const std::string& fallback) {
  const std::optional<std::string> value = db.setting.get(key);
  return value && !value->empty() ? *value : fallback;
}

// Used both when reading and when saving, so the two sides agree on the form of a code: " eur "
// becomes "EUR", and a text of blanks becomes "USD".
std::string currency_or_usd(std::string_view currency) {
  std::string code = core::upper(core::strip(currency));
  return code.empty() ? "USD" : code;
}

}  // namespace

RecurringViewState RecurringViewService::load_state() {
  return RecurringViewState{.recurring = db_.recurring.list()};
}

OperationFeedback RecurringViewService::create(const Json& record) {
  const db::RecurringRecord created = db_.recurring.create(read_template(record));
  return selecting(created.id);
}

OperationFeedback RecurringViewService::update(std::int64_t recurring_id, const Json& record) {
  // An update goes through the same reader as a create, so it needs the complete record and passes
  // on each template field, not just the changed ones. A record that fails to convert throws here,
  // before storage is touched.
  const db::NewRecurring t = read_template(record);
  db_.recurring.update(recurring_id, {.account_id = t.account_id,
                                      .tx_type = t.tx_type,
                                      .amount = t.amount,
                                      .description = t.description,
                                      .category = std::nullopt,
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
  // The count is the number of transactions storage reports as created by this call, so it is 0
  // when the returned list is empty. The year and month are echoed as they were given.
  return OperationFeedback{
      .selected_id = std::nullopt,
      .payload = Json{{"created_count", created.size()}, {"year", year}, {"month", month}}};
}

SavingsGoalsViewState SavingsGoalsViewService::load_state() {
  return SavingsGoalsViewState{.goals = db_.savings_goal.list()};
}

OperationFeedback SavingsGoalsViewService::create(const SavingsGoalInput& input) {
  // The record comes out of the block as the return value of the lambda, so its id can be selected
  // once `atomic` has returned.
  const db::GoalRecord goal = db_.atomic([&] {
    return db_.savings_goal.create({.name = input.name,
                                    .target_amount = input.target_amount,
                                    .target_date = input.target_date});
  });
  return selecting(goal.id);
}

OperationFeedback SavingsGoalsViewService::update(std::int64_t goal_id,
                                                  const SavingsGoalInput& input) {
  db_.savings_goal.update({.goal_id = goal_id,
                           .name = input.name,
                           .target_amount = input.target_amount,
                           .target_date = input.target_date});
  return selecting(goal_id);
}

OperationFeedback SavingsGoalsViewService::contribute(std::int64_t goal_id,
                                                      const core::MoneyLike& amount) {
  db_.savings_goal.contribute(goal_id, amount);
  return selecting(goal_id);
}

OperationFeedback SavingsGoalsViewService::remove(std::int64_t goal_id) {
  db_.atomic([&] { db_.savings_goal.remove(goal_id); });
  return {};
}

SettingsViewState SettingsViewService::load_state() {
  // The number format code asks for the keys it wants through this callback. The key is copied
  // into a string because it arrives as a view.
  const core::NumberFormatConfig separators = core::get_number_format_config(
      [this](std::string_view key) { return db_.setting.get(std::string(key)); });
  return SettingsViewState{
      .username = setting_or(db_, "username", ""),
      .language = setting_or(db_, "language", "es"),
      .theme = setting_or(db_, "theme", "dark_teal.xml"),
      .default_currency = currency_or_usd(db_.setting.get_default_currency()),
      .thousands_sep = separators.thousands_sep,
      .decimal_sep = separators.decimal_sep,
      .preferred_model = setting_or(db_, "preferred_model", ""),
      .interaction_mode = setting_or(db_, "llm_interaction_mode", "assistant"),
  };
}

SettingsViewState SettingsViewService::save(const SettingsInput& input) {
  // Validation runs outside the atomic block, so a rejected pair throws before any setting is set.
  // The returned pair, not the raw input, is what gets stored below.
  const core::NumberFormatConfig separators =
      core::validate_number_format_config(input.thousands_sep, input.decimal_sep);
  db_.atomic([&] {
    db_.setting.set("username", input.username);
    db_.setting.set("language", input.language);
    db_.setting.set("theme", input.theme);
    // The currency is the one text normalised before it is stored: an empty input is written as
    // "USD". User name, language, theme, model and mode are written as given, even when empty.
    db_.setting.set("default_currency", currency_or_usd(input.default_currency));
    db_.setting.set("number_thousands_separator", separators.thousands_sep);
    db_.setting.set("number_decimal_separator", separators.decimal_sep);
    db_.setting.set("preferred_model", input.preferred_model);
    db_.setting.set("llm_interaction_mode", input.interaction_mode);
  });
  // The returned state can differ from the input, because the read fills in defaults: a theme
  // saved as "" comes back as "dark_teal.xml".
  return load_state();
}

}  // namespace kelvo::app::view_services
