#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelvo/ai/executor_resolvers.hpp"
#include "kelvo/ai/schema_contract.hpp"
#include "kelvo/core/json_text.hpp"
#include "kelvo/core/money.hpp"
#include "kelvo/db/records/transaction.hpp"

namespace kelvo::db {
class Database;
}

namespace kelvo::ai {

// The dates a period preset stands for, as "YYYY-MM-DD" texts, and the
// preset that was applied ("this_month" for an absent or unknown one).
struct PeriodRange {
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::string preset;

  friend bool operator==(const PeriodRange&, const PeriodRange&) = default;
};

// The small pieces the executor's replies share.
struct ExecutorSummaryTools {
  // The range of a validated period record (or null) on the given day.
  static PeriodRange period_range(const Json& period, std::chrono::year_month_day today);
  // The same on the local calendar date of the program's clock.
  static PeriodRange period_range(const Json& period);

  // The exact amount with "," between thousands and "." before two decimals:
  // "1,234.50", "-50.00"; absent or blank gives "0.00". The user's number
  // format is not used.
  static std::string format_money(const core::MoneyLike& value);

  // Income, expenses, savings and net of the rows (transfers and balance
  // adjustments left out; savings-category expenses count as savings).
  static core::FinancialSummary compute_summary(db::Database& db,
                                                std::span<const db::TransactionListRecord> rows);
  // The summary as the report payload carries it.
  static Json summary_json(const core::FinancialSummary& summary);
};

// Answers a "report" action: the period's totals for the chat pane and the
// report payload for the reports page.
class ExecutorReportBuilder {
 public:
  // The payload lists at most this many transactions, newest first; the
  // totals and the count cover every matching row.
  static constexpr std::size_t MAX_LISTED_TRANSACTIONS = 1000;
  static constexpr std::size_t RECENT_TRANSACTIONS = 10;

  explicit ExecutorReportBuilder(db::Database& db) : db_(db), categories_(db) {}

  // `reading` is what the rules read in the question: the accounts it
  // names filter the report when the record names none. A category filter
  // name is looked up as recordings look up categories (folded name,
  // synonyms, similarity), so "food" finds "Food", and counts the rows of
  // that category and of its subcategories; a name that finds no category
  // of the person's filters nothing. The reply says which dates, accounts
  // and categories its figures cover.
  ActionResult build_report(const Json& action, const SentenceReading& reading = {}) const;

  static PeriodRange period_range(const Json& period) {
    return ExecutorSummaryTools::period_range(period);
  }

 private:
  db::Database& db_;
  ExecutorCategoryResolver categories_;
};

// A filter's list of names: a bare text counts as a one-element list; other
// items are taken in their text form; null gives an empty list.
std::vector<std::string> filter_names(const Json& value);

}  // namespace kelvo::ai
