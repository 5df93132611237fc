#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/json_fwd.hpp"
#include "kelvo/core/money.hpp"

namespace kelvo::db {

// The dashboard totals: income, operational expense, savings and net
// (income minus operational expense; savings are not subtracted).
struct SummaryRecord {
  core::Money total_income;
  core::Money total_expenses;
  core::Money savings;
  core::Money net;

  Json to_json() const;
  friend bool operator==(const SummaryRecord&, const SummaryRecord&) = default;
};

// The dashboard totals of the rows of one currency: their accounts'
// currency, trimmed and upper-cased (the default currency for an account
// without one and for rows without an account).
struct CurrencySummaryRecord {
  std::string currency;
  SummaryRecord summary;

  friend bool operator==(const CurrencySummaryRecord&, const CurrencySummaryRecord&) = default;
};

// Totals of the report filter bar.
struct FilteredSummaryRecord {
  core::Money income;
  core::Money expense;
  core::Money net;

  Json to_json() const;
  friend bool operator==(const FilteredSummaryRecord&, const FilteredSummaryRecord&) = default;
};

// The same figures of the rows of one currency (`account_currency.hpp`),
// with the number of rows that count (incomes and expenses alike).
struct FilteredCurrencySummaryRecord {
  std::string currency;
  FilteredSummaryRecord summary;
  std::int64_t rows = 0;

  friend bool operator==(const FilteredCurrencySummaryRecord&,
                         const FilteredCurrencySummaryRecord&) = default;
};

// One category of the category summary.
struct CategorySummaryRecord {
  std::string category;
  core::Money total_income;
  core::Money total_expenses;

  Json to_json() const;
  friend bool operator==(const CategorySummaryRecord&, const CategorySummaryRecord&) = default;
};

// Filters of `summarize_financials_filtered`; each applies only when given,
// a text filter only when it is not empty.
struct FilteredSummaryQuery {
  std::optional<std::string> tx_type{};
  std::optional<std::int64_t> account_id{};
  std::optional<std::string> since_date{};
  std::optional<std::string> until_date{};
  // Without `include_children`: the stored category text, exactly. With it:
  // the named category and its descendants, by their stored names.
  std::optional<std::string> category{};
  std::optional<std::int64_t> tag_id{};
  bool include_children = false;
};

// Inclusive "YYYY-MM-DD" bounds, compared as text.
struct DateBounds {
  std::optional<std::string> since_date{};
  std::optional<std::string> until_date{};
};

struct CategorySummaryQuery {
  std::optional<std::string> since_date{};
  std::optional<std::string> until_date{};
  // Merge subcategories into their top-level category.
  bool aggregate_by_parent = false;
};

// The analytics-included rows of a transaction filter, grouped for the
// reports page by month, account, type, category id, category text and
// subcategory text. Groups come newest first (by their latest date, then
// their highest id).
struct ReportLedgerGroup {
  // The first seven characters of the date.
  std::string month{};
  // Nothing for a row without an account.
  std::optional<std::int64_t> account_id{};
  // Nothing without an account row.
  std::optional<std::string> account_name{};
  // The currency the rows keep once their account is gone.
  std::optional<std::string> kept_currency{};
  std::string type{};
  std::optional<std::int64_t> category_id{};
  std::optional<std::string> category{};
  std::optional<std::string> subcategory{};
  core::Money amount{};
  std::int64_t count = 0;
};

// The same rows that carry tags, by tag, type, category id, category text,
// the number of tags on each row and account. A row with n tags is in n
// groups, each time with its whole amount.
struct ReportTagGroup {
  std::int64_t tag_id = 0;
  std::string tag_name{};
  std::string type{};
  std::optional<std::int64_t> category_id{};
  std::optional<std::string> category{};
  std::int64_t tag_count = 1;
  core::Money amount{};
  std::int64_t count = 0;
  std::optional<std::int64_t> account_id{};
  std::optional<std::string> kept_currency{};
};

// A row's place in the listing order (date, then id, newest first).
struct ListingPosition {
  std::string date{};
  std::int64_t id = 0;
};

struct ReportGroups {
  std::vector<ReportLedgerGroup> ledger{};
  std::vector<ReportTagGroup> tags{};
};

// Tag id to the number of its transactions; tags without one are absent.
using TagTransactionCounts = std::map<std::int64_t, std::int64_t>;
// Stored category text (exactly, "" when missing) to its number of transactions.
using CategoryTransactionCounts = std::map<std::string, std::int64_t>;

}  // namespace kelvo::db
