/*
 * Reads example sentences from a CSV file into action records and composes the prompt text for a
 * language model. A lookup asks tables() for the parsed file, which load() builds on first use: it
 * maps column names to positions, lets row_record() turn a row into a record, and files that
 * record under two keys. The mutex guards only the cached pointer and the loading; the search
 * itself runs on a shared snapshot. Prompt building does not touch the CSV: it joins the system
 * prompt, the worked examples rendered as JSON lines, and the user's sentence.
 */
#include "kelvo/ai/prompt_assets.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "kelvo/ai/asset_paths.hpp"
#include "kelvo/ai/normalizer.hpp"
#include "kelvo/ai/regex.hpp"
#include "kelvo/ai/schema_contract.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/core/numbers.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/io/csv.hpp"

namespace kelvo::ai {

namespace {

const core::Logger& assets_log() {
  static const core::Logger log("kelvo.ai.prompt_assets");
  return log;
}

// Has to go before the CSV is parsed, otherwise it would stick to the first column name and that
// column would not be found.
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Absent values become JSON null, so a record keeps the key and shows that nothing was given.
Json text_or_null(const std::optional<std::string>& text) {
  if (!text)
    return nullptr;
  return *text;
}

Json number_or_null(const std::optional<double>& number) {
  if (!number)
    return nullptr;
  return *number;
}

// One data row, read by column name.
class Row {
 public:
  // Keeps references only: the fields and the column map must outlive the row.
  Row(const std::vector<std::string>& fields,
      const std::unordered_map<std::string, std::size_t>& columns)
      : fields_(fields), columns_(columns) {}

  // A column missing from the header and a row too short to reach it both read as an empty cell,
  // so optional columns can be left out of the file.
  std::string_view raw(const std::string& column) const {
    const auto it = columns_.find(column);
    if (it == columns_.end() || it->second >= fields_.size())
      return {};
    return fields_[it->second];
  }

  // A cell of blanks counts as absent, so callers never get an empty string from here.
  std::optional<std::string> text(const std::string& column) const {
    const std::string_view t = core::strip(raw(column));
    if (t.empty())
      return std::nullopt;
    return std::string(t);
  }

  // Decimal commas read as points ("12,5" is 12.5, so "1,234.5" reads as
  // nothing). Infinities and not-a-number read as nothing too: no amount or
  // rate of an example can be one.
  std::optional<double> number(const std::string& column) const {
    std::string t(core::strip(raw(column)));
    if (t.empty())
      return std::nullopt;
    for (char& c : t) {
      if (c == ',')
        c = '.';
    }
    const std::optional<double> value = core::parse_float(t);
    if (!value || !std::isfinite(*value))
      return std::nullopt;
    return value;
  }

  // "food | transport |" is ["food", "transport"].
  Json list(const std::string& column) const {
    const std::string_view t = core::strip(raw(column));
    Json items = Json::array();
    std::size_t start = 0;
    // Runs once more when start equals the size, which is still a legal substr position. For
    // "a|b|" the items are "a", "b" and an empty one at position 4, which is dropped; start then
    // becomes 5 and the loop ends.
    while (start <= t.size()) {
      const std::size_t bar = std::min(t.find('|', start), t.size());
      const std::string_view item = core::strip(t.substr(start, bar - start));
      if (!item.empty())
        items.push_back(std::string(item));
      start = bar + 1;
    }
    // A cell holding only separators gives null like an empty cell, so row_record() does not take
    // it for a filter.
    if (items.empty())
      return nullptr;
    return items;
  }

 private:
  const std::vector<std::string>& fields_;
  const std::unordered_map<std::string, std::size_t>& columns_;
};

// The action record of one row, or nothing when the row is skipped.
std::optional<Json> row_record(const Row& row, const std::string& sentence) {
  // Tipo matters only when Accion is blank; an action given in Accion is taken as written, without
  // folding its case.
  const std::string kind = core::lower(row.text("Tipo").value_or(""));
  std::optional<std::string> action = row.text("Accion");
  if (!action) {
    if (kind == "gasto" || kind == "expense") {
      action = "add_expense";
    } else if (kind == "ingreso" || kind == "income") {
      action = "add_income";
    } else {
      // Neither column names an action: load() passes over such a row without logging it.
      return std::nullopt;
    }
  }
  // Decides three things below: the default rate, the fallback for the converted amount, and
  // whether the sentence becomes the description.
  const bool records_money = contains(AMOUNT_REQUIRED_ACTIONS, *action);

  const std::optional<double> amount = row.number("Cantidad");
  std::optional<double> rate = row.number("TipoCambio");
  // The default rate is for actions that record money and have an amount. Another action with an
  // amount but no rate keeps both its rate and its converted amount null, unless the file gives
  // the latter.
  if (!rate && records_money && amount)
    rate = 1.0;

  // A converted amount in the file wins over the computed one. Without it, an amount of 20 at a
  // rate of 1.5 gives 30.
  Json converted = number_or_null(row.number("CantidadConvertida"));
  if (converted.is_null() && amount) {
    if (rate) {
      const std::optional<core::Money> product = core::multiply_to_money(*amount, *rate);
      // A product that does not fit drops the whole row, so no example carries a wrong or missing
      // conversion.
      if (!product) {
        assets_log().warning("Skipping example {}: amount times rate is out of range",
                             core::repr(sentence));
        return std::nullopt;
      }
      converted = core::money_to_json(*product);
    } else if (records_money) {
      converted = *amount;
    }
  }

  const Json categories = row.list("CategoriasFiltro");
  const Json accounts = row.list("CuentasFiltro");
  const std::optional<double> min_amount = row.number("MontoMin");
  const std::optional<double> max_amount = row.number("MontoMax");
  const std::optional<std::string> filter_text = row.text("TextoFiltro");
  // Stays null unless at least one filter cell has a value. Once the object exists it has all five
  // keys, with null for the unset ones; the period below follows the same rule with three keys.
  Json filters = nullptr;
  if (!categories.is_null() || !accounts.is_null() || min_amount || max_amount || filter_text) {
    filters = Json::object();
    filters["categories"] = categories;
    filters["accounts"] = accounts;
    filters["min_amount"] = number_or_null(min_amount);
    filters["max_amount"] = number_or_null(max_amount);
    filters["text"] = text_or_null(filter_text);
  }

  const std::optional<std::string> preset = row.text("PeriodoPreset");
  const std::optional<std::string> from = row.text("PeriodoFrom");
  const std::optional<std::string> to = row.text("PeriodoTo");
  Json period = nullptr;
  if (preset || from || to) {
    period = Json::object();
    period["preset"] = text_or_null(preset);
    period["from"] = text_or_null(from);
    period["to"] = text_or_null(to);
  }

  const std::optional<std::string> currency = row.text("Moneda");
  const std::optional<std::string> category = row.text("Categoria");
  // Begins with the empty record and overwrites its fields, so the base layout is kept in one
  // place.
  Json record = empty_action_record();
  record["action"] = *action;
  record["amount"] = number_or_null(amount);
  record["description"] = records_money ? Json(sentence) : Json(nullptr);
  // Categories are stored in lower case and currencies in upper case ("Food" becomes "food", "usd"
  // becomes "USD"); the account keeps its spelling.
  record["category"] = category ? Json(core::lower(*category)) : Json(nullptr);
  record["account"] = text_or_null(row.text("Cuenta"));
  record["base_currency"] = currency ? Json(core::upper(*currency)) : Json(nullptr);
  record["exchange_rate"] = number_or_null(rate);
  record["converted_amount"] = converted;
  record["report_type"] = text_or_null(row.text("TipoReporte"));
  record["period"] = period;
  record["filters"] = filters;
  record["message"] = text_or_null(row.text("Mensaje"));
  return record;
}

// JSON on one line with ", " and ": " between members, non-ASCII escaped,
// floats with their fraction (1.0).
void write_json_line(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first)
          out += ", ";
        first = false;
        // The key goes through the string case, so it is quoted and escaped like any string value.
        write_json_line(Json(key), out);
        out += ": ";
        write_json_line(item, out);
      }
      out += '}';
      break;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& item : value) {
        if (!first)
          out += ", ";
        first = false;
        write_json_line(item, out);
      }
      out += ']';
      break;
    }
    case Json::value_t::string:
      out += value.dump(-1, ' ', true);
      break;
    // Only floats come here. An integer such as 3000 takes the default case and prints without a
    // fraction, so the number type chosen in an example shows in the prompt.
    case Json::value_t::number_float:
      out += core::double_to_text(value.get<double>());
      break;
    default:
      out += value.dump();
      break;
  }
}

std::string json_line(const Json& value) {
  std::string out;
  write_json_line(value, out);
  return out;
}

// The given fields are copied last, so they replace the defaults, including the currency; keys not
// given keep the value of the empty record.
Json few_shot_record(const Json& fields) {
  Json record = empty_action_record();
  record["base_currency"] = "USD";
  for (const auto& [key, value] : fields.items())
    record[key] = value;
  return record;
}

Json preset_only(std::string_view preset) {
  return Json{{"preset", preset}, {"from", nullptr}, {"to", nullptr}};
}

// Built on the first call and kept, so later prompts only copy it.
const std::string& assistant_system_prompt() {
  static const std::string prompt = build_assistant_system_prompt();
  return prompt;
}

}  // namespace

std::filesystem::path default_examples_path() {
  return find_asset(EXAMPLES_FILE_NAME);
}

// Storing and looking up must both use this function, or the keys would not meet: "  Hola   Mundo
// " and "hola mundo" share the key "hola mundo".
std::string example_key(std::string_view text) {
  return collapse_whitespace(core::casefold(text));
}

ExactExamples::ExactExamples(std::filesystem::path path) : path_(std::move(path)) {}

// The lock is held while loading, so threads arriving together wait for one read of the file. The
// returned pointer keeps its tables alive even if clear_cache() runs meanwhile. If load() throws,
// nothing is cached and the next call tries again.
std::shared_ptr<const ExactExamples::Tables> ExactExamples::tables() const {
  const std::lock_guard lock(mutex_);
  if (!tables_)
    tables_ = std::make_shared<const Tables>(load(path_));
  return tables_;
}

// Releases only the cached reference; a lookup already under way finishes on the tables it holds.
void ExactExamples::clear_cache() {
  const std::lock_guard lock(mutex_);
  tables_.reset();
}

ExactExamples::Tables ExactExamples::load(const std::filesystem::path& path) {
  Tables tables;
  std::error_code ec;
  // The error-code overload makes a failed status check count as "not a regular file" instead of
  // throwing. A missing file gives empty tables without a warning, while one that cannot be opened
  // is logged.
  if (!std::filesystem::is_regular_file(path, ec))
    return tables;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    assets_log().warning("Cannot read the example file {}", path.string());
    return tables;
  }
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.starts_with(BYTE_ORDER_MARK))
    text.erase(0, BYTE_ORDER_MARK.size());

  const std::vector<std::vector<std::string>> records = io::parse_csv(text);
  if (records.empty())
    return tables;
  std::unordered_map<std::string, std::size_t> columns;
  // The first record is the header. Invalid bytes in a name are repaired rather than refused,
  // since losing the header would lose the whole file.
  for (std::size_t i = 0; i < records[0].size(); ++i) {
    // A repeated column name reads from its last column.
    columns[to_valid_utf8(records[0][i])] = i;
  }

  for (std::size_t r = 1; r < records.size(); ++r) {
    const std::vector<std::string>& fields = records[r];
    bool valid = true;
    // Checks all fields, used or not, before any text goes into a record or to the normaliser.
    for (const std::string& f : fields)
      valid = valid && is_valid_utf8(f);
    if (!valid) {
      // The count includes the header as row 1, so the first data row is reported as row 2.
      assets_log().warning("Skipping row {} of {}: not valid UTF-8", r + 1, path.string());
      continue;
    }
    const Row row(fields, columns);
    const std::optional<std::string> sentence = row.text("Frase");
    if (!sentence)
      continue;
    std::optional<Json> record;
    std::string normalised_key;
    // Both steps that can fail finish before either table is touched, so a bad row leaves no half
    // entry and the remaining rows still load. Exceptions not derived from Error leave load().
    try {
      record = row_record(row, *sentence);
      normalised_key = example_key(normalise(*sentence));
    } catch (const Error& e) {
      assets_log().warning("Skipping row {} of {}: {}", r + 1, path.string(), e.message());
      continue;
    }
    if (!record)
      continue;
    // Assignment replaces an earlier row with the same key, whereas try_emplace keeps it. Two
    // different sentences with one normalised form are therefore both found as typed, and the
    // earlier one answers for other wordings of that form.
    tables.exact[example_key(*sentence)] = *record;
    tables.normalised.try_emplace(normalised_key, *record);
  }
  return tables;
}

std::optional<Json> ExactExamples::lookup(std::string_view text) const {
  const std::shared_ptr<const Tables> t = tables();
  // load() fills both tables together, so an empty exact table means the other is empty too and
  // normalising can be skipped.
  if (t->exact.empty())
    return std::nullopt;
  const std::string valid = to_valid_utf8(text);
  if (const auto it = t->exact.find(example_key(valid)); it != t->exact.end())
    return it->second;
  // Normalising happens only after the exact key has missed. An error it raises reaches the caller
  // here, unlike in load().
  const auto it = t->normalised.find(example_key(normalise(valid)));
  if (it != t->normalised.end())
    return it->second;
  return std::nullopt;
}

// The path is resolved once, on the first call. All holders share one cache, so clear_cache()
// through one of them affects the others.
std::shared_ptr<ExactExamples> default_exact_examples() {
  static const std::shared_ptr<ExactExamples> examples =
      std::make_shared<ExactExamples>(default_examples_path());
  return examples;
}

// The outputs are rendered once, on the first call; the inputs are views of string literals and
// stay valid. The last example shows a question outside the assistant's scope answered with the
// action "none".
const std::array<FewShotExample, 6>& few_shot_examples() {
  static const std::array<FewShotExample, 6> examples = {{
      {"I received my salary of 3000", json_line(few_shot_record({{"action", "add_income"},
                                                                  {"amount", 3000},
                                                                  {"description", "salary"},
                                                                  {"category", "salary"},
                                                                  {"exchange_rate", 1.0},
                                                                  {"converted_amount", 3000}}))},
      {"I spent 50 on groceries", json_line(few_shot_record({{"action", "add_expense"},
                                                             {"amount", 50},
                                                             {"description", "groceries"},
                                                             {"category", "food"},
                                                             {"exchange_rate", 1.0},
                                                             {"converted_amount", 50}}))},
      {"show me my expenses in the last 3 months",
       json_line(few_shot_record({{"action", "report"},
                                  {"report_type", "expenses"},
                                  {"period", preset_only("last_3_months")}}))},
      {"analyze my data for this month",
       json_line(
           few_shot_record({{"action", "data_analysis"}, {"period", preset_only("this_month")}}))},
      {"cuanto gaste en comida el mes pasado",
       json_line(few_shot_record({{"action", "report"},
                                  {"report_type", "expenses"},
                                  {"period", preset_only("last_month")},
                                  {"filters",
                                   {{"categories", Json::array({"food"})},
                                    {"accounts", nullptr},
                                    {"min_amount", nullptr},
                                    {"max_amount", nullptr},
                                    {"text", nullptr}}}}))},
      {"what is the weather today", json_line(few_shot_record({{"action", "none"}}))},
  }};
  return examples;
}

PromptAssets::PromptAssets() : PromptAssets(default_exact_examples()) {}

// The pointer must not be null: get_exact_action() dereferences it without a check.
PromptAssets::PromptAssets(std::shared_ptr<ExactExamples> examples)
    : examples_(std::move(examples)) {}

std::optional<Json> PromptAssets::get_exact_action(std::string_view text) const {
  return examples_->lookup(text);
}

std::string PromptAssets::build_parser_prompt(std::string_view text) const {
  // A copy, so appending leaves the shared system prompt unchanged.
  std::string out = assistant_system_prompt();
  for (const FewShotExample& example : few_shot_examples()) {
    out += "\nUser: ";
    out += example.input;
    out += "\nAssistant: ";
    out += example.output;
  }
  out += "\nUser: ";
  out += text;
  out += "\nAssistant:";
  return out;
}

}  // namespace kelvo::ai
