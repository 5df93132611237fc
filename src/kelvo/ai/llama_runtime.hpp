#pragma once

#include "kelvo/ai/chat_engine.hpp"

namespace kelvo::ai {

// llama.cpp as the model runtime when the program is built with it; otherwise
// a runtime that is never available and refuses every load with ImportError.
const ChatRuntime& llama_cpp_runtime();

}  // namespace kelvo::ai
