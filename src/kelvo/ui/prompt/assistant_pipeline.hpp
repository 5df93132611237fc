/*
 * Adapts the concrete pipeline and application controller to the interfaces the window is written
 * against. Every call is forwarded with its arguments and result unchanged, so behaviour,
 * including any exception, comes from the wrapped object.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kelvo/ai/pipeline.hpp"
#include "kelvo/app/application_controller.hpp"
#include "kelvo/ui/prompt/pipeline_seam.hpp"

// The assistant's pipeline and application controller behind the window's
// seams.
namespace kelvo::ui {

class AssistantPipeline final : public IPipeline {
 public:
  // Keeps only the address and does not own the pipeline, which must outlive this adapter;
  // destroying the adapter does not call shutdown().
  explicit AssistantPipeline(ai::Pipeline& pipeline) : pipeline_(&pipeline) {}
  std::optional<std::string> model_path() const override { return pipeline_->model_path(); }
  void shutdown() override { pipeline_->shutdown(); }
  void reload_engine(const std::optional<std::string>& model_path) override {
    pipeline_->reload_engine(model_path);
  }
  bool llm_ready() const override { return pipeline_->llm_ready(); }
  ai::ActionResult process(const std::string& text) override { return pipeline_->process(text); }
  ai::ActionResult process_chat(const std::string& text) override {
    return pipeline_->process_chat(text);
  }
  void warm_up() override { pipeline_->warm_up(); }

 private:
  ai::Pipeline* pipeline_;
};

class AssistantController final : public IApplicationController {
 public:
  // The wrapped controller is a member, so it is built and destroyed together with this adapter.
  AssistantController(db::Database& db, ai::Pipeline& pipeline) : controller_(db, pipeline) {}
  ApplicationDirective handle_result(const ai::ActionResult& result) override {
    return controller_.handle_result(result);
  }

 private:
  app::ApplicationController controller_;
};

}  // namespace kelvo::ui
