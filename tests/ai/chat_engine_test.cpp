/*
 * Tests the local chat engine in three layers: how load settings are tuned from machine and
 * environment, when the factory gives an engine or refuses, and what the engine sends to the
 * runtime and makes of the reply. Apart from the test of the built-in runtime, the tests install a
 * fake one, which takes scripted replies and failures and records loads and requests. A test sets
 * up the fake and the two environment variables first, then calls the code, then compares the
 * records and the captured log messages.
 */
#include "kelvo/ai/chat_engine.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/ai/parser_engine.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/core/text.hpp"
#include "support/expect_error.hpp"
#include "support/fake_chat_runtime.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::ai {
namespace {

using core::LogCapture;
using core::LogLevel;
using test::InstalledFakeChatRuntime;
using test::ScopedEnv;
using test::TempDir;
using namespace std::string_literals;

// Binary mode writes the bytes as given, so the line ends and NULs in the device-tree cases reach
// the file unchanged. The stream closes on return, so a caller can have the file read right away.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Picks one level only, so the exact comparisons below are not disturbed by messages logged at
// another level.
std::vector<std::string> messages(const LogCapture& capture, LogLevel level) {
  std::vector<std::string> out;
  for (const auto& record : capture.records(level))
    out.push_back(record.message);
  return out;
}

// ---------------------------------------------------------------------------
// Tuned load settings and the Raspberry Pi rules.

struct TuningCase {
  // Also the suffix of the generated test's name, so it must be unique and made of characters
  // GoogleTest accepts there, without blanks or hyphens.
  const char* name;
  std::optional<std::string> gpu_layers;  // KELVO_LLAMA_GPU_LAYERS
  std::optional<std::string> profile;     // KELVO_LLAMA_PROFILE
  std::string architecture;
  std::optional<std::string> device_tree;  // contents; nothing: no file
  std::optional<unsigned> cpus;
  std::optional<bool> gpu_offload;  // what the runtime reports
  LlamaLoadSettings expected;
  // Set only together with gpu_layers, because the expected warning quotes that value.
  bool warns = false;
};

// Fills in what the cases vary. The batch size of 128 is the same for desktop and Pi, and fields
// not set here keep their defaults, which the comparison then expects as well.
LlamaLoadSettings settings(int n_ctx, std::optional<int> threads, int gpu_layers) {
  LlamaLoadSettings s;
  s.n_ctx = n_ctx;
  s.n_threads = threads;
  s.n_batch = 128;
  s.n_gpu_layers = gpu_layers;
  return s;
}

// The s suffix keeps the trailing NUL, which a plain C string would lose; device-tree strings end
// with one. This must stay above the table, which copies it while statics are initialized in order
// of definition.
const std::string PI_MODEL = "Raspberry Pi 4 Model B Rev 1.4\0"s;

// The Pi rules expect a context of 1024 and one thread fewer than the CPUs, but at least one: 4
// CPUs give 3, while 1 or an unknown count gives 1. Other machines get 2048 and no thread count.
// They become a Pi by profile, or by an ARM architecture together with a Raspberry Pi model text;
// either half alone is not enough. Detected layers are -1 with GPU offload and 0 when it is absent
// or unknown, and a valid forced number replaces the detected value.
const TuningCase TUNING_CASES[] = {
    {"DesktopWithoutGpu", {}, {}, "x86_64", {}, 8, false, settings(2048, {}, 0)},
    {"DesktopWithGpu", {}, {}, "x86_64", {}, 8, true, settings(2048, {}, -1)},
    {"GpuQueryUnavailable", {}, {}, "x86_64", {}, 8, std::nullopt, settings(2048, {}, 0)},
    {"ForcedLayers", "20", {}, "x86_64", {}, 8, true, settings(2048, {}, 20)},
    {"ForcedLayersWithBlanksAndSign", " -1 ", {}, "x86_64", {}, 8, false, settings(2048, {}, -1)},
    {"InvalidLayersFallBackToDetection",
     "abc",
     {},
     "x86_64",
     {},
     8,
     true,
     settings(2048, {}, -1),
     true},
    {"EmptyLayersMeanDetection", "", {}, "x86_64", {}, 8, true, settings(2048, {}, -1)},
    {"PiBoard", {}, {}, "aarch64", PI_MODEL, 4, true, settings(1024, 3, 0)},
    {"PiBoardWithForcedLayers", "8", {}, "aarch64", PI_MODEL, 4, true, settings(1024, 3, 8)},
    // Present at all, even empty: the Pi profile no longer forces 0 layers.
    {"PiBoardWithEmptyLayers", "", {}, "aarch64", PI_MODEL, 4, true, settings(1024, 3, -1)},
    {"PiBoardWithInvalidLayers", "x", {}, "armv7l", PI_MODEL, 4, true, settings(1024, 3, -1), true},
    {"PiBoardSingleCpu", {}, {}, "arm64", PI_MODEL, 1, false, settings(1024, 1, 0)},
    {"PiBoardUnknownCpuCount",
     {},
     {},
     "aarch64",
     PI_MODEL,
     std::nullopt,
     false,
     settings(1024, 1, 0)},
    {"PiProfileOnDesktop", {}, "RPi ", "x86_64", {}, 8, true, settings(1024, 7, 0)},
    {"PiProfileSpelledOut", {}, " raspberry-pi", "x86_64", {}, 2, false, settings(1024, 1, 0)},
    {"OtherProfile", {}, "desktop", "x86_64", {}, 8, false, settings(2048, {}, 0)},
    {"OtherArmBoard", {}, {}, "aarch64", "Pine64 RockPro64\n", 6, false, settings(2048, {}, 0)},
    {"ArmBoardWithoutDeviceTree", {}, {}, "aarch64", {}, 6, false, settings(2048, {}, 0)},
    {"PiDeviceTreeOnDesktop", {}, {}, "x86_64", PI_MODEL, 8, false, settings(2048, {}, 0)},
    {"PiModelWithUndecodableBytes",
     {},
     {},
     "aarch64",
     "\n raspberry\xff pi 5\xfe\0\0"s,
     4,
     false,
     settings(1024, 3, 0)},
};

class TuningTest : public ::testing::TestWithParam<TuningCase> {};

// Runs one row of the table against a machine described by hand, so the result does not depend on
// the computer running the test.
TEST_P(TuningTest, SettingsFollowTheMachineAndTheEnvironment) {
  const TuningCase& c = GetParam();
  TempDir dir;
  InstalledFakeChatRuntime runtime;
  runtime->set_gpu_offload(c.gpu_offload);
  // An absent value and an empty one are different cases: on a Pi board the first expects 0
  // layers, the second -1.
  ScopedEnv layers("KELVO_LLAMA_GPU_LAYERS", c.gpu_layers);
  ScopedEnv profile("KELVO_LLAMA_PROFILE", c.profile);

  MachineInfo machine;
  machine.architecture = c.architecture;
  // The path is set in every case, but the file is written only when the case has contents, so the
  // others cover a device tree that cannot be read.
  machine.device_tree_model = dir / "model";
  machine.cpu_count = c.cpus;
  if (c.device_tree)
    write_file(machine.device_tree_model, *c.device_tree);

  LogCapture capture;
  EXPECT_EQ(tuned_load_settings({}, machine), c.expected);
  const auto warnings = messages(capture, LogLevel::Warning);
  if (c.warns) {
    // Stops the test here if the count is wrong, since the next check reads the first element.
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(warnings[0], "Invalid KELVO_LLAMA_GPU_LAYERS=" + core::repr(*c.gpu_layers) +
                               "; using auto-detection");
  } else {
    EXPECT_TRUE(warnings.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Machines, TuningTest, ::testing::ValuesIn(TUNING_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Spells the quoted value out. The table test builds its expected text with core::repr, so it
// would not notice a change in how that function quotes.
TEST(TuningRulesTest, InvalidLayersWarningShowsTheValueInDisplayForm) {
  InstalledFakeChatRuntime runtime;
  ScopedEnv layers("KELVO_LLAMA_GPU_LAYERS", "abc");
  ScopedEnv profile("KELVO_LLAMA_PROFILE", std::nullopt);
  LogCapture capture;
  tuned_load_settings({}, MachineInfo{"x86_64", "/nonexistent", 4});
  EXPECT_EQ(messages(capture, LogLevel::Warning),
            std::vector<std::string>{"Invalid KELVO_LLAMA_GPU_LAYERS='abc'; using auto-detection"});
}

// With 4 CPUs the rpi profile alone would give a context of 1024, 3 threads and 0 layers. The
// overrides replace the context and the layers, and the fields left unset keep the tuned values.
TEST(TuningRulesTest, CallerOverridesWinOverTunedValues) {
  InstalledFakeChatRuntime runtime;
  runtime->set_gpu_offload(true);
  ScopedEnv layers("KELVO_LLAMA_GPU_LAYERS", std::nullopt);
  ScopedEnv profile("KELVO_LLAMA_PROFILE", "rpi");
  LlamaLoadOverrides overrides;
  overrides.n_ctx = 512;
  overrides.n_gpu_layers = 4;
  overrides.verbose = true;
  const LlamaLoadSettings s = tuned_load_settings(overrides, MachineInfo{"x86_64", "/none", 4});
  EXPECT_EQ(s.n_ctx, 512);
  EXPECT_EQ(s.n_gpu_layers, 4);
  EXPECT_TRUE(s.verbose);
  EXPECT_EQ(s.n_threads, 3);  // the Pi value, not overridden
  EXPECT_EQ(s.n_batch, 128);
}

// ---------------------------------------------------------------------------
// The factory.

class FactoryTest : public ::testing::Test {
 protected:
  // The file only has to exist for the factory's path check; the fake runtime stands in for the
  // real loading, so its contents need not be a model.
  void SetUp() override { write_file(model_, "not really a model"); }

  // Must be declared before model_, whose initializer uses it: members are initialized in order of
  // declaration.
  TempDir dir_;
  std::filesystem::path model_ = dir_ / "model.gguf";
  InstalledFakeChatRuntime runtime_;
  // Both variables are held without a value for the whole test, so settings from the developer's
  // shell cannot change the tuned result.
  ScopedEnv layers_{"KELVO_LLAMA_GPU_LAYERS", std::nullopt};
  ScopedEnv profile_{"KELVO_LLAMA_PROFILE", std::nullopt};
};

// Each refusal must give a null engine, exactly one message at the case's level and no model left
// loaded. A folder is reported like a missing file, so it is not enough for the path to exist.
TEST_F(FactoryTest, RefusalsAreLoggedAndGiveNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> path;
    bool available;
    std::optional<std::string> load_failure;
    LogLevel level;
    std::string message;
  };
  const std::string folder = dir_.path().string();
  const std::string missing = (dir_ / "missing.gguf").string();
  const Case cases[] = {
      {"no path",
       std::nullopt,
       true,
       {},
       LogLevel::Info,
       "No model path provided; chat mode remains disabled."},
      {"empty path",
       "",
       true,
       {},
       LogLevel::Info,
       "No model path provided; chat mode remains disabled."},
      {"no runtime",
       model_.string(),
       false,
       {},
       LogLevel::Info,
       "The local model runtime (llama.cpp) is not installed; chat mode remains disabled."},
      {"missing file",
       missing,
       true,
       {},
       LogLevel::Warning,
       "Model file not found at " + missing + "; chat mode remains disabled."},
      {"folder",
       folder,
       true,
       {},
       LogLevel::Warning,
       "Model file not found at " + folder + "; chat mode remains disabled."},
      {"load failure", model_.string(), true, "unknown model architecture", LogLevel::Warning,
       "Could not initialize local chat engine: unknown model architecture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fake runtime, so both switches are set each time; otherwise the
    // unavailable runtime of one case would carry over into the next.
    runtime_->set_available(c.available);
    runtime_->fail_loads_with(c.load_failure);
    // A new capture for each case keeps the messages of earlier cases out of the comparison.
    LogCapture capture;
    EXPECT_EQ(get_chat_engine(c.path), nullptr);
    EXPECT_EQ(messages(capture, c.level), std::vector<std::string>{c.message});
    EXPECT_EQ(runtime_->live_models(), 0);
  }
}

// Follows one successful load from call to release. The language " ES" comes out trimmed and in
// lower case, the context is the caller's 4096, and the batch size and the layers come from
// tuning, with -1 because the fake reports GPU offload.
TEST_F(FactoryTest, BuildsAnEngineWithTunedSettingsAndLanguage) {
  runtime_->set_gpu_offload(true);
  LlamaLoadOverrides overrides;
  overrides.n_ctx = 4096;
  LogCapture capture;
  auto engine = get_chat_engine(model_.string(), " ES", overrides);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->language(), "es");
  EXPECT_EQ(engine->model_path(), model_);

  const auto loads = runtime_->loads();
  ASSERT_EQ(loads.size(), 1U);
  EXPECT_EQ(loads[0].path, model_);
  EXPECT_EQ(loads[0].settings.n_ctx, 4096);
  EXPECT_EQ(loads[0].settings.n_batch, 128);
  EXPECT_EQ(loads[0].settings.n_gpu_layers, -1);
  EXPECT_FALSE(loads[0].settings.verbose);
  EXPECT_EQ(messages(capture, LogLevel::Info),
            (std::vector<std::string>{"Loading model from " + model_.string(), "Model loaded."}));

  // The engine owns the loaded model: the count falls from 1 to 0 when the engine is destroyed.
  EXPECT_EQ(runtime_->live_models(), 1);
  engine.reset();
  EXPECT_EQ(runtime_->live_models(), 0);
}

// The casts tell the two engine types apart behind the common result: a usable model gives the
// chat engine, and no path gives the rule engine rather than null.
TEST_F(FactoryTest, GetEngineFallsBackToTheRuleEngine) {
  auto chat = get_engine(model_.string());
  EXPECT_NE(dynamic_cast<LlamaCppEngine*>(chat.get()), nullptr);
  auto rules = get_engine(std::nullopt);
  EXPECT_NE(dynamic_cast<TransactionParserEngine*>(rules.get()), nullptr);
}

// The second answer differs from the first, so availability has to be asked of the runtime on each
// call and not remembered.
TEST_F(FactoryTest, AvailabilityComesFromTheRuntime) {
  EXPECT_TRUE(is_llama_cpp_available());
  runtime_->set_available(false);
  EXPECT_FALSE(is_llama_cpp_available());
}

// Installs no fake, so the answer comes from the runtime compiled in, and the expectations depend
// on KELVO_HAVE_LLAMA.
TEST(ChatRuntimeTest, BuiltInRuntimeMatchesTheBuild) {
#if KELVO_HAVE_LLAMA
  EXPECT_TRUE(is_llama_cpp_available());
#else
  // A build without llama.cpp: chat mode is unavailable and the factory
  // says so.
  EXPECT_FALSE(is_llama_cpp_available());
  TempDir dir;
  write_file(dir / "m.gguf", "x");
  LogCapture capture;
  EXPECT_EQ(get_chat_engine((dir / "m.gguf").string()), nullptr);
  EXPECT_EQ(messages(capture, LogLevel::Info),
            std::vector<std::string>{"The local model runtime (llama.cpp) is not installed; chat "
                                     "mode remains disabled."});
  // Building the engine directly throws for the same cause that makes the factory log a message
  // and return null.
  EXPECT_THROW(LlamaCppEngine(dir / "m.gguf"), ImportError);
#endif
}

// ---------------------------------------------------------------------------
// The engine over the fake runtime.

class EngineTest : public FactoryTest {
 protected:
  // The engine is constructed straight in the caller's variable, so returning it by value needs
  // neither a copy nor a move.
  LlamaCppEngine make(std::string_view language = "en") {
    return LlamaCppEngine(model_, std::nullopt, language);
  }
};

TEST_F(EngineTest, ConstructionWithoutRuntimeIsAnImportError) {
  runtime_->set_available(false);
  test::expect_error<ImportError>([&] { make(); }, testing::HasSubstr("runtime"));
}

// Replies are queued before the call that uses them, and the requests are read back in call order.
// The prompt ends with "Assistant:" so that the model continues from there, and the stop text
// "User:" ends the reply before it goes on to write the user's next turn.
TEST_F(EngineTest, ChatSendsTheConversationPromptAndTrimsTheReply) {
  LlamaCppEngine engine = make();
  runtime_->push_reply("  Saving 10% of income is a good start.\n ");
  EXPECT_EQ(engine.chat("how do I save?"), "Saving 10% of income is a good start.");

  engine.set_language("es");
  runtime_->push_reply("Hola");
  EXPECT_EQ(engine.chat("hola"), "Hola");

  const auto requests = runtime_->requests();
  ASSERT_EQ(requests.size(), 2U);
  // The English prompt is written out, so a change of its wording fails here; the Spanish one
  // below takes its opening from build_chat_system_prompt and checks only how the parts are
  // joined.
  EXPECT_EQ(requests[0].prompt,
            "You are an expert in personal finance explaining clearly and amicably basic concepts "
            "of personal finance Reply conversationally in the user's language. Do not force JSON "
            "in this mode.\nUser: how do I save?\nAssistant:");
  EXPECT_EQ(requests[0].max_tokens, 256);
  EXPECT_DOUBLE_EQ(requests[0].temperature, 0.5);
  EXPECT_EQ(requests[0].stop, std::vector<std::string>{"User:"});
  EXPECT_EQ(requests[1].prompt, build_chat_system_prompt("es") +
                                    " Reply conversationally in the user's language. Do not "
                                    "force JSON in this mode.\nUser: hola\nAssistant:");
}

// The stop at a line break is what holds the reply to one line, so the JSON must not be spread
// over several. Temperature 0 asks for the likeliest text instead of a varied one.
TEST_F(EngineTest, ParseAsksForOneJsonLine) {
  LlamaCppEngine engine = make();
  runtime_->push_reply(" {\"action\": \"none\", \"message\": \"hi\"} ");
  const Json record = engine.parse("hello");
  EXPECT_EQ(record.dump(), R"({"action":"none","message":"hi"})");

  const auto requests = runtime_->requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].prompt, engine.assets().build_parser_prompt("hello"));
  EXPECT_EQ(requests[0].max_tokens, 128);
  EXPECT_DOUBLE_EQ(requests[0].temperature, 0.0);
  EXPECT_EQ(requests[0].stop, (std::vector<std::string>{"\n", "User:"}));
}

// Covers plain prose, an empty reply and an object cut off in the middle, as can happen when the
// token limit is reached. Each is an error, not an empty record.
TEST_F(EngineTest, ParseRefusesRepliesThatAreNotJson) {
  LlamaCppEngine engine = make();
  for (const char* reply : {"Sure! Here is the record", "", "{\"action\": "}) {
    SCOPED_TRACE(reply);
    runtime_->push_reply(reply);
    EXPECT_THROW(engine.parse("hello"), ValueError);
  }
}

TEST_F(EngineTest, CompletionFailuresReachTheCaller) {
  LlamaCppEngine engine = make();
  // The return type is needed: a lambda that only throws would otherwise return void and could not
  // serve as a source of reply text.
  runtime_->push_reply([](const CompletionRequest&) -> std::string {
    throw RuntimeError("llama.cpp failed to evaluate the prompt");
  });
  EXPECT_THROW(engine.chat("hi"), RuntimeError);
  runtime_->push_reply(
      [](const CompletionRequest&) -> std::string { throw ValueError("prompt too long"); });
  EXPECT_THROW(engine.parse("hi"), ValueError);
}

// The value must be exactly "es" once trimmed and put in lower case; the rest, including "spanish"
// and the empty string, gives "en". The constructor is checked with "ES " to show that it follows
// the same rule as the setter.
TEST_F(EngineTest, LanguageIsSpanishOrEnglish) {
  const std::pair<const char*, const char*> cases[] = {
      {"es", "es"}, {"ES ", "es"}, {" Es\t", "es"},  {"en", "en"},
      {"pt", "en"}, {"", "en"},    {"spanish", "en"}};
  LlamaCppEngine engine = make("ES ");
  EXPECT_EQ(engine.language(), "es");
  for (const auto& [given, expected] : cases) {
    engine.set_language(given);
    EXPECT_EQ(engine.language(), expected) << given;
  }
}

// shutdown may be called repeatedly and does not unload the model, so chat still works afterwards.
// The inner block ends the engine's life, and only then does the count reach 0.
TEST_F(EngineTest, ShutdownKeepsTheModelUntilTheEngineGoes) {
  {
    LlamaCppEngine engine = make();
    engine.shutdown();
    engine.shutdown();
    EXPECT_EQ(runtime_->live_models(), 1);
    // No reply was queued, so this is the fake's default text.
    EXPECT_EQ(engine.chat("still there?"), "fake reply");
  }
  EXPECT_EQ(runtime_->live_models(), 0);
}

}  // namespace
}  // namespace kelvo::ai
