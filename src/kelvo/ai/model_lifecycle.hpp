#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvo::db {
class Database;
}

namespace kelvo::ai {

// How the rule engine is named to the user (the chat engine's name is
// LlamaCppEngine::DISPLAY_NAME).
inline constexpr std::string_view PARSER_ENGINE_DISPLAY_NAME = "TransactionParserEngine";

// What the model lifecycle needs of the assistant pipeline: reloading its
// chat engine and telling whether one runs. The pipeline implements it; the
// lifecycle's tests use a fake host.
class ChatEngineHost {
 public:
  virtual ~ChatEngineHost() = default;
  // Replaces the chat engine by one for the model (nothing: no chat engine).
  virtual void reload_engine(const std::optional<std::string>& model_path) = 0;
  // True while a chat engine is loaded.
  virtual bool llm_ready() const = 0;
};

// The model in use and the interaction mode, for the user interface.
struct ModelLifecycleState {
  // The chosen model's name when its file is found; empty otherwise.
  std::string active_model_name;
  // The chosen model's path, else the path given at start.
  std::optional<std::string> active_model_path;
  // The engines in use, for the settings page.
  std::string engine_info;
  // Whether the assistant/chat mode switch is shown.
  bool mode_visible = false;
  // "assistant" when chat mode had to be switched off.
  std::optional<std::string> forced_mode;
  std::optional<std::string> mode_warning;
  // A short status-bar text about the model in use.
  std::optional<std::string> status_message;

  bool operator==(const ModelLifecycleState&) const = default;
};

struct ModelDownloadResult {
  std::string downloaded_path;
  std::string preferred_model_name;
  ModelLifecycleState lifecycle_state;
  bool refresh_settings = true;
};

// Keeps the chosen model (setting "preferred_model"), the model the pipeline
// runs and the interaction mode (setting "llm_interaction_mode") consistent.
// Used on the GUI thread.
class ModelLifecycle {
 public:
  ModelLifecycle(db::Database& db, ChatEngineHost& pipeline) : db_(db), pipeline_(pipeline) {}

  // The chosen model's path when its file is found; else the given path,
  // trimmed, when not empty; else nothing.
  std::optional<std::string> resolve_model_path(
      const std::optional<std::string>& path_in_effect = std::nullopt);

  // Reloads the chat engine with the resolved path and describes the result.
  ModelLifecycleState reload_selected_model(const std::optional<std::string>& path_in_effect,
                                            std::string_view interaction_mode);

  // Describes the current state without reloading; the mode is the stored
  // one ("assistant" when empty).
  ModelLifecycleState sync_engine_info(const std::optional<std::string>& path_in_effect);

 private:
  ModelLifecycleState build_state(const std::optional<std::string>& path_in_effect,
                                  std::string_view interaction_mode);
  std::string chosen_name();
  std::optional<std::string> chosen_path();

  db::Database& db_;
  ChatEngineHost& pipeline_;
};

// Finishes a download of the default model: makes it the chosen model and
// reloads.
class ModelDownloadService {
 public:
  ModelDownloadService(db::Database& db, ModelLifecycle& lifecycle)
      : db_(db), lifecycle_(lifecycle) {}

  ModelDownloadResult complete_default_download(std::string_view file_name,
                                                std::string downloaded_path,
                                                const std::optional<std::string>& path_in_effect,
                                                std::string_view interaction_mode);

 private:
  db::Database& db_;
  ModelLifecycle& lifecycle_;
};

}  // namespace kelvo::ai
