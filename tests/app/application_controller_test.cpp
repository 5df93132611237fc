/*
 * Checks how the controller turns an action result into a directive for the application. Each case
 * builds a result, passes it through handle_result and compares the directive with the one
 * expected, so a field left out of the expected value must be at its default. The fixture's engine
 * factory returns null, so the pipeline gets no model engine.
 */
#include "kelvo/app/application_controller.hpp"

#include <gtest/gtest.h>

#include "support/database_fixture.hpp"

namespace kelvo::app {
namespace {

using ai::ActionResult;

class ApplicationControllerTest : public test::DatabaseTest {
 protected:
  ApplicationDirective handle(const std::string& action, const std::string& message,
                              const Json& data = Json::object(), bool success = true) {
    return controller.handle_result(
        ActionResult{.success = success, .action = action, .message = message, .data = data});
  }

  // Has to be declared before the controller, which is built from it, since members are
  // constructed in declaration order.
  ai::Pipeline pipeline{db, nullptr, std::nullopt,
                        [](const std::optional<std::string>&, std::string_view) {
                          return std::unique_ptr<ai::BaseEngine>();
                        }};
  ApplicationController controller{db, pipeline};
};

TEST_F(ApplicationControllerTest, DirectivesByAction) {
  const Json payload = {{"report_type", "summary"}, {"transactions", Json::array()}};
  const Json period = {{"preset", "last_month"}, {"from", nullptr}, {"to", nullptr}};
  // The directive is computed while the table is being built, so the loop below only compares.
  struct Case {
    const char* name;
    ApplicationDirective got;
    ApplicationDirective expected;
  };
  // Messages are trimmed. Quick actions appear for a "none" that failed or has a blank message,
  // but not for "chat". A payload or period that isn't a JSON object is left out, while the
  // directive keeps its kind.
  const Case cases[] = {
      {"expense",
       handle("add_expense", "Expense recorded"),
       {.kind = "message", .chat_message = "Expense recorded"}},
      {"income",
       handle("add_income", "  Income recorded \n"),
       {.kind = "message", .chat_message = "Income recorded"}},
      {"failed none",
       handle("none", "help", Json::object(), false),
       {.kind = "message", .chat_message = "help", .show_quick_actions = true}},
      {"blank none", handle("none", " \t\n "), {.kind = "message", .show_quick_actions = true}},
      {"chat", handle("chat", "hi"), {.kind = "message", .chat_message = "hi"}},
      {"report",
       handle("report", "Report", payload),
       {.kind = "show_report", .chat_message = "Report", .report_payload = payload}},
      {"report without record",
       handle("report", "Report", Json::array({1})),
       {.kind = "show_report", .chat_message = "Report"}},
      {"analysis",
       handle("data_analysis", "open", {{"period", period}, {"filters", {}}}),
       {.kind = "run_analysis", .chat_message = "open", .analysis_period = period}},
      {"analysis without period",
       handle("data_analysis", "open", {{"filters", {}}}),
       {.kind = "run_analysis", .chat_message = "open"}},
      {"analysis with a text period",
       handle("data_analysis", "open", {{"period", "last_month"}}),
       {.kind = "run_analysis", .chat_message = "open"}},
      {"analysis without record",
       handle("data_analysis", "open", nullptr),
       {.kind = "run_analysis", .chat_message = "open"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.expected) << c.name;
    // Holds for every action, even those that only show a message.
    EXPECT_TRUE(c.got.refresh_all) << c.name;
  }
}

}  // namespace
}  // namespace kelvo::app
