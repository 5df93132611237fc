// The corpus of sentences (tests/ai/assistant_corpus.tsv), each typed into
// the prompt bar of a Spanish or an English book on one day, with what it
// must leave in the ledger: nothing is stored other than what each sentence
// says, and the sentences that store nothing ask back or say why.

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/ai/pipeline.hpp"
#include "kelvo/core/clock.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/seed.hpp"
#include "kelvo/db/sqlite.hpp"
#include "support/database_fixture.hpp"
#include "support/local_time.hpp"

#ifndef KELVO_ASSISTANT_CORPUS
#error "KELVO_ASSISTANT_CORPUS names the corpus file"
#endif

namespace kelvo::app {
namespace {

struct Line {
  int number = 0;
  std::string language;
  std::string sentence;
  std::string expected;
  // A piece the reply must hold, or with a leading "!" must not hold.
  std::string reply;
};

std::vector<Line> corpus() {
  std::ifstream in(KELVO_ASSISTANT_CORPUS);
  std::vector<Line> lines;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    if (text.empty() || text.front() == '#')
      continue;
    const std::size_t first = text.find('\t');
    const std::size_t second = text.find('\t', first + 1);
    EXPECT_NE(second, std::string::npos) << "line " << number << ": " << text;
    if (second == std::string::npos)
      continue;
    const std::size_t third = text.find('\t', second + 1);
    lines.push_back(
        {number, text.substr(0, first), text.substr(first + 1, second - first - 1),
         text.substr(second + 1, third == std::string::npos ? third : third - second - 1),
         third == std::string::npos ? "" : text.substr(third + 1)});
  }
  return lines;
}

class AssistantCorpusTest : public test::DatabaseTest {
 protected:
  // "es+" and "en+" are the first-run book of someone paid in pesos: the
  // default bank account, cash, a credit card and dollar savings in a bank,
  // each name holding a word the sentences also use.
  void open(const std::string& book) {
    const bool spanish = book.starts_with("es");
    const std::string language = spanish ? "es" : "en";
    with_categories = book.ends_with("+");
    if (with_categories) {
      open_pesos(language);
      return;
    }
    db.setting.set("language", language);
    db.setting.set("default_currency", spanish ? "EUR" : "USD");
    db.setting.set("number_thousands_separator", spanish ? "." : ",");
    db.setting.set("number_decimal_separator", spanish ? "," : ".");
    db::ensure_default_categories(db.backend(), language, true);
    sql().execute("DELETE FROM transactions");
    for (const db::AccountRecord& a : db.account.list())
      db.account.remove(a.id);
    db.account.create({.name = spanish ? "Cuenta Nómina" : "Checking",
                       .account_type = "bank",
                       .is_default = true});
    db.account.create({.name = "Visa", .account_type = "credit"});
    db.account.create({.name = spanish ? "Efectivo" : "Cash", .account_type = "cash"});
    pipeline = std::make_unique<ai::Pipeline>(
        db, nullptr, std::nullopt, [](const std::optional<std::string>&, std::string_view) {
          return std::unique_ptr<ai::BaseEngine>();
        });
  }

  void open_pesos(const std::string& language) {
    const bool spanish = language == "es";
    db.setting.set("language", language);
    db.setting.set("default_currency", "ARS");
    db.setting.set("number_thousands_separator", spanish ? "." : ",");
    db.setting.set("number_decimal_separator", spanish ? "," : ".");
    sql().execute("DELETE FROM transactions");
    sql().execute("DELETE FROM categories");
    db::ensure_default_categories(db.backend(), language, true);
    for (const db::AccountRecord& a : db.account.list())
      db.account.remove(a.id);
    db.account.create({.name = spanish ? "Cuenta Sueldo" : "Salary Account",
                       .account_type = "bank",
                       .currency = "ARS",
                       .is_default = true});
    db.account.create({.name = spanish ? "Efectivo" : "Cash", .account_type = "cash"});
    db.account.create({.name = "Visa", .account_type = "credit"});
    db.account.create({.name = spanish ? "Ahorro USD" : "Savings USD",
                       .account_type = "bank",
                       .currency = "USD"});
    pipeline = std::make_unique<ai::Pipeline>(
        db, nullptr, std::nullopt, [](const std::optional<std::string>&, std::string_view) {
          return std::unique_ptr<ai::BaseEngine>();
        });
  }

  std::int64_t last_id() { return count("SELECT COALESCE(MAX(id), 0) FROM transactions"); }

  // The rows written after `after_id` as the corpus writes them, and whether
  // each carries the payment method of its account.
  std::string stored_since(std::int64_t after_id, const std::string& today, bool& methods_fit) {
    db::Statement rows(sql(),
                       "SELECT t.type, t.amount_cents, a.name, t.date, t.payment_method, "
                       "a.account_type, t.is_transfer, COALESCE(t.category, '-') "
                       "FROM transactions t "
                       "JOIN accounts a ON a.id = t.account_id WHERE t.id > ? ORDER BY t.id");
    rows.bind(1, after_id);
    std::string out;
    methods_fit = true;
    while (rows.step()) {
      const std::int64_t cents = rows.int64(1);
      out += (out.empty() ? "" : "; ") + rows.text(0) + " " + std::to_string(cents / 100) + "." +
             (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100) + " " + rows.text(2);
      const std::string date = rows.text(3).substr(0, 10);
      if (date != today)
        out += " @" + date;
      if (with_categories)
        out += " [" + rows.text(7) + "]";
      // A purchase or an income on a card is a card's row, as the dialog
      // stores it; a card payment keeps the transfer's own method.
      if (rows.int64(6) == 0)
        methods_fit =
            methods_fit && rows.text(4) == (rows.text(5) == "credit" ? "credit_card" : "cash");
    }
    return out;
  }

  std::unique_ptr<ai::Pipeline> pipeline;
  // Whether the rows are written with their category ("[-]" for none).
  bool with_categories = false;
};

// What a reply that stores nothing says: why nothing was stored ("none"), or
// a question back ("ask").
bool says_why(const std::string& reply) {
  for (const char* opening : {"I understood", "Entendí", "That moves money", "Eso mueve"}) {
    if (reply.starts_with(opening))
      return true;
  }
  return false;
}

TEST_F(AssistantCorpusTest, NothingIsStoredButWhatEachSentenceSays) {
  const std::vector<Line> lines = corpus();
  std::size_t english = 0;
  std::size_t spanish = 0;
  for (const Line& line : lines)
    (line.language.starts_with("es") ? spanish : english) += 1;
  // A corpus large and varied enough to stand for what people type.
  ASSERT_GE(english, 300u);
  ASSERT_GE(spanish, 300u);

  for (const char* language : {"en", "es", "en+", "es+"}) {
    core::ScopedClock clock(test::local_noon(2026, 12, 17));
    open(language);
    for (const Line& line : lines) {
      if (line.language != language)
        continue;
      SCOPED_TRACE("line " + std::to_string(line.number) + " (" + line.language +
                   "): " + line.sentence);
      const std::int64_t before = last_id();
      const ai::ActionResult result = pipeline->process(line.sentence);
      bool methods_fit = true;
      const std::string stored = stored_since(before, "2026-12-17", methods_fit);
      const bool stores =
          line.expected != "ask" && line.expected != "report" && line.expected != "none";
      EXPECT_EQ(stored, stores ? line.expected : "") << "reply: " << result.message;
      EXPECT_TRUE(methods_fit) << stored;
      if (line.expected == "report") {
        EXPECT_EQ(result.action, "report") << result.message;
      } else if (line.expected == "ask") {
        EXPECT_EQ(result.action, "none") << result.message;
        EXPECT_FALSE(says_why(result.message)) << result.message;
      } else if (line.expected == "none") {
        EXPECT_EQ(result.action, "none");
        EXPECT_TRUE(says_why(result.message)) << result.message;
      }
      if (!line.reply.empty()) {
        const bool holds = line.reply.front() != '!';
        const std::string piece = holds ? line.reply : line.reply.substr(1);
        EXPECT_EQ(result.message.find(piece) != std::string::npos, holds)
            << (holds ? "reply lacks \"" : "reply holds \"") << piece << "\": " << result.message;
      }
    }
  }
}

}  // namespace
}  // namespace kelvo::app
