/*
 * Turns one sentence, with the amount, currency, category and account already found in it, into a
 * set of flags, and then reduces the flags to one intent. The shorter collect_signals takes the
 * current shared vocabulary and hands it to the longer one, which matches the text, settles
 * clashes between income and expense words and fills a ParseSignals. resolve_intent works from
 * that struct alone, so it runs after collection and never touches a pattern.
 */
#include "kelvo/ai/parser_signals.hpp"

#include "kelvo/core/text.hpp"

namespace kelvo::ai {

namespace {

// The fixed patterns of the signal stage, compiled once.
struct SignalPatterns {
  Regex got_paid{R"re(\bgot\s+pa(?:id|yd|yed)\b)re"};
  Regex refund_word{R"re(\breintegro\b)re"};
  Regex transfer_target{R"re(\b(to|into|a|al)\b)re"};
  Regex tax_return{R"re(\btax\s+return\b)re"};
  Regex shopping_spree{R"re(\bshopping\s+spree\b)re"};
};

const SignalPatterns& fixed() {
  static const SignalPatterns patterns;
  return patterns;
}

bool is_income_category(const std::optional<std::string>& category) {
  if (!category)
    return false;
  for (const std::string_view name : INCOME_CATEGORIES) {
    if (*category == name)
      return true;
  }
  return false;
}

bool has_account(const std::optional<std::string>& account) {
  return account && !account->empty();
}

}  // namespace

std::string_view intent_name(Intent intent) {
  switch (intent) {
    case Intent::Income:
      return "income";
    case Intent::Expense:
      return "expense";
    case Intent::Report:
      return "report";
    case Intent::Analysis:
      return "analysis";
    case Intent::Unknown:
      break;
  }
  return "unknown";
}

ParseSignals collect_signals(std::string_view text, std::optional<double> amount,
                             std::optional<std::string> currency,
                             std::optional<std::string> category,
                             std::optional<std::string> account) {
  // The shared pointer keeps this set of patterns alive for the whole call, even if a language is
  // registered meanwhile.
  const std::shared_ptr<const VocabularyPatterns> vocabulary = language_registry().patterns();
  return collect_signals(text, amount, std::move(currency), std::move(category), std::move(account),
                         *vocabulary);
}

ParseSignals collect_signals(std::string_view input, std::optional<double> amount,
                             std::optional<std::string> currency,
                             std::optional<std::string> category,
                             std::optional<std::string> account,
                             const VocabularyPatterns& vocabulary) {
  ParseSignals s;
  s.raw_text = to_valid_utf8(input);
  // Matching runs on the repaired copy, not on the input, so the flags agree with the raw_text
  // that is returned.
  const std::string& text = s.raw_text;
  s.amount = amount;
  s.currency = std::move(currency);
  s.account = std::move(account);

  s.savings_transfer = vocabulary.sentence.savings_move.contains(text);
  s.category = s.savings_transfer ? std::optional<std::string>("savings") : std::move(category);

  s.income_strong = vocabulary.income_strong.contains(text);
  // The base pattern holds the strong words too, so a strong hit sets both flags. That is why
  // testing the two weak flags below catches every clash.
  s.income_weak = vocabulary.income_base.contains(text);
  s.expense_strong = vocabulary.expense_strong.contains(text);
  s.expense_weak = vocabulary.expense_base.contains(text);

  const auto set_income = [&s](bool on) { s.income_strong = s.income_weak = on; };
  const auto set_expense = [&s](bool on) { s.expense_strong = s.expense_weak = on; };

  if (s.savings_transfer) {
    set_expense(true);
    set_income(false);
  }

  // Words of both sides: settle which one the sentence means.
  if (s.income_weak && s.expense_weak) {
    // "got paid 500" hits got paid on the income side and paid on the expense side, though it
    // means income.
    if (fixed().got_paid.contains(text) || fixed().refund_word.contains(text)) {
      set_expense(false);
    } else if (s.expense_strong && !s.income_strong) {
      set_income(false);
    } else if (s.income_strong && !s.expense_strong) {
      set_expense(false);
    } else if (has_account(s.account) && fixed().transfer_target.contains(text)) {
      set_expense(false);
    } else if (is_income_category(s.category) && !s.expense_strong) {
      set_expense(false);
    } else {
      set_income(false);
    }
  }

  // These two phrases speak for their side whatever was settled above.
  if (!s.income_weak && fixed().tax_return.contains(text))
    set_income(true);
  if (!s.expense_weak && fixed().shopping_spree.contains(text))
    set_expense(true);

  // Questions are recognised with or without their accents ("cuánto" as
  // "cuanto"), as the vocabulary's own matching folds accented letters.
  const std::string unaccented = core::fold_marks(text);
  // The folded text lets "cuánto" meet the fragment cuanto, while the raw text still meets
  // fragments written with an accent, such as muéstrame.
  s.report =
      vocabulary.sentence.report.contains(text) || vocabulary.sentence.report.contains(unaccented);
  s.analysis = vocabulary.sentence.analysis.contains(text) ||
               vocabulary.sentence.analysis.contains(unaccented);
  s.income_context = s.category == "salary";
  return s;
}

Intent resolve_intent(const ParseSignals& s) {
  if (s.report)
    return Intent::Report;
  if (s.analysis)
    return Intent::Analysis;
  if (s.savings_transfer)
    return Intent::Expense;
  if (s.income_strong && !s.expense_strong)
    return Intent::Income;
  if (s.expense_strong && !s.income_strong)
    return Intent::Expense;
  // After collection both sides are strong only through the two phrases added back at its end.
  // "paid 80 for my tax return" first loses its income flags to paid, then regains them, and with
  // no account or income category it ends as Expense.
  if (s.income_strong && s.expense_strong) {
    if (has_account(s.account))
      return Intent::Income;
    if (is_income_category(s.category))
      return Intent::Income;
    return Intent::Expense;
  }
  if (s.income_weak && !s.expense_weak)
    return Intent::Income;
  // Tested before the weak expense words, so the category salary outweighs a lone weak word such
  // as dropped.
  if (s.income_context)
    return Intent::Income;
  if (s.expense_weak && !s.income_weak)
    return Intent::Expense;
  return Intent::Unknown;
}

}  // namespace kelvo::ai
