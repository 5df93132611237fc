#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/ai/chat_engine.hpp"

namespace kelvo::test {

// A model runtime for tests: records what is loaded and asked, and answers
// with scripted replies. Install it with InstalledFakeChatRuntime (or
// kelvo::ai::ScopedChatRuntime); any regular file then loads as a model.
// Create it with std::make_shared: the models it loads keep it alive.
class FakeChatRuntime : public ai::ChatRuntime,
                        public std::enable_shared_from_this<FakeChatRuntime> {
 public:
  struct Load {
    std::filesystem::path path;
    ai::LlamaLoadSettings settings;
  };

  bool available() const override { return available_; }
  std::optional<bool> supports_gpu_offload() const override { return gpu_offload_; }
  std::unique_ptr<ai::ChatModel> load(const std::filesystem::path& path,
                                      const ai::LlamaLoadSettings& settings) const override;

  // Configuration (set before use).
  void set_available(bool available) { available_ = available; }
  void set_gpu_offload(std::optional<bool> supported) { gpu_offload_ = supported; }
  // load() throws this error text as a RuntimeError.
  void fail_loads_with(std::optional<std::string> message) { load_failure_ = std::move(message); }

  // Replies of the following completions, in order; with none left a
  // completion answers default_reply. A reply may also be a function that
  // throws.
  void push_reply(std::string reply);
  void push_reply(std::function<std::string(const ai::CompletionRequest&)> reply);
  void set_default_reply(std::string reply);

  // What happened so far.
  std::vector<Load> loads() const;
  std::vector<ai::CompletionRequest> requests() const;
  // Models loaded and not yet destroyed.
  int live_models() const;

 private:
  friend class FakeChatModel;
  std::string answer(const ai::CompletionRequest& request) const;

  bool available_ = true;
  std::optional<bool> gpu_offload_ = false;
  std::optional<std::string> load_failure_;

  mutable std::mutex mutex_;
  mutable std::deque<std::function<std::string(const ai::CompletionRequest&)>> replies_;
  std::string default_reply_ = "fake reply";
  mutable std::vector<Load> loads_;
  mutable std::vector<ai::CompletionRequest> requests_;
  mutable int live_models_ = 0;
};

// A FakeChatRuntime installed as the program's runtime while alive.
class InstalledFakeChatRuntime {
 public:
  InstalledFakeChatRuntime();
  FakeChatRuntime& operator*() const { return *runtime_; }
  FakeChatRuntime* operator->() const { return runtime_.get(); }

 private:
  std::shared_ptr<FakeChatRuntime> runtime_;
  ai::ScopedChatRuntime scope_;
};

}  // namespace kelvo::test
