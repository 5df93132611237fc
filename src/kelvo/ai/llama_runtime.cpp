/*
 * Runs a local model through llama.cpp, or stands in for it when the build has no such library.
 * Loading sets up the process-wide backend once, then creates a model and a context that one
 * LlamaModel owns. A completion tokenizes the prompt, evaluates it in batches, then samples a
 * token, appends its text and evaluates it in turn, until an end token, a stop sequence or the
 * token limit. The context is changed by each completion, so calls on the same model must not
 * overlap.
 */
#include "kelvo/ai/llama_runtime.hpp"

#include "kelvo/core/errors.hpp"

#if KELVO_HAVE_LLAMA
#include <llama.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kelvo/core/logging.hpp"
#endif

namespace kelvo::ai {

namespace {

#if KELVO_HAVE_LLAMA

const core::Logger& llama_log() {
  static const core::Logger log("kelvo.ai.llama");
  return log;
}

// llama.cpp logs through one process-wide callback. Its lines reach our log
// (at debug level) only while the last model was loaded with `verbose`.
std::atomic<bool> g_verbose{false};

// Called by llama.cpp from wherever it logs, hence the atomic flag. Trailing newlines are cut
// because the logger gets whole lines, and text of newlines alone is dropped.
void forward_library_log(ggml_log_level /*level*/, const char* text, void* /*user*/) {
  if (!g_verbose.load() || text == nullptr)
    return;
  std::string_view line(text);
  while (!line.empty() && line.back() == '\n')
    line.remove_suffix(1);
  if (!line.empty())
    llama_log().debug("{}", line);
}

// Can be called before any use of the library; call_once makes repeats and concurrent calls
// harmless. The log callback is installed first so that messages from the backend's own start pass
// through the filter too.
void init_backend() {
  static std::once_flag once;
  std::call_once(once, [] {
    llama_log_set(forward_library_log, nullptr);
    llama_backend_init();
  });
}

// Sampling. llama.cpp's C API has no implicit sampler, so the chain is
// explicit: temperature 0 decodes greedily; any other temperature keeps the
// 40 likeliest tokens, then the smallest set holding 95 % of the probability,
// drops tokens under 5 % of the likeliest one, applies the temperature and
// draws with a fixed seed.
constexpr std::int32_t TOP_K = 40;
constexpr float TOP_P = 0.95F;
constexpr float MIN_P = 0.05F;
constexpr std::uint32_t SEED = 1234;

// Freeing the chain also frees the samplers added to it, so those need no owner of their own.
struct SamplerDeleter {
  void operator()(llama_sampler* sampler) const { llama_sampler_free(sampler); }
};
using Sampler = std::unique_ptr<llama_sampler, SamplerDeleter>;

// Builds a new chain per completion, so the random draw restarts from the same seed. A negative
// temperature is treated like 0.
Sampler make_sampler(double temperature) {
  Sampler chain(llama_sampler_chain_init(llama_sampler_chain_default_params()));
  if (!chain)
    throw RuntimeError("Failed to create the llama.cpp sampler");
  if (temperature <= 0.0) {
    llama_sampler_chain_add(chain.get(), llama_sampler_init_greedy());
    return chain;
  }
  // The order counts: the three filters judge the model's own probabilities before the temperature
  // reshapes them, and the drawing step comes last because it picks the token from what is left.
  // The 1 passed to two filters keeps at least one candidate.
  llama_sampler_chain_add(chain.get(), llama_sampler_init_top_k(TOP_K));
  llama_sampler_chain_add(chain.get(), llama_sampler_init_top_p(TOP_P, 1));
  llama_sampler_chain_add(chain.get(), llama_sampler_init_min_p(MIN_P, 1));
  llama_sampler_chain_add(chain.get(), llama_sampler_init_temp(static_cast<float>(temperature)));
  llama_sampler_chain_add(chain.get(), llama_sampler_init_dist(SEED));
  return chain;
}

// Where the earliest stop sequence starts in the text, or npos.
std::size_t first_stop(const std::string& text, const std::vector<std::string>& stops) {
  std::size_t best = std::string::npos;
  for (const std::string& stop : stops) {
    // An empty stop would be found at position 0 and cut the whole answer. A stop that is absent
    // yields npos, the largest value, so min ignores it.
    if (stop.empty())
      continue;
    best = std::min(best, text.find(stop));
  }
  return best;
}

// Owns both pointers from construction on; copying is disabled because two copies would free them
// twice.
class LlamaModel final : public ChatModel {
 public:
  LlamaModel(llama_model* model, llama_context* context)
      : model_(model), context_(context), vocab_(llama_model_get_vocab(model)) {}
  ~LlamaModel() override {
    // The context refers to the model, so it goes first.
    llama_free(context_);
    llama_model_free(model_);
  }
  LlamaModel(const LlamaModel&) = delete;
  LlamaModel& operator=(const LlamaModel&) = delete;

  std::string complete(const CompletionRequest& request) override {
    std::vector<llama_token> tokens = tokenize(request.prompt);
    const auto context_size = static_cast<std::size_t>(llama_n_ctx(context_));
    // Prompt and answer share the context, so room for the full answer is demanded up front: 4000
    // prompt tokens and 200 new ones are refused in a context of 4096. A negative limit counts as
    // 0.
    const auto wanted = tokens.size() + static_cast<std::size_t>(std::max(request.max_tokens, 0));
    if (tokens.empty() || wanted > context_size)
      throw ValueError("The prompt (" + std::to_string(tokens.size()) + " tokens) and " +
                       std::to_string(request.max_tokens) +
                       " new tokens do not fit in the model's context of " +
                       std::to_string(context_size) + " tokens");

    // Drops what the previous completion left in the context, so this prompt starts at position 0
    // and is not read as a continuation.
    llama_memory_clear(llama_get_memory(context_), true);
    const auto batch_size = static_cast<std::size_t>(llama_n_batch(context_));
    // One decode call takes at most a batch: 1200 tokens with a batch size of 512 go in as 512,
    // 512 and 176.
    for (std::size_t at = 0; at < tokens.size(); at += batch_size) {
      const std::size_t count = std::min(batch_size, tokens.size() - at);
      decode(tokens.data() + at, count);
    }

    Sampler sampler = make_sampler(request.temperature);
    std::string text;
    for (int produced = 0; produced < request.max_tokens; ++produced) {
      // Index -1 means the scores of the last token evaluated, either the prompt's end or the
      // token decoded at the end of the previous round.
      llama_token token = llama_sampler_sample(sampler.get(), context_, -1);
      if (llama_vocab_is_eog(vocab_, token))
        break;
      text += piece(token);
      // The whole text is searched, not just the new piece, because a stop sequence can be spread
      // over several tokens. The stop itself is cut off along with what follows it.
      if (std::size_t stop = first_stop(text, request.stop); stop != std::string::npos) {
        text.resize(stop);
        break;
      }
      // Feeds the token back so that the next round has fresh scores to sample from.
      decode(&token, 1);
    }
    return text;
  }

 private:
  // The first guess allows one token per byte plus two for added markers. A negative count is the
  // size needed, negated, and leads to one retry. The two true flags add the model's special
  // tokens and recognise those written out in the prompt.
  std::vector<llama_token> tokenize(const std::string& text) const {
    const auto length = static_cast<std::int32_t>(text.size());
    std::vector<llama_token> tokens(text.size() + 2);
    std::int32_t count = llama_tokenize(vocab_, text.data(), length, tokens.data(),
                                        static_cast<std::int32_t>(tokens.size()), true, true);
    if (count < 0) {
      tokens.resize(static_cast<std::size_t>(-count));
      count = llama_tokenize(vocab_, text.data(), length, tokens.data(),
                             static_cast<std::int32_t>(tokens.size()), true, true);
    }
    if (count < 0)
      throw RuntimeError("Failed to tokenize the prompt");
    tokens.resize(static_cast<std::size_t>(count));
    return tokens;
  }

  // Same retry scheme as in tokenize, starting from 64 bytes. A piece may hold only part of a
  // multi-byte character, so it is joined as raw bytes.
  std::string piece(llama_token token) const {
    std::string out(64, '\0');
    std::int32_t n = llama_token_to_piece(vocab_, token, out.data(),
                                          static_cast<std::int32_t>(out.size()), 0, false);
    if (n < 0) {
      out.resize(static_cast<std::size_t>(-n));
      n = llama_token_to_piece(vocab_, token, out.data(), static_cast<std::int32_t>(out.size()), 0,
                               false);
    }
    if (n < 0)
      throw RuntimeError("Failed to turn a token into text");
    out.resize(static_cast<std::size_t>(n));
    return out;
  }

  // The batch only points at the caller's tokens, which must live until the call returns.
  // Positions continue from what the context already holds.
  void decode(llama_token* tokens, std::size_t count) {
    if (llama_decode(context_, llama_batch_get_one(tokens, static_cast<std::int32_t>(count))) != 0)
      throw RuntimeError("llama.cpp failed to evaluate the prompt");
  }

  llama_model* model_;
  llama_context* context_;
  const llama_vocab* vocab_;
};

class LlamaRuntime final : public ChatRuntime {
 public:
  bool available() const override { return true; }

  std::optional<bool> supports_gpu_offload() const override {
    init_backend();
    return llama_supports_gpu_offload();
  }

  std::unique_ptr<ChatModel> load(const std::filesystem::path& path,
                                  const LlamaLoadSettings& settings) const override {
    init_backend();
    // Set before loading so that the load's own messages obey it. The flag is shared by the
    // process, so it also changes logging for models loaded earlier.
    g_verbose.store(settings.verbose);
    llama_model_params model_params = llama_model_default_params();
    model_params.n_gpu_layers = settings.n_gpu_layers;
    llama_model* model = llama_model_load_from_file(path.string().c_str(), model_params);
    if (model == nullptr)
      throw RuntimeError("Failed to load model from file: " + path.string());

    llama_context_params context_params = llama_context_default_params();
    // A context size of 0 makes llama.cpp use the one the model was trained with; negative
    // settings end up there too. The batch is at least 1 because complete() advances by it.
    context_params.n_ctx = static_cast<std::uint32_t>(std::max(settings.n_ctx, 0));
    context_params.n_batch = static_cast<std::uint32_t>(std::max(settings.n_batch, 1));
    // Without a setting, llama.cpp's default thread counts stay; with one, it applies to both
    // prompt batches and single tokens.
    if (settings.n_threads) {
      context_params.n_threads = *settings.n_threads;
      context_params.n_threads_batch = *settings.n_threads;
    }
    llama_context* context = llama_init_from_model(model, context_params);
    if (context == nullptr) {
      // No LlamaModel owns the model yet, so it must be freed by hand before throwing.
      llama_model_free(model);
      throw RuntimeError("Failed to create the llama.cpp context for " + path.string());
    }
    return std::make_unique<LlamaModel>(model, context);
  }
};

#else

constexpr const char* RUNTIME_MISSING =
    "The local model runtime (llama.cpp) is not part of this build of Kelvo";

// Bears the same name as the real runtime so that the accessor below compiles unchanged in either
// build.
class LlamaRuntime final : public ChatRuntime {
 public:
  bool available() const override { return false; }
  std::optional<bool> supports_gpu_offload() const override { return std::nullopt; }
  std::unique_ptr<ChatModel> load(const std::filesystem::path& /*path*/,
                                  const LlamaLoadSettings& /*settings*/) const override {
    throw ImportError(RUNTIME_MISSING);
  }
};

#endif

}  // namespace

// Created on first call and kept until the program ends, so callers may hold on to the reference.
const ChatRuntime& llama_cpp_runtime() {
  static const LlamaRuntime runtime;
  return runtime;
}

}  // namespace kelvo::ai
