/*
 * Decides which model file is in effect and describes the outcome for the interface. The stored
 * choice wins over the path passed in, and both the engine reload and the reported state go
 * through that same rule. The state is built after a reload because it asks the pipeline whether
 * an engine is running. Building it can also write a setting, when chat mode has no engine to run
 * on.
 */
#include "kelvo/ai/model_lifecycle.hpp"

#include <filesystem>
#include <system_error>

#include "kelvo/ai/chat_engine.hpp"
#include "kelvo/ai/model_registry.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"

namespace kelvo::ai {

std::string ModelLifecycle::chosen_name() {
  return std::string(core::strip(db_.setting.get("preferred_model").value_or("")));
}

// A chosen name whose file cannot be found gives nothing, the same as no choice. The error code
// keeps a failed file check from throwing; it then counts as not found.
std::optional<std::string> ModelLifecycle::chosen_path() {
  const std::string name = chosen_name();
  if (name.empty())
    return std::nullopt;
  const std::optional<std::filesystem::path> path = find_model_path_by_name(name);
  std::error_code ec;
  if (!path || !std::filesystem::is_regular_file(*path, ec))
    return std::nullopt;
  return path->string();
}

std::optional<std::string> ModelLifecycle::resolve_model_path(
    const std::optional<std::string>& path_in_effect) {
  if (std::optional<std::string> chosen = chosen_path())
    return chosen;
  if (path_in_effect) {
    const std::string_view given = core::strip(*path_in_effect);
    if (!given.empty())
      return std::string(given);
  }
  return std::nullopt;
}

ModelLifecycleState ModelLifecycle::reload_selected_model(
    const std::optional<std::string>& path_in_effect, std::string_view interaction_mode) {
  const std::optional<std::string> path = resolve_model_path(path_in_effect);
  // Must come before build_state, which reads llm_ready(). An empty path is passed on too, which
  // leaves the pipeline without a chat engine.
  pipeline_.reload_engine(path);
  return build_state(path, interaction_mode);
}

ModelLifecycleState ModelLifecycle::sync_engine_info(
    const std::optional<std::string>& path_in_effect) {
  std::string mode = db_.setting.get("llm_interaction_mode").value_or("");
  if (mode.empty())
    mode = "assistant";
  return build_state(path_in_effect, mode);
}

ModelLifecycleState ModelLifecycle::build_state(const std::optional<std::string>& path_in_effect,
                                                std::string_view interaction_mode) {
  // Any stored language other than "es", in whatever case, is answered in English.
  const std::string language =
      core::lower(db_.setting.get("language").value_or("")) == "es" ? "es" : "en";
  ModelLifecycleState state;
  // The name is filled only when its file exists. Otherwise the path below can still come from
  // path_in_effect, giving a path without a name, which the branches below tell apart.
  if (chosen_path())
    state.active_model_name = chosen_name();
  state.active_model_path = resolve_model_path(path_in_effect);

  state.engine_info = std::string(PARSER_ENGINE_DISPLAY_NAME);
  if (pipeline_.llm_ready()) {
    state.engine_info += " + ";
    state.engine_info += LlamaCppEngine::DISPLAY_NAME;
    if (!state.active_model_name.empty()) {
      state.engine_info += " (" + state.active_model_name + ")";
      state.status_message =
          i18n::tr("status.model_loading_selected", language, "Loading selected LLM model: {model}",
                   {{"model", state.active_model_name}});
    } else if (state.active_model_path) {
      // Without a chosen model, the path identifies the engine. If there is no path either,
      // engine_info names just the two engines and no status message is set.
      state.engine_info += " (" + *state.active_model_path + ")";
      state.status_message =
          i18n::tr("status.model_loading_cli", language, "Using LLM model defined by CLI.");
    }
    state.mode_visible = true;
    return state;
  }
  state.mode_visible = false;
  if (interaction_mode == "chat") {
    state.forced_mode = "assistant";
    // The switch is stored, not just reported, so a later sync_engine_info reads "assistant" and
    // does not repeat the warning.
    db_.setting.set("llm_interaction_mode", "assistant");
    state.mode_warning =
        i18n::tr("settings.mode.chat_unavailable", language,
                 "Chat mode requires an active GGUF model. Returning to assistant mode.");
  }
  return state;
}

ModelDownloadResult ModelDownloadService::complete_default_download(
    std::string_view file_name, std::string downloaded_path,
    const std::optional<std::string>& path_in_effect, std::string_view interaction_mode) {
  const std::string name(core::strip(file_name));
  // Has to be stored before the reload, which looks the model up through this setting. Stripping
  // matches what chosen_name() does on reading, so the returned name equals the one in use.
  db_.setting.set("preferred_model", name);
  ModelLifecycleState state = lifecycle_.reload_selected_model(path_in_effect, interaction_mode);
  return {std::move(downloaded_path), name, std::move(state), true};
}

}  // namespace kelvo::ai
