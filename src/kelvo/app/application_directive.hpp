#pragma once

#include <optional>
#include <string>

#include "kelvo/ai/schema_contract.hpp"
#include "kelvo/core/json_text.hpp"

namespace kelvo::app {

// What the shell does once an assistant command has finished.
struct ApplicationDirective {
  // "message", "show_report" or "run_analysis": what is done besides
  // showing the reply.
  std::string kind = "message";
  // The reply for the chat pane.
  std::optional<std::string> chat_message{};
  // The assistant's report payload, for the reports page.
  std::optional<Json> report_payload{};
  // The requested period (preset, from, to), for the monthly analysis page.
  std::optional<Json> analysis_period{};
  bool show_quick_actions = false;
  // Whether the dashboard and the current page are refreshed; always true.
  bool refresh_all = true;

  friend bool operator==(const ApplicationDirective&, const ApplicationDirective&) = default;
};

// The directive for an assistant result. Never fails; the result's success
// flag is not consulted.
ApplicationDirective directive_for(const ai::ActionResult& result);

}  // namespace kelvo::app
