/*
 * Loading and answering for the scripted runtime. load() hands out models that hold a shared
 * pointer to the runtime and pass each completion back to its answer(), so requests from all
 * models land in one log and draw on one queue of replies. One mutex guards the logs, the replies
 * and the count of live models.
 */
#include "support/fake_chat_runtime.hpp"

#include <system_error>

#include "kelvo/core/errors.hpp"

namespace kelvo::test {

// Counts itself in and out of live_models_. It sees the runtime as const, which is why the members
// that change during use are mutable.
class FakeChatModel final : public ai::ChatModel {
 public:
  explicit FakeChatModel(std::shared_ptr<const FakeChatRuntime> runtime)
      : runtime_(std::move(runtime)) {
    std::lock_guard lock(runtime_->mutex_);
    ++runtime_->live_models_;
  }
  ~FakeChatModel() override {
    std::lock_guard lock(runtime_->mutex_);
    --runtime_->live_models_;
  }
  FakeChatModel(const FakeChatModel&) = delete;
  FakeChatModel& operator=(const FakeChatModel&) = delete;

  std::string complete(const ai::CompletionRequest& request) override {
    return runtime_->answer(request);
  }

 private:
  std::shared_ptr<const FakeChatRuntime> runtime_;
};

std::unique_ptr<ai::ChatModel> FakeChatRuntime::load(const std::filesystem::path& path,
                                                     const ai::LlamaLoadSettings& settings) const {
  {
    std::lock_guard lock(mutex_);
    // Recorded before the checks, so loads that fail are listed too.
    loads_.push_back({path, settings});
  }
  if (!available_)
    throw ImportError("fake runtime unavailable");
  if (load_failure_)
    throw RuntimeError(*load_failure_);
  // With an error code the check returns false instead of throwing, so a missing path ends in the
  // RuntimeError below.
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored))
    throw RuntimeError("Failed to load model from file: " + path.string());
  return std::make_unique<FakeChatModel>(shared_from_this());
}

void FakeChatRuntime::push_reply(std::string reply) {
  push_reply([reply = std::move(reply)](const ai::CompletionRequest&) { return reply; });
}

void FakeChatRuntime::push_reply(std::function<std::string(const ai::CompletionRequest&)> reply) {
  std::lock_guard lock(mutex_);
  replies_.push_back(std::move(reply));
}

void FakeChatRuntime::set_default_reply(std::string reply) {
  std::lock_guard lock(mutex_);
  default_reply_ = std::move(reply);
}

std::vector<FakeChatRuntime::Load> FakeChatRuntime::loads() const {
  std::lock_guard lock(mutex_);
  return loads_;
}

std::vector<ai::CompletionRequest> FakeChatRuntime::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int FakeChatRuntime::live_models() const {
  std::lock_guard lock(mutex_);
  return live_models_;
}

std::string FakeChatRuntime::answer(const ai::CompletionRequest& request) const {
  std::function<std::string(const ai::CompletionRequest&)> reply;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (replies_.empty())
      return default_reply_;
    // Taken out under the lock but called after it is released: a reply function may then call
    // push_reply() or requests() without deadlock. A reply that throws is used up all the same.
    reply = std::move(replies_.front());
    replies_.pop_front();
  }
  return reply(request);
}

// runtime_ is declared before scope_, so it exists when the scope installs it and outlives the
// scope.
InstalledFakeChatRuntime::InstalledFakeChatRuntime()
    : runtime_(std::make_shared<FakeChatRuntime>()), scope_(runtime_) {}

}  // namespace kelvo::test
