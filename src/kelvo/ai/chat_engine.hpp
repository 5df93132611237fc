#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/ai/prompt_assets.hpp"
#include "kelvo/ai/schema_contract.hpp"
#include "kelvo/core/json_text.hpp"

namespace kelvo::ai {

// ---------------------------------------------------------------------------
// The model runtime: a small interface of our own over llama.cpp, so that the
// engine, the factory and their callers can be tested with a fake runtime.

// What a model is loaded with.
struct LlamaLoadSettings {
  int n_ctx = 2048;              // context length in tokens
  std::optional<int> n_threads;  // CPU threads; nothing: llama.cpp's own default
  int n_batch = 256;             // prompt batch size
  int n_gpu_layers = 0;          // layers offloaded to the GPU, -1 = all
  bool verbose = false;          // library logging
  bool operator==(const LlamaLoadSettings&) const = default;
};

// Settings a caller of the factory forces; each one given wins over the
// tuned value.
struct LlamaLoadOverrides {
  std::optional<int> n_ctx;
  std::optional<int> n_threads;
  std::optional<int> n_batch;
  std::optional<int> n_gpu_layers;
  std::optional<bool> verbose;
};

// One plain text completion.
struct CompletionRequest {
  std::string prompt;
  int max_tokens = 0;
  // 0 means greedy decoding.
  double temperature = 0.0;
  // The completion ends before the first of these; the text excludes it.
  std::vector<std::string> stop;
  bool operator==(const CompletionRequest&) const = default;
};

// A loaded model. One completion at a time: the owner serialises calls.
class ChatModel {
 public:
  virtual ~ChatModel() = default;
  // The generated text (without the prompt and without a stop sequence).
  // A prompt that leaves no room in the context for max_tokens new tokens
  // is a ValueError; a failure of the runtime is a RuntimeError.
  virtual std::string complete(const CompletionRequest& request) = 0;
};

class ChatRuntime {
 public:
  virtual ~ChatRuntime() = default;
  // Whether the runtime exists in this process.
  virtual bool available() const = 0;
  // Whether the runtime can offload layers to a GPU; nothing when it cannot
  // tell.
  virtual std::optional<bool> supports_gpu_offload() const = 0;
  // Loads a model file. A file the runtime cannot read is a RuntimeError;
  // an absent runtime an ImportError.
  virtual std::unique_ptr<ChatModel> load(const std::filesystem::path& path,
                                          const LlamaLoadSettings& settings) const = 0;
};

// The runtime the engines use: llama.cpp when the program is built with it,
// otherwise a runtime that is never available.
const ChatRuntime& chat_runtime();

// Replaces the runtime of chat_runtime() while alive (tests). Scopes nest.
class ScopedChatRuntime {
 public:
  explicit ScopedChatRuntime(std::shared_ptr<const ChatRuntime> runtime);
  ~ScopedChatRuntime();
  ScopedChatRuntime(const ScopedChatRuntime&) = delete;
  ScopedChatRuntime& operator=(const ScopedChatRuntime&) = delete;

 private:
  std::shared_ptr<const ChatRuntime> previous_;
};

// Whether the model runtime can be found in this process. llama.cpp's answer
// is computed once and kept for the life of the process.
bool is_llama_cpp_available();

// ---------------------------------------------------------------------------
// Tuning for the machine.

// Facts about the machine the tuned settings depend on. current() reads the
// real machine; tests fill them in.
struct MachineInfo {
  std::string architecture;  // as uname's machine
  std::filesystem::path device_tree_model = "/proc/device-tree/model";
  std::optional<unsigned> cpu_count;  // nothing: unknown

  static MachineInfo current();
};

// KELVO_LLAMA_PROFILE names the Raspberry Pi profile, or the machine is an
// ARM board whose device-tree model names a Raspberry Pi.
bool is_raspberry_pi(const MachineInfo& machine);

// The settings the factory loads a model with: GPU layers from
// KELVO_LLAMA_GPU_LAYERS or the runtime's GPU support, batch 128, the
// Raspberry Pi profile, then the overrides.
LlamaLoadSettings tuned_load_settings(const LlamaLoadOverrides& overrides = {},
                                      const MachineInfo& machine = MachineInfo::current());

// ---------------------------------------------------------------------------
// The engine of chat mode.

class LlamaCppEngine : public BaseEngine {
 public:
  // How the engine is named to the user (the settings page).
  static constexpr std::string_view DISPLAY_NAME = "LlamaCppEngine";

  // Loads the model through chat_runtime(): ImportError when the runtime is
  // absent, RuntimeError when the model cannot be loaded. Without prompt
  // assets the program's shared ones are used.
  explicit LlamaCppEngine(std::filesystem::path model_path,
                          std::optional<PromptAssets> assets = std::nullopt,
                          std::string_view language = "en", LlamaLoadSettings settings = {});
  ~LlamaCppEngine() override;

  // A conversational reply in the current language, trimmed.
  std::string chat(std::string_view text) override;
  // The model's action record for the text; a reply that is not JSON is a
  // ValueError.
  Json parse(std::string_view text) override;
  // "es" after trimming and lower-casing, else "en".
  void set_language(std::string_view language) override;

  const std::filesystem::path& model_path() const { return model_path_; }
  const std::string& language() const { return language_; }
  const LlamaLoadSettings& settings() const { return settings_; }
  const PromptAssets& assets() const { return assets_; }

  // The completions the engine asks for (tests check them).
  static CompletionRequest chat_request(std::string_view system_prompt, std::string_view text);
  static CompletionRequest parse_request(std::string prompt);

 private:
  std::filesystem::path model_path_;
  PromptAssets assets_;
  std::string language_;
  LlamaLoadSettings settings_;
  std::unique_ptr<ChatModel> model_;
};

// ---------------------------------------------------------------------------
// The factory.

// A ready chat engine, or nothing: when no model path is given, the runtime is
// absent, the path is not a regular file, or the model cannot be loaded. Each
// refusal is logged; the factory never throws for these.
std::unique_ptr<LlamaCppEngine> get_chat_engine(const std::optional<std::string>& model_path,
                                                std::string_view language = "en",
                                                const LlamaLoadOverrides& overrides = {});

// The chat engine when one can be built, otherwise a TransactionParserEngine
// with the default prompt assets.
std::unique_ptr<BaseEngine> get_engine(const std::optional<std::string>& model_path,
                                       std::string_view language = "en",
                                       const LlamaLoadOverrides& overrides = {});

}  // namespace kelvo::ai
