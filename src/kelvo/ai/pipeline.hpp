#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kelvo/ai/executor.hpp"
#include "kelvo/ai/model_lifecycle.hpp"
#include "kelvo/ai/parser_engine.hpp"
#include "kelvo/ai/schema_contract.hpp"

namespace kelvo::db {
class Database;
}

namespace kelvo::ai {

// Builds the chat engine for a model path in a language; nothing when chat
// mode cannot run (no path, no model runtime, no file, a model that does not
// load).
using ChatEngineFactory = std::function<std::unique_ptr<BaseEngine>(
    const std::optional<std::string>& model_path, std::string_view language)>;

// The program's factory: the local model engine.
ChatEngineFactory default_chat_engine_factory();

// The longest text, in bytes, that assistant mode cleans up. A longer text
// skips the normaliser and reaches the parser still over its own limit, so
// it is answered as not understood; the work on it stays bounded.
inline constexpr std::size_t MAX_INPUT_BYTES = MAX_PARSE_TEXT_BYTES;

// The language of the pipeline's own replies to a text: "es" when the
// case-folded text has a Spanish accent or mark (á é í ó ú ñ ¿ ¡) or one of a
// few Spanish words ("gasté", "saldo", "hola", ...); without a text, the
// stored interface language ("es" or "en").
std::string chat_language(db::Database& db, std::optional<std::string_view> text);

// The one entry point of the assistant. Assistant mode: normalise, parse,
// validate, execute. Chat mode: the optional chat engine. Expected failures
// become a failed result with a help text; others reach the caller.
//
// Parsing, chat, reload and shutdown are serialised under one re-entrant
// lock; normalising, validating and executing run outside it.
class Pipeline : public ChatEngineHost {
 public:
  // Without a parser engine a TransactionParserEngine in the stored default
  // currency is used. The chat engine for `model_path` is built here, on the
  // calling thread (loading a model can take long).
  explicit Pipeline(db::Database& db, std::unique_ptr<BaseEngine> engine = nullptr,
                    std::optional<std::string> model_path = std::nullopt,
                    ChatEngineFactory chat_engine_factory = default_chat_engine_factory());
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  ActionResult process(std::string_view text);
  // Always action "chat".
  ActionResult process_chat(std::string_view text);
  // Readies the calling thread for the sentences to come without acting on
  // any: this thread's connection is warmed
  // (`Database::warm_thread_connection`), then the parser reads a sample
  // sentence in each language (its patterns are compiled on first use).
  // Reads only; never takes the write lock.
  void warm_up();

  // Replaces the chat engine by one for `model_path` (the old one is shut
  // down first); the parser engine stays and takes the stored currency.
  void reload_engine(const std::optional<std::string>& model_path) override;
  // Shuts the chat engine down; it stays in place, so llm_ready() stays true.
  void shutdown();

  BaseEngine& engine() { return *engine_; }
  // Nothing when chat mode is unavailable. Valid until the next reload.
  BaseEngine* chat_engine();
  bool llm_ready() const override;
  std::optional<std::string> model_path() const;

 private:
  ActionResult error_result();
  void build_chat_engine();

  db::Database& db_;
  std::unique_ptr<BaseEngine> engine_;
  std::unique_ptr<BaseEngine> chat_engine_;
  ChatEngineFactory chat_engine_factory_;
  Executor executor_;
  std::optional<std::string> model_path_;
  mutable std::recursive_mutex engine_lock_;
  // The sentence last asked back, as typed, with what was answered of it
  // so far and what it asks: its direction only ("income or expense?"), or
  // its total ("How much was it in all?"). The next sentence that is only
  // that answer ("gasto", "income", "35") completes it with the pending
  // sentence's own roles; any other sentence drops it. Under the engine
  // lock.
  struct Pending {
    std::string typed;
    Direction direction = Direction::Unknown;
    std::optional<double> total;
    bool asks_total = false;
  };
  std::optional<Pending> pending_;
};

}  // namespace kelvo::ai
