/*
 * Compares whole action records, not single fields, with what the engine returns for a typed
 * sentence. Small builders start from the empty record and fill in the keys a sentence should set;
 * tables pair such records with sentences and run them through parse. The fixture supplies an
 * engine with a USD default and no examples, while tests about the default currency or an example
 * file build their own. Period presets are compared by name, so only the test that expects real
 * dates has to fix the clock. The last tests turn to input that is empty, broken or too long.
 */
#include "kelvo/ai/parser_engine.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "kelvo/ai/normalizer.hpp"
#include "kelvo/ai/validator.hpp"
#include "kelvo/core/clock.hpp"
#include "support/local_time.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::ai {
namespace {

// The replies are compared character for character, so a new wording in the engine has to be
// copied here, down to the missing accents in the Spanish ones.
const char* const EXPENSE_MISSING =
    "This looks like an expense, but I could not detect the amount or currency. Can you tell me "
    "how much you spent and in which currency?";
const char* const EXPENSE_MISSING_ES =
    "Parece un gasto, pero no detecte el monto ni la moneda. Puedes indicar cuanto gastaste y en "
    "que moneda?";
const char* const INCOME_MISSING =
    "This looks like income, but I could not detect the amount or currency. Can you tell me how "
    "much you received and in which currency?";
const char* const GENERIC =
    "Sorry, I did not understand your request. I can help you record income, expenses, or review "
    "your financial summary.";
const char* const GENERIC_ES =
    "Disculpa, no entendi tu solicitud. Puedo ayudarte a registrar ingresos, gastos o ver tu "
    "resumen financiero.";

// The empty record with the given keys set.
Json record(const Json& fields) {
  // Starting from the full record keeps the keys a case does not mention in the comparison: if the
  // engine sets one of them by mistake, the test fails. A key the empty record lacks would be
  // added here and break equality as well.
  Json out = empty_action_record();
  for (const auto& [key, value] : fields.items())
    out[key] = value;
  return out;
}

// The category, account and currency are Json rather than string_view so that a row can pass
// nullptr for "none found". The rate stays 1.0 and the converted amount equals the amount even for
// a foreign currency, because parse does not convert: "received 5 lucas de sueldo" expects 5000
// ARS and 5000 converted under a USD default.
Json recording(std::string_view action, double amount, std::string_view description,
               const Json& category, const Json& account = nullptr,
               const Json& currency = nullptr) {
  return record({{"action", action},
                 {"amount", amount},
                 {"description", description},
                 {"category", category},
                 {"account", account},
                 {"base_currency", currency},
                 {"exchange_rate", 1.0},
                 {"converted_amount", amount}});
}

// A named preset carries no dates, so both ends are null. The test of two compared periods uses
// "custom" and writes the ends in afterwards.
Json period(std::string_view preset) {
  return Json{{"preset", preset}, {"from", nullptr}, {"to", nullptr}};
}

// The unused criteria are present as null, not left out, since a missing key would make the
// records unequal.
Json category_filter(std::string_view category) {
  return Json{{"categories", Json::array({category})},
              {"accounts", nullptr},
              {"min_amount", nullptr},
              {"max_amount", nullptr},
              {"text", nullptr}};
}

// The list must not be empty, as its first element is read without a check. Arrays compare in
// order: for "the kayaking and the food" the expected list is food, then kayaking, although the
// sentence has them the other way round.
Json categories_filter(std::initializer_list<std::string_view> categories) {
  Json filter = category_filter(*categories.begin());
  for (auto it = std::next(categories.begin()); it != categories.end(); ++it)
    filter["categories"].push_back(*it);
  return filter;
}

// Without a filter the key holds plain null, not a filter object whose criteria are all null; the
// two would not compare equal.
Json report(std::string_view type, std::string_view preset, const Json& filters = nullptr) {
  return record({{"action", "report"},
                 {"report_type", type},
                 {"period", period(preset)},
                 {"filters", filters}});
}

// The report type is left as the empty record has it, which is what tells this record from a
// report over the same period.
Json analysis(std::string_view preset, const Json& filters = nullptr) {
  return record({{"action", "data_analysis"}, {"period", period(preset)}, {"filters", filters}});
}

// Only the message is set, so the action and the other keys must come back just as the empty
// record holds them.
Json none(std::string_view message) {
  return record({{"message", message}});
}

// GoogleTest builds a new fixture for each test, so nothing an engine might keep from one test can
// reach the next.
class RuleEngine : public ::testing::Test {
 protected:
  // Must stay declared before engine_: members are initialised in order of declaration, and the
  // engine's initialiser already builds a path from this directory.
  test::TempDir dir_;
  // No exact examples: the rules decide everything.
  TransactionParserEngine engine_{
      PromptAssets(std::make_shared<ExactExamples>(dir_ / "absent.csv")), "USD"};
};

struct SentenceCase {
  const char* text;
  Json expected;
};

// Two periods compared: the record asks for the first named, as dates; the
// other is answered beside it.
TEST_F(RuleEngine, TwoPeriodsComparedAskForTheFirst) {
  // With today fixed at 17 December 2026, "last month" is November, hence the 1st to the 30th
  // below. Without the fixed clock the expected dates would be right in one month only.
  const core::ScopedClock clock(test::local_noon(2026, 12, 17));
  Json expected = report("summary", "custom");
  expected["period"]["from"] = "2026-11-01";
  expected["period"]["to"] = "2026-11-30";
  EXPECT_EQ(engine_.parse("report last month vs this month"), expected);
}

TEST_F(RuleEngine, SentencesToActionRecords) {
  // The description is the sentence as typed, with outer blanks removed. The amount may differ
  // from the number in it: 5 lucas received becomes 5000, but 50 lucas spent stays 50, because the
  // multiplier for expenses does not reach that high.
  const SentenceCase cases[] = {
      {"spent 30 on groceries", recording("add_expense", 30, "spent 30 on groceries", "food")},
      {"  received 500 salary ", recording("add_income", 500, "received 500 salary", "salary")},
      {"spent 30 on coffee beans",
       recording("add_expense", 30, "spent 30 on coffee beans", "coffee_beans")},
      // With an account hint the tail is not taken as a category.
      {"spent 20 from my visa account on coffee",
       recording("add_expense", 20, "spent 20 from my visa account on coffee", nullptr, "visa")},
      {"received 5 lucas de sueldo",
       recording("add_income", 5000, "received 5 lucas de sueldo", "salary", nullptr, "ARS")},
      {"spent 50 lucas en birra",
       recording("add_expense", 50, "spent 50 lucas en birra", "birra", nullptr, "ARS")},
      // No word names a category: none, rather than a fallback name.
      {"spent 20 bucks", recording("add_expense", 20, "spent 20 bucks", nullptr, nullptr, "USD")},
      {"received 300", recording("add_income", 300, "received 300", nullptr)},
      {"report", report("summary", "this_month")},
      {"report my expenses last 3 months", report("expenses", "last_3_months")},
      {"report neto", report("balance", "this_month")},
      {"report de received", report("summary", "this_month")},
      {"report cash flow last 6 months", report("cashflow", "last_6_months")},
      {"report income this year", report("incomes", "this_year")},
      {"report food all time", report("summary", "all_time", category_filter("food"))},
      {"cuanto spent en comida el mes pasado",
       report("summary", "last_month", category_filter("food"))},
      {"analiza mis gastos del mes pasado", analysis("last_month")},
      {"analyze my rent last week", analysis("last_week", category_filter("rent"))},
      // A word the question asks about with no "on" or "en" before it is
      // handed on for the report to find or name, never dropped.
      {"kayaking spending this month?",
       report("summary", "this_month", category_filter("kayaking"))},
      {"how much did the pottery cost me?",
       report("summary", "this_month", category_filter("pottery"))},
      {"how much was bowling last month?",
       report("summary", "last_month", category_filter("bowling"))},
      {"show me my fencing expenses", report("expenses", "this_month", category_filter("fencing"))},
      {"total spent on archery this year",
       report("summary", "this_year", category_filter("archery"))},
      {"¿cuánto fue pilates este mes?",
       report("summary", "this_month", category_filter("pilates"))},
      {"¿cuánto me salió la cerámica?",
       report("summary", "this_month", category_filter("cerámica"))},
      {"¿gastos de natación del mes?",
       report("expenses", "this_month", category_filter("natación"))},
      {"mostrame los gastos de esgrima",
       report("expenses", "this_month", category_filter("esgrima"))},
      {"how much did the kayaking and the food cost me?",
       report("summary", "this_month", categories_filter({"food", "kayaking"}))},
      {"¿cuánto me costó la comida y el kayak?",
       report("summary", "this_month", categories_filter({"food", "kayak"}))},
      // The question's own words are no such word.
      {"how much have I spent so far this month?", report("summary", "this_month")},
      {"what's my balance?", report("balance", "this_month")},
      {"¿cuánto llevo gastado este mes?", report("summary", "this_month")},
      {"¿cuánto fue en total el mes pasado?", report("summary", "last_month")},
      {"spent on food", none(EXPENSE_MISSING)},
      {"spent algo en comida", none(EXPENSE_MISSING_ES)},
      {"received salary", none(INCOME_MISSING)},
      {"300",
       none("I detected an amount of 300, but I am not sure whether it is income or expense. Can "
            "you clarify?")},
      // The amount as read, not rounded to whole units.
      {"12.6 coffee",
       none("I detected an amount of 12.60, but I am not sure whether it is income or expense. "
            "Can you clarify?")},
      {"300 ñ", none("Detecte un monto de 300, pero no estoy seguro si es ingreso o gasto. Puedes "
                     "indicarmelo?")},
      {"hola", none(GENERIC)},
      {"¿hola?", none(GENERIC_ES)},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run shows each broken sentence, named
  // by the text streamed after it.
  for (const SentenceCase& c : cases)
    EXPECT_EQ(engine_.parse(c.text), c.expected) << c.text;
}

// What the help text and the worked examples suggest, typed in the prompt
// bar: the pipeline normalises a sentence before the engine reads it.
TEST_F(RuleEngine, HelpAndExampleSentencesAfterNormalising) {
  // The expected descriptions hold the normalised sentence, not the typed one: "recibi" has become
  // "received", and "2,5k" is already written out as 2500. "1.000,50" passes through unchanged, so
  // there it is the engine that reads it as 1000.5.
  const SentenceCase cases[] = {
      {"recibi 500 de salario", recording("add_income", 500, "received 500 de salario", "salary")},
      // With "." for thousands and "," for decimals, as the first-run
      // wizard offers.
      {"recibí 1.000,50 de salario",
       recording("add_income", 1000.5, "received 1.000,50 de salario", "salary")},
      {"gasté 2,5k en comida", recording("add_expense", 2500, "spent 2500 en comida", "food")},
      {"gaste 30 en comida", recording("add_expense", 30, "spent 30 en comida", "food")},
      {"reporte", report("summary", "this_month")},
      {"I received my salary of 3000",
       recording("add_income", 3000, "I received my salary of 3000", "salary")},
      {"I spent 50 on groceries", recording("add_expense", 50, "I spent 50 on groceries", "food")},
      {"show me my expenses in the last 3 months", report("expenses", "last_3_months")},
      {"analyze my data for this month", analysis("this_month")},
      {"what is the weather today", none(GENERIC)},
      {"cuanto gaste en comida el mes pasado",
       report("summary", "last_month", category_filter("food"))},
  };
  for (const SentenceCase& c : cases)
    EXPECT_EQ(engine_.parse(normalise(c.text)), c.expected) << c.text;
}

TEST_F(RuleEngine, RecordsPassTheValidator) {
  // One sentence for each kind of outcome: expense, income with a slang amount, report, analysis,
  // nothing understood and a lone number. The last two yield just a message, and that too has to
  // count as a valid record.
  for (const char* text : {"spent 30 on groceries", "received 5 lucas de sueldo", "report",
                           "analiza mis gastos del mes pasado", "hola", "300"}) {
    const ValidationResult result = validate(engine_.parse(text), "USD");
    EXPECT_TRUE(result.valid) << text << ": " << result.error.value_or("");
  }
}

TEST(RuleEngineCurrency, DefaultCurrencyDecidesDollarWords) {
  test::TempDir dir;
  // The constructor stores the currency untouched, blanks and lower case included, whereas the
  // setter used further down cleans it.
  TransactionParserEngine engine(PromptAssets(std::make_shared<ExactExamples>(dir / "none.csv")),
                                 " eur ");
  EXPECT_EQ(engine.default_currency(), " eur ");  // kept as given
  // Not a USD default: "bucks" names no currency.
  EXPECT_EQ(engine.parse("spent 20 bucks")["base_currency"], nullptr);

  // The setter trims and upper-cases, so " eur " becomes "EUR", and text of blanks alone becomes
  // no default at all. That matters because having no default makes "bucks" mean USD, while a
  // default other than USD leaves it without a currency.
  engine.set_default_currency(" eur ");
  EXPECT_EQ(engine.default_currency(), "EUR");
  engine.set_default_currency("   ");
  EXPECT_EQ(engine.default_currency(), std::nullopt);
  // Nothing counts as USD.
  EXPECT_EQ(engine.parse("spent 20 bucks")["base_currency"], "USD");
  engine.set_default_currency("ars");
  EXPECT_EQ(engine.parse("spent 20 bucks")["base_currency"], nullptr);
  engine.set_default_currency(std::nullopt);
  EXPECT_EQ(engine.default_currency(), std::nullopt);
}

TEST(RuleEngineExamples, ExactExampleIsReturnedUnchanged) {
  test::TempDir dir;
  const auto path = dir / "nl_examples.csv";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the engine is given the path. Binary mode keeps the line ends as written on every platform.
  std::ofstream(path, std::ios::binary)
      << "Frase,Tipo,Accion,Cantidad,Moneda,Categoria,Cuenta,TipoCambio,CantidadConvertida,"
         "TipoReporte,PeriodoPreset,PeriodoFrom,PeriodoTo,CategoriasFiltro,CuentasFiltro,MontoMin,"
         "MontoMax,TextoFiltro,Mensaje\n"
         "gaste 5 lucas en ropa,gasto,,5,,clothing,,,,,,,,,,,,,\n";
  TransactionParserEngine engine(PromptAssets(std::make_shared<ExactExamples>(path)));
  // No context multiplier and no currency detection on an example.
  const Json example = engine.parse("Gaste 5 lucas en ropa");
  // The action column of the row is empty; the action follows from the type "gasto". The capital
  // in "Gaste" does not prevent the match.
  EXPECT_EQ(example["action"], "add_expense");
  EXPECT_EQ(example["amount"], 5.0);
  EXPECT_EQ(example["base_currency"], nullptr);
  // So does its normalised form ("gaste" reads "spent").
  EXPECT_EQ(engine.parse("spent 5 lucas en ropa")["amount"], 5.0);
  // Other sentences go through the rules.
  EXPECT_EQ(engine.parse("spent 5 lucas en birra")["amount"], 5000.0);
}

TEST_F(RuleEngine, ReplyLanguage) {
  struct LanguageCase {
    const char* text;
    std::string_view language;
  };
  // Spanish words count only when they stand whole: a tab ends a word, but an underscore does not,
  // so "gaste_algo" stays English, as does "gastei". Inverted marks or letters such as "Ñ" are
  // enough by themselves, which is why "hola" is English and "¡hola!" Spanish.
  const LanguageCase cases[] = {
      {"hola", "en"},       {"spent algo en comida", "es"},
      {"GASTE algo", "es"}, {"¿qué?", "es"},
      {"¡hola!", "es"},     {"ÑANDÚ", "es"},
      {"mi tarjeta", "es"}, {"gaste_algo", "en"},
      {"gastei", "en"},     {"reporte\tmensual", "es"},
      {"", "en"},
  };
  for (const LanguageCase& c : cases)
    EXPECT_EQ(reply_language(c.text), c.language) << c.text;
}

TEST_F(RuleEngine, PeriodPresets) {
  struct PeriodCase {
    const char* text;
    std::string_view preset;
  };
  // When two presets fit, a fixed order decides rather than the position in the text: "mes pasado
  // y este mes" gives this_month. Text that names no period gives this_month too, and so does
  // "prehistoric", where the letters of a longer word must not count as history.
  const PeriodCase cases[] = {
      {"LAST 3 MONTHS", "last_3_months"},
      {"últimos 3 meses", "last_3_months"},
      {"ultimos 6 meses", "last_6_months"},
      {"last two months", "last_2_months"},
      {"Últimos 2 meses", "last_2_months"},
      {"semana pasada", "last_week"},
      {"semana passada", "last_week"},
      {"last month", "last_month"},
      {"mes pasado y este mes", "this_month"},
      {"este año", "this_year"},
      {"este ano", "this_year"},
      {"todos", "all_time"},
      {"historial", "all_time"},
      {"prehistoric", "this_month"},
      {"all time", "all_time"},
      {"whatever", "this_month"},
  };
  for (const PeriodCase& c : cases)
    EXPECT_EQ(period_preset_for(c.text), c.preset) << c.text;
}

// The reply is Spanish even for "hola", which reply_language takes for English, so chat does not
// choose its language the way parse does.
TEST_F(RuleEngine, ChatIsNotAvailable) {
  EXPECT_EQ(engine_.chat("hola"),
            "El modo chat con LLM no está disponible porque no hay un modelo GGUF activo. "
            "Selecciona un modelo en Configuración para habilitarlo.");
}

TEST_F(RuleEngine, AnyInputGivesARecord) {
  // Empty and blank text.
  EXPECT_EQ(engine_.parse(""), none(GENERIC));
  EXPECT_EQ(engine_.parse(" \t\n "), none(GENERIC));

  // Invalid UTF-8 is read with U+FFFD in place of the bad bytes.
  const Json broken = engine_.parse("spent 30 on \xff groceries");
  // A bad byte costs neither the action nor the amount. The description must hold the three bytes
  // of U+FFFD instead, since a record with invalid UTF-8 could not be written out as JSON text.
  EXPECT_EQ(broken["action"], "add_expense");
  EXPECT_EQ(broken["amount"], 30.0);
  EXPECT_EQ(broken["description"], "spent 30 on \xEF\xBF\xBD groceries");
  EXPECT_EQ(engine_.parse("\xc3\x28\xa0\xa1"), none(GENERIC));

  // The longest text still read, built to make the savings-move pattern
  // backtrack as much as it can, and a digit run beyond the double range.
  std::string worst;
  // The loop stops less than four bytes short of the limit, so the text is still read and goes
  // through the patterns.
  while (worst.size() + 4 <= MAX_PARSE_TEXT_BYTES)
    worst += "put ";
  EXPECT_NO_THROW(engine_.parse(worst));
  // An amount beyond what a transaction holds is refused with its reason.
  const Json huge = engine_.parse("spent " + std::string(400, '9'));
  // 400 nines lie far above the largest double, about 1.8e308, so the amount is infinity and
  // prints as "inf". With a verb the size check refuses it; the bare number below gets the
  // question about income or expense instead.
  EXPECT_EQ(huge["action"], "none");
  EXPECT_TRUE(huge["message"].get<std::string>().starts_with("The amount inf is over the largest"))
      << huge["message"];
  EXPECT_EQ(engine_.parse(std::string(400, '9'))["message"],
            "I detected an amount of inf, but I am not sure whether it is income or expense. Can "
            "you clarify?");

  // Longer texts are not read: the generic reply, in the language of the
  // text's beginning.
  const std::string too_long(MAX_PARSE_TEXT_BYTES + 1, 'a');
  EXPECT_EQ(engine_.parse(too_long), none(GENERIC));
  // The start holds a verb and an amount, yet no expense comes back: the length is checked before
  // the sentence is read, and the beginning serves just to pick Spanish.
  EXPECT_EQ(engine_.parse("gaste 30 en comida " + std::string(1'000'000, 'x')), none(GENERIC_ES));
  std::string long_spanish;
  // Stops at the first size above the limit, one or two bytes over depending on whether the limit
  // is odd or even.
  while (long_spanish.size() <= MAX_PARSE_TEXT_BYTES)
    long_spanish += "ñ";  // two bytes each: the cut may not split one
  EXPECT_EQ(engine_.parse(long_spanish + "x"), none(GENERIC_ES));
}

}  // namespace
}  // namespace kelvo::ai
