#include "kelvo/db/month_totals.hpp"

#include <fmt/format.h>

#include <map>
#include <string>
#include <tuple>

#include "kelvo/core/money.hpp"
#include "kelvo/core/transaction_kinds.hpp"

namespace kelvo::db {

namespace {

constexpr std::string_view TABLE_DDL = R"(CREATE TABLE IF NOT EXISTS "ledger_month_totals" (
  "month" TEXT NOT NULL,
  "type" TEXT NOT NULL,
  "category_state" INTEGER NOT NULL,
  "category_id" INTEGER NOT NULL,
  "amount_cents" INTEGER NOT NULL,
  "row_count" INTEGER NOT NULL,
  "odd_count" INTEGER NOT NULL,
  PRIMARY KEY ("month", "type", "category_state", "category_id")) WITHOUT ROWID)";

// The row image `p` ("NEW." or "OLD.") counts in a month. With P the date's
// first eight characters ("YYYY-MM-") and R the rest, P || '01' <= date <=
// P || last day is '01' <= R <= last day; a day up to 28 is below every last
// day, so the calendar is asked only for later days. A date whose first
// eight characters are no month counts under a month no one reads.
std::string counted(std::string_view p) {
  return fmt::format(
      "typeof({0}date) = 'text' AND {0}type IN ('income', 'expense') AND {1} AND "
      "substr({0}date, 8, 1) = '-' AND substr({0}date, 9) >= '01' AND "
      "(substr({0}date, 9) <= '28' OR substr({0}date, 9) <= "
      "strftime('%d', substr({0}date, 1, 8) || '01', '+1 month', '-1 day'))",
      p, core::analytics_included_expr(p));
}

std::string category_state(std::string_view p) {
  return fmt::format(
      "CASE typeof({0}category_id) WHEN 'null' THEN 0 WHEN 'integer' THEN 1 ELSE 2 END", p);
}

std::string odd(std::string_view p) {
  return fmt::format(
      "CASE WHEN typeof({0}amount_cents) <> 'integer' OR typeof({0}category_id) NOT IN "
      "('integer', 'null') THEN 1 ELSE 0 END",
      p);
}

// Adds (sign "+") or takes away (sign "-") the row image `p`.
std::string move_by(std::string_view p, std::string_view sign) {
  return fmt::format(
      "INSERT INTO ledger_month_totals (month, type, category_state, category_id, amount_cents, "
      "row_count, odd_count) VALUES (substr({0}date, 1, 7), {0}type, {2}, "
      "CASE typeof({0}category_id) WHEN 'integer' THEN {0}category_id ELSE 0 END, "
      "{1}(CASE typeof({0}amount_cents) WHEN 'integer' THEN {0}amount_cents ELSE 0 END), {1}1, "
      "{1}({3})) "
      "ON CONFLICT (month, type, category_state, category_id) DO UPDATE SET "
      "amount_cents = amount_cents + excluded.amount_cents, "
      "row_count = row_count + excluded.row_count, "
      "odd_count = odd_count + excluded.odd_count;",
      p, sign, category_state(p), odd(p));
}

// The columns whose change can move a row between months, types,
// categories or in and out of the analytics.
constexpr std::string_view WATCHED =
    "date, type, amount_cents, category_id, is_transfer, "
    "payment_method";

std::string triggers() {
  return fmt::format(
      "CREATE TRIGGER IF NOT EXISTS ledger_month_totals_insert AFTER INSERT ON transactions "
      "WHEN {0} BEGIN {1} END;\n"
      "CREATE TRIGGER IF NOT EXISTS ledger_month_totals_delete AFTER DELETE ON transactions "
      "WHEN {2} BEGIN {3} END;\n"
      "CREATE TRIGGER IF NOT EXISTS ledger_month_totals_update_old AFTER UPDATE OF {4} ON "
      "transactions WHEN {2} BEGIN {3} END;\n"
      "CREATE TRIGGER IF NOT EXISTS ledger_month_totals_update_new AFTER UPDATE OF {4} ON "
      "transactions WHEN {0} BEGIN {1} END;",
      counted("NEW."), move_by("NEW.", "+"), counted("OLD."), move_by("OLD.", "-"), WATCHED);
}

// One pass over the ledger, summed exactly; a sum beyond the integer range
// is stored as a real, which the readers refuse like an odd row.
void fill(Connection& connection) {
  using Key = std::tuple<std::string, std::string, std::int64_t, std::int64_t>;
  struct Total {
    core::int128 sum = 0;
    std::int64_t rows = 0;
    std::int64_t odd = 0;
  };
  std::map<Key, Total> totals;
  {
    Statement s = connection.prepare(fmt::format(
        "SELECT substr(t.date, 1, 7), t.type, {0}, "
        "CASE typeof(t.category_id) WHEN 'integer' THEN t.category_id ELSE 0 END, "
        "CASE typeof(t.amount_cents) WHEN 'integer' THEN t.amount_cents ELSE 0 END, {1} "
        "FROM transactions t WHERE {2}",
        category_state("t."), odd("t."), counted("t.")));
    while (s.step()) {
      Total& total = totals[Key{s.text(0), s.text(1), s.int64(2), s.int64(3)}];
      total.sum += s.int64(4);
      total.rows += 1;
      total.odd += s.int64(5);
    }
  }
  Statement insert = connection.prepare(
      "INSERT INTO ledger_month_totals (month, type, category_state, category_id, amount_cents, "
      "row_count, odd_count) VALUES (?, ?, ?, ?, ?, ?, ?)");
  constexpr core::int128 LOW = INT64_MIN;
  constexpr core::int128 HIGH = INT64_MAX;
  for (const auto& [key, total] : totals) {
    const auto& [month, type, state, id] = key;
    if (total.sum >= LOW && total.sum <= HIGH) {
      insert.bind_all(
          {month, type, state, id, static_cast<std::int64_t>(total.sum), total.rows, total.odd});
    } else {
      insert.bind_all(
          {month, type, state, id, static_cast<double>(total.sum), total.rows, total.odd});
    }
    insert.run();
    insert.reset();
  }
}

}  // namespace

void ensure_month_totals(Connection& connection) {
  // The table is right only with all four of its triggers in place since it
  // was filled; otherwise it is filled again.
  const auto present = connection.scalar(
      "SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name = ?) OR (type = "
      "'trigger' AND name IN ('ledger_month_totals_insert', 'ledger_month_totals_delete', "
      "'ledger_month_totals_update_old', 'ledger_month_totals_update_new'))",
      {std::string(MONTH_TOTALS_TABLE)});
  if (present && present->is_int() && present->as_int() == 5)
    return;
  connection.exec_script(TABLE_DDL);
  connection.exec_script(triggers());
  connection.exec_script("DELETE FROM ledger_month_totals");
  fill(connection);
}

}  // namespace kelvo::db
