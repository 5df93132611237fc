#pragma once

// The assistant of the window benchmarks: it answers nothing, as the
// assistant is not what they measure.
#include <optional>
#include <string>

#include "kelvo/ui/shell/main_window.hpp"

namespace kelvo::bench {

class IdlePipeline final : public kelvo::ui::IPipeline {
 public:
  std::optional<std::string> model_path() const override { return std::nullopt; }
  void shutdown() override {}
  void reload_engine(const std::optional<std::string>&) override {}
  bool llm_ready() const override { return false; }
  kelvo::ai::ActionResult process(const std::string&) override { return {}; }
  kelvo::ai::ActionResult process_chat(const std::string&) override { return {}; }
  void warm_up() override {}
};

}  // namespace kelvo::bench
