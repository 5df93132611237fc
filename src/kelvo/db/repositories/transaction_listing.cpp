// The filtered listing of ledger rows (`get_transactions`).
//
// On a large ledger the cost of a listing is decided by the index that drives
// the search. The planner's statistics know how many rows a column holds per
// value on average, not for the value asked for: a rare category and a common
// one look the same to it. So the listing counts, up to a small cap, the rows
// each indexed filter would hand over (a walk over that index alone) and lets
// the filter with the fewest drive the search when it is small; otherwise the
// date index drives it, newest first, and the search stops once the page is
// full.

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <unordered_map>

#include "kelvo/core/memory.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/db/month_totals.hpp"
#include "kelvo/db/repositories/transaction_count.hpp"
#include "kelvo/db/repositories/transaction_repository.hpp"

namespace kelvo::db {

namespace {

using core::Value;

std::atomic<ListingPlan> g_listing_plan{ListingPlan::chosen};

// Rows a filter may hand over and still drive the search: walking this many
// index entries and sorting the rows found stays within a few milliseconds,
// and the counts that decide it stay cheap.
constexpr std::int64_t LISTING_DRIVING_ROWS_CAP = 3000;
// After a first filter has as many, the others are counted only this far:
// the first is the likeliest to be small, and every count walks its index.
constexpr std::int64_t LISTING_LATER_COUNT_CAP = 1000;

constexpr const char* LISTING_DATE_INDEX = "idx_transactions_date";
// One category in one account, by date: a category common in the ledger
// and an account common in it can still meet on few rows, and then neither
// index alone nor the date window finds them without reading many others.
constexpr const char* LISTING_PAIR_INDEX = "idx_transactions_category_account_date";

// Listings whose records take this much are backed by huge pages (8 MiB, four
// of them); a smaller listing mostly reuses memory the allocator holds.
constexpr std::size_t HUGE_PAGE_WORTHY_BYTES = std::size_t{8} << 20;

// One condition of the listing.
struct ListingFilter {
  std::string sql;  // " AND ..." on the ledger alias t
  std::vector<Value> params;
  // The index on the ledger that can drive the search for this filter, or
  // nothing; the tag filter is driven through its link table instead.
  const char* index = nullptr;
  bool is_tag = false;
};

bool listing_index_exists(Connection& c, const char* name) {
  return c
      .scalar("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?", {std::string(name)})
      .has_value();
}

// The counts of earlier listings on this thread's connection, kept while
// neither it nor another connection changes the database: a page refreshed or
// paged through asks for the same counts again. They only steer the choice
// of index, never which rows are listed.
struct ListingCounts {
  sqlite3* handle = nullptr;
  std::int64_t data_version = -1;
  sqlite3_int64 changes = -1;
  std::unordered_map<std::string, std::int64_t> counts;
};
thread_local ListingCounts t_listing_counts;

std::unordered_map<std::string, std::int64_t>& listing_counts(Connection& c) {
  ListingCounts& k = t_listing_counts;
  const std::int64_t data_version = c.scalar("PRAGMA data_version")->as_int();
  const sqlite3_int64 changes = sqlite3_total_changes64(c.handle());
  if (k.handle != c.handle() || k.data_version != data_version || k.changes != changes ||
      k.counts.size() > 256) {
    k.handle = c.handle();
    k.data_version = data_version;
    k.changes = changes;
    k.counts.clear();
  }
  return k.counts;
}

std::string listing_count_key(const std::string& sql, const std::vector<Value>& params) {
  std::string key = sql;
  for (const Value& v : params) {
    if (v.is_int())
      key += fmt::format("|i{}", v.as_int());
    else if (v.is_text())
      key += fmt::format("|t{}:{}", v.as_text().size(), v.as_text());
    else
      key += v.is_null() ? "|n" : "|?";
  }
  return key;
}

// The rows `filter` alone selects, counted up to `cap` (`cap` when there are
// at least that many). Unless `expect_fewer`, whether there are that many is
// asked first by skipping that far along the index, which costs half as much
// as counting.
std::int64_t listing_capped_count(Connection& c, const ListingFilter& filter, std::int64_t cap,
                                  bool expect_fewer = false) {
  if (cap <= 0)
    return 0;
  const std::string rows =
      filter.is_tag ? std::string("SELECT 1 FROM transaction_tags tt WHERE tt.tag_id = ?")
                    : fmt::format("SELECT 1 FROM transactions t INDEXED BY {} WHERE 1 = 1{}",
                                  filter.index, filter.sql);
  std::vector<Value> params = filter.params;
  params.emplace_back(cap);
  auto& known = listing_counts(c);
  const std::string key = listing_count_key(rows + (expect_fewer ? "|count" : "|probe"), params);
  if (const auto it = known.find(key); it != known.end())
    return it->second;
  const auto run = [&](const std::string& sql, std::int64_t bound) {
    params.back() = bound;
    Statement stmt = c.prepare(sql);
    stmt.bind_all(params);
    return stmt.step() ? std::optional<std::int64_t>(stmt.int64(0)) : std::nullopt;
  };
  std::int64_t count = cap;
  if (expect_fewer || !run(rows + " LIMIT 1 OFFSET ?", cap - 1))
    count = run("SELECT COUNT(*) FROM (" + rows + " LIMIT ?)", cap).value_or(0);
  known[key] = count;
  return count;
}

// Whether counting the filter's rows can pay: the types of a ledger are its
// incomes and its expenses, both far too many to drive a search, so the type
// is never counted (unless a test asks for every index to be tried).
bool listing_counts_rows(const ListingFilter& f) {
  return f.is_tag || std::string_view(f.index) != "idx_transactions_type" ||
         g_listing_plan.load() == ListingPlan::filter_index;
}

// The index that drives the search: one of `filters` (by position), the date
// index (`date`), the category-account-date index (`pair`), or nothing (the
// planner's own choice).
struct ListingDriver {
  enum class Kind { planner, date, filter, pair } kind = Kind::planner;
  std::size_t filter = 0;
};

ListingDriver choose_listing_driver(Connection& c, const std::vector<ListingFilter>& filters,
                                    const ListingFilter* window, const ListingFilter* pair,
                                    ListingPlan plan) {
  if (plan == ListingPlan::planner)
    return {};
  const bool has_date_index = listing_index_exists(c, LISTING_DATE_INDEX);
  ListingDriver by_date;
  if (has_date_index)
    by_date.kind = ListingDriver::Kind::date;
  if (plan == ListingPlan::date_index)
    return by_date;

  // A category and an account together: their rows in the window are one
  // range of the pair index, counted without reading the ledger. When they
  // are few, reading them is reading about what the listing returns, and
  // no other index or the window can do better.
  if (pair && (plan == ListingPlan::chosen || plan == ListingPlan::pair_index) &&
      listing_index_exists(c, pair->index)) {
    if (plan == ListingPlan::pair_index ||
        listing_capped_count(c, *pair, LISTING_DRIVING_ROWS_CAP) < LISTING_DRIVING_ROWS_CAP)
      return {ListingDriver::Kind::pair, 0};
  }

  std::optional<std::size_t> best;
  std::int64_t best_rows = plan == ListingPlan::filter_index
                               ? std::numeric_limits<std::int64_t>::max()
                               : LISTING_DRIVING_ROWS_CAP;
  // The filters that usually select fewest go first, so that the counts
  // after them stop early.
  std::vector<std::size_t> order;
  for (const bool tag_or_category : {true, false}) {
    for (std::size_t i = 0; i < filters.size(); ++i) {
      const ListingFilter& f = filters[i];
      const bool first =
          f.is_tag || (f.index && std::string_view(f.index) == "idx_transactions_category");
      if (first == tag_or_category && (f.is_tag || f.index) && listing_counts_rows(f))
        order.push_back(i);
    }
  }
  for (const std::size_t i : order) {
    const ListingFilter& f = filters[i];
    if (!f.is_tag && !listing_index_exists(c, f.index))
      continue;
    // Counting stops at the best so far: only a smaller count matters.
    const std::int64_t cap = plan == ListingPlan::chosen && !best && i != order.front()
                                 ? std::min(best_rows, LISTING_LATER_COUNT_CAP)
                                 : best_rows;
    const std::int64_t rows = listing_capped_count(c, f, cap);
    if ((rows < cap && rows < best_rows) || (plan == ListingPlan::filter_index && !best)) {
      best = i;
      best_rows = rows;
    }
  }
  if (!best)
    return by_date;
  if (plan == ListingPlan::chosen && window && has_date_index &&
      listing_capped_count(c, *window, best_rows + 1) <= best_rows) {
    return by_date;
  }
  return {ListingDriver::Kind::filter, *best};
}

// The conditions of a listing: the date window apart, the others in the
// order of the arguments. `pair` is one category and one account together
// with the window, when the listing asks for both.
struct ListingConditions {
  std::vector<ListingFilter> filters;
  std::optional<ListingFilter> window;
  std::optional<ListingFilter> pair;
};

ListingConditions listing_conditions(Connection& c, const TransactionQuery& q) {
  const auto given = [](const std::optional<std::string>& text) { return text && !text->empty(); };
  ListingConditions out;
  std::vector<ListingFilter>& filters = out.filters;
  std::optional<ListingFilter>& window = out.window;
  if (given(q.tx_type))
    filters.push_back({" AND t.type = ?", {*q.tx_type}, "idx_transactions_type"});
  std::optional<std::size_t> account_filter;
  std::optional<std::size_t> category_filter;
  if (q.account_id) {
    account_filter = filters.size();
    filters.push_back({" AND t.account_id = ?", {*q.account_id}, "idx_transactions_account_id"});
  }
  if (given(q.since_date) || given(q.until_date)) {
    window.emplace();
    window->index = LISTING_DATE_INDEX;
    if (given(q.since_date)) {
      window->sql += " AND t.date >= ?";
      window->params.emplace_back(*q.since_date);
    }
    if (given(q.until_date)) {
      window->sql += " AND t.date <= ?";
      window->params.emplace_back(*q.until_date);
    }
  }
  if (given(q.category)) {
    std::optional<std::int64_t> root;
    if (q.include_children) {
      const auto found = c.scalar(
          "SELECT id FROM categories WHERE kelvo_fold_name(name) = kelvo_fold_name(?) ORDER BY "
          "id LIMIT 1",
          {std::string(core::strip(*q.category))});
      if (found && found->is_int())
        root = found->as_int();
    }
    if (root) {
      filters.push_back(
          {" AND t.category IN (WITH RECURSIVE tree(id, name) AS ("
           "SELECT id, name FROM categories WHERE id = ? "
           "UNION SELECT c.id, c.name FROM categories c JOIN tree ON c.parent_id = tree.id) "
           "SELECT name FROM tree)",
           {*root},
           "idx_transactions_category"});
    } else {
      category_filter = filters.size();
      filters.push_back({" AND t.category = ?", {*q.category}, "idx_transactions_category"});
    }
  }
  // A column equal to any of a list.
  const auto any_of = [&](std::string_view column, const auto& values, const char* index) {
    if (values.empty())
      return;
    ListingFilter& any = filters.emplace_back();
    any.sql = fmt::format(" AND t.{} IN ({})", column, sql_placeholders(values.size()));
    any.params.assign(values.begin(), values.end());
    any.index = index;
  };
  any_of("account_id", q.account_ids, "idx_transactions_account_id");
  any_of("category", q.categories, "idx_transactions_category");
  if (given(q.payment_method))
    filters.push_back({" AND t.payment_method = ?", {*q.payment_method}});
  if (const auto min = core::money_to_cents(q.min_amount, core::allow_none))
    filters.push_back({" AND t.amount_cents >= ?", {*min}});
  if (const auto max = core::money_to_cents(q.max_amount, core::allow_none))
    filters.push_back({" AND t.amount_cents <= ?", {*max}});
  if (given(q.search)) {
    std::string pattern = "%";
    for (const char ch : *q.search) {
      if (ch == '%' || ch == '_' || ch == '\\')
        pattern.push_back('\\');
      pattern.push_back(ch);
    }
    pattern.push_back('%');
    filters.push_back({" AND (t.description LIKE ? ESCAPE '\\' OR t.note LIKE ? ESCAPE '\\')",
                       {pattern, pattern}});
  }
  if (q.tag_id) {
    ListingFilter tag{
        " AND EXISTS (SELECT 1 FROM transaction_tags tt WHERE tt.transaction_id = t.id AND "
        "tt.tag_id = ?)",
        {*q.tag_id}};
    tag.is_tag = true;
    filters.push_back(std::move(tag));
  }
  if (account_filter && category_filter) {
    ListingFilter& pair = out.pair.emplace();
    pair.index = LISTING_PAIR_INDEX;
    for (const ListingFilter* part :
         {&filters[*category_filter], &filters[*account_filter], window ? &*window : nullptr}) {
      if (part == nullptr)
        continue;
      pair.sql += part->sql;
      pair.params.insert(pair.params.end(), part->params.begin(), part->params.end());
    }
  }

  return out;
}

}  // namespace

void TransactionRepository::append_filters(const TransactionQuery& query, std::string& sql,
                                           std::vector<core::Value>& params) {
  const ListingConditions conditions = listing_conditions(db_.require_connection(), query);
  const auto add = [&](const ListingFilter& f) {
    sql += f.sql;
    params.insert(params.end(), f.params.begin(), f.params.end());
  };
  if (conditions.window)
    add(*conditions.window);
  for (const ListingFilter& f : conditions.filters)
    add(f);
}

void set_listing_plan(ListingPlan plan) {
  g_listing_plan.store(plan);
}

namespace {

// A listing's statement: the SQL with its driving index, its parameters, and
// whether it reads a whole date window through the date index and nothing
// else (then its rows can be counted cheaply beforehand).
struct ListingStatement {
  std::string sql;
  std::vector<Value> params;
  std::optional<ListingFilter> whole_window;
};

ListingStatement listing_statement(Connection& c, const TransactionQuery& q) {
  ListingConditions conditions = listing_conditions(c, q);
  std::vector<ListingFilter>& filters = conditions.filters;
  const std::optional<ListingFilter>& window = conditions.window;

  const std::int64_t limit = std::max<std::int64_t>(q.limit, 0);
  const bool can_drive =
      window || std::any_of(filters.begin(), filters.end(),
                            [](const ListingFilter& f) { return f.index != nullptr || f.is_tag; });
  ListingDriver driver;
  if (limit > 0 && can_drive)
    driver =
        choose_listing_driver(c, filters, window ? &*window : nullptr,
                              conditions.pair ? &*conditions.pair : nullptr, g_listing_plan.load());

  ListingStatement out;
  std::string& sql = out.sql;
  sql = std::string("SELECT ") + TRANSACTION_COLUMNS + " FROM transactions t";
  if (driver.kind == ListingDriver::Kind::date) {
    sql += fmt::format(" INDEXED BY {}", LISTING_DATE_INDEX);
  } else if (driver.kind == ListingDriver::Kind::pair) {
    sql += fmt::format(" INDEXED BY {}", LISTING_PAIR_INDEX);
  } else if (driver.kind == ListingDriver::Kind::filter) {
    ListingFilter& f = filters[driver.filter];
    if (f.is_tag) {
      // The tag's links hand over the row ids: no index of the ledger is
      // used, only its row ids.
      sql += " NOT INDEXED";
      f.sql =
          " AND t.id IN (SELECT tt.transaction_id FROM transaction_tags tt WHERE tt.tag_id = ?)";
    } else {
      sql += fmt::format(" INDEXED BY {}", f.index);
    }
  }
  sql += " WHERE 1 = 1";
  const auto add = [&](const ListingFilter& f) {
    sql += f.sql;
    out.params.insert(out.params.end(), f.params.begin(), f.params.end());
  };
  if (window)
    add(*window);
  for (const ListingFilter& f : filters)
    add(f);
  sql += " ORDER BY t.date DESC, t.id DESC LIMIT ?";
  out.params.emplace_back(limit);
  if (window && filters.empty() && driver.kind == ListingDriver::Kind::date)
    out.whole_window = window;
  return out;
}

// The names of the accounts of listed rows, each looked up once, on the
// listing's own connection while its statement is open (so they are read
// from the same state of the ledger). The name goes into each row as it is
// read: a year's rows are tens of megabytes, and a second pass over them
// would read them back from memory.
class AccountNames {
 public:
  explicit AccountNames(Connection& c) : connection_(c) {}

  void fill(TransactionListRecord& row) {
    if (!row.account_id) {
      row.account_name.reset();
      return;
    }
    // Rows often come in runs of one account.
    if (last_ == nullptr || last_id_ != *row.account_id) {
      last_id_ = *row.account_id;
      last_ = &lookup(last_id_);
    }
    row.account_name = *last_;
  }

 private:
  // The name, or nothing when there is no such account.
  const std::optional<std::string>& lookup(std::int64_t id) {
    const auto [it, added] = names_.try_emplace(id);
    if (added) {
      Statement stmt = connection_.prepare("SELECT name FROM accounts WHERE id = ?");
      stmt.bind_all({id});
      if (stmt.step())
        it->second = stmt.is_null(0) ? std::string() : stmt.text(0);
    }
    return it->second;
  }

  Connection& connection_;
  // Node-based: `last_` stays valid as names are added.
  std::unordered_map<std::int64_t, std::optional<std::string>> names_;
  std::int64_t last_id_ = 0;
  const std::optional<std::string>* last_ = nullptr;
};

}  // namespace

std::vector<TransactionListRecord> TransactionRepository::get_transactions(
    const TransactionQuery& q) {
  Connection& c = db_.require_connection();
  const ListingStatement listing = listing_statement(c, q);
  const std::int64_t limit = std::max<std::int64_t>(q.limit, 0);

  std::vector<TransactionListRecord> rows;
  // A whole period (a year listed for a report): its rows are counted on the
  // date index first, so that the page is allocated once instead of being
  // moved as it grows.
  if (listing.whole_window && limit > 1000) {
    rows.reserve(
        static_cast<std::size_t>(listing_capped_count(c, *listing.whole_window, limit, true)));
    // A large listing (a year at a million rows is 70 MB of records) is
    // written once and soon freed: on huge pages, filling it takes a
    // fraction of the page faults.
    const std::size_t bytes = rows.capacity() * sizeof(TransactionListRecord);
    if (bytes >= HUGE_PAGE_WORTHY_BYTES)
      core::advise_huge_pages(rows.data(), bytes);
  }
  Statement stmt = c.prepare(listing.sql);
  stmt.bind_all(listing.params);
  AccountNames names(c);
  while (stmt.step()) {
    TransactionListRecord& row = rows.emplace_back();
    read_transaction_record_into(stmt, row);
    names.fill(row);
  }
  return rows;
}

namespace {

// The totals of listed rows as `core::summarize_financial_kpis` sums their
// records: each column is read the way a record reads it, and the tests on
// texts (the type, a balance adjustment's method, a savings category's
// name) are made once per distinct text.
class ListingTotals {
 public:
  explicit ListingTotals(core::SavingsLookup savings) : savings_(std::move(savings)) {}

  // Columns: type, amount_cents, category, category_id, payment_method,
  // is_transfer.
  void add(const Statement& row) {
    const Statement::RowLock lock(row);
    ++rows_;
    if (row.int64(5) != 0)  // a transfer; a record reads the flag as 0 or 1
      return;
    row.text_into(4, text_);
    if (memo(methods_, text_, [](const std::string& method) {
          return core::is_balance_adjustment_payment_method(Value(method));
        }))
      return;
    row.text_into(0, text_);
    const Kind kind = kind_of(text_);
    if (kind == Kind::other)
      return;
    const core::Money amount = core::cents_to_decimal(row.value(1));
    if (kind == Kind::income) {
      summary_.income += amount;
      return;
    }
    const std::optional<std::int64_t> category_id = row.optional_int64(3);
    bool savings = category_id && savings_.ids.contains(*category_id);
    if (!savings && !row.is_null(2)) {
      row.text_into(2, text_);
      savings = savings_name(text_);
    }
    (savings ? summary_.savings : summary_.expense) += amount;
  }

  // `rows` rows of one group of the ledger totals (`month_totals.hpp`),
  // whose integer amounts sum to `sum`: summed as `add` would sum each of
  // them. A category text of '' stands for none as well (neither is a
  // savings name).
  void add_group(bool counted_only, const std::string& type,
                 std::optional<std::int64_t> category_id, const std::string& category,
                 core::int128 sum, std::int64_t rows) {
    rows_ += rows;
    if (counted_only)
      return;
    const Kind kind = kind_of(type);
    if (kind == Kind::other)
      return;
    const core::Money amount = core::Money::from_cents(sum);
    if (kind == Kind::income) {
      summary_.income += amount;
      return;
    }
    const bool savings =
        (category_id && savings_.ids.contains(*category_id)) || savings_name(category);
    (savings ? summary_.savings : summary_.expense) += amount;
  }

  std::int64_t rows() const { return rows_; }
  core::FinancialSummary summary() const {
    core::FinancialSummary out = summary_;
    out.net = out.income - out.expense;
    return out;
  }

 private:
  enum class Kind { income, expense, other };

  Kind kind_of(const std::string& type) {
    return memo(types_, type, [](const std::string& text) {
      const std::string folded = core::fold_name(text);
      return folded == "income" ? Kind::income : folded == "expense" ? Kind::expense : Kind::other;
    });
  }

  bool savings_name(const std::string& category) {
    return memo(categories_, category, [this](const std::string& text) {
      const std::string name = core::fold_name(text);
      return !name.empty() && savings_.names.contains(name);
    });
  }

  template <class T, class F>
  static T memo(std::unordered_map<std::string, T>& known, const std::string& text, F&& decide) {
    if (const auto it = known.find(text); it != known.end())
      return it->second;
    const T value = decide(text);
    known.emplace(text, value);
    return value;
  }

  core::SavingsLookup savings_;
  std::int64_t rows_ = 0;
  core::FinancialSummary summary_;
  std::string text_;
  std::unordered_map<std::string, bool> methods_;
  std::unordered_map<std::string, Kind> types_;
  std::unordered_map<std::string, bool> categories_;
};

std::atomic<ListingTotalsSource> g_totals_source{ListingTotalsSource::table};

// The last day a listing over all time counts ("YYYY-MM-DD"), when the ledger
// totals can serve its totals: no condition but that day and, perhaps, one
// stored type.
std::optional<std::string> served_until(const TransactionQuery& q) {
  const auto given = [](const std::optional<std::string>& text) { return text && !text->empty(); };
  if (g_totals_source.load() != ListingTotalsSource::table || given(q.since_date) ||
      !given(q.until_date) || q.account_id || given(q.category) || given(q.payment_method) ||
      !q.min_amount.is_absent() || !q.max_amount.is_absent() || given(q.search) || q.tag_id ||
      !q.account_ids.empty() || !q.categories.empty()) {
    return std::nullopt;
  }
  const std::string& until = *q.until_date;
  if (until.size() != 10 || until[4] != '-' || until[7] != '-')
    return std::nullopt;
  for (const std::size_t i : {0U, 1U, 2U, 3U, 5U, 6U, 8U, 9U}) {
    if (until[i] < '0' || until[i] > '9')
      return std::nullopt;
  }
  return until;
}

// Every row dated up to `until` (and of type `type`, when given), summed
// into `totals` from the ledger totals, or false (with `totals` half
// filled) when the table cannot give them exactly. A text date counts when
// date <= until, a number always (it sorts before every text). With M the
// first seven characters of `until`, the text dates up to it are those whose
// first seven characters sort before M, which are the table's months before
// M (and the numbers, under ''), and those with M <= date <= until, this
// month's rows, read from the ledger through the date index.
bool totals_from_table(Connection& c, const std::string& until,
                       const std::optional<std::string>& type, ListingTotals& totals) {
  if (!ledger_totals_kept(c))
    return false;
  const std::string month = until.substr(0, 7);
  {
    std::string sql =
        "SELECT scope, type, category_state, category_id, category, amount_cents, row_count, "
        "odd_count, typeof(amount_cents) = 'integer' FROM ledger_totals WHERE month < ?";
    std::vector<Value> params = {month};
    if (type) {
      sql += " AND type = ?";
      params.emplace_back(*type);
    }
    Statement groups = c.prepare(sql);
    groups.bind_all(params);
    std::string type_text;
    std::string category;
    while (groups.step()) {
      const std::int64_t rows = groups.int64(6);
      const bool counted_only = groups.int64(0) == 2;
      if (groups.int64(7) != 0 || (!counted_only && groups.int64(8) == 0))
        return false;
      if (rows == 0)
        continue;
      groups.text_into(1, type_text);
      groups.text_into(4, category);
      const std::optional<std::int64_t> category_id =
          groups.int64(2) == 1 ? std::optional<std::int64_t>(groups.int64(3)) : std::nullopt;
      totals.add_group(counted_only, type_text, category_id, category,
                       counted_only ? 0 : groups.int64(5), rows);
    }
  }
  std::string sql = fmt::format(
      "SELECT t.type, t.amount_cents, t.category, t.category_id, t.payment_method, t.is_transfer "
      "FROM transactions t{} WHERE t.date >= ? AND t.date <= ?",
      listing_index_exists(c, LISTING_DATE_INDEX)
          ? fmt::format(" INDEXED BY {}", LISTING_DATE_INDEX)
          : std::string());
  std::vector<Value> params = {month, until};
  if (type) {
    sql += " AND t.type = ?";
    params.emplace_back(*type);
  }
  Statement rows = c.prepare(sql);
  rows.bind_all(params);
  while (rows.step())
    totals.add(rows);
  return true;
}

}  // namespace

void set_listing_totals_source(ListingTotalsSource source) {
  g_totals_source.store(source);
}

ListingTotalsSource listing_totals_source() {
  return g_totals_source.load();
}

ListingWithTotals TransactionRepository::list_with_totals(const TransactionQuery& q,
                                                          std::int64_t listed) {
  Connection& c = db_.require_connection();
  // One read transaction: the rows and the totals see the same ledger.
  return in_read_transaction(c, [&] {
    ListingWithTotals out;
    TransactionQuery first = q;
    first.limit = std::max<std::int64_t>(listed, 0);
    out.rows = get_transactions(first);

    const core::SavingsLookup savings = db_.categories.get_savings_lookup();
    if (const std::optional<std::string> until = served_until(q)) {
      const auto given_type =
          q.tx_type && !q.tx_type->empty() ? q.tx_type : std::optional<std::string>();
      ListingTotals served(savings);
      if (totals_from_table(c, *until, given_type, served)) {
        out.matched = served.rows();
        out.totals = served.summary();
        return out;
      }
    }
    ListingTotals totals(savings);
    std::string sql =
        "SELECT t.type, t.amount_cents, t.category, t.category_id, t.payment_method, "
        "t.is_transfer FROM transactions t WHERE 1 = 1";
    std::vector<Value> params;
    append_filters(q, sql, params);
    Statement stmt = c.prepare(sql);
    stmt.bind_all(params);
    while (stmt.step())
      totals.add(stmt);
    out.matched = totals.rows();
    out.totals = totals.summary();
    return out;
  });
}

std::int64_t count_transactions(DatabaseBackend& backend, const TransactionQuery& query) {
  std::string sql = "SELECT COUNT(*) FROM transactions t WHERE 1 = 1";
  std::vector<Value> params;
  backend.transactions.append_filters(query, sql, params);
  Statement stmt = backend.require_connection().prepare(sql);
  stmt.bind_all(params);
  return stmt.step() ? stmt.int64(0) : 0;
}

std::int64_t TransactionRepository::for_each_transaction_chunk(
    const TransactionQuery& q, std::size_t chunk_rows,
    const std::function<void(std::span<TransactionListRecord>)>& visit) {
  Connection& c = db_.require_connection();
  const ListingStatement listing = listing_statement(c, q);
  const std::size_t chunk = std::max<std::size_t>(chunk_rows, 1);

  // One chunk's records, overwritten by the next chunk: memory stays that of
  // a chunk whatever the number of rows.
  std::vector<TransactionListRecord> rows(chunk);
  std::size_t used = 0;
  std::int64_t total = 0;
  const auto hand_over = [&] {
    visit(std::span<TransactionListRecord>(rows.data(), used));
    total += static_cast<std::int64_t>(used);
    used = 0;
  };
  // The statement stays open while the chunks are handed over, so every
  // read the visitor makes on this thread's connection sees the same state
  // of the ledger as the listing.
  Statement stmt = c.prepare(listing.sql);
  stmt.bind_all(listing.params);
  AccountNames names(c);
  while (stmt.step()) {
    TransactionListRecord& row = rows[used++];
    read_transaction_record_into(stmt, row);
    names.fill(row);
    if (used == chunk)
      hand_over();
  }
  if (used > 0)
    hand_over();
  return total;
}

}  // namespace kelvo::db
