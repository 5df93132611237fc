/*
 * Keeps figures computed from the ledger (month sums, income totals, budget cells, settings,
 * counters) in memory, tied to one SQLite connection. A reader calls refresh() first, which drops
 * the figures when another connection has committed, then fills what is absent from the
 * ledger_totals table or the transactions rows and answers from memory. Writes on the same
 * connection reach preupdate(), which folds a row's change into the held sums, or drops them when
 * it cannot tell the effect. An empty optional, or a null lookup, means the cache has no answer
 * and the caller has to get the figure by SQL. State is shared under mutex_, which is released
 * while queries run, so results are looked up again afterwards.
 */
#include "kelvo/db/ledger_cache.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cstring>

#include "kelvo/core/currency_totals.hpp"
#include "kelvo/core/dates.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/transaction_kinds.hpp"
#include "kelvo/db/account_currency.hpp"
#include "kelvo/db/month_totals.hpp"

namespace kelvo::db {

namespace {

// Read by of() and refresh(), so switching off stops answers at once. The hooks stay registered
// and go on correcting whatever is held, so the figures still fit when caching is switched on
// again.
std::atomic<bool> g_enabled{true};
// Consulted when a month is filled; a change leaves months already held as they are.
std::atomic<MonthFill> g_month_fill{MonthFill::table};
std::atomic<IncomeFill> g_income_fill{IncomeFill::table};

// Sums served only below 2^53, where SQLite's AVG (a double) is exact.
constexpr core::int128 EXACT_LIMIT = core::int128{1} << 53;

// Both bounds are exclusive: 2^53 - 1 is served and 2^53 is refused. A caller that gets no figure
// here falls back to SQL.
bool servable(core::int128 value) {
  return value < EXACT_LIMIT && value > -EXACT_LIMIT;
}

// LOWER(TRIM(text)) = 'balance_adjustment': TRIM takes spaces, LOWER folds
// ASCII letters only.
bool is_adjustment_text(std::string_view text) {
  // Spaces alone are stripped, as TRIM does without a second argument; a tab or newline stays and
  // makes the comparison fail.
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  constexpr std::string_view target = core::BALANCE_ADJUSTMENT_PAYMENT_METHOD;
  if (text.size() != target.size())
    return false;
  // Folding is done by hand for A to Z because LOWER leaves other bytes as they are; a
  // locale-aware function could disagree with the SQL filter.
  for (std::size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch >= 'A' && ch <= 'Z')
      ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != target[i])
      return false;
  }
  return true;
}

// The view points into memory owned by SQLite, so copy it before the hook returns. The text call
// has to precede the byte count, since it may convert the value and thereby change its length. SQL
// NULL gives an empty view, so callers that must tell NULL from '' test the type first.
std::string_view value_text(sqlite3_value* v) {
  const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(v));
  if (data == nullptr)
    return {};
  return {data, static_cast<std::size_t>(sqlite3_value_bytes(v))};
}

// Drops high bits without a check; callers test servable() first, which keeps the value well
// inside 64 bits.
std::int64_t narrow(core::int128 value) {
  return static_cast<std::int64_t>(value);
}

}  // namespace

void set_ledger_caches_enabled(bool enabled) {
  g_enabled.store(enabled);
}

bool ledger_caches_enabled() {
  return g_enabled.load();
}

void set_month_fill(MonthFill fill) {
  g_month_fill.store(fill);
}

void set_income_fill(IncomeFill fill) {
  g_income_fill.store(fill);
}

// AVG over no rows is NULL, hence the empty Value for a count of zero. Otherwise 250 over 4 rows
// gives 62.5. The division matches AVG because the sums handed out stay below EXACT_LIMIT and so
// convert to double without rounding.
core::Value sql_average(std::int64_t sum, std::int64_t count) {
  if (count == 0)
    return core::Value();
  return core::Value(static_cast<double>(sum) / static_cast<double>(count));
}

// Takes expense categories with any nonzero flag, a null flag counting as zero. This is wider than
// savings_ids in ensure_categories, which takes the value 1 alone.
std::shared_ptr<core::SavingsLookup> read_savings_lookup(Connection& connection) {
  auto lookup = std::make_shared<core::SavingsLookup>();
  Statement s = connection.prepare(
      "SELECT id, name FROM categories WHERE type = 'expense' AND COALESCE(is_savings, 0) <> 0");
  while (s.step()) {
    lookup->ids.insert(s.int64(0));
    std::string name = core::fold_name(s.text(1));
    // A name that folds to nothing is left out, so that a blank name cannot match as a savings
    // category; its id still counts.
    if (!name.empty())
      lookup->names.insert(std::move(name));
  }
  return lookup;
}

// Without the preupdate hook in the SQLite library, local writes would go unseen and figures would
// turn stale. So nothing is attached then, and of() finds no cache.
void LedgerCache::install(Connection& connection) {
  if (sqlite3_compileoption_used("ENABLE_PREUPDATE_HOOK") == 0)
    return;
  connection.attach(std::make_unique<LedgerCache>(connection));
}

// Null means work without a cache: caching is switched off, or the connection's attachment is not
// a LedgerCache.
LedgerCache* LedgerCache::of(Connection& connection) {
  if (!ledger_caches_enabled())
    return nullptr;
  return dynamic_cast<LedgerCache*>(connection.attachment());
}

// The hooks keep the raw this pointer, so the object must stay at one address while they are
// registered. SQLite holds one hook of each kind per connection, so registering another elsewhere
// would silently cut this cache off from writes.
LedgerCache::LedgerCache(Connection& connection) : connection_(connection) {
  sqlite3_preupdate_hook(connection.handle(), &LedgerCache::preupdate, this);
  sqlite3_rollback_hook(connection.handle(), &LedgerCache::rollback_hook, this);
  sqlite3_commit_hook(connection.handle(), &LedgerCache::commit_hook, this);
}

// The hooks are taken off so that SQLite cannot call into a destroyed object. Once the connection
// is closed its handle must not be touched, and no hook can fire any more.
LedgerCache::~LedgerCache() {
  if (connection_.is_open()) {
    sqlite3_preupdate_hook(connection_.handle(), nullptr, nullptr);
    sqlite3_rollback_hook(connection_.handle(), nullptr, nullptr);
    sqlite3_commit_hook(connection_.handle(), nullptr, nullptr);
  }
}

// ------------------------------------------------------------- invalidation

void LedgerCache::clear_locked() noexcept {
  // During a deferred run, rows of months held in memory are not noted in behind_months_. Once
  // those months are dropped, nothing tells which of them the totals table lacks, so the whole
  // table counts as behind. Outside a run this sets false.
  all_behind_ = deferring_;
  months_.clear();
  income_.reset();
  income_exact_ = true;
  categories_.reset();
  ledger_currency_.reset();
  drop_currency_figures();
  budget_months_.clear();
  language_.reset();
  settings_.clear();
  counters_.clear();
  // With the column positions gone, preupdate() leaves row figures alone until read_columns() has
  // run again.
  columns_.reset();
  checked_in_block_ = false;
}

// The rule and the figures sorted by it go together, since sums grouped under an old rule would be
// wrong under a new one. An absent rule_ also tells a fill in progress that its result must not be
// stored.
void LedgerCache::drop_currency_figures() noexcept {
  rule_.reset();
  currency_months_.clear();
  currency_incomes_.clear();
}

// Call this before the first row of the run is inserted, and pair it with end_deferred_inserts().
// In between, the totals table may lag behind the rows, and the flags set here record how far it
// can still be used.
void LedgerCache::begin_deferred_inserts() {
  // Whatever another connection changed is dropped now, not half way.
  refresh();
  if (!columns_)
    read_columns();
  // The all-time incomes are read now, from the totals while they are
  // whole: once a row of the run goes in, only the rows could give them (a
  // scan of the whole ledger), and from now on the hook keeps them.
  bool read_income = false;
  {
    std::lock_guard lock(mutex_);
    read_income = !income_ && columns_ && columns_->month_table;
  }
  // With the other fill setting the incomes stay unread here, and the first insert then sets
  // income_behind_, which rules the table out for them.
  if (read_income && g_income_fill.load() == IncomeFill::table) {
    if (const auto read = income_from_table()) {
      std::lock_guard lock(mutex_);
      // The lock was free during the query, so an income stored meanwhile is kept.
      if (!income_) {
        income_ = read;
        income_exact_ = true;
      }
    }
  }
  std::lock_guard lock(mutex_);
  // Set after the income read above, so that income_from_table() still makes its full check of the
  // table and its triggers.
  deferring_ = true;
  behind_months_.clear();
  income_behind_ = false;
  // The hook tells a row's month by its date column.
  all_behind_ = !columns_;
}

// From here on fills read the totals table again without asking which months lag, so the table
// must be whole before this call. Held figures stay, as the hook kept them up to date during the
// run.
void LedgerCache::end_deferred_inserts() noexcept {
  std::lock_guard lock(mutex_);
  deferring_ = false;
  behind_months_.clear();
  income_behind_ = false;
  all_behind_ = false;
}

void LedgerCache::clear() noexcept {
  std::lock_guard lock(mutex_);
  clear_locked();
}

// A failed read-only statement changed no rows, so the figures survive it.
void LedgerCache::statement_failed(bool readonly) noexcept {
  // A failed statement's changes are undone, but the hook saw them.
  if (!readonly)
    clear();
}

// Undoing rows does not pass them through the preupdate hook, so the sums cannot be corrected row
// by row and are dropped whole.
void LedgerCache::rolled_back() noexcept {
  clear();
}

void LedgerCache::rollback_hook(void* self) {
  static_cast<LedgerCache*>(self)->clear();
}

// The write lock ends with the commit, and other connections may write from then on. The next
// atomic block therefore has to look at data_version again. A nonzero result would turn the commit
// into a rollback.
int LedgerCache::commit_hook(void* self) {
  auto* cache = static_cast<LedgerCache*>(self);
  std::lock_guard lock(cache->mutex_);
  cache->checked_in_block_ = false;
  return 0;  // the commit goes ahead
}

bool LedgerCache::refresh() {
  if (!ledger_caches_enabled())
    return false;
  // An atomic block holds the write lock from its BEGIN IMMEDIATE on: no
  // other connection commits before it ends, so one look per block does.
  const bool in_block = connection_.atomic_depth > 0;
  {
    std::lock_guard lock(mutex_);
    if (in_block && checked_in_block_)
      return true;
  }
  // Read before any figure, so a write that lands between the two only
  // drops figures, never leaves old ones.
  const auto version = connection_.scalar("PRAGMA data_version");
  const std::int64_t v = version && version->is_int() ? version->as_int() : -1;
  std::lock_guard lock(mutex_);
  if (!data_version_ || *data_version_ != v) {
    clear_locked();
    data_version_ = v;
  }
  // Set after clear_locked(), which resets it. Outside an atomic block it stays false, so each
  // call there looks at the version again.
  checked_in_block_ = in_block;
  return true;
}

// ----------------------------------------------------------------- the hook

void LedgerCache::preupdate(void* self, sqlite3* db, int op, const char* database,
                            const char* table, long long old_key, long long new_key) {
  // Tables of the same name in temp or attached databases are not the ledger. SQLite calls this
  // before each row change, on the writing connection. No query is run from here: a figure that
  // cannot be corrected from the row images is dropped, and the next read fills it again.
  if (std::strcmp(database, "main") != 0)
    return;
  auto* cache = static_cast<LedgerCache*>(self);
  // Month sums survive a category write because they are kept by category id; which ids are
  // savings is applied at reading time. Budget cells are dropped.
  if (std::strcmp(table, "categories") == 0) {
    std::lock_guard lock(cache->mutex_);
    cache->categories_.reset();
    cache->budget_months_.clear();
    return;
  }
  if (std::strcmp(table, "settings") == 0) {
    std::lock_guard lock(cache->mutex_);
    cache->language_.reset();
    cache->settings_.clear();
    // The default currency is the currency of a row without an account.
    cache->ledger_currency_.reset();
    cache->drop_currency_figures();
    return;
  }
  if (std::strcmp(table, "achievement_counters") == 0) {
    std::lock_guard lock(cache->mutex_);
    cache->counters_.clear();
    return;
  }
  if (std::strcmp(table, "budget_detail") == 0 || std::strcmp(table, "budget_master") == 0) {
    std::lock_guard lock(cache->mutex_);
    cache->budget_months_.clear();
    return;
  }
  if (std::strcmp(table, "accounts") == 0) {
    std::lock_guard lock(cache->mutex_);
    cache->note_account_write(db, op, old_key, new_key);
    return;
  }
  if (std::strcmp(table, "transactions") != 0)
    return;
  std::lock_guard lock(cache->mutex_);
  // A delete cannot bring in a new currency, so what is known of the ledger's currency still
  // holds. This step and the next come before the early return, because they matter even when no
  // sums are held.
  if (op != SQLITE_DELETE)
    cache->note_account(db);
  if (cache->deferring_ && op == SQLITE_INSERT)
    cache->note_deferred_insert(db);
  // With no sums held there is nothing to correct; a later fill reads the row itself.
  if (!cache->columns_ || (cache->months_.empty() && !cache->income_ &&
                           cache->currency_months_.empty() && cache->currency_incomes_.empty())) {
    return;
  }
  // An update is a removal of the old image and an addition of the new one: an income changed from
  // 500 to 700 cents gives -500 + 700, the count -1 + 1. This also moves a row between months,
  // categories or currencies without a special case.
  if (op == SQLITE_DELETE || op == SQLITE_UPDATE)
    cache->apply_row(db, true, -1);
  // The old image may have dropped everything.
  if (cache->columns_ && (op == SQLITE_INSERT || op == SQLITE_UPDATE))
    cache->apply_row(db, false, +1);
}

// Keeps the one-currency finding only if the new row is proven to be in that currency; any doubt
// drops it and the next read finds out afresh. A ledger marked as several stays so, since
// per-currency figures are right even if a single currency remains.
void LedgerCache::note_account(sqlite3* db) {
  if (!ledger_currency_ || ledger_currency_->several)
    return;
  sqlite3_value* account = nullptr;
  if (columns_ && columns_->account_id >= 0 &&
      sqlite3_preupdate_new(db, columns_->account_id, &account) == SQLITE_OK && account) {
    const int kind = sqlite3_value_type(account);
    // The set holds the accounts whose currency is the ledger's one, so membership is enough.
    if (kind == SQLITE_INTEGER && ledger_currency_->accounts.contains(sqlite3_value_int64(account)))
      return;
    // A row without an account counts in the currency it keeps, or in the default one if it keeps
    // none. With a ledger in EUR and EUR as default, a row with both fields null leaves the
    // finding in place.
    if (kind == SQLITE_NULL && ledger_currency_->currency && columns_->currency >= 0) {
      sqlite3_value* kept = nullptr;
      if (sqlite3_preupdate_new(db, columns_->currency, &kept) == SQLITE_OK && kept) {
        const int kept_kind = sqlite3_value_type(kept);
        const std::string code =
            kept_kind == SQLITE_TEXT ? core::currency_code(value_text(kept)) : std::string();
        if ((kept_kind == SQLITE_NULL || kept_kind == SQLITE_TEXT) &&
            (code.empty() ? ledger_currency_->fallback : code) == *ledger_currency_->currency) {
          return;
        }
      }
    }
  }
  ledger_currency_.reset();
}

// Decides whether an account write can change the currency of any ledger row. With neither a known
// ledger currency nor a rule held, nothing depends on accounts.
void LedgerCache::note_account_write(sqlite3* db, int op, long long old_key, long long new_key) {
  if (!ledger_currency_ && !rule_)
    return;
  // A balance write leaves every row's currency as it was; a new account
  // may be one that rows without a known account name.
  if (op == SQLITE_UPDATE && old_key == new_key && columns_ && columns_->account_currency >= 0) {
    sqlite3_value* before = nullptr;
    sqlite3_value* after = nullptr;
    if (sqlite3_preupdate_old(db, columns_->account_currency, &before) == SQLITE_OK &&
        sqlite3_preupdate_new(db, columns_->account_currency, &after) == SQLITE_OK && before &&
        after && sqlite3_value_type(before) == SQLITE_TEXT &&
        sqlite3_value_type(after) == SQLITE_TEXT &&
        core::currency_code(value_text(before)) == core::currency_code(value_text(after))) {
      return;
    }
  }
  // An insert, a delete, a changed id, a changed currency or an unreadable value ends here, since
  // each may give existing rows another currency.
  ledger_currency_.reset();
  drop_currency_figures();
}

// Notes what the totals table now lacks. Without income_ in memory this row is recorded nowhere
// else, so the table can no longer give the incomes; with it, apply_row() adds the row there.
void LedgerCache::note_deferred_insert(sqlite3* db) {
  if (!income_)
    income_behind_ = true;
  if (all_behind_ || !columns_) {
    all_behind_ = true;
    return;
  }
  sqlite3_value* date = nullptr;
  // A row whose date cannot be read could belong to any month, so the whole table counts as
  // behind.
  if (sqlite3_preupdate_new(db, columns_->date, &date) != SQLITE_OK || date == nullptr) {
    all_behind_ = true;
    return;
  }
  // Only a text date of a month's form counts in a month window.
  if (sqlite3_value_type(date) != SQLITE_TEXT)
    return;
  const std::string_view day = value_text(date);
  if (day.size() < 8)
    return;
  // The key is the first eight characters, dash included: '2024-03-15' gives '2024-03-'. A month
  // held in months_ is not marked, because apply_row() adds the row to it.
  std::string key(day.substr(0, 8));
  if (!months_.contains(key))
    behind_months_.insert(std::move(key));
}

// Folds one row image into the held sums, with sign -1 to take it out and +1 to put it in. The
// tests repeat the WHERE clause of the fills. A row the SQL would leave out returns early; a
// stored value whose effect is unclear drops everything instead. Needs mutex_ held and columns_
// set.
void LedgerCache::apply_row(sqlite3* db, bool old_image, int sign) {
  // This reference dies when clear_locked() resets columns_, which is why each such call below is
  // followed by a return.
  const Columns& col = *columns_;
  const auto get = [&](int index) {
    sqlite3_value* v = nullptr;
    const int rc =
        old_image ? sqlite3_preupdate_old(db, index, &v) : sqlite3_preupdate_new(db, index, &v);
    return rc == SQLITE_OK ? v : nullptr;
  };
  sqlite3_value* type = get(col.type);
  sqlite3_value* amount = get(col.amount);
  sqlite3_value* category = get(col.category_id);
  sqlite3_value* transfer = get(col.is_transfer);
  sqlite3_value* method = get(col.payment_method);
  sqlite3_value* date = get(col.date);
  if (!type || !amount || !category || !transfer || !method || !date) {
    clear_locked();
    return;
  }
  // The fills compare the type with text, and a null, number or blob equals neither 'income' nor
  // 'expense'.
  if (sqlite3_value_type(type) != SQLITE_TEXT)
    return;
  const std::string_view kind = value_text(type);
  const bool income = kind == "income";
  if (!income && kind != "expense")
    return;

  // The analytics-included test, as the SQL expression reads the stored values.
  switch (sqlite3_value_type(transfer)) {
    case SQLITE_NULL:
      break;
    case SQLITE_INTEGER:
      if (sqlite3_value_int64(transfer) != 0)
        return;
      break;
    case SQLITE_FLOAT:
      if (sqlite3_value_double(transfer) != 0.0)
        return;
      break;
    default:
      clear_locked();
      return;
  }
  // A null or a number cannot spell the adjustment text, so such rows are included without a
  // comparison.
  switch (sqlite3_value_type(method)) {
    case SQLITE_NULL:
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      break;
    case SQLITE_TEXT:
      if (is_adjustment_text(value_text(method)))
        return;
      break;
    default:
      clear_locked();
      return;
  }
  const int category_type = sqlite3_value_type(category);
  // A real, text, blob or null amount would be summed by SQLite's own conversion rules, which this
  // integer sum does not copy.
  if (sqlite3_value_type(amount) != SQLITE_INTEGER ||
      (category_type != SQLITE_NULL && category_type != SQLITE_INTEGER)) {
    clear_locked();
    return;
  }
  // Widened before the sign is applied: negating the smallest 64-bit integer would overflow in 64
  // bits.
  const core::int128 cents = core::int128{sqlite3_value_int64(amount)} * sign;
  const std::optional<std::int64_t> category_id =
      category_type == SQLITE_INTEGER ? std::optional(sqlite3_value_int64(category)) : std::nullopt;

  // The row's currency, for the figures kept per currency.
  std::string code;
  // The currency is worked out only when some figure needs it.
  bool by_code = !currency_months_.empty() || !currency_incomes_.empty();
  if (by_code) {
    sqlite3_value* account = col.account_id >= 0 ? get(col.account_id) : nullptr;
    sqlite3_value* kept = col.currency >= 0 ? get(col.currency) : nullptr;
    // A column that is absent or cannot be read is treated as a blob, a type the next test
    // refuses.
    const int account_type = account ? sqlite3_value_type(account) : SQLITE_BLOB;
    const int kept_type = kept ? sqlite3_value_type(kept) : SQLITE_BLOB;
    // Here the per-currency figures alone are dropped; the whole-ledger sums do not depend on the
    // currency and are still corrected below.
    if (!rule_ || (account_type != SQLITE_NULL && account_type != SQLITE_INTEGER) ||
        (kept_type != SQLITE_NULL && kept_type != SQLITE_TEXT)) {
      drop_currency_figures();
      by_code = false;
    } else {
      code = rule_->of(
          account_type == SQLITE_INTEGER ? std::optional(sqlite3_value_int64(account))
                                         : std::nullopt,
          kept_type == SQLITE_TEXT ? std::optional(std::string(value_text(kept))) : std::nullopt);
    }
  }

  // Incomes count whatever their date, so this comes before the date test. An income without a
  // usable date changes the all-time total and no month.
  if (income && income_) {
    income_->first += cents;
    income_->second += sign;
  }
  if (income && by_code) {
    // A currency not yet asked for has no entry and gets none here; an entry started from this one
    // row would pass for the full total.
    if (const auto it = currency_incomes_.find(code); it != currency_incomes_.end()) {
      it->second.sum += cents;
      it->second.count += sign;
    }
  }
  if (sqlite3_value_type(date) != SQLITE_TEXT)
    return;
  const std::string_view day = value_text(date);
  if (day.size() < 8)
    return;
  const std::string key(day.substr(0, 8));
  // The same change goes into two maps: key '2024-03-' for the whole ledger and, say,
  // 'EUR|2024-03-' for one currency.
  add_to_month(months_, key, day, income, cents, sign, category_id);
  if (by_code)
    add_to_month(currency_months_, code + "|" + key, day, income, cents, sign, category_id);
}

void LedgerCache::add_to_month(std::unordered_map<std::string, Month>& months,
                               const std::string& key, std::string_view day, bool income,
                               core::int128 cents, int sign, std::optional<std::int64_t> category) {
  // A month not held is left alone, since its later fill will read this row from the database.
  const auto it = months.find(key);
  if (it == months.end())
    return;
  Month& m = it->second;
  // Compares as text, like the SQL window. For March 2024 the bounds are '2024-03-01' and
  // '2024-03-31', so '2024-03-31 10:00' sorts after the end and is left out here as it is there.
  std::string from(day.substr(0, 8));
  from += "01";
  if (day < std::string_view(from) || day > std::string_view(m.to))
    return;
  if (income) {
    m.income_sum += cents;
    m.income_count += sign;
  } else {
    m.expense_sum += cents;
    // An expense without a category counts in the month's sum alone. Taking out the last row of a
    // category leaves an entry of zero sum and zero count, which reads the same as no entry.
    if (category) {
      auto& [sum, count] = m.by_category[*category];
      sum += cents;
      count += sign;
    }
  }
}

// ---------------------------------------------------------------- filling

void LedgerCache::read_columns() {
  Columns found;
  Statement s = connection_.prepare("SELECT cid, name FROM pragma_table_info('transactions')");
  while (s.step()) {
    const int cid = static_cast<int>(s.int64(0));
    const std::string name = s.text(1);
    if (name == "type")
      found.type = cid;
    else if (name == "amount_cents")
      found.amount = cid;
    else if (name == "category_id")
      found.category_id = cid;
    else if (name == "is_transfer")
      found.is_transfer = cid;
    else if (name == "payment_method")
      found.payment_method = cid;
    else if (name == "date")
      found.date = cid;
    else if (name == "account_id")
      found.account_id = cid;
    else if (name == "currency")
      found.currency = cid;
  }
  // Without these six columns a row cannot be classified, so columns_ stays unset and no sums are
  // served. The account and currency columns may be absent; the methods that need them test for
  // that.
  if (found.type < 0 || found.amount < 0 || found.category_id < 0 || found.is_transfer < 0 ||
      found.payment_method < 0 || found.date < 0) {
    return;
  }
  {
    Statement a = connection_.prepare(
        "SELECT cid FROM pragma_table_info('accounts') WHERE name = 'currency'");
    if (a.step())
      found.account_currency = static_cast<int>(a.int64(0));
  }
  // Tells just that the table exists. Whether its triggers are in place is checked separately in
  // income_from_table().
  found.month_table = connection_
                          .scalar("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                                  {std::string(LEDGER_TOTALS_TABLE)})
                          .has_value();
  std::lock_guard lock(mutex_);
  columns_ = found;
}

// Makes the month's figures present in months_ and returns true if they can be served for this
// window. The window has to start on the 1st and end in the same month: '2024-03-01' to
// '2024-03-31' passes, '2024-03-02' or an end in April does not.
bool LedgerCache::ensure_month(const std::string& from, const std::string& to) {
  if (from.size() != 10 || to.size() != 10 || from.compare(0, 8, to, 0, 8) != 0 ||
      from.compare(8, 2, "01") != 0) {
    return false;
  }
  const std::string key = from.substr(0, 8);
  {
    std::lock_guard lock(mutex_);
    const auto it = months_.find(key);
    // One window is held per month. If March is held up to the 31st, a request up to the 15th gets
    // false and is answered by SQL instead of replacing the entry. A month found inexact also
    // stays, so its failed read is not repeated on each request.
    if (it != months_.end())
      return it->second.exact && it->second.to == to;
  }
  // read_columns() takes mutex_ itself, so it is called with the lock free.
  if (!columns_)
    read_columns();
  if (!columns_)
    return false;

  Month m;
  m.to = to;
  if (!columns_->month_table || g_month_fill.load() != MonthFill::table ||
      !fill_from_table(from, to, m)) {
    // Starts from an empty month, so nothing a refused table read may have added is counted twice.
    m = Month{};
    m.to = to;
    fill_from_rows(from, to, m);
  }
  std::lock_guard lock(mutex_);
  const bool exact = m.exact;
  months_.insert_or_assign(key, std::move(m));
  return exact;
}

// Adds up the month from the transactions themselves, one group per type and category id. A
// condition, if given, narrows the rows to one currency, and its parameters come from the same
// call that built it.
void LedgerCache::fill_from_rows(const std::string& from, const std::string& to, Month& m,
                                 const std::string& condition,
                                 const std::vector<core::Value>& params) {
  Statement s = connection_.prepare(
      "SELECT t.type, t.category_id, COALESCE(SUM(t.amount_cents), 0), COUNT(*), "
      "COUNT(CASE WHEN typeof(t.amount_cents) <> 'integer' "
      "OR typeof(t.category_id) NOT IN ('integer', 'null') THEN 1 END) "
      "FROM transactions t "
      // The month window drives the search: the "+" keeps the planner off
      // the type index, whose sampled statistics make it look selective
      // while it covers nearly every row.
      "WHERE t.date >= ? AND t.date <= ? AND +t.type IN ('income', 'expense') AND " +
      core::analytics_included_expr("t.") + (condition.empty() ? "" : " AND " + condition) +
      " GROUP BY t.type, t.category_id");
  // The binding order follows the placeholders in the text: the two dates first, then those of the
  // condition, which stands last.
  std::vector<core::Value> bound{from, to};
  bound.insert(bound.end(), params.begin(), params.end());
  s.bind_all(bound);
  while (s.step()) {
    // The fifth column counts rows with an amount or category id of an unexpected type. One such
    // row makes the month inexact, and the ensure method then returns false.
    if (s.int64(4) != 0) {
      m.exact = false;
      continue;
    }
    const core::int128 sum = s.int64(2);
    const std::int64_t count = s.int64(3);
    if (s.text(0) == "income") {
      m.income_sum += sum;
      m.income_count += count;
    } else {
      m.expense_sum += sum;
      // Plain assignment is enough, because the grouping yields one row per category id among the
      // expenses.
      if (!s.is_null(1))
        m.by_category[s.int64(1)] = {sum, count};
    }
  }
}

bool LedgerCache::ensure_rule() {
  {
    std::lock_guard lock(mutex_);
    if (rule_)
      return true;
  }
  // Built with the lock free, since both arguments run queries; two callers may both build it, and
  // the later one is kept.
  RowCurrency rule(read_account_currencies(connection_), read_default_currency(connection_));
  std::lock_guard lock(mutex_);
  rule_ = std::move(rule);
  return true;
}

// Hands out a copy, so the caller's rule is unaffected when a write to accounts or settings drops
// the held one.
std::optional<RowCurrency> LedgerCache::row_currency() {
  if (!refresh() || !ensure_rule())
    return std::nullopt;
  std::lock_guard lock(mutex_);
  return rule_;
}

// Does for one currency what ensure_month() does for the whole ledger, with the currency in front
// of the key, as in 'EUR|2024-03-'. It also needs the currency column and the rule that assigns
// rows to currencies.
bool LedgerCache::ensure_currency_month(const std::string& from, const std::string& to,
                                        const std::string& currency) {
  if (from.size() != 10 || to.size() != 10 || from.compare(0, 8, to, 0, 8) != 0 ||
      from.compare(8, 2, "01") != 0) {
    return false;
  }
  const std::string key = currency + "|" + from.substr(0, 8);
  {
    std::lock_guard lock(mutex_);
    const auto it = currency_months_.find(key);
    if (it != currency_months_.end())
      return it->second.exact && it->second.to == to;
  }
  if (!columns_)
    read_columns();
  if (!columns_ || columns_->currency < 0 || !ensure_rule())
    return false;
  std::vector<core::Value> params;
  std::string condition;
  {
    std::lock_guard lock(mutex_);
    if (!rule_)
      return false;
    // Gives the SQL form of the rule, used if the rows have to be read, and fills params to match.
    condition = rule_->in("t.", currency, params);
  }
  Month m;
  m.to = to;
  std::optional<RowCurrency> rule;
  {
    std::lock_guard lock(mutex_);
    // A copy lets the table read below use the rule without holding the lock, even if a write
    // drops rule_ meanwhile.
    rule = rule_;
  }
  if (!rule || !columns_->month_table || g_month_fill.load() != MonthFill::table ||
      !fill_from_table(from, to, m, &*rule, &currency)) {
    m = Month{};
    m.to = to;
    fill_from_rows(from, to, m, condition, params);
  }
  std::lock_guard lock(mutex_);
  // A write the read could not see would have dropped the rule.
  if (!rule_)
    return false;
  const bool exact = m.exact;
  currency_months_.insert_or_assign(key, std::move(m));
  return exact;
}

// One group of the kept month totals added to a month's figures: an
// income, or an expense counted by its category id when it has one (one
// group per category text: an id's rows may carry several).
void LedgerCache::add_group(Month& m, bool income, bool has_category, std::int64_t category_id,
                            core::int128 sum, std::int64_t rows) {
  if (income) {
    m.income_sum += sum;
    m.income_count += rows;
    return;
  }
  m.expense_sum += sum;
  if (has_category) {
    auto& [category_sum, category_rows] = m.by_category[category_id];
    category_sum += sum;
    category_rows += rows;
  }
}

// False means the table cannot answer and the rows must be read. True with m.exact false is a
// different result: the table did answer, and it says the month holds rows that cannot be summed
// exactly. A rule and currency, given together, narrow the groups to one currency.
bool LedgerCache::fill_from_table(const std::string& from, const std::string& to, Month& m,
                                  const RowCurrency* rule, const std::string* currency) {
  // The table keeps whole calendar months only.
  const auto first = core::parse_calendar_date(from);
  // Formatting the parsed date back refuses any spelling that is not the standard one.
  if (!first || core::format_iso_date(*first) != from)
    return false;
  // The end must be the month's true last day: for February 2024 that is '2024-02-29', and a
  // window up to the 28th is refused.
  const std::chrono::year_month_day last = first->year() / first->month() / std::chrono::last;
  if (core::format_iso_date(last) != to)
    return false;
  {
    std::lock_guard lock(mutex_);
    // While inserts are deferred, a month with rows the table has not yet taken in must come from
    // the rows.
    if (deferring_ && (all_behind_ || behind_months_.contains(from.substr(0, 8))))
      return false;
  }
  // Without a rule SQLite can add the groups up itself; with one, each group's currency has to be
  // worked out here, so they are read singly.
  if (rule == nullptr)
    return fill_month_from_table(from.substr(0, 7), m);
  Statement s = connection_.prepare(
      "SELECT type, category_state, category_id, amount_cents, row_count, odd_count, "
      "typeof(amount_cents) = 'integer', account_state, account_id, kept_currency FROM "
      "ledger_totals WHERE month = ? AND scope = 0");
  s.bind(1, from.substr(0, 7));
  std::string kept;
  while (s.step()) {
    const std::int64_t rows = s.int64(4);
    // Tested before the currency, so an odd row in any currency makes the month inexact for each
    // of them.
    if (s.int64(5) != 0 || s.int64(6) == 0) {
      m.exact = false;
      continue;
    }
    if (rows == 0)
      continue;
    // The group's currency by the rule (`account_currency.hpp`).
    s.text_into(9, kept);
    // State 1 marks a group with an account id; any other state is passed to the rule as no
    // account. An empty kept_currency likewise means that the rows keep none.
    const std::optional<std::int64_t> account =
        s.int64(7) == 1 ? std::optional<std::int64_t>(s.int64(8)) : std::nullopt;
    if (rule->of(account, kept.empty() ? std::nullopt : std::optional<std::string>(kept)) !=
        *currency)
      continue;
    add_group(m, s.text(0) == "income", s.int64(1) == 1, s.int64(2), s.int64(3), rows);
  }
  return true;
}

bool LedgerCache::fill_month_from_table(const std::string& month, Month& m) {
  // The month's groups of every account and category text, added up by
  // SQLite along the table's key (the groups of one type and category id
  // lie side by side in it, so nothing is sorted). Each amount is added in
  // two halves, its high 32 bits (shifted with their sign) and its low 32
  // bits, which no month's groups can take past the integer range; they
  // are put together here.
  Statement s = connection_.prepare(
      "SELECT type = 'income', category_state, category_id, SUM(amount_cents >> 32), "
      "SUM(amount_cents & 4294967295), SUM(row_count), MAX(odd_count <> 0), "
      "MIN(typeof(amount_cents) = 'integer') FROM ledger_totals WHERE month = ? AND scope = 0 "
      "GROUP BY type, category_state, category_id");
  s.bind(1, month);
  while (s.step()) {
    const Statement::RowLock lock(s);
    // These two columns are the worst case over the combined groups, so one odd row or one
    // non-integer amount is enough to spoil the month.
    if (s.int64(6) != 0 || s.int64(7) == 0) {
      m.exact = false;
      continue;
    }
    const std::int64_t rows = s.int64(5);
    if (rows == 0)
      continue;
    // Joins the halves. For an amount of -5 the high half is -1 and the low half 4294967291, and
    // -1 * 4294967296 + 4294967291 gives -5 again. The 128-bit product leaves room for sums beyond
    // 64 bits, which servable() refuses later.
    const core::int128 sum = core::int128{s.int64(3)} * (core::int128{1} << 32) + s.int64(4);
    add_group(m, s.int64(0) != 0, s.int64(1) == 1, s.int64(2), sum, rows);
  }
  return true;
}

// Loads the three views of the categories together, so that a write to that table, which resets
// categories_, drops them as one.
bool LedgerCache::ensure_categories() {
  {
    std::lock_guard lock(mutex_);
    if (categories_)
      return true;
  }
  Categories loaded;
  {
    Statement s = connection_.prepare("SELECT id FROM categories WHERE is_savings = 1");
    while (s.step())
      loaded.savings_ids.insert(s.int64(0));
  }
  loaded.lookup = read_savings_lookup(connection_);
  {
    // kelvo_fold_name(name) = kelvo_fold_name(?) AND type = ?, smallest id.
    Statement s = connection_.prepare(
        "SELECT id, name, type FROM categories WHERE name IS NOT NULL AND typeof(type) = 'text' "
        "ORDER BY id");
    // Rows come by rising id and try_emplace keeps the first, so of ids 3 and 7 with the same
    // folded name and type, 3 wins.
    while (s.step())
      loaded.by_name.try_emplace({core::fold_name(s.text(1)), s.text(2)}, s.int64(0));
  }
  std::lock_guard lock(mutex_);
  categories_ = std::move(loaded);
  return true;
}

// ------------------------------------------------------------------ reading

bool LedgerCache::ensure_ledger_currency() {
  {
    std::lock_guard lock(mutex_);
    if (ledger_currency_)
      return true;
  }
  if (!columns_)
    read_columns();
  // Without account ids in the ledger the currency cannot be settled here, and holds_only() then
  // answers false.
  if (!columns_ || columns_->account_id < 0)
    return false;
  const std::unordered_map<std::int64_t, std::string> accounts =
      read_account_currencies(connection_);
  const std::string fallback = read_default_currency(connection_);
  // The first currency met. The search stops at the first one that differs, and if none does, this
  // is the ledger's currency; it stays empty when there are no rows.
  std::optional<std::string> one;
  // Rows in more than one currency: the figures are kept per currency.
  const auto several = [&] {
    std::lock_guard lock(mutex_);
    ledger_currency_ =
        LedgerCurrency{.several = true, .currency = {}, .fallback = fallback, .accounts = {}};
    return true;
  };
  const auto same = [&](const std::string& currency) {
    if (!one)
      one = currency;
    return *one == currency;
  };
  // The rows without an account: the currency each keeps, else the default
  // one (`account_currency.hpp`); found through the account index.
  if (columns_->currency >= 0) {
    // Two distinct values already prove several currencies, so LIMIT 2 ends the query early.
    Statement orphans = connection_.prepare(
        "SELECT DISTINCT COALESCE(NULLIF(upper(trim(currency)), ''), ?) FROM transactions WHERE "
        "account_id IS NULL LIMIT 2");
    orphans.bind_all({core::Value(fallback)});
    while (orphans.step()) {
      if (!same(orphans.text(0)))
        return several();
    }
  } else if (connection_.scalar("SELECT 1 FROM transactions WHERE account_id IS NULL LIMIT 1")) {
    // All these rows share the default currency, so one of them is enough. The result can be
    // ignored, as nothing was recorded before it to differ from.
    same(fallback);
  }
  // Each account id the ledger names, once: a walk along the account index.
  Statement s = connection_.prepare(
      "WITH RECURSIVE named(id) AS (SELECT MIN(account_id) FROM transactions UNION ALL "
      "SELECT (SELECT MIN(account_id) FROM transactions WHERE account_id > named.id) FROM named "
      "WHERE named.id IS NOT NULL) "
      "SELECT id FROM named WHERE id IS NOT NULL");
  // The query jumps from each id to the next larger one: with rows naming accounts 2, 5 and 9 it
  // yields 2, 5, 9 and then a NULL that ends it, however many rows each account has.
  while (s.step()) {
    const core::Value id = s.value(0);
    // A row naming an account that is gone (written with the foreign keys
    // off) is read by SQL.
    const auto account = id.is_int() ? accounts.find(id.as_int()) : accounts.end();
    if (account == accounts.end())
      return false;
    if (!same(account->second.empty() ? fallback : account->second))
      return several();
  }
  // An empty ledger holds every currency's figures: zero. Its first row
  // drops this, and the next read learns the row's currency.
  LedgerCurrency found{.currency = one, .fallback = fallback, .accounts = {}};
  // Takes in all accounts of this currency, also those no row names yet, so that note_account()
  // can let their first row pass without a new search.
  for (const auto& [id, currency] : accounts) {
    if (one && (currency.empty() ? fallback : currency) == *one)
      found.accounts.insert(id);
  }
  std::lock_guard lock(mutex_);
  ledger_currency_ = std::move(found);
  return true;
}

// True means the whole-ledger figures answer the request: no currency was asked for, or the ledger
// is empty or wholly in that one. False may also mean unknown; callers then use per-currency
// figures, which hold in both cases.
bool LedgerCache::holds_only(const std::optional<std::string>& currency) {
  if (!currency)
    return true;
  if (!ensure_ledger_currency())
    return false;
  std::lock_guard lock(mutex_);
  return ledger_currency_ && !ledger_currency_->several &&
         (!ledger_currency_->currency || *ledger_currency_->currency == *currency);
}

std::optional<LedgerCache::MonthTotals> LedgerCache::month_totals(
    const std::string& from, const std::string& to, const std::optional<std::string>& currency) {
  if (!refresh() || !ensure_categories())
    return std::nullopt;
  // Every row, or (in a book of several currencies) those in `currency`.
  const bool all = holds_only(currency);
  // Binds as all ? !ensure_month : (!currency || !ensure_currency_month). When all is false a
  // currency was given, so the test on it merely guards the dereference.
  if (all ? !ensure_month(from, to) : !currency || !ensure_currency_month(from, to, *currency))
    return std::nullopt;
  std::lock_guard lock(mutex_);
  const auto& months = all ? months_ : currency_months_;
  // Looked up again because the lock was free since the fill, and a write may have dropped the
  // month.
  const auto it = months.find(all ? from.substr(0, 8) : *currency + "|" + from.substr(0, 8));
  if (it == months.end() || !categories_)
    return std::nullopt;
  const Month& m = it->second;
  core::int128 savings = 0;
  // Savings are picked out at reading time: with category sums of 3000 for id 4 and 1200 for id 9,
  // and id 4 a savings category, the result is 3000.
  for (const std::int64_t id : categories_->savings_ids) {
    const auto found = m.by_category.find(id);
    if (found != m.by_category.end())
      savings += found->second.first;
  }
  // One figure beyond the limit refuses the whole answer, so the caller does not mix cached and
  // SQL figures.
  if (!servable(m.income_sum) || !servable(m.expense_sum) || !servable(savings))
    return std::nullopt;
  return MonthTotals{.income_sum = narrow(m.income_sum),
                     .income_count = m.income_count,
                     .expense_sum = narrow(m.expense_sum),
                     .savings_sum = narrow(savings)};
}

// Covers expenses alone, since incomes are not kept by category. A category without an entry had
// no expenses in a month that is fully known, so zero is a real answer and not a refusal.
std::optional<LedgerCache::Sums> LedgerCache::category_month(
    const std::string& from, const std::string& to, std::int64_t category_id,
    const std::optional<std::string>& currency) {
  if (!refresh())
    return std::nullopt;
  const bool all = holds_only(currency);
  if (all ? !ensure_month(from, to) : !currency || !ensure_currency_month(from, to, *currency))
    return std::nullopt;
  std::lock_guard lock(mutex_);
  const auto& months = all ? months_ : currency_months_;
  const auto it = months.find(all ? from.substr(0, 8) : *currency + "|" + from.substr(0, 8));
  if (it == months.end())
    return std::nullopt;
  const auto found = it->second.by_category.find(category_id);
  if (found == it->second.by_category.end())
    return Sums{};
  if (!servable(found->second.first))
    return std::nullopt;
  return Sums{.sum = narrow(found->second.first), .count = found->second.second};
}

std::optional<LedgerCache::Sums> LedgerCache::income_totals(
    const std::optional<std::string>& currency) {
  if (!refresh())
    return std::nullopt;
  if (!holds_only(currency))
    return currency ? currency_income_totals(*currency) : std::nullopt;
  {
    std::lock_guard lock(mutex_);
    if (income_) {
      // An inexact or too large total is held too, so the ledger is not scanned again until a
      // write or refresh drops it.
      if (!income_exact_ || !servable(income_->first))
        return std::nullopt;
      return Sums{.sum = narrow(income_->first), .count = income_->second};
    }
  }
  if (!columns_)
    read_columns();
  if (!columns_)
    return std::nullopt;
  std::optional<std::pair<core::int128, std::int64_t>> read;
  bool exact = true;
  if (columns_->month_table && g_income_fill.load() == IncomeFill::table)
    read = income_from_table();
  if (!read) {
    Statement s = connection_.prepare(
        "SELECT COALESCE(SUM(t.amount_cents), 0), COUNT(*), "
        "COUNT(CASE WHEN typeof(t.amount_cents) <> 'integer' THEN 1 END) "
        "FROM transactions t WHERE t.type = 'income' AND " +
        core::analytics_included_expr("t."));
    // An aggregate without GROUP BY yields exactly one row, even from an empty table, so one step
    // suffices.
    s.step();
    read = std::pair{core::int128{s.int64(0)}, s.int64(1)};
    exact = s.int64(2) == 0;
  }
  const auto [sum, count] = *read;
  std::lock_guard lock(mutex_);
  // Stored before the test below, so that the hook can keep correcting it; a sum that is too large
  // now may come back under the limit.
  income_ = read;
  income_exact_ = exact;
  if (!exact || !servable(sum))
    return std::nullopt;
  return Sums{.sum = narrow(sum), .count = count};
}

// The per-currency counterpart of income_totals(), which has already called refresh(). Entries are
// filled on first request and corrected by apply_row() afterwards.
std::optional<LedgerCache::Sums> LedgerCache::currency_income_totals(const std::string& currency) {
  {
    std::lock_guard lock(mutex_);
    if (const auto it = currency_incomes_.find(currency); it != currency_incomes_.end()) {
      if (!it->second.exact || !servable(it->second.sum))
        return std::nullopt;
      return Sums{.sum = narrow(it->second.sum), .count = it->second.count};
    }
  }
  if (!columns_)
    read_columns();
  if (!columns_ || columns_->currency < 0 || !ensure_rule())
    return std::nullopt;
  std::vector<core::Value> params;
  std::string condition;
  {
    std::lock_guard lock(mutex_);
    if (!rule_)
      return std::nullopt;
    condition = rule_->in("t.", currency, params);
  }
  std::optional<RowCurrency> rule;
  {
    std::lock_guard lock(mutex_);
    rule = rule_;
  }
  Incomes read;
  std::optional<std::pair<core::int128, std::int64_t>> from_table;
  if (rule && columns_->month_table && g_income_fill.load() == IncomeFill::table)
    from_table = income_from_table(&*rule, &currency);
  if (from_table) {
    read = Incomes{.sum = from_table->first, .count = from_table->second, .exact = true};
  } else {
    Statement s = connection_.prepare(
        "SELECT COALESCE(SUM(t.amount_cents), 0), COUNT(*), "
        "COUNT(CASE WHEN typeof(t.amount_cents) <> 'integer' THEN 1 END) "
        "FROM transactions t WHERE t.type = 'income' AND " +
        core::analytics_included_expr("t.") + " AND " + condition);
    s.bind_all(params);
    s.step();
    read = Incomes{.sum = s.int64(0), .count = s.int64(1), .exact = s.int64(2) == 0};
  }
  std::lock_guard lock(mutex_);
  // A missing rule means that accounts, settings or the row currencies changed during the read, so
  // the result may be sorted by the old rule and is not stored.
  if (!rule_)
    return std::nullopt;
  currency_incomes_.insert_or_assign(currency, read);
  if (!read.exact || !servable(read.sum))
    return std::nullopt;
  return Sums{.sum = narrow(read.sum), .count = read.count};
}

// An analytics-included income lies, whatever its date, in scope 0 (a text
// date in its month) or scope 1 (any other date), under its stored type: a
// row of scope 2 is a transfer or an adjustment by the very test that
// excludes it, and the excluded rows of scope 1 are those whose transfer
// flag is stored as a real, a text or a blob, which are odd rows. So the
// incomes are the groups of type 'income' in scopes 0 and 1, given that
// - the table and all its triggers are there;
// - no group of that type, in any scope, holds an odd row (an amount that
//   is not an integer, a flag or a payment method of an unexpected type,
//   ...), which only the rows themselves can fold;
// - every one of their sums is still an integer (a sum that once left the
//   integer range is kept as a real);
// - the ledger's table declares no collation: under one (NOCASE, RTRIM)
//   type = 'income' also takes rows stored as 'INCOME' or 'income ', which
//   the table keeps in groups of their own.
// The checks and the sums read one state of the file.
std::optional<std::pair<core::int128, std::int64_t>> LedgerCache::income_from_table(
    const RowCurrency* rule, const std::string* currency) {
  using Totals = std::optional<std::pair<core::int128, std::int64_t>>;
  // An empty result at any point below makes the caller add up the rows instead.
  return in_read_transaction(connection_, [&]() -> Totals {
    // While inserts are deferred the table lacks a trigger by design, and
    // was checked when they began.
    bool deferring = false;
    bool behind = false;
    {
      std::lock_guard lock(mutex_);
      deferring = deferring_;
      behind = all_behind_ || income_behind_;
    }
    if (deferring ? behind : !ledger_totals_kept(connection_))
      return std::nullopt;
    const auto collation = connection_.scalar(
        "SELECT instr(upper(sql), 'COLLATE') FROM sqlite_master WHERE type = 'table' AND name = "
        "'transactions'");
    // A COLLATE anywhere in the table's definition refuses, even on another column; that costs a
    // scan but cannot give a wrong sum.
    if (!collation || !collation->is_int() || collation->as_int() != 0)
      return std::nullopt;
    Statement s = connection_.prepare(
        "SELECT scope, amount_cents, row_count, odd_count, typeof(amount_cents) = 'integer', "
        "account_state, account_id, kept_currency FROM ledger_totals WHERE type = 'income'");
    core::int128 sum = 0;
    std::int64_t count = 0;
    std::string kept;
    while (s.step()) {
      const std::int64_t scope = s.int64(0);
      // The odd-row test precedes the skip of scope 2, because an odd row in any scope rules the
      // table out. An unknown scope number does the same.
      if (s.int64(3) != 0 || s.int64(4) == 0 || scope < 0 || scope > 2)
        return std::nullopt;
      if (scope == 2)
        continue;
      if (rule != nullptr) {
        // The group's currency by the rule (`account_currency.hpp`).
        s.text_into(7, kept);
        const std::optional<std::int64_t> account =
            s.int64(5) == 1 ? std::optional<std::int64_t>(s.int64(6)) : std::nullopt;
        if (rule->of(account, kept.empty() ? std::nullopt : std::optional<std::string>(kept)) !=
            *currency) {
          continue;
        }
      }
      // Added in 128 bits: each group fits in 64, but their total need not.
      sum += s.int64(1);
      count += s.int64(2);
    }
    return std::pair{sum, count};
  });
}

// Holds what read returns, per year and month, until a write to the categories or budget tables
// drops it. The callback runs with mutex_ released, so it may use this cache itself. With caches
// off, its result is passed straight through.
LedgerCache::BudgetCells LedgerCache::budget_month(int year, int month,
                                                   const std::function<BudgetCells()>& read) {
  if (!refresh())
    return read();
  {
    std::lock_guard lock(mutex_);
    const auto it = budget_months_.find({year, month});
    if (it != budget_months_.end())
      return it->second;
  }
  BudgetCells cells = read();
  std::lock_guard lock(mutex_);
  budget_months_[{year, month}] = cells;
  return cells;
}

// Any write to settings drops this value, whichever key was written, since the hook does not look
// at the key.
std::string LedgerCache::language(const std::function<std::string()>& read) {
  if (!refresh())
    return read();
  {
    std::lock_guard lock(mutex_);
    if (language_)
      return *language_;
  }
  std::string value = read();
  std::lock_guard lock(mutex_);
  language_ = value;
  return value;
}

// Shared by the setting and counter lookups; figures must be a member map that mutex_ guards and
// the hook clears. An entry stored by another caller during read() stays, as emplace does not
// overwrite, while this caller still gets the value it read.
template <class Figure>
Figure LedgerCache::remembered(std::unordered_map<std::string, Figure>& figures,
                               const std::string& key, const std::function<Figure()>& read) {
  if (!refresh())
    return read();
  {
    std::lock_guard lock(mutex_);
    if (const auto found = figures.find(key); found != figures.end())
      return found->second;
  }
  Figure value = read();
  std::lock_guard lock(mutex_);
  figures.emplace(key, value);
  return value;
}

// An absent setting is remembered as well: the empty optional is stored like any other value and
// saves the next query.
std::optional<std::string> LedgerCache::setting(
    const std::string& key, const std::function<std::optional<std::string>()>& read) {
  return remembered(settings_, key, read);
}

std::int64_t LedgerCache::achievement_counter(const std::string& key,
                                              const std::function<std::int64_t()>& read) {
  return remembered(counters_, key, read);
}

// Shared ownership lets a caller go on using the lookup after a category write has dropped
// categories_. Null means the cache has none to offer.
std::shared_ptr<const core::SavingsLookup> LedgerCache::savings_lookup() {
  if (!refresh() || !ensure_categories())
    return nullptr;
  std::lock_guard lock(mutex_);
  if (!categories_)
    return nullptr;
  return categories_->lookup;
}

// The two levels of optional mean different things: outer empty, the cache cannot answer; inner
// empty, no category has that name and type. The name must already be folded as core::fold_name
// does, since it is compared as given.
std::optional<std::optional<std::int64_t>> LedgerCache::category_id_by_name(
    const std::string& folded_name, const std::string& type) {
  if (!refresh() || !ensure_categories())
    return std::nullopt;
  std::lock_guard lock(mutex_);
  if (!categories_)
    return std::nullopt;
  const auto it = categories_->by_name.find({folded_name, type});
  if (it == categories_->by_name.end())
    return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(it->second);
}

}  // namespace kelvo::db
