#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kelvo/ai/parser_extract.hpp"
#include "kelvo/ai/parser_signals.hpp"
#include "kelvo/ai/prompt_assets.hpp"
#include "kelvo/ai/schema_contract.hpp"
#include "kelvo/core/json_text.hpp"
#include "kelvo/i18n/i18n.hpp"

namespace kelvo::ai {

// The longest text, in bytes, the rule engine reads. A sentence typed into
// the prompt bar is far shorter; a longer text is answered with the generic
// "not understood" reply instead of being searched, which keeps every
// pattern's work bounded.
inline constexpr std::size_t MAX_PARSE_TEXT_BYTES = 1000;

// What the rule engine answers in chat mode.
inline constexpr std::string_view PARSER_NO_CHAT_MESSAGE =
    "El modo chat con LLM no está disponible porque no hay un modelo GGUF activo. Selecciona un "
    "modelo en Configuración para habilitarlo.";

// The language of the engine's own replies to a text: "es" when the text has
// a Spanish accent or mark (á é í ó ú ñ ¿ ¡) or one of a few Spanish words
// ("gaste", "cuenta", "reporte", ...), "en" otherwise.
std::string_view reply_language(std::string_view text);

// "balance", "cashflow", "incomes", "expenses" or "summary", by the first
// report word the text holds.
std::string_view report_type_for(std::string_view text);

// The period preset a text asks for ("last_3_months", "last_week",
// "this_year", ...); "this_month" when it names none.
std::string_view period_preset_for(std::string_view text);
// The preset the text's words name; nothing when they name none.
std::optional<std::string_view> explicit_period_preset(std::string_view text);

// The engine of assistant mode: one sentence into one action record by rules
// alone. An exact example wins; otherwise the amount, currency, category and
// account are extracted, the signals collected, the intent resolved and the
// record built from them. Texts it cannot record get action "none" and a
// reply in the text's language. The record is not validated here.
//
// parse() and set_default_currency() are not synchronised with each other:
// the owner serialises them.
class TransactionParserEngine : public BaseEngine {
 public:
  // Without prompt assets the program's shared examples are used. The
  // default currency is kept as given; nothing means "USD".
  explicit TransactionParserEngine(std::optional<PromptAssets> assets = std::nullopt,
                                   std::optional<std::string> default_currency = std::nullopt);

  // The action record for the text. Never throws for any text: empty text,
  // text over MAX_PARSE_TEXT_BYTES and invalid UTF-8 (read with U+FFFD) all
  // give a record.
  Json parse(std::string_view text) override;
  // The cleaned text read as parse() reads it, with what the cleaning
  // rewrites read from the sentence as typed: money that came from someone
  // ("paid me back"), plans and wishes anywhere in it, cash put into or taken
  // from an account, the dates a question names; a recording's description
  // is the typed sentence, trimmed.
  Json parse_typed(std::string_view cleaned, std::string_view typed) override;
  // The sentence read once (read_sentence) and the record built from that
  // reading; the context's number format and currency default to the
  // engine's.
  ParsedSentence parse_sentence(std::string_view cleaned, std::string_view typed,
                                const ReadingContext& context) override;

  // The fixed PARSER_NO_CHAT_MESSAGE: this engine has no chat mode.
  std::string chat(std::string_view text) override;

  // Trimmed and upper-cased; an empty code is stored as nothing.
  void set_default_currency(const std::optional<std::string>& currency) override;
  // The language of the user's book ("es" or "en"): once given, the engine's
  // replies are in it instead of the language the text looks like.
  void set_language(std::string_view language) override;
  // The user's separators: once given, amounts are read with them
  // (read_sentence_number), and replies show amounts their way.
  void set_number_format(const core::NumberFormatConfig& format) override;

  const std::optional<std::string>& default_currency() const { return default_currency_; }
  const PromptAssets& assets() const { return assets_; }

 private:
  Json build_result(const SentenceReading& reading, const std::string& text,
                    const std::string& typed) const;

  std::string reply(std::string_view key, std::string_view text,
                    const i18n::Params& params = {}) const;
  std::string amount_text(double amount) const;
  // Why the amount was not read, and nothing stored.
  std::string refusal_reply(const AmountReading& reading, std::string_view text) const;

  PromptAssets assets_;
  std::optional<std::string> default_currency_;
  std::optional<std::string> language_;
  std::optional<core::NumberFormatConfig> number_format_;
};

}  // namespace kelvo::ai
