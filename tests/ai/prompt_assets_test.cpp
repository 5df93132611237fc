/*
 * Pins down how CSV example rows become JSON action records, how a typed sentence is matched to
 * them, and the exact wording of the prompts. The file tests write a small CSV to a temporary
 * folder, build ExactExamples on it and compare what lookup returns. PromptAssets shares that same
 * object, so clearing its cache changes what both answer. The shipped CSV then goes row by row
 * through lookup and validate. The prompt tests compare text exactly, and the parser prompt is
 * checked as the system prompt, the few-shot pairs and the user's sentence joined in that order.
 */
#include "kelvo/ai/prompt_assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "kelvo/ai/schema_contract.hpp"
#include "kelvo/ai/validator.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/io/csv.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::ai {
namespace {

using Records = std::vector<std::vector<std::string>>;

// Each test gets its own folder, since GoogleTest builds a new fixture object for every TEST_F.
class ExamplesFile : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& content) {
    const std::filesystem::path path = dir_ / "nl_examples.csv";
    // Binary mode keeps line feeds, the byte order mark and invalid bytes just as the test spells
    // them. The unnamed stream is destroyed at the end of this statement, so the content is
    // written out before the path is returned. Opening truncates, so a second call replaces the
    // file.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  test::TempDir dir_;
};

// Nineteen columns, so a row that sets Mensaje needs eighteen separating commas before it. A comma
// too many or too few shifts the later cells under the wrong names.
const char* const HEADER =
    "Frase,Tipo,Accion,Cantidad,Moneda,Categoria,Cuenta,TipoCambio,CantidadConvertida,"
    "TipoReporte,PeriodoPreset,PeriodoFrom,PeriodoTo,CategoriasFiltro,CuentasFiltro,MontoMin,"
    "MontoMax,TextoFiltro,Mensaje\n";

// A missing file is an ordinary case: construction does not throw, and lookup answers with an
// empty optional.
TEST_F(ExamplesFile, MissingFileHasNoExamples) {
  const ExactExamples examples(dir_ / "absent.csv");
  EXPECT_FALSE(examples.lookup("gaste 5 mil en ropa").has_value());
  EXPECT_FALSE(examples.lookup("").has_value());
  // A folder in the file's place counts as no file.
  EXPECT_FALSE(ExactExamples(dir_.path()).lookup("hola").has_value());
}

// Each row aims at its own conversion rules. The byte order mark must be dropped, or the first
// column would not be recognised as Frase. Gasto and INCOME show that the type is read without
// regard to case. The tercio row multiplies 0.125 by 3 to 0.375, stored as 0.38; rounding the
// amount to 0.13 first would give 0.39.
TEST_F(ExamplesFile, RowsBecomeActionRecords) {
  const std::string content =
      std::string("\xEF\xBB\xBF") + HEADER +
      " gaste 5 mil en ropa ,Gasto,,5000,,Ropa,,,,,,,,,,,,,\n"
      "sueldo,INCOME,,\"1500,5\",eur,,Banco Uno,36.5,,,,,,,,,,,\n"
      "reporte comida,,report,,,,,,,expenses,custom,2024-01-01,,food | transport |,,\"12,5\","
      "\"1,234.5\", uber ,\n"
      "solo tipo,reporte,,,,,,,,,,,,,,,,,\n"
      ",gasto,,10,,,,,,,,,,,,,,,\n"
      "tercio,gasto,,0.125,,,,3,,,,,,,,,,,\n"
      "infinito,gasto,,inf,,,,,,,,,,,,,,,\n"
      "ayuda,,none,,,,,,,,,,,,,,,,\"Puedo:\n- registrar, \"\"gasté 30\"\"\"\n";
  ExactExamples examples(write(content));

  // Found through the normalised map, whether typed or already normalised.
  for (const char* typed : {"Gasté 5 mil en ropa", "spent  5 MIL en ropa", "GASTE 5 mil en ropa"}) {
    const std::optional<Json> r = examples.lookup(typed);
    // Ends the test on a miss, because the next line dereferences the optional.
    ASSERT_TRUE(r.has_value()) << typed;
    // The whole dump is compared, so member order and number form count too: amount is a JSON
    // number, converted_amount a string with two decimals. With an empty TipoCambio the rate falls
    // back to 1.0. The category is lowercased, and the empty currency stays null instead of taking
    // a default.
    EXPECT_EQ(r->dump(),
              R"({"action":"add_expense","amount":5000.0,"description":"gaste 5 mil en ropa",)"
              R"("category":"ropa","account":null,"base_currency":null,"exchange_rate":1.0,)"
              R"("converted_amount":"5000.00","report_type":null,"period":null,"filters":null,)"
              R"("message":null})");
  }

  const Json income = *examples.lookup("sueldo");
  EXPECT_EQ(income["action"], "add_income");
  // The cell is 1500,5 with a decimal comma, quoted so that the CSV parser does not split it.
  EXPECT_EQ(income["amount"], 1500.5);
  EXPECT_EQ(income["base_currency"], "EUR");
  // The account keeps its capitals, unlike the category, which is lowercased.
  EXPECT_EQ(income["account"], "Banco Uno");
  EXPECT_EQ(income["converted_amount"], "54768.25");  // 1500.5 × 36.5 exactly

  // This row leaves Tipo empty and gets its record from Accion alone.
  const Json report = *examples.lookup("reporte comida");
  EXPECT_TRUE(report["description"].is_null());
  EXPECT_EQ(report["period"].dump(), R"({"preset":"custom","from":"2024-01-01","to":null})");
  // The category cell is split at the bars, its pieces are trimmed and the empty one after the
  // last bar is dropped. 12,5 reads as 12.5, but 1,234.5 mixes both separators and reads as no
  // number. An empty accounts cell gives null, not an empty list.
  EXPECT_EQ(report["filters"].dump(),
            R"({"categories":["food","transport"],"accounts":null,"min_amount":12.5,)"
            R"("max_amount":null,"text":"uber"})");
  EXPECT_TRUE(report["exchange_rate"].is_null());
  EXPECT_TRUE(report["converted_amount"].is_null());

  // The word reporte in Tipo yields no record without an Accion, whereas gasto is enough on its
  // own.
  EXPECT_FALSE(examples.lookup("solo tipo").has_value());
  // Half-up on the exact product, not on a rounded amount.
  EXPECT_EQ((*examples.lookup("tercio"))["converted_amount"], "0.38");
  // An amount that is no finite number reads as nothing.
  const Json infinite = *examples.lookup("infinito");
  EXPECT_TRUE(infinite["amount"].is_null());
  // The default rate of 1.0 goes only with a usable amount.
  EXPECT_TRUE(infinite["exchange_rate"].is_null());

  EXPECT_EQ((*examples.lookup("AYUDA"))["message"], "Puedo:\n- registrar, \"gasté 30\"");
}

// The exact map is asked first and the normalised one after a miss; the other way round, "pague
// luz" would answer "primero". Case does not count in the exact key, so hola and Hola collide
// there.
TEST_F(ExamplesFile, RepeatedSentences) {
  const std::string content = std::string(HEADER) +
                              "hola,,none,,,,,,,,,,,,,,,,uno\n"
                              "Hola,,none,,,,,,,,,,,,,,,,dos\n"
                              "pagué luz,,none,,,,,,,,,,,,,,,,primero\n"
                              "pague luz,,none,,,,,,,,,,,,,,,,segundo\n";
  const ExactExamples examples(write(content));
  // Same sentence: the exact map keeps the last row.
  EXPECT_EQ((*examples.lookup("hola"))["message"], "dos");
  // Same normalised sentence: the normalised map keeps the first row.
  EXPECT_EQ((*examples.lookup("pague luz"))["message"], "segundo");
  // No row spells this sentence, so only the normalised map can answer; compré and pagué normalise
  // alike.
  EXPECT_EQ((*examples.lookup("compré luz"))["message"], "primero");
}

TEST_F(ExamplesFile, ColumnsByNameAndBadRows) {
  // Any column order; missing columns read as empty; a repeated header reads
  // from its last column; a row that is not UTF-8 is skipped and logged.
  const std::string content =
      "Cantidad,Tipo,Frase,Tipo\n"
      "10,x,uno,gasto\n"
      "20,gasto,dos\xFF,gasto\n"
      "30,,tres,ingreso\n";
  // Created before the examples, so the warning is caught whether the file is read at construction
  // or at the first lookup.
  const core::LogCapture capture;
  const ExactExamples examples(write(content));
  // The first Tipo cell holds x and the last gasto, so this action can only come from the last.
  EXPECT_EQ((*examples.lookup("uno"))["action"], "add_expense");
  // The bad row is left out whole, not stored with its stray byte replaced.
  EXPECT_FALSE(examples.lookup("dos\uFFFD").has_value());
  EXPECT_EQ((*examples.lookup("tres"))["converted_amount"], "30.00");
  // Three lookups cause one warning, as the file is read once. ASSERT guards the index on the next
  // line.
  ASSERT_EQ(capture.records(core::LogLevel::Warning).size(), 1u);
  EXPECT_NE(capture.records()[0].message.find("not valid UTF-8"), std::string::npos);
}

TEST_F(ExamplesFile, ReadOnceUntilCleared) {
  const std::filesystem::path path = write(std::string(HEADER) + "hola,,none,,,,,,,,,,,,,,,,uno\n");
  // Shared ownership lets the test clear the cache that assets reads through.
  const auto examples = std::make_shared<ExactExamples>(path);
  const PromptAssets assets(examples);
  EXPECT_EQ((*assets.get_exact_action("hola"))["message"], "uno");
  write(std::string(HEADER) + "hola,,none,,,,,,,,,,,,,,,,otro\n");
  EXPECT_EQ((*assets.get_exact_action("hola"))["message"], "uno");
  examples->clear_cache();
  EXPECT_EQ((*assets.get_exact_action("hola"))["message"], "otro");

  // Lookups hand out copies.
  Json copy = *assets.get_exact_action("hola");
  copy["message"] = "changed";
  EXPECT_EQ((*assets.get_exact_action("hola"))["message"], "otro");
}

TEST(ShippedExamples, FoundAndValid) {
  const std::filesystem::path path = default_examples_path();
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_EQ(path.filename(), "nl_examples.csv");

  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Records rows = io::parse_csv(text);
  // With a header alone, the loop below would pass without checking a row.
  ASSERT_GT(rows.size(), 1u);
  const ExactExamples examples(path);
  // Skips the header and takes the first cell as the sentence, so Frase must stay the first column
  // of the shipped CSV, although ExactExamples finds columns by name.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::optional<Json> record = examples.lookup(rows[i][0]);
    ASSERT_TRUE(record.has_value()) << rows[i][0];
    const ValidationResult result = validate(*record);
    EXPECT_TRUE(result.valid) << rows[i][0] << ": " << result.error.value_or("");
  }
}

// The text ends without a line break; the parser prompt puts one before each User line.
TEST(Prompts, AssistantSystemPrompt) {
  EXPECT_EQ(
      build_assistant_system_prompt(),
      "You are KELVO, a personal finance assistant helping users record transactions and analyze "
      "their data in natural language. You MUST output ONLY valid JSON with NO additional text, "
      "explanations, comments, or markdown code blocks.\n\nAvailable actions:\n- add_income\n- "
      "add_expense\n- report\n- data_analysis\n- none\n\nOutput schema (always include all "
      "fields):\n{\"action\": \"<add_income|add_expense|report|data_analysis|none>\", \"amount\": "
      "<number or null>, \"description\": <string or null>, \"category\": <string or null>, "
      "\"account\": <string or null>, \"base_currency\": <ISO code>, \"exchange_rate\": <number "
      "or null>, \"converted_amount\": <number or null>, \"report_type\": <string or null>, "
      "\"period\": <object or null>, \"filters\": <object or null>, \"message\": <string or "
      "null>}\n\nRules:\n- 'action' is always required\n- 'amount' must be positive for "
      "add_income and add_expense; null otherwise\n- 'base_currency' defaults to the system "
      "default currency if missing\n- add_income/add_expense require 'exchange_rate' and "
      "'converted_amount'\n- for report include 'report_type' and 'period'; 'filters' "
      "optional\n- for data_analysis include 'period'; 'filters' optional\n- use action 'none' "
      "when request is not a finance record/report/analysis\n- 'message' is mainly useful when "
      "action='none'\n\nExamples (input \u2192 output):");
}

TEST(Prompts, FewShotLines) {
  const auto& examples = few_shot_examples();
  EXPECT_EQ(examples[0].input, "I received my salary of 3000");
  EXPECT_EQ(examples[0].output,
            R"({"action": "add_income", "amount": 3000, "description": "salary", )"
            R"("category": "salary", "account": null, "base_currency": "USD", )"
            R"("exchange_rate": 1.0, "converted_amount": 3000, "report_type": null, )"
            R"("period": null, "filters": null, "message": null})");
  EXPECT_EQ(examples[4].output,
            R"({"action": "report", "amount": null, "description": null, "category": null, )"
            R"("account": null, "base_currency": "USD", "exchange_rate": null, )"
            R"("converted_amount": null, "report_type": "expenses", "period": {"preset": )"
            R"("last_month", "from": null, "to": null}, "filters": {"categories": ["food"], )"
            R"("accounts": null, "min_amount": null, "max_amount": null, "text": null}, )"
            R"("message": null})");
  const char* const inputs[] = {"I received my salary of 3000",
                                "I spent 50 on groceries",
                                "show me my expenses in the last 3 months",
                                "analyze my data for this month",
                                "cuanto gaste en comida el mes pasado",
                                "what is the weather today"};
  const char* const actions[] = {"add_income",    "add_expense", "report",
                                 "data_analysis", "report",      "none"};
  // The bound is the number of examples, so a new example needs an entry in both arrays above.
  for (std::size_t i = 0; i < examples.size(); ++i) {
    EXPECT_EQ(examples[i].input, inputs[i]);
    const Json parsed = Json::parse(examples[i].output);
    EXPECT_EQ(parsed["action"], actions[i]);
    std::vector<std::string> keys;
    for (const auto& [key, value] : parsed.items())
      keys.push_back(key);
    // Vectors compare in order, so the keys must follow the order of REQUIRED_KEYS, not just be
    // present.
    EXPECT_EQ(keys, std::vector<std::string>(REQUIRED_KEYS.begin(), REQUIRED_KEYS.end()));
    EXPECT_TRUE(validate(parsed).valid) << examples[i].output;
  }
}

TEST(Prompts, ParserPrompt) {
  // Building a prompt works without the CSV, so a path with no file will do.
  const PromptAssets assets(std::make_shared<ExactExamples>("/nonexistent/nl_examples.csv"));
  const std::string prompt = assets.build_parser_prompt("gasté 30");
  const std::string system = build_assistant_system_prompt();
  // Searching back from position 0 can match only at the start, which makes this a prefix test.
  ASSERT_EQ(prompt.rfind(system + "\nUser: I received my salary of 3000\nAssistant: {", 0), 0u);
  const std::string tail =
      "\nUser: what is the weather today\nAssistant: " + few_shot_examples()[5].output +
      "\nUser: gasté 30\nAssistant:";
  // Without this check, a short prompt would wrap the unsigned subtraction below and make substr
  // throw.
  ASSERT_GE(prompt.size(), tail.size());
  EXPECT_EQ(prompt.substr(prompt.size() - tail.size()), tail);
  // Two line breaks for each of the six examples and two for the user's turn: 6 × 2 + 2 = 14.
  EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n') -
                std::count(system.begin(), system.end(), '\n'),
            14);
}

TEST(Prompts, ChatSystemPrompt) {
  const std::string es =
      "Eres un experto en finanzas personales explicando clara y amigablemente conceptos basicos "
      "de finanzas personales";
  const std::string en =
      "You are an expert in personal finance explaining clearly and amicably basic concepts of "
      "personal finance";
  // Spaces and case around the language code are ignored; an unsupported or absent code falls back
  // to English.
  EXPECT_EQ(build_chat_system_prompt(" ES "), es);
  EXPECT_EQ(build_chat_system_prompt("es"), es);
  EXPECT_EQ(build_chat_system_prompt("pt"), en);
  EXPECT_EQ(build_chat_system_prompt(std::nullopt), en);
  EXPECT_EQ(build_chat_system_prompt(), en);
}

}  // namespace
}  // namespace kelvo::ai
