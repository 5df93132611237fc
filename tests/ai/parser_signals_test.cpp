#include "kelvo/ai/parser_signals.hpp"

#include <gtest/gtest.h>

#include "kelvo/core/errors.hpp"

namespace kelvo::ai {
namespace {

TEST(Vocabulary, ListLengths) {
  struct Counts {
    const char* lang;
    std::size_t income_strong, income_weak, expense_strong, expense_weak;
  };
  const Counts expected[] = {{"en", 22, 43, 8, 64}, {"es", 8, 28, 12, 55}, {"pt", 3, 2, 0, 6}};
  const std::vector<LanguageCatalog>& catalogs = builtin_catalogs();
  ASSERT_EQ(catalogs.size(), 3u);
  for (std::size_t i = 0; i < catalogs.size(); ++i) {
    const LanguageCatalog& c = catalogs[i];
    EXPECT_EQ(c.lang, expected[i].lang);
    EXPECT_EQ(c.income.strong.size(), expected[i].income_strong) << c.lang;
    EXPECT_EQ(c.income.weak.size(), expected[i].income_weak) << c.lang;
    EXPECT_EQ(c.expense.strong.size(), expected[i].expense_strong) << c.lang;
    EXPECT_EQ(c.expense.weak.size(), expected[i].expense_weak) << c.lang;
  }
  EXPECT_EQ(get_registered_languages(), (std::vector<std::string>{"en", "es", "pt"}));
}

TEST(Vocabulary, UnionsKeepTheFirstOfRepeatedFragments) {
  const VocabularyPatterns p = build_patterns(builtin_catalogs());
  const std::string& income = p.income_strong.pattern();
  EXPECT_EQ(income.rfind(R"(\b(?:received?|)", 0), 0u);
  EXPECT_EQ(income.substr(income.size() - 3), R"()\b)");
  // "pagaron" is in the English and the Spanish list and appears once, in
  // the English place.
  const std::size_t first = income.find("|pagaron|");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(income.find("pagaron", first + 2), std::string::npos);
  EXPECT_LT(first, income.find(R"(recib[ií])"));
  // The base union is the strong list, then the weak list.
  EXPECT_EQ(p.income_base.pattern().rfind(income.substr(0, income.size() - 3) + "|salary|", 0), 0u);
  // A fragment both strong and weak stays in both ("pagaron" is strong only;
  // "ingres[oó]" is weak while "ingres[oa]" is strong).
  EXPECT_NE(p.income_base.pattern().find(R"(|ingres[oó]|)"), std::string::npos);
}

TEST(Vocabulary, EmptyListNeverMatches) {
  const VocabularyPatterns p = build_patterns({builtin_catalogs()[2]});  // Portuguese alone
  EXPECT_EQ(p.expense_strong.pattern(), "(?!)");
  EXPECT_FALSE(p.expense_strong.contains("gastei 50"));
  EXPECT_TRUE(p.expense_base.contains("gastei 50"));
  EXPECT_FALSE(p.expense_strong.contains(""));
}

TEST(Vocabulary, RegistryReplacesInPlaceOrAppends) {
  LanguageRegistry registry;
  const std::shared_ptr<const VocabularyPatterns> before = registry.patterns();
  EXPECT_FALSE(before->income_strong.contains("kupokea 50"));

  registry.register_language({.lang = "sw", .income = {.strong = {"kupokea"}}, .expense = {}});
  registry.register_language(
      {.lang = "es", .income = {.strong = {"recib[ií]"}}, .expense = {.strong = {"gast[ée]"}}});
  EXPECT_EQ(registry.get_registered_languages(),
            (std::vector<std::string>{"en", "es", "pt", "sw"}));
  EXPECT_TRUE(registry.patterns()->income_strong.contains("kupokea 50"));
  EXPECT_FALSE(registry.patterns()->income_strong.contains("cobré 50"));  // old Spanish list gone
  // A reader keeps the unions it took.
  EXPECT_FALSE(before->income_strong.contains("kupokea 50"));

  // A fragment that does not compile leaves the registry as it was.
  EXPECT_THROW(registry.register_language({.lang = "xx", .income = {.strong = {"(("}}}),
               ValueError);
  EXPECT_EQ(registry.get_registered_languages().size(), 4u);
  // The process-wide registry is untouched.
  EXPECT_EQ(get_registered_languages(), (std::vector<std::string>{"en", "es", "pt"}));
}

struct SignalCase {
  const char* text;
  std::optional<std::string> category;
  std::optional<std::string> account;
  Intent intent;
};

TEST(Signals, IntentOfWorkedSentences) {
  const SignalCase cases[] = {
      {"spent 30 on groceries", std::nullopt, std::nullopt, Intent::Expense},
      {"received 500 salary", "salary", std::nullopt, Intent::Income},
      {"ahorre 200", std::nullopt, std::nullopt, Intent::Expense},
      {"moved 100 to my savings account", std::nullopt, "savings", Intent::Expense},
      {"me pagaron 1000 y pague la luz", std::nullopt, std::nullopt, Intent::Expense},
      {"got payd 200 for the job and paid the fee", std::nullopt, std::nullopt, Intent::Income},
      {"bonus charged 50 into my visa account", std::nullopt, "visa", Intent::Income},
      {"salary charged 300", "salary", std::nullopt, Intent::Income},
      {"bonus charged 50", std::nullopt, std::nullopt, Intent::Expense},
      {"went on a shopping spree 200", std::nullopt, std::nullopt, Intent::Expense},
      {"spent my tax return 300 on a trip", std::nullopt, std::nullopt, Intent::Expense},
      {"report my expenses this month", std::nullopt, std::nullopt, Intent::Report},
      {"cuanto gaste", std::nullopt, std::nullopt, Intent::Report},
      {"analiza mis gastos", std::nullopt, std::nullopt, Intent::Analysis},
      {"300", std::nullopt, std::nullopt, Intent::Unknown},
      {"sueldo 300", std::nullopt, std::nullopt, Intent::Income},
      // Case and accents fold; numbers in placeholders must be there.
      {"RECIBÍ 20", std::nullopt, std::nullopt, Intent::Income},
      {"got 50 euros from mom", std::nullopt, std::nullopt, Intent::Income},
      {"got euros from mom", std::nullopt, std::nullopt, Intent::Unknown},
      // Both sides strong again after the tax-return rule: an account hint or
      // an income category makes it income.
      {"spent my tax return 300 on visa", std::nullopt, "visa", Intent::Income},
      {"spent my tax return 300 on freelance", "freelance", std::nullopt, Intent::Income},
  };
  for (const SignalCase& c : cases) {
    const ParseSignals s = collect_signals(c.text, 1.0, std::nullopt, c.category, c.account);
    EXPECT_EQ(intent_name(resolve_intent(s)), intent_name(c.intent)) << c.text;
  }
}

TEST(Signals, Flags) {
  const ParseSignals savings =
      collect_signals("ahorre 200", 200.0, "USD", std::string("food"), std::nullopt);
  EXPECT_TRUE(savings.savings_transfer);
  EXPECT_EQ(savings.category, "savings");
  EXPECT_TRUE(savings.expense_strong && savings.expense_weak);
  EXPECT_FALSE(savings.income_strong || savings.income_weak);
  EXPECT_EQ(savings.raw_text, "ahorre 200");
  EXPECT_EQ(savings.amount, 200.0);
  EXPECT_EQ(savings.currency, "USD");

  // Rule order: "got paid" clears the expense side before strength counts.
  const ParseSignals paid = collect_signals("got paid and paid rent", std::nullopt, std::nullopt,
                                            std::nullopt, std::nullopt);
  EXPECT_TRUE(paid.income_strong);
  EXPECT_FALSE(paid.expense_strong || paid.expense_weak);

  // Tax return sets the income side again after the conflict rules.
  const ParseSignals tax = collect_signals("spent my tax return 300 on a trip", 300.0, std::nullopt,
                                           std::nullopt, std::nullopt);
  EXPECT_TRUE(tax.income_strong && tax.expense_strong);

  const ParseSignals salary =
      collect_signals("300", 300.0, std::nullopt, std::string("salary"), std::nullopt);
  EXPECT_TRUE(salary.income_context);
  EXPECT_FALSE(salary.income_weak);
  EXPECT_EQ(resolve_intent(salary), Intent::Income);

  // An empty account text is no account hint.
  const ParseSignals no_hint = collect_signals("spent my tax return 300 on visa", std::nullopt,
                                               std::nullopt, std::nullopt, std::string());
  EXPECT_EQ(resolve_intent(no_hint), Intent::Expense);
}

TEST(Signals, SavingsMoveNeedsAPlaceAfterAMovingVerb) {
  const std::pair<const char*, bool> cases[] = {
      {"guardé 100", true},
      {"set aside 50", true},
      {"transferí 300 a la cuenta de ahorros", true},
      {"puse 20 en el chanchito", true},
      {"put 20 in the piggy bank", true},
      {"added 10 to my wallet", true},
      {"savings account moved 10", false},  // the place must come after the verb
      {"moved 100 to my checking", false},
      {"guardería 100", false},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(collect_signals(text, std::nullopt, std::nullopt, std::nullopt, std::nullopt)
                  .savings_transfer,
              expected)
        << text;
  }
}

}  // namespace
}  // namespace kelvo::ai
