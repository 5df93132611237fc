/*
 * Checks how the stored model choice, a command line path and the chat mode combine into one
 * ModelLifecycleState. Settings go into a test database, the lifecycle resolves them to a path and
 * hands it to a fake host, and the host's readiness then decides the engine text and whether chat
 * stays available. ModelDownloadService sits on top: it stores the downloaded name as the choice
 * and goes through the same reload.
 */
#include "kelvo/ai/model_lifecycle.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/database_fixture.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::ai {
namespace {

using test::ScopedEnv;
using test::TempDir;

// The pipeline as the lifecycle sees it: a chat engine loads for any path
// that names an existing file.
class FakeHost : public ChatEngineHost {
 public:
  // Records a call without a path too, so tests can tell "reloaded with nothing" from "not
  // reloaded". The error_code overload turns a failed file lookup into not ready instead of an
  // exception.
  void reload_engine(const std::optional<std::string>& model_path) override {
    reloads.push_back(model_path);
    std::error_code ec;
    ready = model_path && std::filesystem::is_regular_file(*model_path, ec);
  }
  bool llm_ready() const override { return ready; }

  // Stays false until a reload finds a file, which the sync test depends on.
  bool ready = false;
  std::vector<std::optional<std::string>> reloads;
};

class ModelLifecycleTest : public test::DatabaseTest {
 protected:
  // The body runs after all members are initialised, so the folder already exists when the file is
  // written.
  ModelLifecycleTest() { std::ofstream(models_ / "chosen.gguf") << "gguf"; }

  // A missing setting and an empty one both read as "".
  std::string setting(const std::string& key) { return db.setting.get(key).value_or(""); }

  // Declaration order matters: the environment entry and chosen_ use this folder's path, and
  // lifecycle_ is built from host_.
  TempDir models_;
  ScopedEnv models_env_{"KELVO_MODELS_DIR", models_.path().string()};
  FakeHost host_;
  ModelLifecycle lifecycle_{db, host_};
  std::string chosen_ = (models_ / "chosen.gguf").string();
};

TEST_F(ModelLifecycleTest, ADeletedChoiceWithoutCommandLineModelTurnsChatOff) {
  db.setting.set("preferred_model", "gone.gguf");
  db.setting.set("llm_interaction_mode", "chat");
  const ModelLifecycleState state = lifecycle_.reload_selected_model(std::nullopt, "chat");
  // The chosen file is missing and there is no other path, so the host is still reloaded once,
  // with no model.
  EXPECT_EQ(host_.reloads, std::vector<std::optional<std::string>>{std::nullopt});
  EXPECT_EQ(state.active_model_name, "");
  EXPECT_EQ(state.active_model_path, std::nullopt);
  EXPECT_EQ(state.engine_info, "TransactionParserEngine");
  EXPECT_FALSE(state.mode_visible);
  EXPECT_EQ(state.forced_mode, "assistant");
  EXPECT_EQ(state.mode_warning,
            "Chat mode requires an active GGUF model. Returning to assistant mode.");
  EXPECT_EQ(state.status_message, std::nullopt);
  // The forced mode is also written back to the settings, not only returned.
  EXPECT_EQ(setting("llm_interaction_mode"), "assistant");

  // In assistant mode nothing is forced and nothing written.
  db.setting.set("llm_interaction_mode", "x");
  // The "x" is a marker: any write of the mode would replace it.
  const ModelLifecycleState assistant = lifecycle_.reload_selected_model(std::nullopt, "assistant");
  EXPECT_EQ(assistant.forced_mode, std::nullopt);
  EXPECT_EQ(assistant.mode_warning, std::nullopt);
  EXPECT_EQ(setting("llm_interaction_mode"), "x");
}

TEST_F(ModelLifecycleTest, ACommandLineModelIsUsedWhenNothingIsChosen) {
  db.setting.set("preferred_model", "");
  const ModelLifecycleState state = lifecycle_.reload_selected_model("  " + chosen_ + " ", "chat");
  // The blanks around the command line path are trimmed before the host sees it.
  EXPECT_EQ(host_.reloads, std::vector<std::optional<std::string>>{chosen_});
  EXPECT_EQ(state.active_model_name, "");
  EXPECT_EQ(state.active_model_path, chosen_);
  // A command line model is shown by its full path, while a chosen one is shown by name.
  EXPECT_EQ(state.engine_info, "TransactionParserEngine + LlamaCppEngine (" + chosen_ + ")");
  EXPECT_EQ(state.status_message, "Using LLM model defined by CLI.");
  EXPECT_TRUE(state.mode_visible);
  EXPECT_EQ(state.forced_mode, std::nullopt);
}

TEST_F(ModelLifecycleTest, AChosenModelWinsOverTheCommandLine) {
  // Blanks are trimmed and case is ignored in the file lookup. The reported name keeps the stored
  // capitals, while the path has the file's own spelling.
  db.setting.set("preferred_model", " CHOSEN.gguf ");
  // An upper-case language code still selects the Spanish status message.
  db.setting.set("language", "ES");
  const ModelLifecycleState state = lifecycle_.reload_selected_model("/other/cli.gguf", "chat");
  EXPECT_EQ(host_.reloads, std::vector<std::optional<std::string>>{chosen_});
  EXPECT_EQ(state.active_model_name, "CHOSEN.gguf");
  EXPECT_EQ(state.active_model_path, chosen_);
  EXPECT_EQ(state.engine_info, "TransactionParserEngine + LlamaCppEngine (CHOSEN.gguf)");
  EXPECT_EQ(state.status_message, "Cargando modelo LLM seleccionado: CHOSEN.gguf");
  EXPECT_TRUE(state.mode_visible);
}

TEST_F(ModelLifecycleTest, SyncReloadsNothingAndReadsTheStoredMode) {
  db.setting.set("preferred_model", "chosen.gguf");
  db.setting.set("llm_interaction_mode", "");
  // The host was never reloaded, so the engine text names the parser alone even though the chosen
  // name resolves.
  const ModelLifecycleState state = lifecycle_.sync_engine_info(std::nullopt);
  EXPECT_TRUE(host_.reloads.empty());
  EXPECT_EQ(state.engine_info, "TransactionParserEngine");
  EXPECT_EQ(state.active_model_name, "chosen.gguf");
  EXPECT_EQ(state.forced_mode, std::nullopt);
  EXPECT_EQ(setting("llm_interaction_mode"), "");

  db.setting.set("llm_interaction_mode", "chat");
  // The host is still not ready, so a stored chat mode is forced back and saved, as after a
  // reload.
  EXPECT_EQ(lifecycle_.sync_engine_info(std::nullopt).forced_mode, "assistant");
  EXPECT_EQ(setting("llm_interaction_mode"), "assistant");
}

TEST_F(ModelLifecycleTest, ResolvingPrefersTheChoiceThenTheGivenPath) {
  db.setting.set("preferred_model", "missing.gguf");
  // The choice has no file, so the given path is used. /cli.gguf is returned after trimming
  // without a check that it exists.
  EXPECT_EQ(lifecycle_.resolve_model_path(" /cli.gguf "), "/cli.gguf");
  EXPECT_EQ(lifecycle_.resolve_model_path("   "), std::nullopt);
  EXPECT_EQ(lifecycle_.resolve_model_path(std::nullopt), std::nullopt);
  db.setting.set("preferred_model", "chosen.gguf");
  EXPECT_EQ(lifecycle_.resolve_model_path("/cli.gguf"), chosen_);
}

TEST_F(ModelLifecycleTest, CompletingADownloadChoosesTheFileAndReloads) {
  // Shares the fixture's database and lifecycle, so its effects can be read through setting() and
  // host_.
  ModelDownloadService service(db, lifecycle_);
  const ModelDownloadResult result =
      service.complete_default_download("  chosen.gguf \n", chosen_, std::nullopt, "assistant");
  // The line break is trimmed along with the blanks before the name is stored.
  EXPECT_EQ(setting("preferred_model"), "chosen.gguf");
  EXPECT_EQ(result.preferred_model_name, "chosen.gguf");
  EXPECT_EQ(result.downloaded_path, chosen_);
  EXPECT_TRUE(result.refresh_settings);
  EXPECT_EQ(host_.reloads, std::vector<std::optional<std::string>>{chosen_});
  EXPECT_EQ(result.lifecycle_state.engine_info,
            "TransactionParserEngine + LlamaCppEngine (chosen.gguf)");
  // The message speaks of a selected model although no command line path was given, so the choice
  // was already in place when the reload ran.
  EXPECT_EQ(result.lifecycle_state.status_message, "Loading selected LLM model: chosen.gguf");
}

}  // namespace
}  // namespace kelvo::ai
