/*
 * Builds and runs a chat engine on a local llama.cpp model, with a parser engine as the fallback.
 * get_engine() asks get_chat_engine(), which checks the path and the runtime, tunes the load
 * settings for the machine and constructs a LlamaCppEngine; a null result leads to the
 * TransactionParserEngine. The engine loads its model in the constructor, then turns each chat()
 * or parse() call into a CompletionRequest. Runtime lookups go through chat_runtime(), whose
 * override is process-wide state behind a mutex.
 */
#include "kelvo/ai/chat_engine.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "kelvo/ai/llama_runtime.hpp"
#include "kelvo/ai/parser_engine.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::ai {

namespace {

const core::Logger& engine_log() {
  static const core::Logger log("kelvo.ai.engines");
  return log;
}

constexpr std::string_view GPU_LAYERS_VARIABLE = "KELVO_LLAMA_GPU_LAYERS";
constexpr std::string_view PROFILE_VARIABLE = "KELVO_LLAMA_PROFILE";

constexpr std::string_view CHAT_INSTRUCTION =
    " Reply conversationally in the user's language. Do not force JSON in this mode.";
constexpr int CHAT_MAX_TOKENS = 256;
constexpr double CHAT_TEMPERATURE = 0.5;
constexpr int PARSE_MAX_TOKENS = 128;
constexpr int TUNED_BATCH = 128;
constexpr int RASPBERRY_PI_CONTEXT = 1024;

std::mutex& runtime_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Null means no override, and chat_runtime() then falls through to llama.cpp. Hold runtime_mutex()
// while reading or replacing it.
std::shared_ptr<const ChatRuntime>& runtime_override() {
  static std::shared_ptr<const ChatRuntime> runtime;
  return runtime;
}

std::optional<std::string> environment(std::string_view name) {
  // A string_view need not end in a null character, which getenv requires, hence the temporary
  // string. A variable set to nothing comes back as an empty string, distinct from nullopt for an
  // unset one.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr)
    return std::nullopt;
  return std::string(value);
}

std::string normalize_chat_language(std::string_view language) {
  return core::lower(core::strip(language)) == "es" ? "es" : "en";
}

// Drops the bytes that are not part of a well-formed UTF-8 sequence.
std::string drop_invalid_utf8(std::string_view bytes) {
  std::string out;
  for (char32_t cp : core::utf8_decode(bytes)) {
    if (cp != U'\uFFFD')
      core::utf8_append(out, cp);
  }
  return out;
}

// Which layers to offload when nothing forces it: all when the runtime can
// offload, none when it cannot or cannot tell.
int detected_gpu_layers() {
  // A number in int range is returned as it is, so "-1" asks for all layers and "0" for none.
  // Empty text goes straight to detection; anything else is logged first. The range check has to
  // precede the cast to int.
  if (auto value = environment(GPU_LAYERS_VARIABLE); value && !value->empty()) {
    if (auto parsed = core::parse_int(*value); parsed &&
                                               *parsed >= std::numeric_limits<int>::min() &&
                                               *parsed <= std::numeric_limits<int>::max())
      return static_cast<int>(*parsed);
    engine_log().warning("Invalid {}={}; using auto-detection", GPU_LAYERS_VARIABLE,
                         core::repr(*value));
  }
  std::optional<bool> supported;
  try {
    supported = chat_runtime().supports_gpu_offload();
  } catch (const std::exception& error) {
    engine_log().debug("GPU offload query failed: {}", error.what());
    return 0;
  }
  if (!supported) {
    engine_log().debug("GPU offload query unavailable; using the CPU only");
    return 0;
  }
  return *supported ? -1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The runtime.

const ChatRuntime& chat_runtime() {
  {
    // The lock covers only the look at the override. The returned reference carries no ownership,
    // so an override must stay installed, or be held elsewhere, while a caller uses it.
    std::lock_guard lock(runtime_mutex());
    if (runtime_override())
      return *runtime_override();
  }
  return llama_cpp_runtime();
}

ScopedChatRuntime::ScopedChatRuntime(std::shared_ptr<const ChatRuntime> runtime) {
  std::lock_guard lock(runtime_mutex());
  // The old override is kept here and put back by the destructor, so nested scopes must end in
  // reverse order of creation.
  previous_ = std::exchange(runtime_override(), std::move(runtime));
}

ScopedChatRuntime::~ScopedChatRuntime() {
  std::lock_guard lock(runtime_mutex());
  runtime_override() = std::move(previous_);
}

bool is_llama_cpp_available() {
  try {
    return chat_runtime().available();
  } catch (const std::exception& error) {
    engine_log().debug("Model runtime check failed: {}", error.what());
    return false;
  }
}

// ---------------------------------------------------------------------------
// Tuning.

MachineInfo MachineInfo::current() {
  MachineInfo machine;
  struct utsname name {};
  if (uname(&name) == 0)
    machine.architecture = name.machine;
  // hardware_concurrency() returns 0 when it cannot tell; cpu_count then stays empty.
  if (unsigned count = std::thread::hardware_concurrency(); count > 0)
    machine.cpu_count = count;
  return machine;
}

bool is_raspberry_pi(const MachineInfo& machine) {
  // A matching profile decides by itself, before any look at the hardware. Another value does not
  // rule the board out: detection still runs.
  if (auto profile = environment(PROFILE_VARIABLE)) {
    const std::string name = core::lower(core::strip(*profile));
    if (name == "rpi" || name == "raspberry" || name == "raspberry-pi")
      return true;
  }
  const std::string arch = core::lower(machine.architecture);
  if (arch != "arm64" && arch != "armv7l" && arch != "aarch64")
    return false;
  std::ifstream file(machine.device_tree_model, std::ios::binary);
  if (!file)
    return false;
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad())
    return false;
  std::string model = drop_invalid_utf8(bytes);
  // The explicit length 3 is needed because the set starts with a null character, which would
  // otherwise end it at once. Device-tree strings end in a null, so "Raspberry Pi 4\0" becomes
  // "raspberry pi 4" before the search.
  const auto first = model.find_first_not_of(std::string_view("\0\n ", 3));
  if (first == std::string::npos)
    return false;
  const auto last = model.find_last_not_of(std::string_view("\0\n ", 3));
  model = core::lower(std::string_view(model).substr(first, last - first + 1));
  return model.find("raspberry pi") != std::string::npos;
}

LlamaLoadSettings tuned_load_settings(const LlamaLoadOverrides& overrides,
                                      const MachineInfo& machine) {
  LlamaLoadSettings settings;
  // Later steps overwrite earlier ones: detected values first, then the Raspberry Pi profile, then
  // the caller's overrides. Changing the order changes who wins.
  settings.n_gpu_layers = detected_gpu_layers();
  settings.n_batch = TUNED_BATCH;
  if (is_raspberry_pi(machine)) {
    // On the board the CPU is used even if the runtime reports GPU support, unless the environment
    // variable is set.
    if (!environment(GPU_LAYERS_VARIABLE))
      settings.n_gpu_layers = 0;
    settings.n_ctx = RASPBERRY_PI_CONTEXT;
    const unsigned cpus = machine.cpu_count.value_or(1);
    // Leaves one core free: 4 CPUs give 3 threads, 1 gives 1. The inner min keeps a count of 0
    // from wrapping around in unsigned arithmetic, and the outer max then yields 1.
    settings.n_threads = static_cast<int>(std::max(1U, cpus - std::min(cpus, 1U)));
  }
  // Presence is tested, not the value, so an override of 0 or false still applies.
  if (overrides.n_ctx)
    settings.n_ctx = *overrides.n_ctx;
  if (overrides.n_threads)
    settings.n_threads = *overrides.n_threads;
  if (overrides.n_batch)
    settings.n_batch = *overrides.n_batch;
  if (overrides.n_gpu_layers)
    settings.n_gpu_layers = *overrides.n_gpu_layers;
  if (overrides.verbose)
    settings.verbose = *overrides.verbose;
  return settings;
}

// ---------------------------------------------------------------------------
// The engine.

LlamaCppEngine::LlamaCppEngine(std::filesystem::path model_path, std::optional<PromptAssets> assets,
                               std::string_view language, LlamaLoadSettings settings)
    : model_path_(std::move(model_path)),
      assets_(assets ? std::move(*assets) : PromptAssets()),
      language_(normalize_chat_language(language)),
      settings_(settings) {
  // Checked before loading so that an absent runtime surfaces as an ImportError, which
  // get_chat_engine() turns into a null result.
  const ChatRuntime& runtime = chat_runtime();
  if (!runtime.available())
    throw ImportError("The local model runtime (llama.cpp) is required to use LlamaCppEngine");
  engine_log().info("Loading model from {}", model_path_.string());
  model_ = runtime.load(model_path_, settings_);
  engine_log().info("Model loaded.");
}

LlamaCppEngine::~LlamaCppEngine() = default;

CompletionRequest LlamaCppEngine::chat_request(std::string_view system_prompt,
                                               std::string_view text) {
  CompletionRequest request;
  // The extra 100 bytes cover the 97 of the instruction and the two markers, so the appends need
  // no second allocation.
  request.prompt.reserve(system_prompt.size() + text.size() + 100);
  request.prompt.append(system_prompt)
      .append(CHAT_INSTRUCTION)
      .append("\nUser: ")
      .append(text)
      .append("\nAssistant:");
  request.max_tokens = CHAT_MAX_TOKENS;
  request.temperature = CHAT_TEMPERATURE;
  // Without this stop the model could go on to write the user's next turn itself.
  request.stop = {"User:"};
  return request;
}

CompletionRequest LlamaCppEngine::parse_request(std::string prompt) {
  CompletionRequest request;
  request.prompt = std::move(prompt);
  request.max_tokens = PARSE_MAX_TOKENS;
  request.temperature = 0.0;
  // The newline stop limits the reply to one line, so the model has to put its whole JSON record
  // on the first one.
  request.stop = {"\n", "User:"};
  return request;
}

std::string LlamaCppEngine::chat(std::string_view text) {
  // The system prompt is built anew for each call, which is how set_language() takes effect on the
  // next reply without reloading the model.
  const std::string reply =
      model_->complete(chat_request(build_chat_system_prompt(language_), text));
  return std::string(core::strip(reply));
}

Json LlamaCppEngine::parse(std::string_view text) {
  const std::string reply = model_->complete(parse_request(assets_.build_parser_prompt(text)));
  // raw is a view into reply, so reply has to stay alive until parsing is done.
  const std::string_view raw = core::strip(reply);
  engine_log().debug("LLM raw output: {}", raw);
  try {
    // The JSON library's exception is translated, so callers handle a ValueError here. An empty
    // reply is not valid JSON and ends up there too.
    return Json::parse(raw);
  } catch (const Json::parse_error& error) {
    throw ValueError(std::string("The model's reply is not valid JSON: ") + error.what());
  }
}

void LlamaCppEngine::set_language(std::string_view language) {
  language_ = normalize_chat_language(language);
}

// ---------------------------------------------------------------------------
// The factory.

std::unique_ptr<LlamaCppEngine> get_chat_engine(const std::optional<std::string>& model_path,
                                                std::string_view language,
                                                const LlamaLoadOverrides& overrides) {
  if (!model_path || model_path->empty()) {
    engine_log().info("No model path provided; chat mode remains disabled.");
    return nullptr;
  }
  if (!is_llama_cpp_available()) {
    engine_log().info(
        "The local model runtime (llama.cpp) is not installed; chat mode remains "
        "disabled.");
    return nullptr;
  }
  std::error_code ignored;
  // The error_code overload makes a failed file query count as "not a file" instead of throwing.
  if (!std::filesystem::is_regular_file(*model_path, ignored)) {
    engine_log().warning("Model file not found at {}; chat mode remains disabled.", *model_path);
    return nullptr;
  }
  // Tuning runs inside the try as well. Only the five listed error types become a null result;
  // others, such as std::bad_alloc, reach the caller.
  try {
    return std::make_unique<LlamaCppEngine>(*model_path, std::nullopt, language,
                                            tuned_load_settings(overrides));
  } catch (const ImportError& error) {
    engine_log().warning("Could not initialize local chat engine: {}", error.what());
  } catch (const FileError& error) {
    engine_log().warning("Could not initialize local chat engine: {}", error.what());
  } catch (const RuntimeError& error) {
    engine_log().warning("Could not initialize local chat engine: {}", error.what());
  } catch (const TypeError& error) {
    engine_log().warning("Could not initialize local chat engine: {}", error.what());
  } catch (const ValueError& error) {
    engine_log().warning("Could not initialize local chat engine: {}", error.what());
  }
  return nullptr;
}

std::unique_ptr<BaseEngine> get_engine(const std::optional<std::string>& model_path,
                                       std::string_view language,
                                       const LlamaLoadOverrides& overrides) {
  if (auto engine = get_chat_engine(model_path, language, overrides))
    return engine;
  return std::make_unique<TransactionParserEngine>(PromptAssets());
}

}  // namespace kelvo::ai
