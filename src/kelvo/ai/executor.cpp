/*
 * Picks a handler by the text of a record's "action" field. Recordings go to the recorder and
 * reports to the report builder, while the other replies are built here and write nothing to the
 * ledger. The sentence reading is passed on unchanged to the recorder and the report builder.
 */
#include "kelvo/ai/executor.hpp"

#include "kelvo/ai/assistant_replies.hpp"
#include "kelvo/i18n/i18n.hpp"

namespace kelvo::ai {

// The card helper and the recorder keep references to the members built before them, so the
// declaration order in the class must stay as it is.
Executor::Executor(db::Database& db)
    : db_(db),
      accounts_(db),
      categories_(db, CategoryMatcher{}),
      cards_(db, accounts_),
      reports_(db),
      recorder_(db, accounts_, categories_, cards_) {}

ActionResult Executor::execute(const Json& action, const SentenceReading& reading) const {
  const std::string name = record_text(action, "action").value_or("none");
  // Money moved between the person's own accounts is no recording, whatever
  // the record says ("xfer 250 checking to visa").
  if (name == "none" && reading.kind == SentenceKind::OwnMove) {
    // An own move under "add_income" or "add_expense" is not caught here; the recorder turns it
    // away itself.
    return ActionResult{.success = true,
                        .action = "none",
                        .message = transfer_reply(interface_language(db_)),
                        .data = Json::object()};
  }
  if (name == "add_income")
    return recorder_.add_income(action, reading);
  if (name == "add_expense")
    return recorder_.add_expense(action, reading);
  if (name == "report")
    return reports_.build_report(action, reading);
  if (name == "data_analysis")
    return analysis_reply(action);
  // An unknown action name also ends here and is answered as "none".
  return none_reply(action);
}

ActionResult Executor::none_reply(const Json& action) const {
  std::string message = record_text(action, "message").value_or("");
  if (message.empty())
    message = i18n::tr("chat.none.generic", interface_language(db_));
  return ActionResult{
      .success = true, .action = "none", .message = std::move(message), .data = Json::object()};
}

ActionResult Executor::analysis_reply(const Json& action) const {
  // Absent and null both become {}, so the data has an object under both keys even when the record
  // holds "period": null.
  const auto part = [&](const char* key) {
    const auto found = action.find(key);
    return found == action.end() || found->is_null() ? Json::object() : *found;
  };
  Json data = Json::object();
  data["period"] = part("period");
  data["filters"] = part("filters");
  return ActionResult{.success = true,
                      .action = "data_analysis",
                      .message = i18n::tr("chat.analysis.open_report", interface_language(db_)),
                      .data = std::move(data)};
}

}  // namespace kelvo::ai
