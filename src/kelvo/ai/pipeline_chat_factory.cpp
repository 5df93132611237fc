// The program's chat-engine factory lives apart from the pipeline, so a
// program or test that hands the pipeline its own factory does not link the
// model runtime.
#include "kelvo/ai/chat_engine.hpp"
#include "kelvo/ai/pipeline.hpp"

namespace kelvo::ai {

ChatEngineFactory default_chat_engine_factory() {
  return [](const std::optional<std::string>& model_path,
            std::string_view language) -> std::unique_ptr<BaseEngine> {
    return get_chat_engine(model_path, language);
  };
}

}  // namespace kelvo::ai
