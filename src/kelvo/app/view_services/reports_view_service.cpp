/*
 * Builds the data behind the reports page: transactions, totals by month, account, tag and
 * category, comparisons with earlier periods, the budget and account balances. Transactions are
 * listed up to a limit and summed in memory; when the list is full, grouped queries feed the
 * remaining rows into the same accumulator. Listed rows must go in before the groups, because
 * output keys keep the order they first occur in, and exact sums become doubles only in the final
 * step. Comparisons do not use the listed rows but come from database summaries under the same
 * filters.
 */
#include "kelvo/app/view_services/reports_view_service.hpp"

#include <chrono>
#include <map>
#include <tuple>
#include <unordered_map>

#include "kelvo/app/view_services/record_fields.hpp"
#include "kelvo/core/dates.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/finance_summary.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/reports/metrics.hpp"

namespace kelvo::app::view_services {

namespace {

using core::Money;
using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

year_month_day read_iso_date(const std::string& text) {
  // An unreadable date stops the work here, so the date arithmetic further on never sees an empty
  // result.
  const std::optional<year_month_day> date = core::parse_calendar_date(text);
  if (!date)
    throw ValueError("Invalid isoformat string: " + core::repr(text));
  return *date;
}

db::TransactionQuery transaction_query(const std::string& since, const std::string& until,
                                       const ReportFilters& filters, std::int64_t limit) {
  // The listing and the grouped queries share the query built here, so both cover the same period
  // and filters.
  return db::TransactionQuery{.limit = limit,
                              .tx_type = filters.tx_type,
                              .account_id = filters.account_id,
                              .since_date = since,
                              .until_date = until,
                              .category = filters.category,
                              .tag_id = filters.tag_id,
                              .include_children = filters.include_children};
}

ReportsFlow flow(Money income, Money expense) {
  // The net is subtracted as exact money before conversion. Subtracting doubles would let rounding
  // show: 0.30 less 0.10 would give 0.19999999999999998 instead of 0.2.
  return {income.to_double(), expense.to_double(), (income - expense).to_double()};
}

// A tag's share of a row is its amount divided by the row's number of tags.
// The shares are summed exactly per divisor and divided once at the end, so
// the figure does not depend on the order of the rows.
using SplitSums = std::map<std::int64_t, Money>;

// With 10.00 under divisor 1 and 5.00 under divisor 2 the result is 10.0 + 2.5 = 12.5. The sorted
// map fixes the order of the additions too. A divisor is a number of tags and must not be zero.
double split_total(const SplitSums& sums) {
  double total = 0.0;
  for (const auto& [divisor, amount] : sums)
    total += amount.to_double() / static_cast<double>(divisor);
  return total;
}

// The exact sums behind one `ReportsFigures`.
struct FigureSums {
  // In each pair the first sum is income and the second is expense.
  InsertionOrderedMap<std::string, std::pair<Money, Money>> by_month;
  InsertionOrderedMap<std::pair<std::string, std::string>, std::pair<Money, Money>>
      by_month_account;
  InsertionOrderedMap<std::string, SplitSums> tag_amount;
  // Counts are not split: a row with two tags counts once under each, so the counts can add up to
  // more than the number of rows.
  InsertionOrderedMap<std::string, std::int64_t> tag_count;
  InsertionOrderedMap<std::string, InsertionOrderedMap<std::string, SplitSums>> tag_category;
  // Roots and children hold expenses only. `add` puts each amount into both, so a root equals the
  // sum of its children.
  InsertionOrderedMap<std::string, Money> roots;
  InsertionOrderedMap<std::string, InsertionOrderedMap<std::string, Money>> children;

  // Values are assigned, not added, so a second call with the same target does not double them.
  // The target should start empty, since keys it already holds would keep their earlier place in
  // the order.
  void finish(ReportsFigures& out) const {
    for (const auto& [month, sums] : by_month)
      out.by_month[month] = {sums.first.to_double(), sums.second.to_double()};
    for (const auto& [key, sums] : by_month_account)
      out.by_month_account[key] = {sums.first.to_double(), sums.second.to_double()};
    for (const auto& [tag, sums] : tag_amount)
      out.by_tag_amount[tag] = split_total(sums);
    for (const auto& [tag, n] : tag_count)
      out.by_tag_count[tag] = n;
    for (const auto& [tag, categories] : tag_category) {
      auto& figures = out.by_tag_category[tag];
      for (const auto& [category, sums] : categories)
        figures[category] = split_total(sums);
    }
    for (const auto& [root, amount] : roots)
      out.category_root_data[root] = amount.to_double();
    for (const auto& [root, entries] : children) {
      auto& figures = out.category_children_data[root];
      for (const auto& [child, amount] : entries)
        figures[child] = amount.to_double();
    }
  }
};

// The single pass of the loaded state: the listed rows in list order, each
// as a group of one, then the groups of rows beyond the list, newest first.
// Every row is summed twice: into the figures of all rows and into those of
// its account's currency. Keys keep the order they first occur in; sums stay
// exact until `finish`.
class Aggregation {
 public:
  Aggregation(const std::vector<db::CategoryRecord>& categories, AccountCurrencies currencies)
      : savings_(reports::savings_lookup_of(categories)), currencies_(std::move(currencies)) {
    // The index must be complete before parents are looked up, because a category may come before
    // its parent in the list.
    std::unordered_map<std::int64_t, const db::CategoryRecord*> by_id;
    for (const db::CategoryRecord& c : categories)
      by_id[c.id] = &c;
    // A later category with the same folded name replaces an earlier one.
    for (const db::CategoryRecord& c : categories) {
      // Only one level is followed: the root is the direct parent's name, even if that parent has
      // a parent itself. A parent that is not in the list or has no name leaves the category as
      // its own root.
      std::string root = c.name;
      if (c.parent_id) {
        if (const auto parent = by_id.find(*c.parent_id);
            parent != by_id.end() && !parent->second->name.empty()) {
          root = parent->second->name;
        }
      }
      root_of_[core::casefold(c.name)] = std::move(root);
    }
  }

  const AccountCurrencies& currencies() const { return currencies_; }

  void add(const db::ReportLedgerGroup& g) {
    const std::string account = account_label(g.account_name);
    const Classified& c = classify(g.type, g.category_id, g.category);
    // Every counted row's month and account has its entry, savings alone
    // included.
    for (FigureSums* sums : {&all_, &by_currency_[currencies_.of_row(g)]}) {
      auto& month = sums->by_month[g.month];
      auto& month_account = sums->by_month_account[{g.month, account}];
      if (c.kind != Kind::income && c.kind != Kind::expense)
        continue;
      // Income stops here, so the category sums below receive expenses alone.
      if (c.kind == Kind::income) {
        month.first += g.amount;
        month_account.first += g.amount;
        continue;
      }
      month.second += g.amount;
      month_account.second += g.amount;
      // An expense of 20.00 in `Food` with subcategory `Lunch` adds 20.00 to the root of `Food`
      // and to the child named `Food`, separator, `Lunch`. Without a subcategory the child is the
      // category itself.
      const std::string subcategory = g.subcategory ? core::trimmed(*g.subcategory) : std::string();
      const std::string child =
          subcategory.empty() ? c.category
                              : c.category + std::string(REPORTS_CHILD_SEPARATOR) + subcategory;
      sums->roots[c.root] += g.amount;
      sums->children[c.root][child] += g.amount;
    }
  }

  // A row's share of a tag: `tag` nothing for rows without tags, else the
  // tag's name; `divisor` the number of tags on each row.
  void add_tag(const std::optional<std::string>& tag, std::int64_t divisor, const std::string& type,
               std::optional<std::int64_t> category_id, const std::optional<std::string>& category,
               Money amount, std::int64_t count, const std::string& currency) {
    const Classified& c = classify(type, category_id, category);
    if (c.kind != Kind::income && c.kind != Kind::expense)
      return;
    // A tag with an empty name is filed together with the rows that have no tag.
    const std::string name = !tag || tag->empty() ? std::string(REPORTS_UNTAGGED) : *tag;
    for (FigureSums* sums : {&all_, &by_currency_[currency]}) {
      // Income and expense add to the same tag sum, with the amount as given. Filing it under the
      // divisor puts the division off until `split_total`.
      sums->tag_amount[name][divisor] += amount;
      sums->tag_count[name] += count;
      sums->tag_category[name][c.category][divisor] += amount;
    }
  }

  // Every counted row of a list with its tags, in list order.
  void add_listed(const std::vector<db::TransactionListRecord>& rows, const db::TagsByOwner& tags) {
    // Transfers, balance adjustments and undated rows are left out of all sums. A row of 9.00 with
    // three tags goes into the ledger figures once in full and into three tag sums under divisor
    // 3, which later gives each tag 3.00.
    for (const db::TransactionListRecord& tx : rows) {
      // The typed form of the analytics exclusion.
      if (tx.is_transfer == 1 || core::is_balance_adjustment_payment_method(tx.payment_method) ||
          tx.date.empty()) {
        continue;
      }
      const Money amount = tx.amount;
      const std::int64_t count = 1;
      // The first seven characters are the month: 2024-03-15 becomes 2024-03.
      add(db::ReportLedgerGroup{.month = tx.date.substr(0, 7),
                                .account_id = tx.account_id,
                                .account_name = tx.account_name,
                                .kept_currency = tx.kept_currency,
                                .type = tx.type,
                                .category_id = tx.category_id,
                                .category = tx.category,
                                .subcategory = tx.subcategory,
                                .amount = amount,
                                .count = count});
      const std::string currency = currencies_.of_row(tx);
      const auto found = tags.find(tx.id);
      if (found == tags.end() || found->second.empty()) {
        // Divisor 1 lets an untagged row count in full.
        add_tag(std::nullopt, 1, tx.type, tx.category_id, tx.category, amount, count, currency);
        continue;
      }
      const auto n = static_cast<std::int64_t>(found->second.size());
      for (const db::TagSummary& tag : found->second)
        add_tag(tag.name, n, tx.type, tx.category_id, tx.category, amount, count, currency);
    }
  }

  void finish(ReportsLoadedState& state) const {
    all_.finish(state);
    // A currency seen only on savings rows still gets its entry, because `add` opens it before
    // looking at the kind.
    for (const auto& [currency, sums] : by_currency_)
      sums.finish(state.by_currency[currency]);
    state.currencies = currencies_;
    state.savings_categories = savings_.names;
  }

 private:
  // Savings and other rows add no amounts; all they do is open the month and account entries in
  // `add`.
  enum class Kind { income, expense, savings, other };

  Kind kind(const std::string& type, std::optional<std::int64_t> category_id,
            const std::optional<std::string>& category) const {
    // The savings question is asked only once the type is known to be an expense, so income in a
    // savings category remains income.
    const std::string folded = core::fold_name(type);
    if (folded == "income")
      return Kind::income;
    if (folded != "expense")
      return Kind::other;
    return core::is_savings_expense(type, category_id, category, savings_) ? Kind::savings
                                                                           : Kind::expense;
  }

  // What a type and category count as, and the category's label and root;
  // kept per distinct triple, since a ledger holds few of them.
  struct Classified {
    Kind kind = Kind::other;
    std::string category;
    std::string root;
  };
  const Classified& classify(const std::string& type, std::optional<std::int64_t> category_id,
                             const std::optional<std::string>& category) {
    // The separator keeps the three parts from running together, and the plus sign marks a
    // category that is present, so a missing category and an empty one get different keys. Type
    // `expense`, id 7 and category `Food` give `expense`, separator, `7`, separator, `+Food`.
    std::string key = type;
    key += '\x1f';
    if (category_id)
      key += std::to_string(*category_id);
    key += '\x1f';
    if (category) {
      key += '+';
      key += *category;
    }
    // The work is done only when a triple is first met. The returned reference stays valid while
    // more triples are added, because an unordered_map does not move its elements when it grows.
    const auto [it, inserted] = classified_.try_emplace(std::move(key));
    if (inserted) {
      Classified& c = it->second;
      c.kind = kind(type, category_id, category);
      c.category = category_label(category);
      // The root is found by folded name, so the category id has no say in it. A label with no
      // entry in the table becomes its own root.
      const auto root = root_of_.find(core::casefold(c.category));
      c.root = root == root_of_.end() ? c.category : root->second;
    }
    return it->second;
  }

  static std::string account_label(const std::optional<std::string>& name) {
    std::string label = name ? core::trimmed(*name) : std::string();
    return label.empty() ? std::string(REPORTS_NO_ACCOUNT) : label;
  }
  // Unlike the account name, the category is not trimmed, so a name made of blanks stays a label
  // of its own.
  static std::string category_label(const std::optional<std::string>& category) {
    return category && !category->empty() ? *category : std::string(REPORTS_UNCATEGORIZED);
  }

  core::SavingsLookup savings_;
  AccountCurrencies currencies_;
  // Folded category name to the name of its root, filled once by the constructor.
  std::unordered_map<std::string, std::string> root_of_;
  // Cache of `classify`. Its entries depend on `root_of_` and `savings_`, so those must not change
  // once rows are being added.
  std::unordered_map<std::string, Classified> classified_;
  FigureSums all_;
  InsertionOrderedMap<std::string, FigureSums> by_currency_;
};

// The grouped sums. Rows without tags are what remains of each currency,
// type and category once the tagged rows are taken away; a row with n tags
// is in n tag groups with the same divisor, so each sum over them divides
// exactly.
void add_groups(Aggregation& aggregation, const db::ReportGroups& groups) {
  using CategoryKey =
      std::tuple<std::string, std::string, std::optional<std::int64_t>, std::optional<std::string>>;
  const AccountCurrencies& currencies = aggregation.currencies();
  // Insertion order matters here, since the untagged remainders are added in the order of this
  // map. `tagged` below is only searched by key, so its order has no effect.
  InsertionOrderedMap<CategoryKey, std::pair<Money, std::int64_t>> all_rows;
  for (const db::ReportLedgerGroup& g : groups.ledger) {
    aggregation.add(g);
    auto& sums = all_rows[{currencies.of_row(g), g.type, g.category_id, g.category}];
    sums.first += g.amount;
    sums.second += g.count;
  }
  // The tag count is part of the key because the sums can be divided back only while rows with
  // different numbers of tags are kept apart.
  std::map<std::pair<CategoryKey, std::int64_t>, std::pair<Money, std::int64_t>> by_divisor;
  for (const db::ReportTagGroup& g : groups.tags) {
    const std::string currency = currencies.of_row(g);
    aggregation.add_tag(g.tag_name, g.tag_count, g.type, g.category_id, g.category, g.amount,
                        g.count, currency);
    auto& sums = by_divisor[{{currency, g.type, g.category_id, g.category}, g.tag_count}];
    sums.first += g.amount;
    sums.second += g.count;
  }
  std::map<CategoryKey, std::pair<Money, std::int64_t>> tagged;
  // Four rows of 10.00 with two tags each appear in the tag groups as 80.00 over 8 rows; dividing
  // by 2 restores 40.00 over 4 rows. The results for all divisors of a category are then added up.
  for (const auto& [key, sums] : by_divisor) {
    auto& rows = tagged[key.first];
    rows.first += Money::from_cents(sums.first.cents() / key.second);
    rows.second += sums.second / key.second;
  }
  for (const auto& [key, sums] : all_rows) {
    Money amount = sums.first;
    std::int64_t count = sums.second;
    // If the ledger has 100.00 over 9 rows and 40.00 over 4 of them are tagged, 60.00 over 5 rows
    // are left. A key not found here has no tagged rows and keeps its full sums.
    if (const auto found = tagged.find(key); found != tagged.end()) {
      amount = amount - found->second.first;
      count -= found->second.second;
    }
    // The test is on the count, not the amount, because untagged rows may add up to zero and still
    // have to be counted.
    if (count > 0) {
      aggregation.add_tag(std::nullopt, 1, std::get<1>(key), std::get<2>(key), std::get<3>(key),
                          amount, count, std::get<0>(key));
    }
  }
}

std::vector<std::int64_t> transaction_ids(const std::vector<db::TransactionListRecord>& rows) {
  std::vector<std::int64_t> ids;
  ids.reserve(rows.size());
  for (const db::TransactionListRecord& row : rows)
    ids.push_back(row.id);
  return ids;
}

// A transaction record of a report payload; missing keys read as empty.
db::TransactionListRecord read_payload_transaction(const Json& record) {
  if (!record.is_object())
    throw TypeError("A report transaction must be a record");
  // Both helpers read through `get`, so a missing key and an explicit null are alike: this one
  // gives an empty string, the next one gives nothing.
  const auto text = [&](const char* key) { return fields::to_text(fields::get(record, key)); };
  const auto optional_text = [&](const char* key) {
    return fields::to_optional_text(fields::get(record, key));
  };
  db::TransactionListRecord row;
  row.id = fields::to_optional_int(fields::get(record, "id")).value_or(0);
  row.account_id = fields::to_optional_int(fields::get(record, "account_id"));
  row.type = text("type");
  row.amount = core::money_to_decimal(fields::to_money(fields::get(record, "amount")));
  row.description = optional_text("description");
  row.category = optional_text("category");
  row.category_id = fields::to_optional_int(fields::get(record, "category_id"));
  row.subcategory = optional_text("subcategory");
  row.note = optional_text("note");
  row.payment_method = text("payment_method");
  row.is_transfer =
      static_cast<int>(fields::to_optional_int(fields::get(record, "is_transfer")).value_or(0));
  // A record without a date is still listed, but `add_listed` leaves it out of the sums.
  row.date = text("date");
  row.created_at = text("created_at");
  row.account_name = optional_text("account_name");
  return row;
}

}  // namespace

AccountCurrencies ReportsViewService::account_currencies() {
  return AccountCurrencies(db_.account.list(), db_.setting.get_default_currency());
}

ReportFilterOptions ReportsViewService::load_filter_options() {
  return {db_.account.list(), db_.category.list(), db_.tag.list()};
}

db::AccountBalanceReport ReportsViewService::load_account_balance_report() {
  return db_.account.get_balance_report();
}

std::optional<db::BudgetComparison> ReportsViewService::load_budget_comparison(std::int64_t year) {
  const std::optional<db::BudgetRecord> budget = db_.budget.get_default_for_year(year);
  if (!budget)
    return std::nullopt;
  // A budget that cannot be compared must not take the whole report down, so these errors give the
  // same empty result as having no budget. Other exceptions pass through, as do those from
  // fetching the budget above.
  try {
    return db_.budget.compare(budget->id, "monthly");
  } catch (const BudgetError&) {
  } catch (const RuntimeError&) {
  } catch (const TypeError&) {
  } catch (const ValueError&) {
  }
  return std::nullopt;
}

ReportPeriods ReportsViewService::report_periods(const std::string& since,
                                                 const std::string& until) {
  const sys_days start{read_iso_date(since)};
  const sys_days end{read_iso_date(until)};
  // Both end days count, so 2024-03-01 to 2024-03-31 spans 31 days. The previous period has the
  // same length and ends the day before: 2024-01-30 to 2024-02-29.
  const std::int64_t span = (end - start).count() + 1;
  const sys_days previous_end = start - days{1};
  // If `until` lies before `since`, the span is zero or less and is raised to one day, which keeps
  // the previous period from ending before it starts.
  const sys_days previous_start = previous_end - days{std::max<std::int64_t>(span, 1) - 1};
  // A fixed 365 days, not the calendar year.
  const days year{365};
  // Across a leap day the yearly dates shift by one: 2024-03-01 less 365 days is 2023-03-02.
  return {.since = core::format_iso_date(year_month_day{start}),
          .until = core::format_iso_date(year_month_day{end}),
          .previous_since = core::format_iso_date(year_month_day{previous_start}),
          .previous_until = core::format_iso_date(year_month_day{previous_end}),
          .yoy_since = core::format_iso_date(year_month_day{start - year}),
          .yoy_until = core::format_iso_date(year_month_day{end - year})};
}

ReportsLoadedState ReportsViewService::load_report_state(const std::string& since,
                                                         const std::string& until,
                                                         const ReportFilters& filters) {
  // Both dates are parsed before any query runs, so a bad date throws without touching the
  // database.
  const ReportPeriods periods = report_periods(since, until);
  const db::TransactionQuery query =
      transaction_query(periods.since, periods.until, filters, transaction_limit_);

  ReportsLoadedState state;
  state.transactions = db_.transaction.list(query);
  state.comparisons = comparisons_for(periods, filters);
  state.tags_by_tx = db_.tag.list_bulk_for_transactions(transaction_ids(state.transactions));

  // The listed rows are summed as they are listed. A full list may leave
  // older rows out: grouped queries sum those, and their keys follow.
  Aggregation aggregation(db_.category.list(), account_currencies());
  aggregation.add_listed(state.transactions, state.tags_by_tx);
  // A list shorter than the limit is complete. One that holds exactly as many rows as the limit
  // may be complete too, but that cannot be told from its size, so the groups are queried anyway.
  // The check for an empty list protects back() when the limit is zero.
  if (!state.transactions.empty() &&
      static_cast<std::int64_t>(state.transactions.size()) >= transaction_limit_) {
    // The date and id of the last listed row mark where the grouped queries take over. This relies
    // on the listing order; a different sort would count rows twice or drop them.
    const db::TransactionListRecord& last = state.transactions.back();
    add_groups(aggregation,
               db_.report.report_groups(query, db::ListingPosition{last.date, last.id}));
  }
  aggregation.finish(state);

  // Only the year of `since` picks the budget: a range from 2023-12-01 to 2024-02-29 is compared
  // with the budget of 2023.
  state.budget_comparison = load_budget_comparison(static_cast<int>(read_iso_date(since).year()));
  state.account_balance_report = load_account_balance_report();
  return state;
}

ReportsLoadedState ReportsViewService::build_state_from_transactions(
    std::vector<db::TransactionListRecord> transactions, std::int64_t year) {
  // The given rows are taken as the complete set, so no limit is checked and no groups are
  // queried. Comparisons keep their default values, as no period is given.
  ReportsLoadedState state;
  state.transactions = std::move(transactions);
  // Tags are looked up in storage by row id and are not taken from the rows themselves.
  state.tags_by_tx = db_.tag.list_bulk_for_transactions(transaction_ids(state.transactions));

  Aggregation aggregation(db_.category.list(), account_currencies());
  aggregation.add_listed(state.transactions, state.tags_by_tx);
  aggregation.finish(state);

  state.budget_comparison = load_budget_comparison(year);
  state.account_balance_report = load_account_balance_report();
  return state;
}

ReportsLoadedState ReportsViewService::build_state_from_transactions(const Json& transactions,
                                                                     std::int64_t year) {
  std::vector<db::TransactionListRecord> rows;
  // Anything other than an array, null included, counts as no rows. Inside an array, an element
  // that is not a record throws.
  if (transactions.is_array()) {
    rows.reserve(transactions.size());
    for (const Json& record : transactions)
      rows.push_back(read_payload_transaction(record));
  }
  return build_state_from_transactions(std::move(rows), year);
}

ReportsComparisons ReportsViewService::comparisons_for(const ReportPeriods& periods,
                                                       const ReportFilters& filters) {
  ReportsComparisons out;
  const sys_days start{read_iso_date(periods.since)};
  const sys_days end{read_iso_date(periods.until)};
  // Both end days count, and a reversed range still gives 1, so the figure can be used as a
  // divisor.
  out.days = std::max<std::int64_t>((end - start).count() + 1, 1);
  const year_month_day first{start};
  const year_month_day last{end};
  // Months are set only when the range covers whole calendar months. From 2023-11-01 to 2024-02-29
  // the result is 12 + 2 - 11 + 1 = 4; starting on 2023-11-02 leaves the default value.
  if (first.day() == std::chrono::day{1} &&
      last == last.year() / last.month() / std::chrono::last && start <= end) {
    out.months = static_cast<int>((last.year() - first.year()).count() * 12 +
                                  static_cast<int>(static_cast<unsigned>(last.month())) -
                                  static_cast<int>(static_cast<unsigned>(first.month())) + 1);
  }
  // The three periods meet here by currency, so one that occurs only in an earlier period still
  // gets an entry, with its other figures left at their defaults.
  std::map<std::string, ReportsCurrencyComparison> by_code;
  // Reads one period. The member pointers say which figure and row count of an entry to fill, so
  // the same code serves all three periods. The total adds up the currencies as they stand,
  // without conversion.
  const auto read = [&](const std::string& since, const std::string& until, ReportsFlow& total,
                        ReportsFlow ReportsCurrencyComparison::*figure,
                        std::int64_t ReportsCurrencyComparison::*rows) {
    Money income;
    Money expense;
    for (const db::FilteredCurrencySummaryRecord& part :
         db_.report.summarize_financials_filtered_by_currency({.tx_type = filters.tx_type,
         .account_id = filters.account_id,
         .since_date = since,
         .until_date = until,
         .category = filters.category,
         .tag_id = filters.tag_id,
         .include_children = filters.include_children})) {
      ReportsCurrencyComparison& entry = by_code[part.currency];
      entry.currency = part.currency;
      entry.*figure = flow(part.summary.income, part.summary.expense);
      if (rows != nullptr)
        entry.*rows = part.rows;
      income += part.summary.income;
      expense += part.summary.expense;
    }
    total = flow(income, expense);
  };
  // The null pointer means that the row count of the current period is not recorded.
  read(periods.since, periods.until, out.current, &ReportsCurrencyComparison::current, nullptr);
  read(periods.previous_since, periods.previous_until, out.previous,
       &ReportsCurrencyComparison::previous, &ReportsCurrencyComparison::previous_rows);
  read(periods.yoy_since, periods.yoy_until, out.yoy, &ReportsCurrencyComparison::yoy,
       &ReportsCurrencyComparison::yoy_rows);
  // The map is sorted, so the list comes out ordered by currency code. Its entries are moved from
  // and must not be read afterwards.
  for (auto& [code, entry] : by_code)
    out.by_currency.push_back(std::move(entry));
  return out;
}

ReportsFlow ReportsViewService::summary_for_period(const std::string& since,
                                                   const std::string& until,
                                                   const ReportFilters& filters) {
  // No row limit is passed here, unlike in the transaction listing.
  const db::FilteredSummaryRecord s =
      db_.report.summarize_financials_filtered({.tx_type = filters.tx_type,
                                                .account_id = filters.account_id,
                                                .since_date = since,
                                                .until_date = until,
                                                .category = filters.category,
                                                .tag_id = filters.tag_id,
                                                .include_children = filters.include_children});
  return flow(s.income, s.expense);
}

ReportsFlow ReportsViewService::summary_from_transactions(
    const std::vector<db::TransactionListRecord>& rows) {
  // The report store decides which rows count here, so a change to the exclusions in `Aggregation`
  // does not carry over to this summary.
  const core::FinancialSummary s = db_.report.summarize_financials(rows);
  return flow(s.income, s.expense);
}

}  // namespace kelvo::app::view_services
