/*
 * Runs typed sentences through `Pipeline` over the fixture's database and checks the reply, the
 * stored rows, the balances and the log. `process` takes a sentence through the parser engine, a
 * validation step and the executor, while `process_chat` hands the text to the chat engine. Fake
 * engines take the place of the parser or the chat model where a test needs a set answer, failure
 * or delay; other tests use the built-in rule engine. Accounts and settings are stored first,
 * because the pipeline picks up the book's language and currency from the database. A pipeline
 * also carries state from one call to the next: the loaded chat engine and a question still
 * waiting for its answer.
 */
#include "kelvo/ai/pipeline.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "ai/executor_fixture.hpp"
#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/db/backend.hpp"
#include "support/fake_chat_runtime.hpp"

namespace kelvo::ai {
namespace {

// A chat engine that answers from a script and counts what it was asked.
struct FakeChat : BaseEngine {
  Json parse(std::string_view) override { return empty_action_record(); }
  std::string chat(std::string_view text) override {
    ++chats;
    // An empty hook is skipped. A hook that throws takes the place of the reply, and one that
    // returns, even after a long wait, lets the normal reply follow.
    if (fail)
      fail();
    // The language is part of the reply, so a test can tell from the message alone which one was
    // set before the chat.
    return "reply to " + std::string(text) + " in " + language;
  }
  void set_language(std::string_view lang) override { language = lang; }
  void shutdown() override { ++shutdowns; }

  // Tests set this through `last_chat` after the pipeline has taken the engine, so the behaviour
  // can change between two calls.
  std::function<void()> fail;
  std::string language;
  int chats = 0;
  int shutdowns = 0;
};

// A parser engine whose parse does what the test says.
struct ScriptedParser : BaseEngine {
  explicit ScriptedParser(std::function<Json(std::string_view)> answer)
      : answer_(std::move(answer)) {}
  Json parse(std::string_view text) override {
    // Copied because the view need not outlive the call, and tests read it after `process` has
    // returned.
    seen = std::string(text);
    return answer_(text);
  }
  void set_default_currency(const std::optional<std::string>& currency) override {
    // Keeps each push in order, with an absent currency as an empty entry, so a test can check
    // both how often and with what value the engine was told.
    currencies.push_back(currency.value_or(""));
  }
  std::function<Json(std::string_view)> answer_;
  std::string seen;
  std::vector<std::string> currencies;
};

// Holds what the factory was asked for and the last engine it built. The help texts are spelled
// out in full so that replies are compared whole, line breaks included.
class PipelineTest : public test::ExecutorTest {
 protected:
  void SetUp() override { seed("en"); }

  // A factory that builds a FakeChat for any path except "missing.gguf".
  ChatEngineFactory factory() {
    // The lambda keeps `this`, and `reload_engine` calls it again later, so a pipeline built by
    // `make` must not outlive the fixture.
    return [this](const std::optional<std::string>& path,
                  std::string_view language) -> std::unique_ptr<BaseEngine> {
      // Noted before the path is judged, so calls that give no engine or throw are listed too.
      factory_calls.emplace_back(path.value_or("<none>"), std::string(language));
      if (!path || *path == "missing.gguf")
        return nullptr;
      // Besides the path that gives no engine, this one throws, which lets a test tell a failed
      // load from an absent model.
      if (*path == "broken.gguf")
        throw RuntimeError("model does not load");
      auto engine = std::make_unique<FakeChat>();
      // Not an owner: the pipeline owns the engine, so this pointer is good only until a reload
      // replaces it or the pipeline is destroyed.
      last_chat = engine.get();
      return engine;
    };
  }

  Pipeline make(std::optional<std::string> model = std::nullopt,
                std::unique_ptr<BaseEngine> parser = nullptr) {
    // A null parser makes the pipeline build its own rule engine. The factory is always handed
    // over, so no test that uses `make` loads a real model.
    return Pipeline(db, std::move(parser), std::move(model), factory());
  }

  std::vector<std::pair<std::string, std::string>> factory_calls;
  FakeChat* last_chat = nullptr;
  const std::string parser_error_en =
      "Sorry, I couldn't process your request. Please try something like:\n"
      "  - \"received 500 salary\"\n"
      "  - \"spent 30 on groceries\"\n"
      "  - \"report\"";
  const std::string parser_error_es =
      "Disculpa, no pude procesar tu solicitud. Por favor intenta con algo como:\n"
      "  - \"recibi 500 de salario\"\n"
      "  - \"gaste 30 en comida\"\n"
      "  - \"reporte\"";
};

// The row keeps the person's words; the rules read the cleaned ones.
TEST_F(PipelineTest, RecordsTheTypedSentence) {
  const std::int64_t main = account("Main", "bank", true);
  db.setting.set("default_currency", "USD");
  Pipeline pipeline = make();
  const ActionResult result = pipeline.process("Gasté 30 en comida");
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.action, "add_expense");
  // Amount and converted amount are equal because the sentence names no currency and USD is the
  // stored default. The description keeps the accent and the capital as typed.
  EXPECT_EQ(result.message,
            "Expense recorded: 30.00 USD (converted: 30.00) - Gasté 30 en comida (account: Main)\n"
            "Date: " +
                core::local_today_text());
  EXPECT_EQ(result.data.at("transaction").at("description"), "Gasté 30 en comida");
  // The Spanish word "comida" finds the English book's category, so the language of the sentence
  // need not be that of the book.
  EXPECT_EQ(result.data.at("transaction").at("category"), "Food");
  EXPECT_EQ(balance(main), "-30.00");
}

TEST_F(PipelineTest, ReportUsesTheStoredCurrency) {
  db.setting.set("default_currency", "EUR");
  auto parser = std::make_unique<ScriptedParser>([](std::string_view) {
    Json r = empty_action_record();
    r["action"] = "report";
    r["report_type"] = "summary";
    r["period"] = {{"preset", "this_month"}, {"from", nullptr}, {"to", nullptr}};
    return r;
  });
  Pipeline pipeline = make(std::nullopt, std::move(parser));
  const ActionResult result = pipeline.process("report");
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.action, "report");

  // Without a given parser the rule engine takes the stored currency.
  Pipeline rules = make();
  // The cast to a reference throws if the engine is of another type, so this line checks the
  // engine's kind as well as its currency. No sentence has been processed yet, so the currency
  // does not depend on a first call.
  EXPECT_EQ(dynamic_cast<TransactionParserEngine&>(rules.engine()).default_currency(), "EUR");
  EXPECT_EQ(rules.process("report").action, "report");
}

// The prompt bar runs each sentence on a thread of its own, after the
// window's warm-up on another: the first sentence then finds every
// statement it runs already compiled on the connection it is handed.
TEST_F(PipelineTest, AfterTheWarmUpTheFirstSentenceCompilesNoStatement) {
  account("Main", "bank", true);
  db.setting.set("default_currency", "USD");
  // Joins before returning, so the warm-up is over before the sentence starts, and the locals
  // captured by reference outlive the thread.
  const auto on_thread = [](const std::function<void()>& work) {
    std::thread worker(work);
    worker.join();
  };
  for (const char* sentence :
       {"spent 4.50 on coffee", "received 900 salary", "gasté 12 en comida"}) {
    SCOPED_TRACE(sentence);
    // Reconnecting for each sentence keeps statements compiled for the one before from hiding a
    // gap in the warm-up. The pipeline is built afterwards, on the new connection.
    db.close();
    db.connect();
    Pipeline pipeline = make();
    on_thread([&] { pipeline.warm_up(); });
    ActionResult result;
    std::uint64_t compiled = 0;
    on_thread([&] {
      // Asked for on the worker thread, so the counter read is that of the connection this thread
      // is handed. Taking it on the test's thread could count on another connection.
      const db::Connection& c = db.backend().require_connection();
      const std::uint64_t before = c.statements_compiled();
      result = pipeline.process(sentence);
      compiled = c.statements_compiled() - before;
    });
    EXPECT_TRUE(result.success) << result.message;
    // A difference, not a total: the warm-up's own compilations are already in `before`. A new
    // query on the path of a sentence shows up here unless `warm_up` runs it as well.
    EXPECT_EQ(compiled, 0U);
  }
}

TEST_F(PipelineTest, ExecutorFailuresGiveTheHelpTextInTheBooksLanguage) {
  // No account at all: the executor's account error goes to the log only.
  Pipeline pipeline = make();
  core::LogCapture logs;
  ActionResult result = pipeline.process("gasté 30 en comida");
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.action, "none");
  // The book is English: a Spanish hint word in the sentence does not change
  // the reply's language.
  EXPECT_EQ(result.message, parser_error_en);
  EXPECT_EQ(result.data, Json::object());
  // The person sees only the help text, so the captured log is the one place where the cause can
  // be checked.
  const auto errors = logs.records(core::LogLevel::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].message.starts_with(
      "Executor failed: I could not identify a valid account for 'gasté 30 en comida'."));

  // A Spanish book answers in Spanish, whatever the sentence looks like.
  db.setting.set("language", "es");
  // The pipeline is not rebuilt after the setting changes, so the language has to be read for each
  // reply. There is still no account, so both sentences fail in the executor.
  for (const char* sentence : {"gasté 30 en ropa", "spent 30 on clothes"}) {
    result = pipeline.process(sentence);
    EXPECT_EQ(result.message, parser_error_es) << sentence;
  }
  EXPECT_EQ(transaction_count(), 0);
}

TEST_F(PipelineTest, WhichFailuresAreCaught) {
  struct Case {
    const char* name;
    std::function<Json(std::string_view)> parse;
    const char* warning;
  };
  // The first four fail while parsing. The last one parses without an exception but returns an
  // array, so it is stopped by the validation step and logged with a different prefix. The JSON
  // case checks only the prefix, since the rest of the text comes from the JSON library.
  const Case caught[] = {
      {"runtime", [](std::string_view) -> Json { throw RuntimeError("engine broke"); },
       "Parser failed: engine broke"},
      {"value", [](std::string_view) -> Json { throw ValueError("bad"); }, "Parser failed: bad"},
      {"type", [](std::string_view) -> Json { throw TypeError("odd"); }, "Parser failed: odd"},
      {"json", [](std::string_view) -> Json { return Json::parse("{oops"); }, "Parser failed: "},
      {"invalid record", [](std::string_view) -> Json { return Json::array(); },
       "Validation failed: Output is not a JSON object."},
  };
  for (const Case& c : caught) {
    // A new pipeline and a new log capture for each case, so the count of exactly one warning is
    // not upset by the case before.
    Pipeline pipeline = make(std::nullopt, std::make_unique<ScriptedParser>(c.parse));
    core::LogCapture logs;
    const ActionResult result = pipeline.process("hello");
    EXPECT_FALSE(result.success) << c.name;
    EXPECT_EQ(result.action, "none") << c.name;
    EXPECT_EQ(result.message, parser_error_en) << c.name;
    const auto warnings = logs.records(core::LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u) << c.name;
    EXPECT_TRUE(warnings[0].message.starts_with(c.warning)) << warnings[0].message;
  }

  // Other kinds reach the caller.
  Pipeline lookup =
      make(std::nullopt, std::make_unique<ScriptedParser>(
                             [](std::string_view) -> Json { throw KeyError("'action'"); }));
  // `KeyError` is not among the kinds turned into the help text. Widening the catch to every
  // exception would break this line and the storage check below.
  EXPECT_THROW(lookup.process("hello"), KeyError);

  // A failure inside the executor of another kind (storage) reaches the
  // caller too.
  account("Main", "bank", true);
  Pipeline storage = make();
  // The account exists and the table goes only after the pipeline is built, so the sentence
  // parses, gets past the account choice and fails at the storage itself.
  sql().execute("DROP TABLE transactions");
  EXPECT_THROW(storage.process("spent 30 on food"), DatabaseError);
}

TEST_F(PipelineTest, OverlongInputIsNotNormalised) {
  account("Main", "bank", true);
  auto parser = std::make_unique<ScriptedParser>([](std::string_view) {
    Json r = empty_action_record();
    r["message"] = "too long";
    return r;
  });
  // Moving the `unique_ptr` does not move the object, so this reference stays good while the
  // pipeline lives.
  ScriptedParser& seen = *parser;
  Pipeline pipeline = make(std::nullopt, std::move(parser));
  const core::LogCapture logs;
  // The limit counts bytes, not characters: "é" takes two, so the opening is 12 bytes and the
  // whole text 12 + 5000 = 5012, the figure in the warning.
  const std::string long_text = "Gasté   30 " + std::string(5000, 'x');
  EXPECT_EQ(pipeline.process(long_text).message, "too long");
  // The parser is given one byte more than the limit. That bounds the work on a huge text and
  // still lets an engine see that the text is too long.
  EXPECT_EQ(seen.seen.size(), MAX_INPUT_BYTES + 1);
  EXPECT_TRUE(seen.seen.starts_with("Gasté   30 "));  // as typed, not cleaned
  EXPECT_EQ(logs.records(core::LogLevel::Warning).at(0).message,
            "Input of 5012 bytes is over the 1000-byte limit; not normalised");

  // The rule engine answers such a text as not understood and writes nothing.
  Pipeline rules = make();
  // Cleaned, this text would be short, since 2000 of its 2018 bytes are one run of spaces. It is
  // refused all the same, because the length is checked before the cleaning. The later text has 16
  // + 900 = 916 bytes and passes.
  const ActionResult result = rules.process("spent 30 on food " + std::string(2000, ' ') + "x");
  EXPECT_EQ(result.action, "none");
  EXPECT_EQ(transaction_count(), 0);
  // Just under the limit the text is cleaned and recorded.
  EXPECT_EQ(rules.process("spent 30 on food" + std::string(900, ' ')).action, "add_expense");
}

TEST_F(PipelineTest, ChatModeWithAndWithoutAnEngine) {
  const core::LogCapture quiet;
  Pipeline none = make();
  EXPECT_FALSE(none.llm_ready());
  EXPECT_EQ(none.chat_engine(), nullptr);
  ActionResult result = none.process_chat("hello");
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.action, "chat");
  EXPECT_EQ(result.message,
            "Chat mode is unavailable because there is no active GGUF model. You can keep using "
            "assistant mode to record and review your finances.");
  // The word "hola" turns the reply Spanish although the book is English. Chat mode follows the
  // text, whereas the help text of `process` follows the book.
  EXPECT_EQ(none.process_chat("hola").message,
            "El modo chat no esta disponible porque no hay un modelo GGUF activo. Puedes seguir "
            "usando el modo asistente para registrar y consultar tus finanzas.");

  Pipeline chat = make("model.gguf");
  ASSERT_TRUE(chat.llm_ready());
  // Building the pipeline already calls the factory, with the stored language, since there is no
  // text to judge by yet.
  EXPECT_EQ(factory_calls.back(), (std::pair<std::string, std::string>{"model.gguf", "en"}));
  result = chat.process_chat("¿qué es un presupuesto?");
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.action, "chat");
  EXPECT_EQ(result.message, "reply to ¿qué es un presupuesto? in es");
  // The same engine answers in Spanish and then in English, so the language has to be set again
  // before each chat and must not stick from the last one.
  EXPECT_EQ(chat.process_chat("what is a budget").message, "reply to what is a budget in en");

  last_chat->fail = [] { throw ValueError("prompt too long"); };
  // A capture of its own, so that the first warning in it is this failure and not something logged
  // earlier in the test.
  core::LogCapture logs;
  result = chat.process_chat("hola");
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.action, "chat");
  EXPECT_TRUE(result.message.starts_with("El modo chat no esta disponible"));
  EXPECT_EQ(logs.records(core::LogLevel::Warning).at(0).message,
            "Chat mode failed: prompt too long");
  // As in `process`, only the expected kinds of failure become a polite reply; a `KeyError` goes
  // through to the caller.
  last_chat->fail = [] { throw KeyError("x"); };
  EXPECT_THROW(chat.process_chat("hola"), KeyError);
}

TEST_F(PipelineTest, ChatLanguageFromTextOrSetting) {
  EXPECT_EQ(chat_language(db, "Hola, ¿cómo estás?"), "es");
  // Case is folded before the words are compared, accented capitals included, as "PAGUÉ" shows. A
  // single hint word is enough for Spanish.
  EXPECT_EQ(chat_language(db, "MI SALDO"), "es");
  EXPECT_EQ(chat_language(db, "PAGUÉ la luz"), "es");
  EXPECT_EQ(chat_language(db, "saldos"), "en");  // whole words only
  EXPECT_EQ(chat_language(db, "my balance"), "en");
  EXPECT_EQ(chat_language(db, std::nullopt), "en");
  db.setting.set("language", " ES ");
  // With no words to judge by, the stored language decides, after its spaces are trimmed and its
  // case lowered.
  EXPECT_EQ(chat_language(db, ""), "es");
  // A text that has words but no Spanish hint is English even in a Spanish book: the setting does
  // not override the text.
  EXPECT_EQ(chat_language(db, "my balance"), "en");
  db.setting.set("language", "");
  EXPECT_EQ(chat_language(db, std::nullopt), "en");
}

TEST_F(PipelineTest, ReloadAndShutdown) {
  db.setting.set("default_currency", "USD");
  auto parser = std::make_unique<ScriptedParser>([](std::string_view) { return Json(); });
  ScriptedParser& engine = *parser;
  Pipeline pipeline = make("model.gguf", std::move(parser));
  // Kept apart from `last_chat`, which moves on with each engine built. It must not be used once
  // the reload below has replaced this engine.
  FakeChat* first = last_chat;
  ASSERT_NE(first, nullptr);

  pipeline.shutdown();
  EXPECT_EQ(first->shutdowns, 1);
  EXPECT_TRUE(pipeline.llm_ready());  // the engine stays after shutdown
  pipeline.shutdown();
  // The pipeline passes on each shutdown and does not remember that it has already done so, so an
  // engine has to bear being shut down twice.
  EXPECT_EQ(first->shutdowns, 2);

  db.setting.set("default_currency", "CRC");
  db.setting.set("language", "es");
  pipeline.reload_engine("other.gguf");
  EXPECT_TRUE(pipeline.llm_ready());
  EXPECT_NE(pipeline.chat_engine(), nullptr);
  EXPECT_EQ(pipeline.model_path(), "other.gguf");
  // The reload reads the language again: "es" was stored after the pipeline was built.
  EXPECT_EQ(factory_calls.back(), (std::pair<std::string, std::string>{"other.gguf", "es"}));
  // The USD stored when the pipeline was built does not appear, so a parser that is handed in is
  // not told the currency at construction. Both entries date from after the change to CRC.
  EXPECT_EQ(engine.currencies, (std::vector<std::string>{"CRC", "CRC"}));

  // A path that gives no engine: chat mode off.
  pipeline.reload_engine("missing.gguf");
  EXPECT_FALSE(pipeline.llm_ready());
  // The path is remembered even though it gave no engine, so `model_path` tells what was asked for
  // and only `llm_ready` tells whether it loaded.
  EXPECT_EQ(pipeline.model_path(), "missing.gguf");

  // A factory failure of an expected kind is logged and leaves no engine.
  pipeline.reload_engine("model.gguf");
  // The failing reload has to start from a working engine; otherwise the check below could not
  // tell that the old one is dropped and not kept as a fallback.
  ASSERT_TRUE(pipeline.llm_ready());
  core::LogCapture logs;
  pipeline.reload_engine("broken.gguf");
  EXPECT_FALSE(pipeline.llm_ready());
  EXPECT_EQ(logs.records(core::LogLevel::Warning).at(0).message,
            "Failed to reload chat engine: model does not load");
  pipeline.shutdown();  // nothing to shut down
}

TEST_F(PipelineTest, ReloadWaitsForARunningChat) {
  Pipeline pipeline = make("model.gguf");
  std::atomic<bool> chatting = false;
  std::atomic<bool> release = false;
  // Holds the chat inside the engine until the test lets go, and tells the test that it has got
  // there.
  last_chat->fail = [&] {
    chatting = true;
    while (!release)
      std::this_thread::yield();
  };
  std::thread worker([&] { pipeline.process_chat("hello"); });
  // Without this wait the reload could run before the chat has begun, and the test would prove
  // nothing.
  while (!chatting)
    std::this_thread::yield();
  std::atomic<bool> reloaded = false;
  std::thread reloader([&] {
    pipeline.reload_engine(std::nullopt);
    reloaded = true;
  });
  // Gives a reload that does not wait time to finish and be noticed. A slow machine can make the
  // check miss such a fault, but cannot make correct code fail it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(reloaded);
  // Has to come before the joins: the chat spins until it sees this flag and the reload waits for
  // the chat, so joining first would hang.
  release = true;
  worker.join();
  reloader.join();
  EXPECT_TRUE(reloaded);
  EXPECT_FALSE(pipeline.llm_ready());
}

}  // namespace
}  // namespace kelvo::ai

namespace kelvo::ai {
namespace {

// The program's own factory, over the fake model runtime.
TEST_F(PipelineTest, ProgramFactoryLoadsAModelFileAndRefusesAMissingOne) {
  // In place before the pipeline is built, because the constructor already loads the model.
  const test::InstalledFakeChatRuntime runtime;
  runtime->set_default_reply("  a budget is a plan  ");
  const std::string model = (dir / "tiny.gguf").string();
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before the load looks for it.
  std::ofstream(model) << "model";
  const core::LogCapture logs;

  // No factory is passed here, unlike in `make`, so the program's own one is used. The reply
  // checked below has lost the spaces around it.
  Pipeline pipeline(db, nullptr, model);
  ASSERT_TRUE(pipeline.llm_ready());
  const ActionResult reply = pipeline.process_chat("what is a budget?");
  EXPECT_TRUE(reply.success);
  EXPECT_EQ(reply.message, "a budget is a plan");
  EXPECT_EQ(runtime->live_models(), 1);

  // The model lifecycle reloads through the pipeline.
  ModelLifecycle lifecycle(db, pipeline);
  lifecycle.reload_selected_model((dir / "absent.gguf").string(), "chat");
  EXPECT_FALSE(pipeline.llm_ready());
  // A reload that fails to find its file still gives up the old model, so two models are not kept
  // and chat mode goes off.
  EXPECT_EQ(runtime->live_models(), 0);  // the old model was released
  EXPECT_EQ(pipeline.model_path(), (dir / "absent.gguf").string());
  EXPECT_FALSE(pipeline.process_chat("hello").success);

  Pipeline without(db);
  EXPECT_FALSE(without.llm_ready());
}

// Who the money was decides whether a row is stored and on which account:
// every sentence below goes through the one reading and the one account
// choice, whether it is a purchase or money back.
TEST_F(PipelineTest, TheRolesOfASentenceChooseWhatIsStoredAndWhere) {
  const std::int64_t checking = account("Checking", "bank", true);
  const std::int64_t visa = account("Visa", "credit");
  const std::int64_t cash = account("Wallet Cash", "cash");
  db.setting.set("default_currency", "USD");
  Pipeline pipeline = make();
  struct Case {
    const char* sentence;
    const char* action;
    // The id of the account the row must land on, or 0 when the sentence must store nothing.
    std::int64_t account;
    const char* reply_opening;
  };
  // The account follows the words: "wallet" finds the account with that name, "debit card" the
  // bank account and "credit card" the credit one. "Into my account" names no kind and lands on
  // Checking. The same choice serves money in, so the 12 of cashback goes to Visa.
  const Case cases[] = {
      {"my neighbour spent 90 on a lamp", "none", 0, "I understood someone else's money"},
      {"la cena la pagó mi tío, fueron 55", "none", 0, "I understood someone else's money"},
      {"nearly bought a drill for 70", "none", 0, "I understood money that did not move"},
      {"the plumber took 40 out of my wallet", "add_expense", cash, "Expense recorded: 40.00"},
      {"bought a sandwich for 6 with my debit card", "add_expense", checking,
       "Expense recorded: 6.00"},
      {"charged the 75 hotel deposit to my credit card", "add_expense", visa,
       "Expense recorded: 75.00"},
      {"got 12 cashback back to my credit card", "add_income", visa, "Income recorded: 12.00"},
      {"the council paid 150 into my account", "add_income", checking, "Income recorded: 150.00"},
      {"bought 6 donuts for the office", "none", 0, "I read 6 as a number of things"},
      {"the jacket was between 60 and 80", "none", 0, "I read about 60, 80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    // Rows pile up over the cases, so each one is measured against the count just before it.
    const std::int64_t before = transaction_count();
    const ActionResult result = pipeline.process(c.sentence);
    EXPECT_EQ(result.action, c.action) << result.message;
    EXPECT_TRUE(result.message.starts_with(c.reply_opening)) << result.message;
    if (c.account == 0) {
      EXPECT_EQ(transaction_count(), before);
    } else {
      EXPECT_EQ(transaction_count(), before + 1);
      EXPECT_EQ(count("SELECT account_id FROM transactions ORDER BY id DESC LIMIT 1"), c.account);
    }
  }
}

// A question back on the direction is answered by typing the word; any
// other sentence in between drops the question.
TEST_F(PipelineTest, TheWordTypedAfterADirectionQuestionAnswersIt) {
  const std::int64_t main = account("Main", "bank", true);
  db.setting.set("default_currency", "USD");
  Pipeline pipeline = make();
  // There is an amount but no word for the direction, so nothing is stored yet and the pipeline
  // remembers the sentence.
  EXPECT_TRUE(pipeline.process("4.20 coffee").message.starts_with("I detected an amount of 4.20"));
  const ActionResult answered = pipeline.process("expense");
  EXPECT_EQ(answered.action, "add_expense") << answered.message;
  // The row carries the sentence that raised the question, not the one-word answer.
  EXPECT_EQ(answered.data.at("transaction").at("description"), "4.20 coffee");
  EXPECT_EQ(balance(main), "-4.20");
  // Answered once: the word alone again asks for an amount.
  EXPECT_EQ(pipeline.process("expense").action, "none");
  EXPECT_EQ(balance(main), "-4.20");

  EXPECT_EQ(pipeline.process("300 from the garage sale").action, "none");
  EXPECT_EQ(pipeline.process("ingreso").action, "add_income");
  // -4.20 + 300 = 295.80. The Spanish word is taken as an answer in an English book too.
  EXPECT_EQ(balance(main), "295.80");

  EXPECT_EQ(pipeline.process("50 lunch").action, "none");
  EXPECT_EQ(pipeline.process("what is my balance?").action, "report");
  // The balance question in between has dropped "50 lunch". Had it still been waiting, this word
  // would have stored it and left 245.80.
  EXPECT_EQ(pipeline.process("expense").action, "none");
  EXPECT_EQ(balance(main), "295.80");

  // A range is asked for its amount, never for its direction.
  const ActionResult range = pipeline.process("entre 40 y 50 el regalo");
  EXPECT_EQ(range.message.find("income or expense"), std::string::npos) << range.message;
  // The word is no answer here: which of 40 and 50 was paid is still unknown, so storing either
  // would be a guess.
  EXPECT_EQ(pipeline.process("gasto").action, "none");
  EXPECT_EQ(balance(main), "295.80");
}

// A question applies every filter it names, its card by kind and its
// subcategory included, for the dates it names up to today.
TEST_F(PipelineTest, AQuestionAppliesTheCardSubcategoryAndDatesItNames) {
  using namespace std::chrono;
  // Fixes today, so that "the 2nd", "since the 1st" and "this month" always mean the same dates.
  // Noon UTC falls on the 17th in time zones from 12 hours behind to just under 12 hours ahead.
  const core::ScopedClock clock(sys_days{2026y / December / 17} + 12h);
  account("Checking", "bank", true);
  account("Visa", "credit");
  db.setting.set("default_currency", "USD");
  Pipeline pipeline = make();
  ASSERT_EQ(pipeline.process("paid 60 for electricity on the 2nd").action, "add_expense");
  ASSERT_EQ(pipeline.process("paid 30 for internet with my credit card on the 4th").action,
            "add_expense");
  // The row stores the name of the subcategory itself, which is what the question about
  // electricity filters on further down.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE category = "
                  "'Electricity, Gas and Water'"),
            1);

  const ActionResult card =
      pipeline.process("how much did I spend on my credit card since the 1st?");
  EXPECT_EQ(card.action, "report");
  EXPECT_NE(card.message.find("Covers: 2026-12-01 to 2026-12-17, accounts Visa"), std::string::npos)
      << card.message;
  // Only the 30 paid by card counts. If the account filter were lost, the figure would be 60 + 30
  // = 90.
  EXPECT_NE(card.message.find("Expense: 30.00"), std::string::npos) << card.message;

  const ActionResult power = pipeline.process("how much did I spend on electricity this month?");
  EXPECT_NE(power.message.find("Categories: Electricity, Gas and Water"), std::string::npos)
      << power.message;
  EXPECT_NE(power.message.find("Expense: 60.00"), std::string::npos) << power.message;
}

TEST_F(PipelineTest, ASpanishQuestionAboutASubcategoryIsAnsweredForIt) {
  using namespace std::chrono;
  const core::ScopedClock clock(sys_days{2026y / December / 17} + 12h);
  // A Spanish book's own categories only.
  sql().execute("DELETE FROM categories");
  // Seeded after the English categories are gone, so the word "luz" can only be matched to a
  // Spanish name.
  seed("es");
  account("Banco", "bank", true);
  db.setting.set("default_currency", "EUR");
  Pipeline pipeline = make();
  ASSERT_EQ(pipeline.process("pagué 48 de luz ayer").action, "add_expense");
  ASSERT_EQ(pipeline.process("pagué 30 de internet ayer").action, "add_expense");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE category = 'Electricidad, Gas y Agua'"),
            1);
  const ActionResult power = pipeline.process("¿cuánto gasté en la luz este mes?");
  EXPECT_NE(power.message.find("Categorías: Electricidad, Gas y Agua"), std::string::npos)
      << power.message;
  // 48 is the electricity alone; without the category filter the internet payment would raise it
  // to 78.
  EXPECT_NE(power.message.find("Gastos: USD 48.00\n"), std::string::npos) << power.message;
}

// Every word a question asks about, with or without "on" or "en" before it,
// is a filter named in the reply or named as a word no category of the
// person's is for; the figures never silently cover all spending.
TEST_F(PipelineTest, EveryWordAQuestionAsksAboutIsAFilterOrNamed) {
  using namespace std::chrono;
  const core::ScopedClock clock(sys_days{2026y / December / 17} + 12h);
  struct Book {
    const char* language;
    const char* category;
    const char* stored;
    const char* other;
  };
  struct Question {
    const char* text;
    const char* holds;
    const char* figure;
  };
  // The figures show which filter was applied: 25 is the book's own category alone, 10 is food
  // alone, and 35 = 25 + 10 is all spending. An unknown word next to a known one leaves the known
  // filter working, hence 10. An unknown word alone gives 35, and the reply has to name it.
  const struct {
    Book book;
    std::vector<Question> questions;
  } books[] = {
      {{"en", "Pottery", "spent 25 on pottery", "spent 10 on food"},
       {{"how much did the pottery cost me?", "Categories: Pottery", "Expense: 25.00"},
        {"pottery spending this month?", "Categories: Pottery", "Expense: 25.00"},
        {"show me my pottery expenses", "Categories: Pottery", "Expense: 25.00"},
        {"total spent on pottery this month", "Categories: Pottery", "Expense: 25.00"},
        {"how much was kayaking this month?", "I found no category \"kayaking\"", "Expense: 35.00"},
        {"how much did the food and the kayaking cost me?",
         "I found no category \"kayaking\" among yours, so it filters nothing: the figures below "
         "are only for the categories named.",
         "Expense: 10.00"},
        {"how much did the kayaking lessons cost me?", "I found no category \"kayaking lessons\"",
         "Expense: 35.00"}}},
      {{"es", "Cerámica", "gasté 25 en cerámica", "gasté 10 en comida"},
       {{"¿cuánto me salió la cerámica?", "Categorías: Cerámica", "Gastos: 25.00"},
        {"¿cuánto fue cerámica este mes?", "Categorías: Cerámica", "Gastos: 25.00"},
        {"mostrame los gastos de cerámica", "Categorías: Cerámica", "Gastos: 25.00"},
        {"¿gastos de kayak del mes?", "No encontré la categoría \"kayak\"", "Gastos: 35.00"},
        {"¿cuánto me salieron la comida y el kayak?",
         "No encontré la categoría \"kayak\" entre las tuyas, así que no filtra nada: las cifras "
         "de abajo son solo de las categorías nombradas.",
         "Gastos: 10.00"},
        {"¿cuánto me costaron las clases de kayak?", "No encontré la categoría \"clases de kayak\"",
         "Gastos: 35.00"}}},
  };
  for (const auto& [book, questions] : books) {
    SCOPED_TRACE(book.language);
    // Each book starts without the rows and categories of the one before; otherwise the totals
    // would add up over both languages.
    sql().execute("DELETE FROM transactions");
    sql().execute("DELETE FROM categories");
    seed(book.language);
    account("Main", "bank", true);
    db.setting.set("default_currency", "USD");
    // Not among the seeded categories, so it shows that a person's own category is recognised by
    // name, both when recording and when asking.
    db.category.create({.name = book.category, .cat_type = "expense"});
    Pipeline pipeline = make();
    ASSERT_EQ(pipeline.process(book.stored).action, "add_expense");
    ASSERT_EQ(pipeline.process(book.other).action, "add_expense");
    // Makes sure the first sentence really landed in the new category. If it had gone elsewhere,
    // the figures below would be wrong for a reason that has nothing to do with the questions.
    ASSERT_EQ(count(std::string("SELECT COUNT(*) FROM transactions WHERE category = '") +
                    book.category + "'"),
              1);
    // The questions are answered with reports and store nothing, so the expected figures hold in
    // whatever order they are asked.
    for (const Question& question : questions) {
      const ActionResult answer = pipeline.process(question.text);
      EXPECT_EQ(answer.action, "report") << question.text;
      EXPECT_NE(answer.message.find(question.holds), std::string::npos) << question.text << "\n"
                                                                        << answer.message;
      EXPECT_NE(answer.message.find(question.figure), std::string::npos) << question.text << "\n"
                                                                         << answer.message;
    }
  }
}

}  // namespace
}  // namespace kelvo::ai
