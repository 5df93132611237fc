// The chat engine over the real llama.cpp runtime, with tiny generated
// models: no downloaded weights are needed.
#if KELVO_HAVE_LLAMA

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ai/support/tiny_model.hpp"
#include "kelvo/ai/chat_engine.hpp"
#include "kelvo/core/errors.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::ai {
namespace {

using test::ScopedEnv;
using test::TempDir;

class LlamaEngineTest : public ::testing::Test {
 protected:
  std::filesystem::path model(std::optional<unsigned char> always_byte = std::nullopt) {
    const auto path = dir_ / ("tiny-" + std::to_string(always_byte.value_or(0)) + ".gguf");
    test::write_tiny_llama_model(path, always_byte);
    return path;
  }
  std::unique_ptr<ChatModel> load(const std::filesystem::path& path, int n_ctx = 512) {
    LlamaLoadSettings settings;
    settings.n_ctx = n_ctx;
    settings.n_threads = 1;
    return chat_runtime().load(path, settings);
  }
  static CompletionRequest request(std::string prompt, int max_tokens, double temperature,
                                   std::vector<std::string> stop = {}) {
    CompletionRequest r;
    r.prompt = std::move(prompt);
    r.max_tokens = max_tokens;
    r.temperature = temperature;
    r.stop = std::move(stop);
    return r;
  }

  TempDir dir_;
  ScopedEnv layers_{"KELVO_LLAMA_GPU_LAYERS", std::nullopt};
  ScopedEnv profile_{"KELVO_LLAMA_PROFILE", std::nullopt};
};

TEST_F(LlamaEngineTest, FactoryLoadsATinyModelThatCompletes) {
  const auto path = model();
  EXPECT_LT(std::filesystem::file_size(path), 100U * 1024U);
  LlamaLoadOverrides overrides;
  overrides.n_threads = 1;
  auto engine = get_chat_engine(path.string(), "en", overrides);
  ASSERT_NE(engine, nullptr);
  const std::string reply = engine->chat("How can I save money?");
  EXPECT_EQ(reply.find("User:"), std::string::npos);
  EXPECT_TRUE(reply.empty() || (reply.front() != ' ' && reply.back() != ' '));
  // A random model does not answer JSON, or does so by chance only; either
  // way parse() ends with a record or a value error, never anything else.
  try {
    (void)engine->parse("spent 30 on food");
  } catch (const ValueError&) {
  }
}

TEST_F(LlamaEngineTest, GreedyDecodingIsRepeatable) {
  auto tiny = load(model());
  const auto r = request("User: hello\nAssistant:", 16, 0.0);
  const std::string first = tiny->complete(r);
  EXPECT_EQ(tiny->complete(r), first);
}

TEST_F(LlamaEngineTest, CompletionStopsAtTheTokenLimitAndBeforeAStopSequence) {
  auto tiny = load(model('A'));
  EXPECT_EQ(tiny->complete(request("User: hi\nAssistant:", 8, 0.0)), "AAAAAAAA");
  EXPECT_EQ(tiny->complete(request("hi", 5, 0.5)), "AAAAA");
  EXPECT_EQ(tiny->complete(request("hi", 8, 0.0, {"B", "AAA"})), "");
  EXPECT_EQ(tiny->complete(request("hi", 4, 0.0, {"User:"})), "AAAA");
}

TEST_F(LlamaEngineTest, EngineRequestsAreServedByTheModel) {
  LlamaLoadOverrides overrides;
  overrides.n_threads = 1;
  // A model that always answers "{": chat gives 256 of them, parse refuses
  // the text as JSON.
  auto brace = get_chat_engine(model('{').string(), "en", overrides);
  ASSERT_NE(brace, nullptr);
  EXPECT_EQ(brace->chat("hi"), std::string(256, '{'));
  EXPECT_THROW(brace->parse("hi"), ValueError);
  // One that always answers a newline: the parse stop sequence leaves
  // nothing, which is not JSON either.
  auto newline = get_chat_engine(model('\n').string(), "en", overrides);
  ASSERT_NE(newline, nullptr);
  EXPECT_THROW(newline->parse("hi"), ValueError);
}

TEST_F(LlamaEngineTest, APromptLongerThanTheContextIsAValueError) {
  // llama.cpp keeps contexts to multiples of 256 tokens; each byte of this
  // vocabulary is one token.
  auto tiny = load(model('A'), 256);
  EXPECT_THROW(tiny->complete(request(std::string(300, 'x'), 4, 0.0)), ValueError);
  EXPECT_THROW(tiny->complete(request("short", 300, 0.0)), ValueError);
  EXPECT_EQ(tiny->complete(request("short", 4, 0.0)), "AAAA");
}

TEST_F(LlamaEngineTest, AFileThatIsNotAModelIsRefused) {
  const auto path = dir_ / "broken.gguf";
  {
    std::ofstream out(path);
    out << "GGUF but not really";
  }
  EXPECT_THROW(load(path), RuntimeError);
  EXPECT_EQ(get_chat_engine(path.string()), nullptr);
}

}  // namespace
}  // namespace kelvo::ai

#endif
