#include "kelvo/ai/pipeline.hpp"

#include <array>

#include "kelvo/ai/normalizer.hpp"
#include "kelvo/ai/regex.hpp"
#include "kelvo/ai/validator.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/core/number_format.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"

namespace kelvo::ai {

namespace {

const core::Logger& pipeline_log() {
  static const core::Logger log("kelvo.ai.pipeline");
  return log;
}

constexpr std::array<std::string_view, 22> INPUT_SPANISH_WORDS = {
    "abone",  "aboné",  "ahorro",  "comida",  "cuenta",  "finanzas", "gaste", "gasto",
    "gastos", "gasté",  "gracias", "hola",    "ingreso", "modelo",   "pague", "pagué",
    "recibi", "recibí", "reporte", "salario", "saldo",   "tarjeta"};

constexpr std::array<std::string_view, 8> INPUT_SPANISH_MARKS = {"á", "é", "í", "ó",
                                                                 "ú", "ñ", "¿", "¡"};

bool looks_spanish(std::string_view text) {
  const std::string sample = collapse_whitespace(core::casefold(to_valid_utf8(text)));
  for (const std::string_view mark : INPUT_SPANISH_MARKS) {
    if (sample.find(mark) != std::string::npos)
      return true;
  }
  static const Regex word(R"(\w+)");
  for (const Match& m : word.find_all(sample)) {
    for (const std::string_view hint : INPUT_SPANISH_WORDS) {
      if (m.str() == hint)
        return true;
    }
  }
  return false;
}

ActionResult chat_unavailable(std::string_view language) {
  return ActionResult{.success = false,
                      .action = "chat",
                      .message = i18n::tr("chat.unavailable", language),
                      .data = Json::object()};
}

// Runs `body`; an error of one of `Kinds` is handed to `on_error`, whose
// answer stands in for the body's. Errors of other kinds go on to the caller.
template <class Result, class Body, class OnError>
Result catching(Body& body, OnError&) {
  return body();
}
template <class Result, class Kind, class... Rest, class Body, class OnError>
Result catching(Body& body, OnError& on_error) {
  try {
    return catching<Result, Rest...>(body, on_error);
  } catch (const Kind& e) {
    return on_error(static_cast<const std::exception&>(e));
  }
}

// The reading stores nothing until the total is told: the reply asked "How
// much was it in all?" (or "exactly?") of the person's own money.
bool asks_total(const SentenceReading& r) {
  if (!r.understood.empty() || r.owner != Owner::Person || r.refusal != AmountRefusal::None ||
      r.kind == SentenceKind::Question || r.kind == SentenceKind::Command)
    return false;
  switch (r.role) {
    case AmountRole::Part:
    case AmountRole::Several:
    case AmountRole::CountOnly:
    case AmountRole::Approximate:
      return true;
    case AmountRole::UnitTimesCount:
      return !r.count && r.unit_price;
    case AmountRole::Share:
      // "How much was your share?": the amount typed next is the person's.
      return !r.amount;
    case AmountRole::Total:
    case AmountRole::None:
      break;
  }
  return false;
}

}  // namespace

std::string chat_language(db::Database& db, std::optional<std::string_view> text) {
  if (text && !text->empty())
    return looks_spanish(*text) ? "es" : "en";
  std::string stored = db.setting.get("language").value_or("");
  if (stored.empty())
    stored = "en";
  return core::lower(core::strip(stored)) == "es" ? "es" : "en";
}

Pipeline::Pipeline(db::Database& db, std::unique_ptr<BaseEngine> engine,
                   std::optional<std::string> model_path, ChatEngineFactory chat_engine_factory)
    : db_(db),
      engine_(engine ? std::move(engine)
                     : std::make_unique<TransactionParserEngine>(
                           std::nullopt, db.setting.get_default_currency())),
      chat_engine_factory_(std::move(chat_engine_factory)),
      executor_(db),
      model_path_(std::move(model_path)) {
  build_chat_engine();
}

void Pipeline::build_chat_engine() {
  chat_engine_ =
      chat_engine_factory_ ? chat_engine_factory_(model_path_, chat_language(db_, {})) : nullptr;
}

ActionResult Pipeline::error_result() {
  // In the language of the user's book, whatever the sentence looks like.
  return ActionResult{.success = false,
                      .action = "none",
                      .message = i18n::tr("chat.parser.error", chat_language(db_, {})),
                      .data = Json::object()};
}

void Pipeline::warm_up() {
  // The connection first: its one long read goes before the short work a
  // sentence repeats.
  db_.warm_thread_connection();
  for (const char* sample : {"spent 1 on coffee", "gasté 1 en café"}) {
    const std::string cleaned = normalise(sample);
    const std::lock_guard lock(engine_lock_);
    engine_->parse(cleaned);
  }
}

ActionResult Pipeline::process(std::string_view input) {
  // The user's book: its numbers are read, and the replies written, its way.
  const core::NumberFormatConfig format = book_number_format(db_);
  const std::string language = chat_language(db_, {});

  // A sentence that only answers the last question back (its direction, or
  // its total) stands for the sentence asked about, with what was answered
  // of it before.
  std::optional<Pending> answering;
  {
    const std::lock_guard lock(engine_lock_);
    if (pending_ && input.size() <= MAX_INPUT_BYTES) {
      if (!pending_->asks_total) {
        if (const Direction d = answered_direction(input); d != Direction::Unknown) {
          answering = *pending_;
          answering->direction = d;
        }
      } else {
        ReadingContext plain = reading_context(db_, to_valid_utf8(input));
        plain.format = format;
        if (const std::optional<double> total = answered_total(input, plain)) {
          answering = *pending_;
          answering->total = total;
        }
      }
    }
    pending_.reset();
  }
  const std::string_view text = answering ? std::string_view(answering->typed) : input;
  // 1. Clean the text; a failure keeps it as typed. A text too long to be a
  // sentence is not cleaned: the parser refuses it by its length.
  std::string cleaned;
  if (text.size() > MAX_INPUT_BYTES) {
    pipeline_log().warning("Input of {} bytes is over the {}-byte limit; not normalised",
                           text.size(), MAX_INPUT_BYTES);
    cleaned = std::string(text.substr(0, MAX_INPUT_BYTES + 1));
  } else {
    const auto clean = [&] { return normalise(text, format); };
    const auto keep_raw = [&](const std::exception& e) {
      pipeline_log().warning("Normaliser failed: {}", e.what());
      return std::string(text);
    };
    cleaned = catching<std::string, TypeError, ValueError>(clean, keep_raw);
    pipeline_log().debug("Normalised input: {} -> {}", core::repr(text), core::repr(cleaned));
  }

  // 2. Read and parse under the engine lock, once: the record and the
  // reading travel together from here on.
  const std::string typed = to_valid_utf8(text);
  ReadingContext context = reading_context(db_, typed);
  if (answering) {
    context.answered = answering->direction;
    context.answered_total = answering->total;
  }
  bool parsed_ok = true;
  const auto parse = [&] {
    const std::lock_guard lock(engine_lock_);
    engine_->set_language(language);
    engine_->set_number_format(format);
    ParsedSentence sentence = engine_->parse_sentence(cleaned, text, context);
    if (record_text(sentence.record, "action") == "none") {
      if (sentence.reading.asks_direction)
        pending_ = Pending{typed, Direction::Unknown, context.answered_total, false};
      else if (asks_total(sentence.reading))
        pending_ = Pending{typed, context.answered, std::nullopt, true};
    }
    return sentence;
  };
  const auto parse_failed = [&](const std::exception& e) {
    pipeline_log().warning("Parser failed: {}", e.what());
    parsed_ok = false;
    return ParsedSentence{};
  };
  const ParsedSentence parsed =
      catching<ParsedSentence, Json::parse_error, RuntimeError, TypeError, ValueError>(
          parse, parse_failed);
  if (!parsed_ok)
    return error_result();
  pipeline_log().debug("Parser output: {} ({}, {})", core::display_form(parsed.record),
                       kind_name(parsed.reading.kind), role_name(parsed.reading.role));

  // 3-4. Validate against the stored default currency (not guarded).
  const ValidationResult checked = validate(parsed.record, db_.setting.get_default_currency());
  if (!checked.valid || !checked.action) {
    pipeline_log().warning("Validation failed: {}", checked.error.value_or(""));
    return error_result();
  }

  // 5. Execute outside the lock.
  const auto execute = [&] { return executor_.execute(Json(*checked.action), parsed.reading); };
  const auto execute_failed = [&](const std::exception& e) {
    pipeline_log().error("Executor failed: {}", e.what());
    return error_result();
  };
  ActionResult result =
      catching<ActionResult, RuntimeError, TypeError, ValueError>(execute, execute_failed);
  if (result.action == "none")
    result.plain_amount = parsed.reading.plain_total();
  return result;
}

ActionResult Pipeline::process_chat(std::string_view text) {
  const std::lock_guard lock(engine_lock_);
  const std::string language = chat_language(db_, text);
  if (!chat_engine_) {
    pipeline_log().warning("Chat mode failed: no chat engine");
    return chat_unavailable(language);
  }
  const auto chat = [&] {
    chat_engine_->set_language(language);
    std::string reply = chat_engine_->chat(text);
    return ActionResult{
        .success = true, .action = "chat", .message = std::move(reply), .data = Json::object()};
  };
  const auto chat_failed = [&](const std::exception& e) {
    pipeline_log().warning("Chat mode failed: {}", e.what());
    return chat_unavailable(language);
  };
  return catching<ActionResult, FileError, RuntimeError, TypeError, ValueError>(chat, chat_failed);
}

void Pipeline::reload_engine(const std::optional<std::string>& model_path) {
  const std::lock_guard lock(engine_lock_);
  engine_->set_default_currency(db_.setting.get_default_currency());
  if (chat_engine_) {
    chat_engine_->shutdown();
    // The old model is released before the new one loads.
    chat_engine_.reset();
  }
  model_path_ = model_path;
  const auto build = [this] {
    build_chat_engine();
    return true;
  };
  const auto failed = [this](const std::exception& e) {
    pipeline_log().warning("Failed to reload chat engine: {}", e.what());
    chat_engine_.reset();
    return false;
  };
  catching<bool, ImportError, FileError, RuntimeError, TypeError, ValueError>(build, failed);
  engine_->set_default_currency(db_.setting.get_default_currency());
}

void Pipeline::shutdown() {
  const std::lock_guard lock(engine_lock_);
  if (chat_engine_)
    chat_engine_->shutdown();
}

BaseEngine* Pipeline::chat_engine() {
  const std::lock_guard lock(engine_lock_);
  return chat_engine_.get();
}

bool Pipeline::llm_ready() const {
  const std::lock_guard lock(engine_lock_);
  return chat_engine_ != nullptr;
}

std::optional<std::string> Pipeline::model_path() const {
  const std::lock_guard lock(engine_lock_);
  return model_path_;
}

}  // namespace kelvo::ai
