/*
 * Picks what the shell does next from the result's action name; actions other than the two tested
 * here keep the default kind, "message".
 */
#include "kelvo/app/application_controller.hpp"

#include "kelvo/core/text.hpp"

namespace kelvo::app {

ApplicationDirective directive_for(const ai::ActionResult& result) {
  ApplicationDirective directive;
  if (const std::string_view reply = core::strip(result.message); !reply.empty())
    directive.chat_message = std::string(reply);
  directive.show_quick_actions = result.action == "none";

  if (result.action == "report") {
    directive.kind = "show_report";
    if (result.data.is_object())
      directive.report_payload = result.data;
  } else if (result.action == "data_analysis") {
    directive.kind = "run_analysis";
    // Without a period object the analysis still runs, with `analysis_period` left empty.
    if (result.data.is_object()) {
      const auto period = result.data.find("period");
      if (period != result.data.end() && period->is_object())
        directive.analysis_period = *period;
    }
  }
  return directive;
}

}  // namespace kelvo::app
