/*
 * Turns the month's computed metrics and goal data into short advisor sentences in Spanish or
 * English. The generator's `generate` runs a fixed series of rule methods that read the same
 * metrics and append to one `MessageBuilder`. It then drops sentences whose percentage is below
 * the relevance threshold, unless they are marked to stay, and sorts the rest by level and code. A
 * separate lookup by message code tells how a sentence behaves when the month holds several
 * currencies, so a code used in a rule and its entry in that lookup must agree.
 */
#include "kelvo/reports/messages.hpp"

#include <algorithm>
#include <cmath>

#include "kelvo/core/dates.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/reports/support.hpp"

namespace kelvo::reports {

namespace {

// Goal projections beyond the last representable report year are left out.
constexpr int LAST_PROJECTION_YEAR = 9999;

// Both languages of one zone's name and of the sentence that goes with it. The pointers refer to
// string literals, which live for the whole program, so a `Zone` can be returned by value without
// owning anything.
struct Zone {
  const char* zone_es;
  const char* zone_en;
  const char* tone_es;
  const char* tone_en;
};

// Picks the texts by exact zone name. Both languages are returned together so that the caller
// leaves the choice between them to `text`.
Zone zone_texts(const std::string& zone) {
  if (zone == "fast_track")
    return {"Via Rapida", "Fast Track",
            "Tu dinero esta reteniendo una parte fuerte de tu esfuerzo mensual.",
            "Your money is keeping a strong share of your monthly effort."};
  if (zone == "balance_point")
    return {"Punto de Equilibrio", "Balance Point", "Cualquier imprevisto puede desestabilizarte.",
            "Any surprise can destabilize you."};
  if (zone == "red_alert")
    return {"Alerta Roja", "Red Alert",
            "Tu estilo de vida esta costando mas que tu realidad actual.",
            "Your lifestyle costs more than your current reality can support."};
  // "construction_zone" has no test of its own and ends here, as does any other name, so a caller
  // gets usable texts whatever it passes.
  return {"Zona de Construccion", "Construction Zone",
          "Vas bien, aunque con poco margen para errores o imprevistos.",
          "You are doing well, but with limited room for mistakes or surprises."};
}

}  // namespace

// Classifies by exact code against two lists and one pair of codes. A code found in none of them
// falls through to `rows`, so a new sentence that can be told per currency has to be added here as
// well as in the generator.
AdvisorMessageScope advisor_message_scope(std::string_view code) {
  static constexpr std::string_view ONE_CURRENCY[] = {
      "goals_completed", "goal_progress", "goal_overdue", "goal_on_track", "goal_off_track"};
  static constexpr std::string_view PER_CURRENCY[] = {"income_vs_previous",
                                                      "income_vs_previous_missing",
                                                      "expense_vs_previous",
                                                      "expense_vs_previous_missing",
                                                      "lifestyle_inflation_alert",
                                                      "income_vs_budget",
                                                      "expense_vs_budget",
                                                      "missing_budgeted_income",
                                                      "missing_budgeted_expense",
                                                      "deficit",
                                                      "surplus",
                                                      "zero_income",
                                                      "kelvo_50_30_20",
                                                      "freedom_margin",
                                                      "savings_rate",
                                                      "expense_income_ratio",
                                                      "expense_concentration",
                                                      "income_dependence"};
  // Taking the list by reference keeps it an array with its length, which lets one lambda search
  // both lists although their sizes differ.
  const auto in = [code](const auto& list) {
    return std::find(std::begin(list), std::end(list), code) != std::end(list);
  };
  if (in(ONE_CURRENCY))
    return AdvisorMessageScope::one_currency;
  if (in(PER_CURRENCY))
    return AdvisorMessageScope::per_currency;
  // `burn_rate` sets spending against the current balance and `goal_projection` sets savings
  // against a goal's remaining amount, so neither rests on the month's figures alone.
  if (code == "burn_rate" || code == "goal_projection")
    return AdvisorMessageScope::book;
  // Reached by the card and debt sentences, `surplus_leakage`, and the weekend, small expense and
  // tag sentences.
  return AdvisorMessageScope::rows;
}

// Writes the same five keys for each message, so a reader of the JSON finds `pct` even when the
// sentence carries no percentage.
Json AdvisorMessage::to_json() const {
  Json j;
  j["code"] = code;
  j["level"] = level;
  j["text"] = text;
  j["always"] = always;
  j["pct"] = number_or_null(pct);
  return j;
}

// Appends at the end and checks nothing. Several messages may share a code, which the budget rules
// rely on to name one category per sentence.
void MessageBuilder::add(std::string code, std::string level, std::string text, bool always,
                         std::optional<double> pct) {
  // The braces fill `AdvisorMessage` by position, so these values must stay in the order in which
  // the struct declares its fields.
  messages_.push_back({std::move(code), std::move(level), std::move(text), always, pct});
}

// The three pointers in `Options` start as null and are dereferenced here, so the caller must set
// them all. Only references are kept, so the metrics, goal data and goal list must outlive the
// generator. The language is normalized once, and `text` then uses the stored result.
ReportMessageGenerator::ReportMessageGenerator(Options options)
    : m_(*options.metrics),
      goals_(*options.goal_data),
      raw_goals_(*options.savings_goals),
      year_(options.year),
      month_(options.month),
      threshold_(options.relevance_threshold),
      language_(normalize_report_language(options.language)),
      number_format_(std::move(options.number_format)) {}

// The single place where language and number format are applied. Rules pass both wordings with the
// same named parameters, so a placeholder used in either template needs an entry in `params`.
std::string ReportMessageGenerator::text(std::string_view es, std::string_view en,
                                         const i18n::Params& params) const {
  return report_text(language_, es, en, params, number_format_);
}

// Uses the three-month average unless it is absent or exactly 0, and then falls back on this
// month's savings: with an average of 0 and 150 saved this month the result is 150. A negative
// average is returned as it is, so callers must handle results of 0 or less.
double ReportMessageGenerator::monthly_savings_average() const {
  const std::optional<double>& avg = m_.avg_3.savings;
  return avg && *avg != 0.0 ? *avg : m_.current_summary.savings;
}

// Covers expenses and the lifestyle alert as well as income. A missing percentage produces a
// warning about the lack of history, so the reader is told why the comparison is absent.
void ReportMessageGenerator::income_vs_previous(MessageBuilder& b) const {
  const std::optional<double>& income_pct = m_.income_vs_previous.pct;
  if (!income_pct) {
    b.add("income_vs_previous_missing", "warning",
          text("No hay historial suficiente para comparar ingresos con el mes anterior.",
               "There is not enough history to compare income with the previous month.", {}),
          true);
  } else {
    // The sentence shows the size and the `trend` word carries the direction, so the sign is
    // removed: -12.5 reads as "12.5% lower". A change of exactly 0 counts as "higher".
    b.add("income_vs_previous", "info",
          text("Los ingresos de este mes fueron {pct:.1f}% {trend} en relación al mes pasado.",
               "Income this month was {pct:.1f}% {trend} than last month.",
               {{"pct", std::fabs(*income_pct)},
                {"trend",
                 *income_pct >= 0 ? text("mayores", "higher", {}) : text("menores", "lower", {})}}),
          true, std::fabs(*income_pct));
  }
  const std::optional<double>& expense_pct = m_.expense_vs_previous.pct;
  if (!expense_pct) {
    b.add("expense_vs_previous_missing", "warning",
          text("No hay historial suficiente para comparar gastos con el mes anterior.",
               "There is not enough history to compare expenses with the previous month.", {}),
          true);
    // Leaves before the lifestyle alert, whose sentence quotes expense growth and has no meaning
    // without an expense comparison.
    return;
  }
  b.add("expense_vs_previous", "info",
        text("Los gastos operativos fueron {pct:.1f}% {trend} en relación al mes pasado.",
             "Operating expenses were {pct:.1f}% {trend} than last month.",
             {{"pct", std::fabs(*expense_pct)},
              {"trend",
               *expense_pct >= 0 ? text("mayores", "higher", {}) : text("menores", "lower", {})}}),
        true, std::fabs(*expense_pct));
  const LifestyleInflationMetrics& li = m_.lifestyle_inflation_metrics;
  // The decision was made when the metrics were built. This method only words it, with a growth
  // figure that is absent shown as 0.
  if (li.is_alert) {
    const double income_growth = li.income_growth_pct.value_or(0.0);
    const double expense_growth = li.expense_growth_pct.value_or(0.0);
    b.add("lifestyle_inflation_alert", "warning",
          text("Tus ingresos subieron {income_pct:.1f}%, pero tus gastos operativos subieron "
               "{expense_pct:.1f}%. Estas absorbiendo casi todo el aumento y eso apunta a "
               "inflacion de estilo de vida.",
               "Your income increased {income_pct:.1f}%, but your operating expenses increased "
               "{expense_pct:.1f}%. You are absorbing nearly all of the raise, which points to "
               "lifestyle inflation.",
               {{"income_pct", income_growth}, {"expense_pct", expense_growth}}),
          true, std::max(income_growth, expense_growth));
  }
}

// Says nothing without a budget. Otherwise it gives up to two comparisons, then one warning for
// each budgeted category that saw no movement.
void ReportMessageGenerator::budget_messages(MessageBuilder& b) const {
  const BudgetContextData& budget = m_.budget_context;
  if (!budget.has_budget)
    return;
  // Shared by the income and expense comparisons. It stays silent when there is no comparison or
  // no percentage, unlike the previous-month rule, which warns. A `pct` of -8 reads as "8.0%
  // below", and 0 counts as "above".
  const auto versus = [&](const char* code, const std::optional<ComparisonResult>& c,
                          std::string_view es, std::string_view en) {
    if (!c || !c->pct)
      return;
    const double pct = *c->pct;
    b.add(code, "info",
          text(es, en,
               {{"pct", std::fabs(pct)},
                {"trend",
                 pct >= 0 ? text("por encima", "above", {}) : text("por debajo", "below", {})}}),
          true, std::fabs(pct));
  };
  versus("income_vs_budget", m_.income_vs_budget,
         "Tus ingresos quedaron {pct:.1f}% {trend} del presupuesto.",
         "Your income landed {pct:.1f}% {trend} budget.");
  versus("expense_vs_budget", m_.expense_vs_budget,
         "Tus gastos operativos quedaron {pct:.1f}% {trend} del presupuesto.",
         "Your operating expenses landed {pct:.1f}% {trend} budget.");
  // Each category gets its own message under the same code. The stable sort in `generate` then
  // keeps these messages in the order of this list.
  for (const std::string& item : budget.missing_income_categories)
    b.add("missing_budgeted_income", "warning",
          text("Ingreso presupuestado no percibido: {item}.",
               "Budgeted income not received: {item}.", {{"item", item}}),
          true);
  for (const std::string& item : budget.missing_expense_categories)
    b.add("missing_budgeted_expense", "warning",
          text("Gasto presupuestado no pagado: {item}.", "Budgeted expense not paid: {item}.",
               {{"item", item}}),
          true);
}

// Gives either a deficit or a surplus sentence, never both. A net of exactly 0 takes the surplus
// path with an amount of 0.00.
void ReportMessageGenerator::net_messages(MessageBuilder& b) const {
  const double net = m_.current_summary.net;
  if (net < 0) {
    b.add("deficit", "critical",
          text("⚠️ Este mes has gastado más de lo que has ingresado. Estás utilizando "
               "{amount:.2f} de tus reservas.",
               "⚠️ You spent more than you earned this month. You are using {amount:.2f} from "
               "your reserves.",
               {{"amount", std::fabs(net)}}),
          true);
    // Returning here also keeps the leakage warning out of a deficit month, since its sentence
    // speaks of a surplus that did not reach the goals.
    return;
  }
  b.add("surplus", "success",
        text("✅ Vas bien: tienes {amount:.2f} disponibles para asignar a nuevas metas.",
             "✅ You are doing well: you have {amount:.2f} available to assign to new goals.",
             {{"amount", net}}),
        true);
  if (m_.savings_efficiency_metrics.has_surplus_leakage_alert)
    b.add("surplus_leakage", "warning",
          text("Cerraste el mes con un excedente de {surplus:.2f}, pero no hubo avance registrado "
               "en metas de ahorro. Hay una posible fuga de excedente: sobro en papel, pero no "
               "llego a tus metas.",
               "You closed the month with a surplus of {surplus:.2f}, but there was no recorded "
               "progress toward savings goals. There is a possible surplus leakage: it existed "
               "on paper, but it did not reach your goals.",
               {{"surplus", m_.savings_efficiency_metrics.surplus_amount}}),
          true);
}

// Two independent parts: the weight of debt payments against income and expenses, then card
// spending against card payments. Either can appear without the other.
void ReportMessageGenerator::debt_messages(MessageBuilder& b) const {
  const double debt = m_.debt_payment_total;
  if (debt > 0) {
    const std::optional<double>& of_income = m_.debt_payment_income_pct;
    const std::optional<double>& of_expense = m_.debt_payment_expense_pct;
    // Both percentages are needed because the sentence quotes both. If one is absent, the other
    // branch gives the amount alone and is always a warning.
    if (of_income && of_expense) {
      // Either limit is enough, and reaching it exactly counts. Payments worth 15% of income but
      // 33% of expenses are a warning, while 15% and 25% stay at info level.
      const bool heavy = *of_income >= 20.0 || *of_expense >= 30.0;
      b.add("credit_debt_load", heavy ? "warning" : "info",
            text("Los pagos de tarjetas de crédito y deuda sumaron {amount:.2f}. Equivalen al "
                 "{income_pct:.1f}% de tus ingresos y al {expense_pct:.1f}% de tus gastos "
                 "operativos.",
                 "Credit card and debt payments totaled {amount:.2f}. They equal "
                 "{income_pct:.1f}% of your income and {expense_pct:.1f}% of your operating "
                 "expenses.",
                 {{"amount", debt}, {"income_pct", *of_income}, {"expense_pct", *of_expense}}),
            true, std::max(*of_income, *of_expense));
    } else {
      b.add("credit_debt_load", "warning",
            text("Registraste {amount:.2f} en pagos de tarjetas de crédito y deuda, pero no hay "
                 "ingresos suficientes en el periodo para medir su peso mensual.",
                 "You recorded {amount:.2f} in credit card and debt payments, but there is not "
                 "enough income in the period to measure their monthly weight.",
                 {{"amount", debt}}),
            true);
    }
  }
  const CreditCardStats& card = m_.credit_card;
  // One expense or one payment is enough to go on. With neither, there is no card activity to
  // describe.
  if (card.expense_count <= 0 && card.payment_count <= 0)
    return;
  // Built once for both sentences below. `gap` loses its sign because only the warning uses it,
  // where spending is known to exceed payments.
  const i18n::Params params = {{"expense_count", card.expense_count},
                               {"expense_amount", card.expense_amount},
                               {"payment_count", card.payment_count},
                               {"payment_amount", card.payment_amount},
                               {"gap", std::fabs(card.gap_amount)}};
  // Strictly greater, so 400.00 spent and 400.00 paid gives the info sentence rather than the
  // indebtedness warning.
  if (card.expense_amount > card.payment_amount) {
    b.add("credit_card_usage_vs_payments", "warning",
          text("En tarjetas de crédito registraste {expense_count} gasto(s) por "
               "{expense_amount:.2f} y {payment_count} pago(s) internos por {payment_amount:.2f}. "
               "Como los gastos superan los pagos, hay señal de posible endeudamiento por "
               "{gap:.2f}.",
               "For credit cards you recorded {expense_count} expense(s) totaling "
               "{expense_amount:.2f} and {payment_count} internal payment(s) totaling "
               "{payment_amount:.2f}. Because spending is higher than payments, there is a "
               "possible indebtedness signal of {gap:.2f}.",
               params),
          true);
  } else {
    b.add("credit_card_usage_vs_payments", "info",
          text("En tarjetas de crédito registraste {expense_count} gasto(s) por "
               "{expense_amount:.2f} y {payment_count} pago(s) internos por {payment_amount:.2f}. "
               "Los pagos van al dia frente al gasto asociado del periodo.",
               "For credit cards you recorded {expense_count} expense(s) totaling "
               "{expense_amount:.2f} and {payment_count} internal payment(s) totaling "
               "{payment_amount:.2f}. Payments are keeping up with the card spending recorded "
               "in the period.",
               params),
          true);
  }
}

// These are the sentences the relevance threshold can really drop: weekend, small expense and tag
// shares are added with a percentage and without the `always` flag. The zero-income warning at the
// end is the exception and stays.
void ReportMessageGenerator::spending_pattern_messages(MessageBuilder& b) const {
  const double expense = m_.total_expense;
  const double income = m_.income_total;
  // The guards on expense and on the day list prevent a division by zero. With 240 spent on
  // weekends out of 800, over 8 listed days, the share is 30% and the average 30.00 per day.
  const double weekend_share = expense > 0 ? m_.weekend_total / expense * 100.0 : 0.0;
  const double weekend_avg = m_.weekend_days.empty()
                                 ? 0.0
                                 : m_.weekend_total / static_cast<double>(m_.weekend_days.size());
  b.add("weekend_behavior", "info",
        text("El {pct:.1f}% de tus gastos ocurre en fines de semana. Tu costo promedio por "
             "sábado/domingo es {avg:.2f}.",
             "{pct:.1f}% of your spending happens on weekends. Your average cost per "
             "Saturday/Sunday is {avg:.2f}.",
             {{"pct", weekend_share}, {"avg", weekend_avg}}),
        false, weekend_share);
  const double small_share = expense > 0 ? m_.small_total / expense * 100.0 : 0.0;
  b.add("small_expenses", "info",
        text("Tus transacciones menores a 200 suman {amount:.2f}. Esto representa el {pct:.1f}% "
             "de tu gasto total.",
             "Transactions under 200 add up to {amount:.2f}. That represents {pct:.1f}% of your "
             "total spending.",
             {{"amount", m_.small_total}, {"pct", small_share}}),
        false, small_share);
  // The tag's total is measured against income, not spending, so the sentence needs income above
  // 0. Only the first tag in the list is named.
  if (!m_.top_tags.empty() && income > 0) {
    const double share = m_.top_tags.front().second / income * 100.0;
    b.add("tag_impact", "info",
          text("La etiqueta #{tag} ha consumido el {pct:.1f}% de tus ingresos.",
               "The #{tag} tag has consumed {pct:.1f}% of your income.",
               {{"tag", m_.top_tags.front().first}, {"pct", share}}),
          false, share);
  }
  // Explains why percentage sentences may be absent from the report, such as the tag one above,
  // which needs income.
  if (income <= 0)
    b.add("zero_income", "warning",
          text("No hay ingresos registrados para el periodo; algunos ratios porcentuales no "
               "aplican.",
               "No income is recorded for the period; some percentage ratios do not apply.", {}),
          true);
}

// Depends on `burn_days` being known. The message has no percentage, so the threshold does not
// apply to it even though `always` is not set.
void ReportMessageGenerator::burn_rate_message(MessageBuilder& b) const {
  if (!m_.burn_days)
    return;
  b.add("burn_rate", "info",
        text("Basado en tu gasto promedio diario, tu saldo actual cubre {days:.1f} días sin "
             "ingresos nuevos.",
             "Based on your average daily spending, your current balance covers {days:.1f} days "
             "without new income.",
             {{"days", *m_.burn_days}}));
}

// Three independent parts: completed goals, the state of the first active goal, and a completion
// date for the first goal in the raw list. The last two may speak of different goals, because they
// read different lists.
void ReportMessageGenerator::goal_messages(MessageBuilder& b) const {
  if (!goals_.completed_goals.empty())
    b.add("goals_completed", "success",
          text("Ya cumpliste {count} meta(s) de ahorro. La mas reciente es '{goal_name}'.",
               "You already achieved {count} savings goal(s). The most recent one is "
               "'{goal_name}'.",
               {{"count", static_cast<std::int64_t>(goals_.completed_goals.size())},
                {"goal_name", goals_.completed_goals.front().name}}),
          true);

  const double average = monthly_savings_average();
  // Only the first active goal is discussed, so the order of `active_goals` decides which one the
  // reader hears about.
  if (!goals_.active_goals.empty()) {
    const GoalRow& focus = goals_.active_goals.front();
    // Holds the parameters common to the four possible sentences about this goal. A template need
    // not use them all, and `target_date` is empty when the goal has none.
    const i18n::Params base = {{"goal_name", focus.name},
                               {"remaining", focus.remaining_amount},
                               {"currency", focus.currency},
                               {"progress", focus.progress_pct},
                               {"target_date", focus.target_date.value_or("")}};
    // Must come first, because the overdue test and the monthly amount both dereference the parsed
    // date.
    if (!focus.parsed_target_date) {
      b.add("goal_progress", "info",
            text("La meta '{goal_name}' va al {progress:.1f}% y faltan {remaining:.2f} "
                 "{currency}.",
                 "The '{goal_name}' goal is {progress:.1f}% complete and still needs "
                 "{remaining:.2f} {currency}.",
                 base),
            true);
    } else if (*focus.parsed_target_date < goals_.report_period_end) {
      // A target date equal to the end of the report period is not overdue, since the comparison
      // is strict. That goal still gets a monthly amount.
      b.add("goal_overdue", "warning",
            text("La meta '{goal_name}' esta vencida y aun faltan {remaining:.2f} {currency}.",
                 "The '{goal_name}' goal is overdue and still needs {remaining:.2f} {currency}.",
                 base),
            true);
    } else {
      const auto& date = *focus.parsed_target_date;
      // Counts the report month and the target month alike. From November 2024 to January 2025
      // this is 12 + (1 - 11) + 1 = 3, so 600 remaining needs 200 per month. The lower bound of 1
      // keeps the division below valid.
      const int months_left =
          std::max(1, (static_cast<int>(date.year()) - year_) * 12 +
                          (static_cast<int>(static_cast<unsigned>(date.month())) - month_) + 1);
      const double required = focus.remaining_amount / months_left;
      i18n::Params params = base;
      params.emplace_back("required", required);
      params.emplace_back("actual", average);
      // An average of 0 is treated as off track whatever amount is required. Saving exactly the
      // required amount counts as on track.
      if (average != 0.0 && average >= required)
        b.add("goal_on_track", "success",
              text("La meta '{goal_name}' va encaminada: llevas {progress:.1f}% y necesitas "
                   "{required:.2f} {currency} por mes para llegar a {target_date}.",
                   "The '{goal_name}' goal is on track: you are at {progress:.1f}% and need "
                   "{required:.2f} {currency} per month to reach {target_date}.",
                   params),
              true);
      else
        b.add("goal_off_track", "warning",
              text("La meta '{goal_name}' requiere {required:.2f} {currency} por mes para llegar "
                   "a {target_date}, pero tu ahorro reciente promedia {actual:.2f} {currency}.",
                   "The '{goal_name}' goal needs {required:.2f} {currency} per month to reach "
                   "{target_date}, but your recent savings average is {actual:.2f} {currency}.",
                   params),
              true);
    }
  }

  // Written as a negated comparison so that a NaN average is refused too. No pace can be projected
  // from savings of 0 or less.
  if (raw_goals_.empty() || !(average > 0))
    return;
  const db::GoalRecord& first = raw_goals_.front();
  const double remaining = first.remaining_amount.to_double();
  if (!(remaining > 0))
    return;
  // Whole months, halves to even; a projection past the last year a date
  // can carry is not a projection worth showing.
  const double months = std::nearbyint(remaining / average);
  // Months left until December of the last year. For October 2024 that is 7975 * 12 + 2 = 95702.
  const double last_months =
      static_cast<double>(LAST_PROJECTION_YEAR - year_) * 12.0 + static_cast<double>(12 - month_);
  // Must run before the cast to `int` below: a tiny average can give a quotient far beyond what
  // `int` holds, and converting such a value is undefined. The negated form refuses NaN as well.
  if (!(months <= last_months))
    return;
  const auto [eta_year, eta_month] = core::shift_month(year_, month_, static_cast<int>(months));
  // A name made only of blanks becomes empty here, and the sentence then uses the generic word for
  // a goal instead of empty quotes.
  const std::string name = core::trimmed(first.name);
  b.add("goal_projection", "info",
        text("A este ritmo de ahorro, completarás tu meta '{goal_name}' en "
             "{eta_year:04d}-{eta_month:02d}.",
             "At this savings pace, you will complete your '{goal_name}' goal in "
             "{eta_year:04d}-{eta_month:02d}.",
             {{"goal_name", name.empty() ? text("Meta", "Goal", {}) : name},
              {"eta_year", eta_year},
              {"eta_month", eta_month}}));
}

// Added without conditions, so each report has this sentence. With no percentage attached, the
// threshold lets it through.
void ReportMessageGenerator::kelvo_50_30_20_message(MessageBuilder& b) const {
  const Kelvo503020& k = m_.kelvo_50_30_20;
  b.add("kelvo_50_30_20", "info",
        text("Tu distribución es {needs:.1f}% Necesidades / {wants:.1f}% Deseos / {savings:.1f}% "
             "Ahorro. Desviación total {deviation:.1f}%.",
             "Your mix is {needs:.1f}% Needs / {wants:.1f}% Wants / {savings:.1f}% Savings. Total "
             "deviation {deviation:.1f}%.",
             {{"needs", k.needs_pct},
              {"wants", k.wants_pct},
              {"savings", k.savings_pct},
              {"deviation", k.deviation_pct}}));
}

// A missing percentage suppresses the sentence. The zone name decides both the wording and the
// level, and so also where the message lands in the sorted result.
void ReportMessageGenerator::freedom_margin_message(MessageBuilder& b) const {
  const FreedomMarginMetrics& fm = m_.freedom_margin_metrics;
  if (!fm.pct)
    return;
  const std::string zone = fm.zone.value_or("");
  const Zone z = zone_texts(zone);
  const char* level = zone == "red_alert"           ? "critical"
                      : zone == "balance_point"     ? "warning"
                      : zone == "construction_zone" ? "info"
                                                    : "success";
  b.add("freedom_margin", level,
        text("Tu Margen de Libertad es {pct:.1f}%. Zona: {zone}. {tone}",
             "Your Freedom Margin is {pct:.1f}%. Zone: {zone}. {tone}",
             {{"pct", *fm.pct},
              {"zone", text(z.zone_es, z.zone_en, {})},
              {"tone", text(z.tone_es, z.tone_en, {})}}),
        true);
}

// Each ratio has its own condition, so one that could not be computed leaves out just its own
// sentence. None of these messages passes a percentage to the builder, so the threshold never
// drops them, however small the ratio.
void ReportMessageGenerator::ratios_messages(MessageBuilder& b) const {
  if (m_.savings_rate) {
    const double rate = *m_.savings_rate;
    // The bounds are strict: exactly 20 and exactly 0 both take the neutral closing sentence.
    const std::string tone =
        rate > 20 ? text("¡Vas por excelente camino!", "You are on an excellent path!", {})
        : rate < 0
            ? text("Estás tirando de ahorros o deuda.", "You are drawing on savings or debt.", {})
            : text("Continúa monitoreando tu ritmo.", "Keep monitoring your pace.", {});
    b.add("savings_rate", "info",
          text("Tu tasa de ahorro real es {pct:.1f}%. {tone}",
               "Your real savings rate is {pct:.1f}%. {tone}", {{"pct", rate}, {"tone", tone}}));
  }
  if (m_.expense_income_ratio)
    b.add("expense_income_ratio", "info",
          text("Tu ratio gasto/ingreso es {ratio:.2f}.",
               "Your expense-to-income ratio is {ratio:.2f}.",
               {{"ratio", *m_.expense_income_ratio}}));
  // The percentage and the name come from separate fields, so both must be present. The checked
  // list is what makes `front()` valid.
  if (m_.concentration_pct && !m_.top_categories.empty())
    b.add("expense_concentration", "info",
          text("El {pct:.1f}% de tu gasto está en la categoría '{name}'.",
               "{pct:.1f}% of your spending is in the '{name}' category.",
               {{"pct", *m_.concentration_pct}, {"name", m_.top_categories.front().first}}));
  if (m_.dependence_pct && !m_.income_by_root.empty() && m_.income_total > 0) {
    // Looks up the name of the largest income source, while the percentage comes ready from the
    // metrics. On a tie the first entry wins. The emptiness check above guarantees an element to
    // dereference.
    const auto largest =
        std::max_element(m_.income_by_root.begin(), m_.income_by_root.end(),
                         [](const auto& a, const auto& b2) { return a.second < b2.second; });
    b.add("income_dependence", "info",
          text("El {pct:.1f}% de tus ingresos proviene de '{name}'.",
               "{pct:.1f}% of your income comes from '{name}'.",
               {{"pct", *m_.dependence_pct}, {"name", largest->first}}));
  }
}

// Runs all the rules, then filters, then sorts. The order of the calls matters little to the
// reader, since the sort decides the final order except between messages with the same level and
// code.
std::vector<AdvisorMessage> ReportMessageGenerator::generate() const {
  MessageBuilder b;
  income_vs_previous(b);
  budget_messages(b);
  net_messages(b);
  debt_messages(b);
  spending_pattern_messages(b);
  burn_rate_message(b);
  goal_messages(b);
  kelvo_50_30_20_message(b);
  freedom_margin_message(b);
  ratios_messages(b);

  // The threshold is a fraction while message percentages run on a 0 to 100 scale. With 0.1 the
  // limit is 10, so a weekend share of 8% is dropped and one of 10% is kept.
  const double threshold_pct = threshold_ * 100.0;
  std::vector<AdvisorMessage> kept;
  // `build` returns a copy, which lives until the loop ends, so moving messages out of it leaves
  // the builder's own list untouched.
  for (AdvisorMessage& message : b.build()) {
    if (message.always || !message.pct || *message.pct >= threshold_pct)
      kept.push_back(std::move(message));
  }
  // A lower priority number comes first, and the code breaks ties between equal levels. Stability
  // keeps messages equal in both, such as several missing budget categories, in the order they
  // were added.
  std::stable_sort(kept.begin(), kept.end(), [](const AdvisorMessage& a, const AdvisorMessage& c) {
    const int ra = message_level_priority(a.level);
    const int rc = message_level_priority(c.level);
    return ra != rc ? ra < rc : a.code < c.code;
  });
  return kept;
}

}  // namespace kelvo::reports
