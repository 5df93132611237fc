#pragma once

#include <optional>
#include <string>

#include "kelvo/ai/json_text.hpp"
#include "kelvo/ai/pipeline.hpp"
#include "kelvo/ai/schema_contract.hpp"
#include "kelvo/db/database.hpp"

namespace kelvo::app {

// What the shell does once an assistant command has finished.
struct ApplicationDirective {
  // "message", "show_report" or "run_analysis": what is done besides
  // showing the reply.
  std::string kind{};
  // The reply for the chat pane.
  std::optional<std::string> chat_message{};
  // The assistant's report payload, for the reports page.
  std::optional<ai::Json> report_payload{};
  // The requested period (preset, from, to), for the monthly analysis page.
  std::optional<ai::Json> analysis_period{};
  bool show_quick_actions = false;
  // Whether the dashboard and the current page are refreshed; always true.
  bool refresh_all = true;

  friend bool operator==(const ApplicationDirective&, const ApplicationDirective&) = default;
};

// Turns assistant results into directives for the shell. It keeps the
// database and the pipeline but consults neither; it changes nothing.
class ApplicationController {
 public:
  ApplicationController(db::Database& db, ai::Pipeline& pipeline) : db_(db), pipeline_(pipeline) {}

  // Never fails. The result's success flag is not consulted.
  ApplicationDirective handle_result(const ai::ActionResult& result) const;

  db::Database& database() const { return db_; }
  ai::Pipeline& pipeline() const { return pipeline_; }

 private:
  db::Database& db_;
  ai::Pipeline& pipeline_;
};

}  // namespace kelvo::app
