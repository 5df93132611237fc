/*
 * Checks which message, if any, a ledger row or a day earns in English and Spanish, and what is
 * stored when one is shown. Tests write categories, budgets and rows into the store, pass the last
 * row to the selection and compare the code, text and event rows. Two case tables drive this, one
 * for a single currency and one for dollars with pesos; longer tests follow counters, cooldowns
 * and the daily message. The judged row is stored before selection, so the month's figures already
 * include it. The last tests feed the resolver, counters and savings sum directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/ledger_cache.hpp"
#include "support/database_fixture.hpp"
#include "support/expect_error.hpp"
#include "support/test_values.hpp"

namespace kelvo::db {
namespace {

using std::chrono::year;
using std::chrono::year_month_day;

// The exact texts each message code shows, with the fields the scenarios
// below fill in (category "Café", milestones as in the code).
const std::map<std::string, std::pair<std::string, std::string>>& expected_texts() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. In each pair the first text is English and the second Spanish; expect_text picks by
  // position. A code that passes through chosen() needs an entry here.
  static const std::map<std::string, std::pair<std::string, std::string>> texts = {
      {"daily_budget_missing",
       {"Having a budget helps you know how much you can spend without worry.",
        "Tener un presupuesto te ayuda a saber cuánto puedes gastar sin preocuparte."}},
      {"daily_no_savings_goal",
       {"You still have time to start saving this month. Setting even a small goal makes a "
        "difference.",
        "Aún estás a tiempo de empezar a ahorrar este mes. Definir una meta, aunque sea pequeña, "
        "marca la "
        "diferencia."}},
      {"daily_no_transactions",
       {"You can still regain control: record your transactions to better understand your month.",
        "Aún puedes retomar el control: registra tus movimientos para entender mejor cómo va tu "
        "mes."}},
      {"income_goal_80",
       {"You have reached 80% of your monthly income goal.",
        "Ya alcanzaste el 80% de tu meta de ingresos."}},
      {"income_goal_110",
       {"You exceeded your income goal. Great work!",
        "Superaste tu meta de ingresos. ¡Buen trabajo!"}},
      {"income_recovery",
       {"You are recovering your income pace this month.",
        "Vas recuperando tu ritmo de ingresos este mes."}},
      {"income_unusual_high",
       {"This income is higher than usual.", "Este ingreso es mayor a lo habitual."}},
      {"expense_category_100",
       {"You exceeded your Café budget.", "Has superado tu presupuesto de Café."}},
      {"expense_category_90",
       {"You are close to exhausting your Café budget (90%).",
        "Estás por agotar tu presupuesto de Café (90%)."}},
      {"expense_total_100",
       {"You exceeded your total monthly budget.", "Has superado tu presupuesto total del mes."}},
      {"expense_high_pace",
       {"You are spending faster than planned this month.",
        "Estás gastando más rápido de lo previsto este mes."}},
      {"expense_unusual_high",
       {"This Café expense is higher than usual.",
        "Este gasto en Café es más alto de lo habitual."}},
      {"achievement_nl_transactions_100",
       {"Achievement unlocked! You recorded 100 transactions with the assistant.",
        "¡Logro desbloqueado! Registraste 100 transacciones con el asistente."}},
      {"achievement_kelvo_report_views_10",
       {"Great habit! You have reviewed the KELVO Master Report 10 times.",
        "¡Gran hábito! Ya consultaste el Reporte Maestro KELVO 10 veces."}},
      {"achievement_kelvo_report_views_100",
       {"Great habit! You have reviewed the KELVO Master Report 100 times.",
        "¡Gran hábito! Ya consultaste el Reporte Maestro KELVO 100 veces."}},
      {"achievement_savings_contributions_1",
       {"Great! You have allocated money to savings 1 times.",
        "¡Excelente! Destinaste fondos al ahorro 1 veces."}},
      {"achievement_income_goal_met",
       {"Achievement unlocked! You met your income goal this month.",
        "¡Logro desbloqueado! Cumpliste tu meta de ingresos de este mes."}},
      {"achievement_income_above_historical_avg",
       {"Great progress! This income exceeded your historical average.",
        "¡Buen avance! Este ingreso superó tu promedio histórico."}},
      {"achievement_saved_this_month",
       {"Great start! You have already saved money this month.",
        "¡Excelente inicio! Ya registraste ahorro este mes."}},
      {"achievement_savings_vs_previous_month",
       {"Well done! Your savings this month already exceed last month.",
        "¡Bien hecho! Tu ahorro de este mes ya supera al mes anterior."}},
      {"achievement_savings_three_month_streak",
       {"Consistency unlocked! You have kept savings for 3 consecutive months.",
        "¡Constancia lograda! Mantienes ahorro durante 3 meses consecutivos."}},
  };
  return texts;
}

// The members are public because the lambdas in the case tables are not members: they get the
// fixture by reference and build their ledger through these helpers.
class FeedbackTest : public test::DatabaseTest {
 public:
  // The language is kept twice: `lang` picks the expected text, the setting steers the code under
  // test. The Spanish setting is stored with blanks and capitals, so the Spanish runs also depend
  // on it being normalised. Call this before a message is selected.
  void use_language(const std::string& language) {
    lang = language;
    db.setting.set("language", language == "es" ? " ES " : "en");
  }
  // The id is read right after the insert, because another insert on the connection would replace
  // it. A savings category has the type expense with is_savings set, so a contribution to savings
  // is an expense row in such a category.
  std::int64_t category(const std::string& name, const std::string& type, int is_savings = 0) {
    sql().execute(
        "INSERT INTO categories (name, type, color, icon, is_savings, sync_version) VALUES (?, ?, "
        "'#888888', '', ?, 1)",
        {name, type, is_savings});
    return sql().last_insert_rowid();
  }
  // The default budget of a year, made on first use.
  std::int64_t default_budget(int year_number) {
    // Looking for the budget first keeps one default budget per year, so all cells written for a
    // year land in the same one.
    if (auto id = sql().scalar(
            "SELECT id FROM budget_master WHERE year = ? AND is_default_year = 1", {year_number})) {
      return id->as_int();
    }
    sql().execute(
        "INSERT INTO budget_master (code, year, is_default_year, currency, created_at) "
        "VALUES (?, ?, 1, 'USD', '2024-01-01 00:00:00')",
        {"B" + std::to_string(year_number), year_number});
    return sql().last_insert_rowid();
  }
  // default_budget() runs while the values are put together, before this insert, so a cell can be
  // written without making the budget first. The cells of a month add up to its total budget:
  // 100.00 for café and 1000.00 for transport make 1100.00.
  void budget_cell(std::int64_t category_id, int year_number, int month, std::int64_t cents) {
    sql().execute(
        "INSERT INTO budget_detail (budget_id, category_id, year, month, amount_cents) VALUES (?, "
        "?, ?, ?, ?)",
        {default_budget(year_number), category_id, year_number, month, cents});
  }
  // A ledger row written straight into the store, read back as a record.
  TransactionRecord row(const std::string& type, std::int64_t cents, const std::string& date,
                        std::optional<std::int64_t> category_id = std::nullopt, int is_transfer = 0,
                        const std::string& payment_method = "cash") {
    // Without a category the name stays empty. With one, the id must exist, as the result of the
    // lookup is used unchecked.
    std::string name;
    if (category_id)
      name = sql().scalar("SELECT name FROM categories WHERE id = ?", {*category_id})->as_text();
    const std::int64_t id = insert_transaction_row(account, type, cents, date, name, category_id,
                                                   is_transfer, payment_method);
    // Reading the row back gives the selection the record as it is stored, id included. The row
    // was inserted just above, so a record is expected.
    return *db.backend().transactions.get_transaction_by_id(id);
  }
  OperationMessages select(const TransactionRecord& tx,
                           const std::optional<std::string>& source = std::nullopt) {
    return db.feedback.select_best_operation_message(tx, source);
  }
  // The code of the chosen message, "" for none; checks its text and side.
  std::string chosen(const OperationMessages& result) {
    // An operation shows one message at most, so both sides set at once is a failure. Both sides
    // empty is a normal answer and gives "".
    EXPECT_FALSE(result.achievement && result.insight);
    const auto& message = result.achievement ? result.achievement : result.insight;
    if (!message)
      return "";
    EXPECT_EQ(message->message_type, result.achievement ? "achievement" : "realtime_insight");
    expect_text(*message);
    return message->code;
  }
  void expect_text(const FeedbackMessage& message) {
    const auto it = expected_texts().find(message.code);
    // A code missing from the table fails the test by its name. ADD_FAILURE does not leave the
    // function, so the return is needed to keep the end iterator from being read below.
    if (it == expected_texts().end()) {
      ADD_FAILURE() << "no expected text for " << message.code;
      return;
    }
    EXPECT_EQ(message.message, lang == "es" ? it->second.second : it->second.first) << message.code;
  }
  std::int64_t counter(const std::string& key) { return db.feedback.get_achievement_counter(key); }

  std::string lang = "en";
  // The account of every row: the budgets' currency.
  std::int64_t account = db.account.create({.name = "Cash", .currency = "USD"}).id;
  // These initialisers run for each test in the order written, after the base class has set up its
  // database. The ids are therefore ready when a derived class initialises its own members or a
  // case is set up.
  std::int64_t salary = category("Salary", "income");
  std::int64_t cafe = category("Café", "expense");
  std::int64_t transport = category("Transport", "expense");
  std::int64_t savings = category("Savings", "expense", 1);
};

// ------------------------------------------------ one transaction, one winner

struct WinnerCase {
  // Also the last part of the test's name, so it may hold letters, digits and underscores and must
  // be unique within its table.
  const char* name;
  // Writes the ledger around the transaction and gives the transaction.
  std::function<TransactionRecord(FeedbackTest&)> setup;
  const char* code;  // "" for no message
};

// Amounts are in cents. The budget and goal messages depend on a crossing: the share without the
// judged row lies below a mark and the share with it reaches the mark. A case therefore needs
// earlier rows to set the starting share. A large transport budget appears where the total budget
// has to stay far from its own mark, so that the category rule alone decides.
const WinnerCase WINNER_CASES[] = {
    {"category_100_beats_90",
     [](FeedbackTest& f) {
       // Café goes from 50 % to 120 % of 100.00 and passes the marks at 90 and 100 in one step;
       // the higher one is shown. The total is 120.00 of 1100.00, about 11 %, and stays quiet.
       f.budget_cell(f.cafe, 2024, 3, 10000);
       f.budget_cell(f.transport, 2024, 3, 100000);
       f.row("expense", 5000, "2024-03-02", f.cafe);
       return f.row("expense", 7000, "2024-03-20", f.cafe);
     },
     "expense_category_100"},
    {"exactly_the_budget_crosses",
     [](FeedbackTest& f) {
       // 80.00 + 20.00 is 100 % to the cent: reaching the mark is enough, it need not be exceeded.
       f.budget_cell(f.cafe, 2024, 3, 10000);
       f.budget_cell(f.transport, 2024, 3, 100000);
       f.row("expense", 8000, "2024-03-02", f.cafe);
       return f.row("expense", 2000, "2024-03-20", f.cafe);
     },
     "expense_category_100"},
    {"category_90_from_85_to_95",
     [](FeedbackTest& f) {
       // 85.00 + 10.00 is 95 % of the café budget: over 90 but short of 100.
       f.budget_cell(f.cafe, 2024, 3, 10000);
       f.budget_cell(f.transport, 2024, 3, 100000);
       f.row("expense", 8500, "2024-03-02", f.cafe);
       return f.row("expense", 1000, "2024-03-20", f.cafe);
     },
     "expense_category_90"},
    {"percent_is_value_over_base_times_100",
     // 93.60 of 104.00 is 90 % in decimals, but (93.6 / 104) * 100 falls just
     // below 90 in doubles: no crossing.
     [](FeedbackTest& f) {
       // The order of the arithmetic decides here. Multiplying before dividing, or working in
       // decimals, would reach 90 and change the result, so a rewrite of the percentage must keep
       // the division first.
       f.budget_cell(f.cafe, 2024, 3, 10400);
       f.budget_cell(f.transport, 2024, 3, 100000);
       f.row("expense", 5000, "2024-03-02", f.cafe);
       return f.row("expense", 4360, "2024-03-20", f.cafe);
     },
     ""},
    {"total_100_beats_category_90",
     [](FeedbackTest& f) {
       // Café's 100.00 is the whole budget of the month, as transport has no cell. The total goes
       // from 90.00 to 105.00 and passes 100 %, while café alone goes from 80 % to 95 % and passes
       // 90. Both messages are earned and the total wins.
       f.budget_cell(f.cafe, 2024, 3, 10000);
       f.row("expense", 1000, "2024-03-01", f.transport);
       f.row("expense", 8000, "2024-03-02", f.cafe);
       return f.row("expense", 1500, "2024-03-20", f.cafe);
     },
     "expense_total_100"},
    {"high_pace_in_the_first_half",
     [](FeedbackTest& f) {
       // Spending goes from 600.00 to 750.00 of a total budget of 1000.00 by day 5 of 31. The rows
       // are in transport, which has no budget of its own, so no category message can compete.
       f.budget_cell(f.cafe, 2024, 3, 100000);
       f.row("expense", 60000, "2024-03-02", f.transport);
       return f.row("expense", 15000, "2024-03-05", f.transport);
     },
     "expense_high_pace"},
    {"half_of_the_month_is_not_the_first_half",
     [](FeedbackTest& f) {
       // The same amounts as in the case before. February 2023 has 28 days, so day 14 is exactly
       // half of the month and no longer counts as early.
       f.budget_cell(f.cafe, 2023, 2, 100000);
       f.row("expense", 60000, "2023-02-02", f.transport);
       return f.row("expense", 15000, "2023-02-14", f.transport);
     },
     ""},
    {"unusual_expense",
     [](FeedbackTest& f) {
       // The café average before this row is 10.00, and 20.01 is one cent more than twice that.
       // Without a budget no percentage rule applies.
       f.row("expense", 1000, "2024-03-01", f.cafe);
       return f.row("expense", 2001, "2024-03-20", f.cafe);
     },
     "expense_unusual_high"},
    {"twice_the_average_is_not_unusual",
     [](FeedbackTest& f) {
       // 20.00 is exactly twice the average of 10.00: the comparison is strict, so nothing is
       // shown.
       f.row("expense", 1000, "2024-03-01", f.cafe);
       return f.row("expense", 2000, "2024-03-20", f.cafe);
     },
     ""},
    {"income_goal_met_beats_income_goal_insights",
     [](FeedbackTest& f) {
       // Income goes from 75 % to 115 % of the goal and passes 80, 100 and 110 at once. Meeting
       // the goal is an achievement and is preferred to the two insights.
       f.budget_cell(f.salary, 2024, 3, 100000);
       f.row("income", 75000, "2024-03-01", f.salary);
       return f.row("income", 40000, "2024-03-20", f.salary);
     },
     "achievement_income_goal_met"},
    {"income_goal_80",
     [](FeedbackTest& f) {
       // 70 % to 85 % passes the mark at 80 and leaves the goal itself unmet.
       f.budget_cell(f.salary, 2024, 3, 100000);
       f.row("income", 70000, "2024-03-01", f.salary);
       return f.row("income", 15000, "2024-03-20", f.salary);
     },
     "income_goal_80"},
    {"income_goal_110",
     [](FeedbackTest& f) {
       // The goal was already met before this row, at 105 %, so the achievement is not earned
       // again. Going on to 115 % passes 110 alone.
       f.budget_cell(f.salary, 2024, 3, 100000);
       f.row("income", 105000, "2024-03-01", f.salary);
       return f.row("income", 10000, "2024-03-20", f.salary);
     },
     "income_goal_110"},
    {"income_recovery",
     [](FeedbackTest& f) {
       // Income rises from 40 % to 65 % of the goal, which is still below the mark at 80.
       f.budget_cell(f.salary, 2024, 3, 100000);
       f.row("income", 40000, "2024-03-01", f.salary);
       return f.row("income", 25000, "2024-03-20", f.salary);
     },
     "income_recovery"},
    {"unusual_income",
     [](FeedbackTest& f) {
       // 250.00 is more than twice the 100.00 earned earlier in March. February's 1000.00 keeps
       // the historical average high, so the achievement for beating that average does not step
       // in.
       f.row("income", 100000, "2024-02-01", f.salary);
       f.row("income", 10000, "2024-03-01", f.salary);
       return f.row("income", 25000, "2024-03-20", f.salary);
     },
     "income_unusual_high"},
    {"the_month_s_only_income_is_not_unusual",
     [](FeedbackTest& f) {
       // March has no earlier income to give a monthly average, and 250.00 is far below the
       // 1000.00 of February, so neither comparison gives a message.
       f.row("income", 100000, "2024-02-01", f.salary);
       return f.row("income", 25000, "2024-03-20", f.salary);
     },
     ""},
    {"income_above_historical_average",
     [](FeedbackTest& f) {
       // The two plain incomes average 100.00, and 130.01 is just above 1.3 times that. Were the
       // transfer and the adjustment below counted, the average would be 550.00 and nothing would
       // be won.
       f.row("income", 10000, "2024-01-10", f.salary);
       f.row("income", 10000, "2024-02-10", f.salary);
       // Transfers and adjustments do not lower the average.
       f.row("income", 100000, "2024-02-11", f.salary, 1);
       f.row("income", 100000, "2024-02-12", std::nullopt, 0, "balance_adjustment");
       return f.row("income", 13001, "2024-03-20", f.salary);
     },
     "achievement_income_above_historical_avg"},
    {"first_saving_after_a_month_without",
     [](FeedbackTest& f) { return f.row("expense", 5000, "2024-03-20", f.savings); },
     "achievement_savings_vs_previous_month"},
    {"three_month_streak",
     [](FeedbackTest& f) {
       // Each of the three months has savings. March's 5.00 stays below February's 10.00, so the
       // comparison with the previous month is not met and the streak is what remains.
       f.row("expense", 1000, "2024-01-15", f.savings);
       f.row("expense", 1000, "2024-02-15", f.savings);
       return f.row("expense", 500, "2024-03-20", f.savings);
     },
     "achievement_savings_three_month_streak"},
    {"saved_this_month_when_below_last_month",
     [](FeedbackTest& f) {
       // 5.00 is less than February's 90.00, and January has no savings, so neither the comparison
       // nor the streak applies. The plain message for having saved this month is left.
       f.row("expense", 9000, "2024-02-15", f.savings);
       return f.row("expense", 500, "2024-03-20", f.savings);
     },
     "achievement_saved_this_month"},
    {"saved_this_month_on_any_expense_that_exceeds_the_savings",
     // Worked out for any expense: max(0, 50 - 60) = 0 before, 50 after.
     [](FeedbackTest& f) {
       // The judged row is a café expense, yet its 60.00 is taken off the month's savings of 50.00
       // to get the figure before it. The result is cut off at 0, so the month looks as if saving
       // had just begun. February's 100.00 keeps the comparison with the previous month out.
       f.row("expense", 10000, "2024-02-15", f.savings);
       f.row("expense", 5000, "2024-03-01", f.savings);
       return f.row("expense", 6000, "2024-03-20", f.cafe);
     },
     "achievement_saved_this_month"},
    {"achievements_outrank_insights",
     [](FeedbackTest& f) {
       // 50.00 against a budget of 10.00 would give the message for an exceeded category. The
       // achievement earned by the same row is chosen instead.
       f.budget_cell(f.savings, 2024, 3, 1000);
       return f.row("expense", 5000, "2024-03-20", f.savings);
     },
     "achievement_savings_vs_previous_month"},
};

class WinnerTest : public FeedbackTest,
                   public ::testing::WithParamInterface<std::tuple<std::string, WinnerCase>> {};

TEST_P(WinnerTest, PicksTheExpectedMessage) {
  // The language has to be set before the selection, because the text is made at that point and
  // chosen() compares it with `lang`.
  use_language(std::get<0>(GetParam()));
  const WinnerCase& c = std::get<1>(GetParam());
  const TransactionRecord tx = c.setup(*this);
  EXPECT_EQ(chosen(select(tx)), c.code);
  // A message that is shown leaves exactly one event row, and no message leaves none. Setting up
  // the ledger writes no events, so the count belongs to the selection alone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM message_events"), std::string(c.code).empty() ? 0 : 1);
}

// Runs each case once per language, under names such as en_income_goal_80 and es_income_goal_80.
INSTANTIATE_TEST_SUITE_P(Feedback, WinnerTest,
                         ::testing::Combine(::testing::Values("en", "es"),
                                            ::testing::ValuesIn(WINNER_CASES)),
                         [](const auto& param_info) {
                           return std::get<0>(param_info.param) + "_" +
                                  std::get<1>(param_info.param).name;
                         });

// ------------------------------------------- a book in two currencies

// The budgets are in USD, the fixture's account; `mxn` is a second
// account. Every case gave another message when the month's figures added
// both currencies.
class TwoCurrencyTest : public FeedbackTest {
 public:
  // The rows made inside `body` go into `mxn`.
  void in_mxn(const std::function<void()>& body) {
    // row() reads `account` when it is called, so swapping the field is enough to redirect the
    // rows made in `body`. The old value is put back afterwards, and rows made later are in
    // dollars again.
    const std::int64_t usd = account;
    account = mxn;
    body();
    account = usd;
  }
  TransactionRecord mxn_row(const std::string& type, std::int64_t cents, const std::string& date,
                            std::optional<std::int64_t> category_id = std::nullopt) {
    // The record is made inside the callback, so an optional holds it until in_mxn returns. The
    // callback runs exactly once, which is why the value is there to read.
    std::optional<TransactionRecord> made;
    in_mxn([&] { made = row(type, cents, date, category_id); });
    return *made;
  }

  // The currency is given with blanks and in small letters; the month's figures below report it as
  // "MXN".
  std::int64_t mxn = db.account.create({.name = "Pesos", .currency = " mxn "}).id;
};

// The ledger caches on or off while it lives.
struct CachesSwitch {
  // The old setting is read in the initialiser, before the body changes it. The other order would
  // save the new value and the switch would never be undone.
  explicit CachesSwitch(bool on) : before(db::ledger_caches_enabled()) {
    db::set_ledger_caches_enabled(on);
  }
  // The setting is shared by the whole program, not held by one database. Without putting it back,
  // the tests that run later would inherit the value of this one.
  ~CachesSwitch() { db::set_ledger_caches_enabled(before); }
  // A copy would write the saved value back a second time when it is destroyed, possibly while the
  // first switch is still meant to hold.
  CachesSwitch(const CachesSwitch&) = delete;
  CachesSwitch& operator=(const CachesSwitch&) = delete;
  bool before;
};

// With the ledger caches on and off: the caches serve a book of one
// currency only, SQL reads the others.
class TwoCurrencyCacheTest : public TwoCurrencyTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Set after the base classes are built, so the accounts and categories exist before the caches
  // are switched. It is destroyed before them, which restores the setting while the database is
  // still there.
  CachesSwitch caches{GetParam()};
};

struct TwoCurrencyCase {
  const char* name;
  std::function<TransactionRecord(TwoCurrencyTest&)> setup;
  const char* code;  // "" for no message
};

// The returned row decides the currency the month is read in. Sums, averages and budgets in the
// other currency must not touch it, and most cases are built so that adding both would pass a
// mark.
const TwoCurrencyCase TWO_CURRENCY_CASES[] = {
    {"pesos_do_not_count_towards_the_income_goal",
     // 500 + 100 of a 1,000 goal is 60 %, not 85 % with the 250 pesos.
     [](TwoCurrencyTest& f) {
       f.budget_cell(f.salary, 2024, 3, 100000);
       f.row("income", 50000, "2024-03-01", f.salary);
       f.mxn_row("income", 25000, "2024-03-02", f.salary);
       return f.row("income", 10000, "2024-03-20", f.salary);
     },
     ""},
    {"a_peso_income_is_not_measured_against_the_dollar_goal",
     [](TwoCurrencyTest& f) {
       // The goal is in dollars and the judged row in pesos, so there is no goal to reach. Added
       // up, 900 + 200 would pass 1,000 and meet it.
       f.budget_cell(f.salary, 2024, 3, 100000);
       f.row("income", 90000, "2024-03-01", f.salary);
       return f.mxn_row("income", 20000, "2024-03-20", f.salary);
     },
     ""},
    {"pesos_do_not_fill_the_category_budget",
     [](TwoCurrencyTest& f) {
       // In dollars café goes from 50 % to 75 %. With the 30 pesos it would go from 80 % to 105 %
       // and pass both marks.
       f.budget_cell(f.cafe, 2024, 3, 10000);
       f.budget_cell(f.transport, 2024, 3, 100000);
       f.row("expense", 5000, "2024-03-02", f.cafe);
       f.mxn_row("expense", 3000, "2024-03-03", f.cafe);
       return f.row("expense", 2500, "2024-03-20", f.cafe);
     },
     ""},
    {"a_peso_expense_is_not_measured_against_the_dollar_budget",
     [](TwoCurrencyTest& f) {
       // 95 dollars and 10 pesos would make 105 of a 100 budget. The peso row finds no budget in
       // its own currency and stays silent.
       f.budget_cell(f.cafe, 2024, 3, 10000);
       f.budget_cell(f.transport, 2024, 3, 100000);
       f.row("expense", 9500, "2024-03-02", f.cafe);
       return f.mxn_row("expense", 1000, "2024-03-20", f.cafe);
     },
     ""},
    {"pesos_do_not_set_the_spending_pace",
     [](TwoCurrencyTest& f) {
       // The dollars spent are 150 of 1,000, or 15 %. With the 600 pesos it would be 75 % on day
       // 5, the same as the case that gives the high pace message.
       f.budget_cell(f.cafe, 2024, 3, 100000);
       f.mxn_row("expense", 60000, "2024-03-02", f.transport);
       return f.row("expense", 15000, "2024-03-05", f.transport);
     },
     ""},
    {"pesos_do_not_lower_the_income_averages",
     // Dollars alone average 150: 180 is neither twice the month's nor 1.3
     // times the historical average.
     [](TwoCurrencyTest& f) {
       // Counting the 10 pesos would bring the average down to 80, and 180 would then be more than
       // twice of it.
       f.row("income", 15000, "2024-03-01", f.salary);
       f.mxn_row("income", 1000, "2024-03-02", f.salary);
       return f.row("income", 18000, "2024-03-20", f.salary);
     },
     ""},
    {"peso_savings_do_not_make_a_dollar_streak",
     [](TwoCurrencyTest& f) {
       // In dollars January and February are empty, so March's 5 exceeds the previous month. Had
       // the pesos counted, February would hold 10 and the three months would make a streak.
       f.mxn_row("expense", 1000, "2024-01-15", f.savings);
       f.mxn_row("expense", 1000, "2024-02-15", f.savings);
       return f.row("expense", 500, "2024-03-20", f.savings);
     },
     "achievement_savings_vs_previous_month"},
    {"a_peso_saving_is_not_compared_with_dollar_savings",
     [](TwoCurrencyTest& f) {
       // The peso row is compared with February in pesos, which holds nothing, so it counts as an
       // improvement on last month although the dollar savings go back to January.
       f.row("expense", 1000, "2024-01-15", f.savings);
       f.row("expense", 1000, "2024-02-15", f.savings);
       f.row("expense", 1000, "2024-03-01", f.savings);
       return f.mxn_row("expense", 500, "2024-03-20", f.savings);
     },
     "achievement_savings_vs_previous_month"},
};

class TwoCurrencyWinnerTest
    : public TwoCurrencyTest,
      public ::testing::WithParamInterface<std::tuple<bool, TwoCurrencyCase>> {
 protected:
  CachesSwitch caches{std::get<0>(GetParam())};
};

// The setup runs first, as the argument of select(), with the caches already switched. The
// language is left at English, since the currency rules do not depend on it.
TEST_P(TwoCurrencyWinnerTest, CountsOnlyTheTransactionsCurrency) {
  const TwoCurrencyCase& c = std::get<1>(GetParam());
  EXPECT_EQ(chosen(select(c.setup(*this))), c.code);
}

// Each case runs with the caches off and on and must give the same code, so a difference between
// the cached and the SQL figures shows up under the name prefix.
INSTANTIATE_TEST_SUITE_P(Feedback, TwoCurrencyWinnerTest,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::ValuesIn(TWO_CURRENCY_CASES)),
                         [](const auto& param_info) {
                           return std::string(std::get<0>(param_info.param) ? "cached_" : "sql_") +
                                  std::get<1>(param_info.param).name;
                         });

TEST_P(TwoCurrencyCacheTest, MonthFiguresOfTheTransactionsCurrency) {
  // All three cells are in the default dollar budget. They are what the dollar contexts should see
  // and the peso context should not.
  budget_cell(salary, 2024, 3, 100000);
  budget_cell(cafe, 2024, 3, 20000);
  budget_cell(savings, 2024, 3, 5000);
  row("income", 40000, "2024-03-01", salary);
  row("expense", 3000, "2024-03-02", cafe);
  row("expense", 1000, "2024-03-03", savings);
  mxn_row("income", 70000, "2024-03-04", salary);
  mxn_row("expense", 9000, "2024-03-05", cafe);
  mxn_row("expense", 2000, "2024-03-06", savings);
  // A row without an account is in the default currency.
  const std::int64_t loose =
      insert_transaction_row(std::nullopt, "expense", 500, "2024-03-07", "Café", cafe);

  const auto context = [&](const TransactionRecord& tx) {
    return db.backend().monthly_context.build_monthly_context(tx);
  };
  // The judged row is stored before the context is built and is part of the sums. Expenses are 30
  // + 10 + 5 + 10 = 55, with savings included; café alone is 30 + 5 + 10 = 45. The average leaves
  // the judged row out: (30 + 5) / 2 = 17.50.
  const MonthlyContext usd = context(row("expense", 1000, "2024-03-20", cafe));
  EXPECT_EQ(usd.currency, "USD");
  EXPECT_EQ(usd.income_actual, test::m("400.00"));
  EXPECT_EQ(usd.expense_actual, test::m("55.00"));
  EXPECT_EQ(usd.savings_actual, test::m("10.00"));
  EXPECT_EQ(usd.category_spent, test::m("45.00"));
  EXPECT_EQ(usd.expense_category_avg_prev, test::m("17.50"));
  EXPECT_EQ(usd.income_avg_prev, test::m("400.00"));
  EXPECT_EQ(usd.income_goal, test::m("1000.00"));
  EXPECT_EQ(usd.category_budget, test::m("200.00"));

  // In pesos, expenses are 90 + 20 + 40 = 150 and café is 90 + 40 = 130. Taking off the judged 40
  // gives the 90 spent before it.
  const MonthlyContext pesos = context(mxn_row("expense", 4000, "2024-03-21", cafe));
  EXPECT_EQ(pesos.currency, "MXN");
  EXPECT_EQ(pesos.income_actual, test::m("700.00"));
  EXPECT_EQ(pesos.expense_actual, test::m("150.00"));
  EXPECT_EQ(pesos.savings_actual, test::m("20.00"));
  EXPECT_EQ(pesos.category_spent, test::m("130.00"));
  EXPECT_EQ(pesos.category_spent_prev, test::m("90.00"));
  // The budget is in dollars: nothing of it applies.
  EXPECT_EQ(pesos.income_goal, test::m("0.00"));
  EXPECT_EQ(pesos.expense_budget, test::m("0.00"));
  EXPECT_EQ(pesos.category_budget, test::m("0.00"));
  EXPECT_EQ(pesos.savings_expected, test::m("0.00"));

  // The row without an account was already counted in the dollar figures above, so its own context
  // shows the same 55.00 and the dollar budget applies to it.
  const MonthlyContext none = context(*db.backend().transactions.get_transaction_by_id(loose));
  EXPECT_EQ(none.currency, "USD");
  EXPECT_EQ(none.expense_actual, test::m("55.00"));
  EXPECT_EQ(none.income_actual, test::m("400.00"));
  EXPECT_EQ(none.category_budget, test::m("200.00"));

  EXPECT_DOUBLE_EQ(db.backend().feedback.get_month_savings_amount(2024, 3, "USD"), 10.0);
  EXPECT_DOUBLE_EQ(db.backend().feedback.get_month_savings_amount(2024, 3, "MXN"), 20.0);
  // Without a currency the amounts of both are simply added, 10 + 20, so callers that need one
  // currency must name it.
  EXPECT_DOUBLE_EQ(db.backend().feedback.get_month_savings_amount(2024, 3), 30.0);
}

// The caches keep serving a book of one currency, and stop the moment a
// row, an account or a currency makes it two.
TEST_F(TwoCurrencyTest, CachedFiguresFollowTheBooksCurrencies) {
  // With the caches off the figures would come from SQL each time, and the test would prove
  // nothing about the caches following a change.
  ASSERT_TRUE(db::ledger_caches_enabled());
  budget_cell(cafe, 2024, 3, 10000);
  budget_cell(transport, 2024, 3, 100000);
  // Each call stores another café expense of 1.00 before it reads the sum, so the figure grows by
  // 1 per call on top of the change being tested.
  const auto spent = [&] {
    return db.backend()
        .monthly_context.build_monthly_context(row("expense", 100, "2024-03-20", cafe))
        .category_spent;
  };
  row("expense", 5000, "2024-03-02", cafe);
  // 50 + 1. After the peso row the next call gives 52, because the 30 pesos are left out and one
  // more 1.00 has been added.
  EXPECT_EQ(spent(), test::m("51.00"));
  mxn_row("expense", 3000, "2024-03-03", cafe);
  EXPECT_EQ(spent(), test::m("52.00"));
  // The pesos become dollars: they count from now on.
  sql().execute("UPDATE accounts SET currency = 'USD' WHERE id = ?", {mxn});
  // 50 + 3 calls of 1.00 + the former 30 pesos = 83. A cache that kept the old currency of the
  // account would still say 53.
  EXPECT_EQ(spent(), test::m("83.00"));
  // A balance write leaves the currencies as they are.
  sql().execute("UPDATE accounts SET balance_cents = balance_cents + 1 WHERE id = ?", {mxn});
  EXPECT_EQ(spent(), test::m("84.00"));
  // A row without an account is in the default currency.
  insert_transaction_row(std::nullopt, "expense", 1000, "2024-03-04", "Café", cafe);
  // 84 + 10 for the loose row + 1 = 95. Turning the account back to pesos then takes the 30 out
  // again: 95 - 30 + 1 = 66.
  EXPECT_EQ(spent(), test::m("95.00"));
  sql().execute("UPDATE accounts SET currency = 'MXN' WHERE id = ?", {mxn});
  EXPECT_EQ(spent(), test::m("66.00"));
  // Its account deleted, the peso row stays in pesos.
  db.backend().accounts.delete_account(mxn);
  // If the row fell back to the default currency when its account went away, its 30 would count
  // again and the sum would be 97.
  EXPECT_EQ(spent(), test::m("67.00"));
}

INSTANTIATE_TEST_SUITE_P(Feedback, TwoCurrencyCacheTest, ::testing::Bool(),
                         [](const auto& param_info) {
                           return std::string(param_info.param ? "cached" : "sql");
                         });

// ------------------------------------------------------ flows over a ledger

class FeedbackFlowTest : public FeedbackTest, public ::testing::WithParamInterface<std::string> {
 protected:
  // The base class has already set up the database when this body runs, so each flow starts with
  // its language stored.
  FeedbackFlowTest() { use_language(GetParam()); }
};

TEST_P(FeedbackFlowTest, TransfersAndAdjustmentsGiveNothingAndCountNothing) {
  // Without the transfer flag this row would be a savings contribution and an assistant
  // transaction, and would move both counters. The adjustment is recognised by its payment method,
  // whatever its capitals and surrounding blanks.
  const OperationMessages transfer =
      select(row("expense", 5000, "2024-03-20", savings, 1), "nl_assistant");
  const OperationMessages adjustment = select(
      row("income", 5000, "2024-03-20", std::nullopt, 0, " Balance_Adjustment "), "nl_assistant");
  EXPECT_EQ(transfer, OperationMessages{});
  EXPECT_EQ(adjustment, OperationMessages{});
  EXPECT_EQ(counter("nl_transactions"), 0);
  EXPECT_EQ(counter("savings_contributions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM message_events") +
                count("SELECT COUNT(*) FROM achievement_counters"),
            0);
}

TEST_P(FeedbackFlowTest, CategoryCooldownIsPerMonthAndCategory) {
  // Both budgets are 100.00, so the month's total is 200.00. Even after 95.00 in each category the
  // total stands at 95 % and its own message stays out of the way.
  budget_cell(cafe, 2024, 3, 10000);
  budget_cell(transport, 2024, 3, 10000);
  row("expense", 8500, "2024-03-02", cafe);
  const TransactionRecord first = row("expense", 1000, "2024-03-20", cafe);
  const OperationMessages result = select(first);
  EXPECT_EQ(chosen(result), "expense_category_90");
  ASSERT_TRUE(result.insight);
  EXPECT_EQ(result.insight->cooldown_scope, "period_category");
  EXPECT_EQ(result.insight->category_id, cafe);
  EXPECT_EQ(result.insight->priority, 80);
  EXPECT_EQ(result.insight->specificity, 40);

  // The insight row is read while it is the first and only one. The statement is reset after
  // reading, so that no select is left open while the steps below write.
  Statement event = sql().prepare(
      "SELECT transaction_id, insight_code, message, priority, period_key, extra_context FROM "
      "insight_events");
  ASSERT_TRUE(event.step());
  EXPECT_EQ(event.int64(0), first.id);
  EXPECT_EQ(event.text(1), "expense_category_90");
  EXPECT_EQ(event.text(2), result.insight->message);
  EXPECT_EQ(event.int64(3), 80);
  EXPECT_EQ(event.text(4), "2024-03");
  EXPECT_EQ(event.text(5),
            fmt::format(R"({{"category_id": {}, "category_name": "Café", "amount": 10.0}})", cafe));
  event.reset();

  // Back under 90 % and over it again: the same month and category cool down.
  sql().execute("DELETE FROM transactions WHERE id = ?", {first.id});
  EXPECT_EQ(chosen(select(row("expense", 1000, "2024-03-21", cafe))), "");
  // Another category in the same month does not.
  const OperationMessages other = select(row("expense", 9500, "2024-03-22", transport));
  ASSERT_TRUE(other.insight);
  EXPECT_EQ(other.insight->code, "expense_category_90");
  EXPECT_EQ(other.insight->category_id, transport);
  // Nor does the same category in the next month.
  budget_cell(cafe, 2024, 4, 10000);
  row("expense", 8500, "2024-04-02", cafe);
  EXPECT_EQ(chosen(select(row("expense", 1000, "2024-04-20", cafe))), "expense_category_90");
  // Café in March, Transport in March and Café in April. The silenced crossing left no row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM insight_events"), 3);
}

TEST_P(FeedbackFlowTest, SavingsContributionsCountOnceEach) {
  // The very first saving, after a month without: the month comparison wins
  // and the counter still moves.
  const TransactionRecord first = row("expense", 5000, "2024-03-20", savings);
  const OperationMessages result = select(first);
  EXPECT_EQ(chosen(result), "achievement_savings_vs_previous_month");
  EXPECT_EQ(counter("savings_contributions"), 1);
  Statement event = sql().prepare(
      "SELECT transaction_id, achievement_code, priority, period_key, extra_context FROM "
      "achievement_events");
  ASSERT_TRUE(event.step());
  EXPECT_EQ(event.int64(0), first.id);
  EXPECT_EQ(event.text(1), "achievement_savings_vs_previous_month");
  EXPECT_EQ(event.int64(2), 315);
  EXPECT_EQ(event.text(3), "2024-03");
  // No source was passed to the selection. The achievement's context writes that as a JSON null,
  // while the message event below has an SQL NULL in its column.
  EXPECT_EQ(event.text(4), R"({"source": null})");
  event.reset();
  Statement shown = sql().prepare(
      "SELECT message_type, source_event_type, source_event_id, period_key, reference_date, "
      "context_source, "
      "message_text FROM message_events");
  ASSERT_TRUE(shown.step());
  EXPECT_EQ(shown.text(0), "achievement");
  EXPECT_EQ(shown.text(1), "transaction");
  EXPECT_EQ(shown.int64(2), first.id);
  EXPECT_EQ(shown.text(3), "2024-03");
  EXPECT_EQ(shown.text(4), "2024-03-20");
  EXPECT_TRUE(shown.is_null(5));
  EXPECT_EQ(shown.text(6), result.achievement->message);
  shown.reset();

  // A second saving that month: nothing pending, counted all the same.
  EXPECT_EQ(chosen(select(row("expense", 5000, "2024-03-21", savings))), "");
  EXPECT_EQ(counter("savings_contributions"), 2);
}

TEST_P(FeedbackFlowTest, SavingsMilestoneAdvancesTheCounterThroughItsUpdate) {
  // These rows leave the milestone as the sole candidate. March's 50.00 stays below February's
  // 100.00, January has no savings for a streak, and the 30.00 already in March means that saving
  // did not start with the judged row. The counter is still 0, since rows stored without selection
  // are not counted.
  row("expense", 10000, "2024-02-15", savings);
  row("expense", 3000, "2024-03-01", savings);  // stored without selection
  const OperationMessages result =
      select(row("expense", 2000, "2024-03-20", savings), "mobile_sync");
  EXPECT_EQ(chosen(result), "achievement_savings_contributions_1");
  ASSERT_TRUE(result.achievement);
  EXPECT_EQ(result.achievement->counter_updates,
            (std::vector<CounterUpdate>{{"savings_contributions", 1}}));
  // The winning message carries the counter update itself. A value of 2 would mean that the
  // contribution had been counted once more on top of it.
  EXPECT_EQ(counter("savings_contributions"), 1);
  EXPECT_EQ(sql().scalar("SELECT extra_context FROM achievement_events")->as_text(),
            R"({"source": "mobile_sync"})");
  EXPECT_EQ(sql().scalar("SELECT context_source FROM message_events")->as_text(), "mobile_sync");
}

TEST_P(FeedbackFlowTest, AssistantMilestonesAreWonOrLostForGood) {
  // One short of the milestone, so the next assistant row is the 100th. The counter is moved by
  // the selection when the source is "nl_assistant", not by storing the row.
  db.feedback.increment_achievement_counter("nl_transactions", 99);
  EXPECT_EQ(chosen(select(row("expense", 1000, "2024-03-20", cafe), "nl_assistant")),
            "achievement_nl_transactions_100");
  EXPECT_EQ(counter("nl_transactions"), 100);
  // Pages and dialogs do not count.
  EXPECT_EQ(chosen(select(row("expense", 1000, "2024-03-20", cafe))), "");
  EXPECT_EQ(counter("nl_transactions"), 100);

  // The 500th arrives with a saving that outranks it: lost, but counted.
  db.feedback.increment_achievement_counter("nl_transactions", 399);
  EXPECT_EQ(chosen(select(row("expense", 1000, "2024-03-21", savings), "nl_assistant")),
            "achievement_savings_vs_previous_month");
  EXPECT_EQ(counter("nl_transactions"), 500);
  // The milestone is tied to the exact row that reaches it: at 501 the missed message for 500 is
  // not made up for.
  EXPECT_EQ(chosen(select(row("expense", 100, "2024-03-22", cafe), "nl_assistant")), "");
  EXPECT_EQ(counter("nl_transactions"), 501);
  EXPECT_EQ(count("SELECT COUNT(*) FROM message_events WHERE message_code LIKE 'achievement_nl_%'"),
            1);
}

TEST_P(FeedbackFlowTest, ReportViewMilestonesWaitUntilShown) {
  // 150 views lie past both the 10 and the 100 milestone, and neither has been shown yet.
  db.feedback.increment_achievement_counter("kelvo_report_views", 150);
  const OperationMessages first = select(row("expense", 1000, "2024-03-20", cafe));
  EXPECT_EQ(chosen(first), "achievement_kelvo_report_views_10");
  ASSERT_TRUE(first.achievement);
  EXPECT_EQ(first.achievement->priority, 210);
  // The views are counted elsewhere, so this message brings no counter update, and the selections
  // below leave the counter at 150.
  EXPECT_EQ(first.achievement->counter_updates, std::nullopt);
  // Unlike the assistant milestones, these stay pending: one is shown per transaction, the lower
  // first. The third selection finds both already shown and gives nothing.
  EXPECT_EQ(chosen(select(row("expense", 1000, "2024-03-20", cafe))),
            "achievement_kelvo_report_views_100");
  EXPECT_EQ(chosen(select(row("expense", 1000, "2024-05-20", cafe))), "");
  EXPECT_EQ(counter("kelvo_report_views"), 150);
}

TEST_P(FeedbackFlowTest, DailyMessageOncePerDay) {
  const auto day = [](unsigned d) {
    return year_month_day{year{2024}, std::chrono::March, std::chrono::day{d}};
  };

  // Day 10 with a budget: too early for the goal reminder, nothing to say.
  default_budget(2024);
  // A day without a message does not store its date, so the setting marks the last day on which
  // something was shown, not the last day asked.
  EXPECT_EQ(db.feedback.pop_daily_contextual_message(day(10)), std::nullopt);
  EXPECT_EQ(db.setting.get("_last_daily_message"), std::nullopt);
  sql().execute("DELETE FROM budget_master");
  // A default budget for 2023 does not stand in for one in 2024.
  default_budget(2023);

  // Day 21, no budget this year, no goals, no transactions: the budget wins.
  auto message = db.feedback.pop_daily_contextual_message(day(21));
  ASSERT_TRUE(message);
  EXPECT_EQ(message->code, "daily_budget_missing");
  EXPECT_EQ(message->message_type, "daily_context");
  EXPECT_EQ(message->priority, 90);
  EXPECT_EQ(message->date, "2024-03-21");
  expect_text(*message);
  EXPECT_EQ(db.setting.get("_last_daily_message"), "2024-03-21");
  const Json json = message->to_json();
  std::vector<std::string> keys;
  for (const auto& item : json.items())
    keys.push_back(item.key());
  // The order of the keys is part of the check, with the date after the fields of an ordinary
  // message.
  EXPECT_EQ(keys, (std::vector<std::string>{"code", "message_type", "message", "priority",
                                            "specificity", "cooldown_scope", "category_id",
                                            "amount", "counter_updates", "date"}));
  Statement shown = sql().prepare(
      "SELECT source_event_type, source_event_id, period_key, reference_date, context_source FROM "
      "message_events");
  ASSERT_TRUE(shown.step());
  EXPECT_EQ(shown.text(0), "app_start");
  EXPECT_TRUE(shown.is_null(1));
  EXPECT_EQ(shown.text(2), "2024-03");
  EXPECT_EQ(shown.text(3), "2024-03-21");
  EXPECT_EQ(shown.text(4), "app_start");
  shown.reset();

  // Once a day; with the setting lost, the day's event row still says no.
  EXPECT_EQ(db.feedback.pop_daily_contextual_message(day(21)), std::nullopt);
  sql().execute("DELETE FROM settings WHERE key = '_last_daily_message'");
  {
    // The refusal is logged at Info, so the level is set to Info for this call. It is put back
    // before the assertion, because a failing ASSERT leaves the test at once and would skip the
    // restore.
    core::LogCapture logs;
    const core::LogLevel previous = core::log_level();
    core::set_log_level(core::LogLevel::Info);
    EXPECT_EQ(db.feedback.pop_daily_contextual_message(day(21)), std::nullopt);
    core::set_log_level(previous);
    ASSERT_EQ(logs.records(core::LogLevel::Info).size(), 1u);
    EXPECT_EQ(
        logs.records(core::LogLevel::Info)[0].message,
        "message event ignored by deduplication: code=daily_budget_missing type=daily_context "
        "source_event_type=app_start source_event_id=None");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM message_events"), 1);

  // With a budget: no movement this month beats no savings goal. A transfer
  // is not a movement.
  default_budget(2024);
  row("expense", 1000, "2024-03-05", cafe, 1);
  row("expense", 1000, "2024-03-23", cafe);  // after the day asked about
  // On day 22 the transfer does not count and the plain expense lies a day ahead, so the month is
  // still empty. There is no savings goal either, and the missing transactions are mentioned
  // first.
  EXPECT_EQ(db.feedback.pop_daily_contextual_message(day(22))->code, "daily_no_transactions");
  // An expense dated before the day asked about removes that message and lets the reminder about
  // the savings goal through.
  row("expense", 1000, "2024-03-01", cafe);
  message = db.feedback.pop_daily_contextual_message(day(23));
  ASSERT_TRUE(message);
  EXPECT_EQ(message->code, "daily_no_savings_goal");
  expect_text(*message);
  sql().execute(
      "INSERT INTO savings_goals (name, target_amount_cents, current_amount_cents, currency, "
      "created_at) "
      "VALUES ('Trip', 100000, 0, 'USD', '2024-01-01 00:00:00')");
  EXPECT_EQ(db.feedback.pop_daily_contextual_message(day(24)), std::nullopt);
  // Day 24 had nothing to say, so the date of the last message shown stays at the 23rd.
  EXPECT_EQ(db.setting.get("_last_daily_message"), "2024-03-23");

  // Without a date: today's local date.
  sql().execute("DELETE FROM budget_master");
  // Noon UTC keeps the local date on 2 June for time zones from 12 hours behind to just under 12
  // hours ahead, so the test does not depend on where it runs.
  const core::ScopedClock clock(std::chrono::sys_days{year{2025} / 6 / 2} + std::chrono::hours{12});
  message = db.feedback.pop_daily_contextual_message();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->date, "2025-06-02");
  EXPECT_EQ(message->code, "daily_budget_missing");
}

INSTANTIATE_TEST_SUITE_P(Feedback, FeedbackFlowTest, ::testing::Values("en", "es"),
                         [](const auto& param_info) { return std::string(param_info.param); });

// ------------------------------------------------------------- resolution

TEST_F(FeedbackTest, ResolutionOrderBlanksAndKeyedCandidates) {
  const MessageEventSource event{.source_event_type = "transaction", .source_event_id = 7};
  // Records and typed candidates are mixed in one list and must be ranked alike. The blank message
  // would win by its priority of 999 but cannot be shown. Three candidates tie at 50; specificity
  // 5 beats the missing one, which reads as 0, and among the last two the one listed first wins.
  const std::vector<CandidateInput> candidates = {
      Json{{"code", "blank"},
           {"message_type", "realtime_insight"},
           {"message", "   "},
           {"priority", 999}},
      MessageCandidate{
          .code = "low", .message_type = "realtime_insight", .message = "low", .priority = 10},
      Json{{"code", "tie_first"},
           {"message_type", "realtime_insight"},
           {"message", "a"},
           {"priority", 50},
           {"specificity", 5}},
      MessageCandidate{.code = "tie_second",
                       .message_type = "realtime_insight",
                       .message = "b",
                       .priority = 50,
                       .specificity = 5},
      Json{{"code", "less_specific"},
           {"message_type", "realtime_insight"},
           {"message", "c"},
           {"priority", 50}},
  };
  const auto winner = db.feedback.resolve_single_message(candidates, event, /*persist=*/false);
  ASSERT_TRUE(winner);
  EXPECT_EQ(winner->code, "tie_first");
  EXPECT_EQ(winner->specificity, 5);
  // With persist off the winner is only worked out, so nothing is stored that could cool down
  // later messages.
  EXPECT_EQ(count("SELECT COUNT(*) FROM message_events"), 0);

  // A keyed record without priority or specificity reads both as 0; other
  // keys pass as given.
  const MessageCandidate keyed =
      candidate_from_json(Json{{"code", "k"},
                               {"message", "text"},
                               {"cooldown_scope", "day"},
                               {"category_id", 3},
                               {"amount", "12.345"},
                               {"counter_updates", Json::array({Json::array({"c", 2})})}});
  // A missing message type becomes an empty string. The amount is given as text and rounded to
  // cents, with the half going up: 12.345 becomes 12.35.
  EXPECT_EQ(keyed, (MessageCandidate{.code = "k",
                                     .message_type = "",
                                     .message = "text",
                                     .priority = 0,
                                     .specificity = 0,
                                     .cooldown_scope = "day",
                                     .category_id = 3,
                                     .amount = core::money_to_decimal("12.35"),
                                     .counter_updates = std::vector<CounterUpdate>{{"c", 2}}}));
  // The amount comes out as a JSON number, not as text, and a counter update as a pair of key and
  // value.
  EXPECT_EQ(
      keyed.to_dict().to_json().dump(),
      R"({"code":"k","message_type":"","message":"text","priority":0,"specificity":0,)"
      R"("cooldown_scope":"day","category_id":3,"amount":12.35,"counter_updates":[["c",2]]})");

  // Nothing eligible gives nothing.
  EXPECT_EQ(db.feedback.resolve_single_message({candidates[0]}, event), std::nullopt);

  // The capture starts here, so the count of warnings covers this call alone. A long list is still
  // resolved and gives a winner; the warning is the sole consequence.
  core::LogCapture logs;
  std::vector<MessageCandidate> many(
      21, MessageCandidate{.code = "x", .message_type = "t", .message = "m"});
  EXPECT_TRUE(db.backend().feedback.resolve_candidate(many));
  ASSERT_EQ(logs.records(core::LogLevel::Warning).size(), 1u);
  EXPECT_EQ(logs.records(core::LogLevel::Warning)[0].message,
            "message resolver received 21 candidates; expected a smaller set");
}

TEST_F(FeedbackTest, CooldownScopesAndDeduplication) {
  // The repository is used directly because it lets the test choose the period, date and source of
  // an event freely.
  FeedbackRepository& engine = db.backend().feedback;
  const auto candidate = [](const char* scope,
                            std::optional<std::int64_t> category_id = std::nullopt) {
    // A null scope becomes an absent one, which differs from the empty string that the cases below
    // also try.
    return MessageCandidate{
        .code = "c",
        .message_type = "realtime_insight",
        .message = "m",
        .priority = 1,
        .cooldown_scope = scope ? std::optional<std::string>(scope) : std::nullopt,
        .category_id = category_id,
        .amount = core::money_to_decimal("2.50")};
  };
  // This is the one event the cooldown cases are measured against: period 2024-03, day 2024-03-20,
  // category 4. The date is stored without its blanks, a blank source is stored as NULL, and 2.50
  // becomes 250 cents.
  ASSERT_TRUE(
      engine.persist_message_event(candidate(nullptr, 4), {.source_event_type = "transaction",
                                                           .source_event_id = 1,
                                                           .period_key = "2024-03",
                                                           .reference_date = " 2024-03-20 ",
                                                           .source = "  "}));
  Statement stored = sql().prepare(
      "SELECT reference_date, context_category_id, context_amount_cents, context_source, priority "
      "FROM message_events");
  ASSERT_TRUE(stored.step());
  EXPECT_EQ(stored.text(0), "2024-03-20");
  EXPECT_EQ(stored.int64(1), 4);
  EXPECT_EQ(stored.int64(2), 250);
  EXPECT_TRUE(stored.is_null(3));
  EXPECT_EQ(stored.int64(4), 1);
  stored.reset();

  struct Case {
    const char* scope;
    std::optional<std::int64_t> category_id;
    std::optional<std::string> period_key;
    std::optional<std::string> reference_date;
    bool cooling;
  };
  // A day scope compares the reference date, a period scope the period key, and period_category
  // the category as well. A candidate without a category cools down on the period alone. If the
  // value a scope needs is missing, or the scope is empty or unknown, nothing cools down. Blanks
  // and capitals in the scope are ignored.
  const Case cases[] = {
      {nullptr, std::nullopt, "2024-03", "2024-03-20", false},
      {"", std::nullopt, "2024-03", "2024-03-20", false},
      {" Day ", std::nullopt, std::nullopt, "2024-03-20", true},
      {"day", std::nullopt, "2024-03", "2024-03-21", false},
      {"day", std::nullopt, "2024-03", std::nullopt, false},
      {"period", std::nullopt, "2024-03", std::nullopt, true},
      {"period", std::nullopt, "2024-04", "2024-03-20", false},
      {"period", std::nullopt, std::nullopt, "2024-03-20", false},
      {"period_category", 4, "2024-03", std::nullopt, true},
      {"period_category", 5, "2024-03", std::nullopt, false},
      {"period_category", std::nullopt, "2024-03", std::nullopt, true},
      {"weekly", std::nullopt, "2024-03", "2024-03-20", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scope ? c.scope : "<none>") + " " + c.period_key.value_or("-") +
                 " " + c.reference_date.value_or("-"));
    // Resolving does not store the winner, so each case meets the same single event and the order
    // of the cases does not matter.
    EXPECT_EQ(
        engine
            .resolve_candidate({candidate(c.scope, c.category_id)}, c.period_key, c.reference_date)
            .has_value(),
        !c.cooling);
  }
  // Another type of the same code is not cooling.
  MessageCandidate other_type = candidate("period");
  other_type.message_type = "achievement";
  EXPECT_TRUE(engine.resolve_candidate({other_type}, "2024-03"));

  // One message of each type per transaction: the second is refused.
  const MessageEventSource same_tx{.source_event_type = "transaction", .source_event_id = 1};
  // The transaction already has a message of this type, so the event is refused.
  // resolve_single_message() stores its winner by default and gives nothing when storing is
  // refused, though the candidate itself was eligible.
  EXPECT_FALSE(engine.persist_message_event(candidate(nullptr), same_tx));
  EXPECT_EQ(engine.resolve_single_message({candidate(nullptr)}, same_tx), std::nullopt);
  EXPECT_TRUE(engine.persist_message_event(other_type, same_tx));
  EXPECT_TRUE(engine.persist_message_event(
      candidate(nullptr), {.source_event_type = "transaction", .source_event_id = 2}));
  // Without a transaction id nothing is de-duplicated.
  EXPECT_TRUE(
      engine.persist_message_event(candidate(nullptr), {.source_event_type = "transaction"}));
  EXPECT_TRUE(
      engine.persist_message_event(candidate(nullptr), {.source_event_type = "transaction"}));
  // The first event, the other type, the second transaction and the two without an id make five.
  // The refused ones and the cooldown cases added none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM message_events"), 5);
}

// --------------------------------------------------------- counters, savings

TEST_F(FeedbackTest, CountersAndMonthSavings) {
  EXPECT_EQ(db.feedback.get_achievement_counter("nl_transactions"), 0);
  // The pair holds the value before and after the step. A caller can tell from it whether a mark
  // lies between the two.
  EXPECT_EQ(db.feedback.increment_achievement_counter("nl_transactions"),
            (std::pair<std::int64_t, std::int64_t>{0, 1}));
  // 1000000 is the largest step allowed, and it limits the step, not the counter, which ends at
  // 1000001. Both calls update the same row.
  EXPECT_EQ(db.feedback.increment_achievement_counter("nl_transactions", 1000000),
            (std::pair<std::int64_t, std::int64_t>{1, 1000001}));
  EXPECT_EQ(db.feedback.get_achievement_counter("nl_transactions"), 1000001);
  EXPECT_EQ(count("SELECT COUNT(*) FROM achievement_counters"), 1);

  struct Refusal {
    std::int64_t step;
    const char* message;
  };
  for (const Refusal& r : {Refusal{0, "step must be a positive integer"},
                           Refusal{-3, "step must be a positive integer"},
                           Refusal{1000001, "step must be <= 1000000"}}) {
    SCOPED_TRACE(r.step);
    test::expect_error<ValueError>([&] { db.feedback.increment_achievement_counter("x", r.step); },
                                   r.message);
  }
  // The refused steps left the counter untouched.
  EXPECT_EQ(db.feedback.get_achievement_counter("x"), 0);

  // 12.50 + 10.00 = 22.50, with the first and the last day of the month both included. Each row
  // below fails one condition and holds 9.99, so if one slipped into the sum the total would
  // visibly change.
  row("expense", 1250, "2024-03-01", savings);
  row("expense", 1000, "2024-03-31", savings);
  row("expense", 999, "2024-03-15", cafe);                     // not savings
  row("expense", 999, "2024-03-15", savings, 1);               // transfer
  row("income", 999, "2024-03-15", savings);                   // not an expense
  row("expense", 999, "2024-04-01", savings);                  // next month
  row("expense", 999, "2024-03-15", std::nullopt, 0, "cash");  // no category
  EXPECT_DOUBLE_EQ(db.feedback.month_savings_amount(2024, 3), 22.5);
  // A month without savings gives 0, not an error.
  EXPECT_DOUBLE_EQ(db.feedback.month_savings_amount(2024, 2), 0.0);
}

}  // namespace
}  // namespace kelvo::db
