#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kelvo/app/view_services/presentation.hpp"

namespace kelvo::app::view_services {

// One chat message of the analysis page: its text and the title it is
// posted under.
struct KelvoAnalysisMessage {
  std::string text{};
  std::string title{};

  friend bool operator==(const KelvoAnalysisMessage&, const KelvoAnalysisMessage&) = default;
};

// Writes the efficiency, security and purpose reports and the advisor
// messages of a master-report payload for the chat pane. The language is
// each call's; the number format and default currency are read from the
// settings. Missing records read as empty.
class KelvoAnalysisMessageBuilder {
 public:
  explicit KelvoAnalysisMessageBuilder(db::Database& db) : db_(db) {}

  // The efficiency and security reports, the purpose report when goal data
  // exist, then each advisor message with a text, in payload order.
  std::vector<KelvoAnalysisMessage> build_assistant_messages(const Json& payload,
                                                             std::string_view language);
  // The same three reports as one text under the context title.
  std::string build_context_message(const Json& payload, std::string_view language);

  static std::vector<KelvoAnalysisMessage> build_assistant_messages(
      const PresentationContext& context, const Json& payload);
  static std::string build_context_message(const PresentationContext& context, const Json& payload);

 private:
  PresentationContext context_for(std::string_view language);

  db::Database& db_;
};

}  // namespace kelvo::app::view_services
