#pragma once

#include <optional>
#include <string>

#include "kelvo/ai/model_lifecycle.hpp"
#include "kelvo/ai/schema_contract.hpp"
#include "kelvo/app/application_directive.hpp"

// The assistant as the window's prompt bar sees it: the pipeline that runs a
// typed sentence and the controller that turns its result into what the
// window does next. Tests swap both for fakes.
namespace kelvo::ui {

// The assistant pipeline as the window sees it. The model lifecycle reloads
// its chat engine through the engine-host part.
class IPipeline : public ai::ChatEngineHost {
 public:
  // The chat model the pipeline was built with, if any.
  virtual std::optional<std::string> model_path() const = 0;
  // Stops background work; a second call does nothing.
  virtual void shutdown() = 0;
  // Runs one sentence in assistant mode or in chat mode. Called on a
  // command's worker thread; failures the pipeline does not expect are
  // thrown and reach the window as an error text.
  virtual ai::ActionResult process(const std::string& text) = 0;
  virtual ai::ActionResult process_chat(const std::string& text) = 0;
  // Readies the calling (worker) thread for the sentences to come without
  // acting on any; reads only. Nothing by default.
  virtual void warm_up() {}
};

// What the window does once a command's result is back: show the reply,
// open a report, run the monthly analysis, show the quick actions, refresh.
using ApplicationDirective = app::ApplicationDirective;

// Turns a command's result into a directive; runs on the GUI thread.
class IApplicationController {
 public:
  virtual ~IApplicationController() = default;
  virtual ApplicationDirective handle_result(const ai::ActionResult& result) = 0;
};

}  // namespace kelvo::ui
