/*
 * Reads and writes the accounts table: finds accounts by id, folded name or global id, moves their
 * running balances, spots their names in free text and works out a balance at a past date. Single
 * rows come through query_one and lists through get_accounts, and both build records with
 * read_record. Amounts are stored as integer cents and converted on the way in and out. A balance
 * movement takes one of two paths: straight to the store, or into the DeferredBalances registered
 * for the thread, whose finish must run while the transaction is still open.
 */
#include "kelvo/db/repositories/account_repository.hpp"

#include <algorithm>
#include <set>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/sync_utils.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/account_currency.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/constants.hpp"
#include "kelvo/db/ledger_rules.hpp"

namespace kelvo::db {

namespace {

using core::Money;
using core::Value;

// Gives the name that adding, creating and updating store: stripped, or ValueError when nothing is
// left. Those methods call it before their first statement, so a blank name changes nothing.
std::string normalize_name(const std::string& name) {
  std::string trimmed(core::strip(name));
  if (trimmed.empty())
    throw ValueError("Account name cannot be empty");
  return trimmed;
}

// Parses the type filter and drops repeats, so "card" and "credit" together give one entry. An
// absent list and an empty one both give an empty result, which get_accounts takes as no filter.
std::vector<std::string> canonical_types(const std::optional<std::vector<std::string>>& types) {
  std::vector<std::string> out;
  if (!types)
    return out;
  for (const std::string& t : *types) {
    const std::string canonical = canonical_account_type(t);
    if (std::find(out.begin(), out.end(), canonical) == out.end())
      out.push_back(canonical);
  }
  return out;
}

// Folded words of a name that may name the account on their own.
std::vector<std::string> account_aliases(const std::string& name) {
  // The whole folded name comes first, then its words of three bytes or more. With no stopword
  // among them, "ab gold visa" gives "ab gold visa", "gold" and "visa"; "ab" is too short. A
  // one-word name is not listed twice.
  std::vector<std::string> aliases;
  const std::string folded = core::fold_text(name);
  if (folded.empty())
    return aliases;
  aliases.push_back(folded);
  std::size_t start = 0;
  while (start <= folded.size()) {
    // Without a further space `find` gives npos, which the minimum turns into the end of the text;
    // `start` then lands past the end and the loop stops. Two spaces in a row give an empty word,
    // which the length test drops.
    const std::size_t end = std::min(folded.find(' ', start), folded.size());
    const std::string word = folded.substr(start, end - start);
    const bool stopword = std::find(ACCOUNT_ALIAS_STOPWORDS.begin(), ACCOUNT_ALIAS_STOPWORDS.end(),
                                    word) != ACCOUNT_ALIAS_STOPWORDS.end();
    if (word.size() >= 3 && !stopword && word != folded)
      aliases.push_back(word);
    start = end + 1;
  }
  return aliases;
}

// Expects folded text: an uppercase letter, like any byte outside a-z and 0-9, counts as a
// boundary.
bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// First occurrence of `alias` in `text` on word boundaries.
std::optional<std::size_t> find_on_boundaries(const std::string& text, const std::string& alias) {
  // A hit inside a longer word is passed over and the search goes on one byte later. In "visas
  // visa" the alias "visa" is met at 0, rejected for the "s" after it, and returned at 6.
  for (std::size_t pos = text.find(alias); pos != std::string::npos;
       pos = text.find(alias, pos + 1)) {
    const bool left_ok = pos == 0 || !is_word_char(text[pos - 1]);
    const std::size_t end = pos + alias.size();
    const bool right_ok = end == text.size() || !is_word_char(text[end]);
    if (left_ok && right_ok)
      return pos;
  }
  return std::nullopt;
}

// Counts spaces and adds one, so "gold visa" gives 2. An empty text would give 1, but
// account_aliases yields no empty alias.
std::size_t word_count(const std::string& folded) {
  return static_cast<std::size_t>(std::count(folded.begin(), folded.end(), ' ')) + 1;
}

}  // namespace

// ------------------------------------------------------------------ records

Json AccountRecord::to_json() const {
  Json j;
  j["id"] = id;
  j["name"] = name;
  j["balance"] = money_json(balance);
  j["account_type"] = account_type;
  j["currency"] = currency;
  j["is_default"] = is_default;
  j["created_at"] = created_at;
  j["global_id"] = optional_json(global_id);
  j["updated_at"] = optional_json(updated_at);
  j["sync_version"] = sync_version;
  j["last_modified_by_device_id"] = optional_json(last_modified_by_device_id);
  return j;
}

// Leaves out the sync fields that AccountRecord writes. get_default_account fills this record by
// position, so a field added or moved in the record must be followed there.
Json DefaultAccountRecord::to_json() const {
  Json j;
  j["id"] = id;
  j["name"] = name;
  j["balance"] = money_json(balance);
  j["account_type"] = account_type;
  j["currency"] = currency;
  j["is_default"] = is_default;
  j["created_at"] = created_at;
  return j;
}

Json AccountBalanceReport::to_json() const {
  Json rows_json = Json::array();
  for (const AccountBalanceRow& r : rows) {
    Json row;
    row["id"] = r.id;
    row["name"] = r.name;
    row["account_type"] = r.account_type;
    row["currency"] = r.currency;
    row["balance"] = money_json(r.balance);
    row["consolidated_balance"] = money_json(r.consolidated_balance);
    rows_json.push_back(std::move(row));
  }
  Json j;
  j["default_currency"] = default_currency;
  j["rows"] = std::move(rows_json);
  j["consolidated_total"] = money_json(consolidated_total);
  return j;
}

Json AccountBalanceAsOf::to_json() const {
  Json j;
  j["account_id"] = account_id;
  j["currency"] = currency;
  j["balance_as_of"] = money_json(balance_as_of);
  return j;
}

// Reads by position: the indexes 0 to 10 must follow the order of ACCOUNT_COLUMNS, and a column
// put in the middle shifts those after it. The statement must already stand on a row.
AccountRecord AccountRepository::read_record(const Statement& row) {
  AccountRecord r;
  r.id = row.int64(0);
  r.name = row.text(1);
  r.balance = core::cents_to_decimal(row.value(2));
  // The type is parsed on reading too, so that comparisons such as the one with "credit" also hold
  // for a row stored with another spelling.
  r.account_type = canonical_account_type(row.optional_text(3));
  r.currency = row.text(4);
  r.is_default = row.int64(5) != 0 ? 1 : 0;
  r.created_at = row.text(6);
  r.global_id = row.optional_text(7);
  r.updated_at = record_sync_time(row.optional_text(8));
  r.sync_version = row.int64(9);
  r.last_modified_by_device_id = row.optional_text(10);
  return r;
}

// ------------------------------------------------------------------ reading

std::optional<AccountRecord> AccountRepository::query_one(const std::string& where,
                                                          std::initializer_list<Value> params) {
  // `where` becomes part of the SQL as it stands; callers pass fixed conditions and hand the
  // values over in `params`. With several matches the lowest id is taken, which keeps the answer
  // the same from call to call.
  Statement stmt =
      db_.require_connection().prepare(std::string("SELECT ") + ACCOUNT_COLUMNS +
                                       " FROM accounts WHERE " + where + " ORDER BY id LIMIT 1");
  stmt.bind_all(params);
  if (!stmt.step())
    return std::nullopt;
  return read_record(stmt);
}

std::vector<AccountRecord> AccountRepository::get_accounts(
    const std::optional<std::vector<std::string>>& account_types) {
  const std::vector<std::string> types = canonical_types(account_types);
  Statement stmt = db_.require_connection().prepare(std::string("SELECT ") + ACCOUNT_COLUMNS +
                                                    " FROM accounts ORDER BY name, id");
  std::vector<AccountRecord> out;
  while (stmt.step()) {
    AccountRecord r = read_record(stmt);
    // Filtered here and not in the query, because the parsed type is compared: a row stored as
    // "card" already reads "credit" at this point.
    if (types.empty() || std::find(types.begin(), types.end(), r.account_type) != types.end()) {
      out.push_back(std::move(r));
    }
  }
  return out;
}

std::optional<AccountRecord> AccountRepository::get_account_by_name(const std::string& name) {
  const std::string trimmed(core::strip(name));
  if (trimmed.empty())
    return std::nullopt;
  // Both sides are folded by an SQL function that is not SQLite's own, so the connection must have
  // it registered before this query is prepared.
  return query_one("kelvo_fold_name(name) = kelvo_fold_name(?)", {trimmed});
}

std::optional<AccountRecord> AccountRepository::get_account_by_id(std::int64_t account_id) {
  return query_one("id = ?", {account_id});
}

std::optional<AccountRecord> AccountRepository::get_account_by_global_id(
    const std::string& global_id) {
  const std::string trimmed(core::strip(global_id));
  // A blank id finds nothing, even where a row holds an empty global_id.
  if (trimmed.empty())
    return std::nullopt;
  return query_one("global_id = ?", {trimmed});
}

std::optional<DefaultAccountRecord> AccountRepository::get_default_account() {
  const auto r = query_one("is_default = 1", {});
  if (!r)
    return std::nullopt;
  return DefaultAccountRecord{r->id,       r->name,       r->balance,   r->account_type,
                              r->currency, r->is_default, r->created_at};
}

std::vector<AccountRecord> AccountRepository::get_credit_accounts() {
  return get_accounts(std::vector<std::string>{"credit"});
}

// False for an id that names no account as well as for an account of another type.
bool AccountRepository::is_credit_account(std::int64_t account_id) {
  const auto r = get_account_by_id(account_id);
  return r && r->account_type == "credit";
}

// ------------------------------------------------------------------ writing

std::string AccountRepository::normalize_currency(const std::optional<std::string>& currency) {
  // Only an absent currency falls back to the settings; an empty one counts as given. Either way
  // the code goes through checked_currency.
  return checked_currency(currency ? *currency : db_.settings.get_default_currency());
}

// Parses and converts the input before the atomic block opens, so that a value refused here leaves
// the current default account as it was.
AccountRecord AccountRepository::add_account(const NewAccount& account) {
  const std::string name = normalize_name(account.name);
  const std::string type = canonical_account_type(account.account_type);
  const std::string currency = normalize_currency(account.currency);
  const std::int64_t balance = core::money_to_cents(account.opening_balance);
  // An id that is blank once stripped counts as absent, and a new ULID is generated at the insert.
  // The device id below is not stripped: just an empty one is replaced.
  const std::optional<std::string> given_id =
      account.global_id && !core::strip(*account.global_id).empty()
          ? std::optional<std::string>(std::string(core::strip(*account.global_id)))
          : std::nullopt;
  const std::string device = account.device_id && !account.device_id->empty()
                                 ? *account.device_id
                                 : std::string(core::DEFAULT_MASTER_DATA_DEVICE_ID);

  const std::int64_t id = db_.atomic([&] {
    Connection& c = db_.require_connection();
    // The old default is cleared in the same atomic block as the insert, so that the table does
    // not end with two defaults, nor with none when the insert fails.
    if (account.is_default)
      c.execute("UPDATE accounts SET is_default = 0 WHERE is_default <> 0");
    c.execute(
        "INSERT INTO accounts (name, balance_cents, account_type, currency, is_default, "
        "created_at, "
        "global_id, updated_at, sync_version, last_modified_by_device_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?)",
        {name, balance, type, currency, account.is_default ? 1 : 0, core::local_now_text(),
         given_id.value_or(core::generate_ulid()), core::utc_now_iso(), device});
    // Must be read on the same connection before another insert, which would replace the value.
    return c.last_insert_rowid();
  });
  // Reading the row back returns what is stored, with the type parsed by read_record, and not an
  // echo of the input.
  auto created = get_account_by_id(id);
  if (!created)
    throw RuntimeError("Failed to create account");
  return *created;
}

AccountRecord AccountRepository::get_or_create_account(
    const std::string& raw_name, const std::optional<std::string>& account_type,
    const std::optional<std::string>& currency) {
  // Look-up and insert share one atomic block. Asked for "cash" with "Cash" stored, it returns the
  // stored account; the type and currency arguments are then not even checked.
  return db_.atomic([&]() -> AccountRecord {
    const std::string name = normalize_name(raw_name);
    if (auto existing = get_account_by_name(name))
      return *existing;
    const std::string type = account_type ? canonical_account_type(account_type) : "bank";
    db_.require_connection().execute(
        "INSERT INTO accounts (name, balance_cents, account_type, currency, is_default, "
        "created_at, "
        "global_id, updated_at, sync_version, last_modified_by_device_id) "
        "VALUES (?, 0, ?, ?, 0, ?, ?, ?, 1, ?)",
        {name, type, normalize_currency(currency), core::local_now_text(), core::generate_ulid(),
         core::utc_now_iso(), core::DEFAULT_MASTER_DATA_DEVICE_ID});
    // The look-up above found no account of this folded name, so the row found now is the one just
    // inserted.
    auto created = get_account_by_name(name);
    if (!created)
      throw RuntimeError("Failed to create or retrieve account");
    return *created;
  });
}

// Name, type and currency are rewritten on each call; the default flag changes only when it is
// given, and the balance is not touched. An absent currency writes the default one, so a caller
// that means to keep the account's currency must pass it.
void AccountRepository::update_account(const AccountChanges& changes) {
  const std::string name = normalize_name(changes.name);
  const std::string type = canonical_account_type(changes.account_type);
  const bool stamp = changes.device_id && !changes.device_id->empty();

  db_.atomic([&] {
    Connection& c = db_.require_connection();
    // The currency the account holds, given back as it is stored, stays
    // as it is; any other is held to the program's currencies.
    const std::optional<Value> stored =
        changes.currency
            ? c.scalar("SELECT currency FROM accounts WHERE id = ?", {changes.account_id})
            : std::nullopt;
    // The comparison is exact: stored "abc" given back as "abc" skips the check, while "ABC" goes
    // through it.
    const std::string currency =
        stored && stored->is_text() && stored->as_text() == *changes.currency
            ? *changes.currency
            : normalize_currency(changes.currency);
    if (changes.is_default) {
      if (*changes.is_default) {
        // The other accounts are cleared first, so that from then on this one alone can carry the
        // flag.
        c.execute("UPDATE accounts SET is_default = 0 WHERE is_default <> 0 AND id <> ?",
                  {changes.account_id});
        c.execute("UPDATE accounts SET is_default = 1 WHERE id = ?", {changes.account_id});
      } else {
        // No other account is chosen instead, so this can leave the ledger without a default
        // account.
        c.execute("UPDATE accounts SET is_default = 0 WHERE id = ?", {changes.account_id});
      }
    }
    if (stamp) {
      // A sync_version of NULL or 0 counts as 1 before the step: NULL and 0 both become 2, and 5
      // becomes 6.
      c.execute(
          "UPDATE accounts SET name = ?, account_type = ?, currency = ?, "
          "last_modified_by_device_id = ?, updated_at = ?, "
          "sync_version = COALESCE(NULLIF(sync_version, 0), 1) + 1 WHERE id = ?",
          {name, type, currency, *changes.device_id, core::utc_now_iso(), changes.account_id});
    } else {
      // Without a device id the change is not stamped: updated_at, sync_version and the last
      // device stay as they were.
      c.execute("UPDATE accounts SET name = ?, account_type = ?, currency = ? WHERE id = ?",
                {name, type, currency, changes.account_id});
    }
  });
}

void AccountRepository::delete_account(std::int64_t account_id) {
  const std::string fallback = db_.settings.get_default_currency();
  db_.atomic([&] {
    Connection& c = db_.require_connection();
    // The rows stay in the ledger in the currency they were entered in
    // (`account_currency.hpp`): the account's, written on them as it goes.
    const RowCurrency rows(c, fallback);
    // Must run before the DELETE: the currency is looked up from the account, and EXISTS needs its
    // row. For an id without an account the test fails, so transactions that still carry that id
    // keep both it and their currency.
    c.execute(
        "UPDATE transactions SET currency = ?, account_id = NULL WHERE account_id = ? AND "
        "EXISTS (SELECT 1 FROM accounts WHERE id = ?)",
        {rows.of(account_id), account_id, account_id});
    c.execute("DELETE FROM accounts WHERE id = ?", {account_id});
  });
}

void AccountRepository::set_default_account(std::int64_t account_id) {
  db_.atomic([&] {
    // Tested before the flags are cleared, since an unknown id would otherwise take the flag from
    // the present default and give it to no one.
    if (!get_account_by_id(account_id)) {
      throw ValueError("Account " + std::to_string(account_id) + " not found");
    }
    db_.atomic([&] {
      Connection& c = db_.require_connection();
      c.execute("UPDATE accounts SET is_default = 0 WHERE is_default <> 0 AND id <> ?",
                {account_id});
      c.execute("UPDATE accounts SET is_default = 1 WHERE id = ?", {account_id});
    });
  });
}

namespace {

// Built once and shared by prepare_balance_update and update_account_balance, so that the
// statement compiled ahead is the one that runs. The added condition makes the update touch no row
// when the sum would leave the money range.
const std::string& balance_update_sql() {
  static const std::string sql =
      "UPDATE accounts SET balance_cents = balance_cents + ? WHERE id = ? AND " +
      money_sum_fits("balance_cents");
  return sql;
}

// The thread's run of deferred balances, if any.
thread_local DeferredBalances* t_deferred_balances = nullptr;

}  // namespace

// ------------------------------------------------------------ deferred balances

DeferredBalances::DeferredBalances(DatabaseBackend& backend) {
  // Outside a transaction the run stays inactive: it is not registered for the thread, and
  // movements go to the store as usual.
  Connection& connection = backend.require_connection();
  if (!connection.in_transaction())
    return;
  connection_ = &connection;
  // An earlier run on the thread is remembered and put back at the end, so nested runs must end in
  // the reverse order of their start. While the inner one is registered, movements are offered to
  // it alone.
  outer_ = t_deferred_balances;
  t_deferred_balances = this;
}

// Writes nothing: sums not handed over by finish are dropped. After finish the connection is null,
// so the outer run is not put back a second time.
DeferredBalances::~DeferredBalances() {
  if (connection_ != nullptr)
    t_deferred_balances = outer_;
}

bool DeferredBalances::move(std::int64_t account_id, std::int64_t cents) {
  auto it = balances_.find(account_id);
  // The store is read at an account's first movement; later ones work on the kept sum. A missing
  // account or a balance that is not an integer is kept as an empty entry, so it is not read again
  // and its movements go to the store.
  if (it == balances_.end()) {
    const auto stored =
        connection_->scalar("SELECT balance_cents FROM accounts WHERE id = ?", {account_id});
    std::optional<std::int64_t> balance;
    if (stored && stored->is_int())
      balance = stored->as_int();
    it = balances_.emplace(account_id, balance).first;
  }
  if (!it->second)
    return false;
  // The limit is shifted instead of adding first, so that the test itself cannot overflow. With a
  // limit of 1000, a balance of 990 and a movement of 15, 990 is compared with 985 and refused;
  // -990 and -15 fail against -985 in the same way.
  std::int64_t& balance = *it->second;
  // As the store's test: the sum stays within the money range.
  const bool fits = cents > 0 ? balance <= core::MAX_MONEY_CENTS - cents
                              : balance >= -core::MAX_MONEY_CENTS - cents;
  if (!fits) {
    // Thrown before the kept balance changes, so the sum still holds the movements accepted so
    // far.
    core::refuse_money_past_cents_range(
        (core::Money::from_cents(balance) + core::Money::from_cents(cents)).to_string());
  }
  balance += cents;
  return true;
}

bool DeferredBalances::finish() {
  // A run that was inactive or has already finished has nothing to write, which counts as success.
  if (connection_ == nullptr)
    return true;
  // Unregistered before the writes, so that later movements go to the store and the destructor has
  // nothing left to do even if a write throws.
  t_deferred_balances = outer_;
  Connection& connection = *connection_;
  connection_ = nullptr;
  // (A storage error can have undone the whole transaction.)
  if (!connection.in_transaction())
    return false;
  // Each write replaces the stored balance with the kept sum, so a balance changed past the run
  // would be lost. Empty entries are skipped, as the store already has their movements.
  for (const auto& [account_id, balance] : balances_) {
    if (balance)
      connection.execute("UPDATE accounts SET balance_cents = ? WHERE id = ?",
                         {*balance, account_id});
  }
  balances_.clear();
  return true;
}

void AccountRepository::prepare_balance_update() {
  db_.require_connection().prepare_ahead(balance_update_sql());
}

void AccountRepository::update_account_balance(std::int64_t account_id,
                                               const core::MoneyLike& delta) {
  const std::int64_t cents = core::money_to_cents(delta);
  // A zero movement ends here, before the account is looked for, so it raises nothing.
  if (cents == 0)
    return;
  // The run is used just for its own connection. When `move` returns false, for a balance it does
  // not keep, the movement goes on to the store below.
  if (DeferredBalances* run = t_deferred_balances; run != nullptr &&
                                                   run->connection_ == &db_.require_connection() &&
                                                   run->move(account_id, cents))
    return;
  // A balance beyond the integer range would turn into a float inside the
  // store: such a movement changes nothing and is refused, and the write it
  // belongs to rolls back.
  const int changed = db_.require_connection().execute(
      balance_update_sql(), with_money_sum_fits({cents, account_id}, cents));
  // No row changed has two causes: there is no such account, which is passed over, or the sum does
  // not fit, which is refused with the sum it would have reached.
  if (changed == 0) {
    if (const auto account = get_account_by_id(account_id)) {
      core::refuse_money_past_cents_range(
          (account->balance + core::Money::from_cents(cents)).to_string());
    }
  }
}

// ---------------------------------------------------------------- mentions

std::vector<AccountRecord> AccountRepository::find_account_mentions(
    const std::string& text, const std::optional<std::vector<std::string>>& account_types) {
  const std::string folded_text = core::fold_text(text);
  if (folded_text.empty())
    return {};

  struct Match {
    std::size_t position;
    std::size_t words;
    std::string folded_name;
    AccountRecord account;
  };
  std::vector<Match> matches;
  // Taken by plain reference because a matching account is moved out of the temporary list into
  // `matches`.
  for (AccountRecord& account : get_accounts(account_types)) {
    std::optional<std::pair<std::size_t, std::size_t>> best_score;  // (words, chars)
    std::size_t best_position = 0;
    for (const std::string& alias : account_aliases(account.name)) {
      const auto position = find_on_boundaries(folded_text, alias);
      if (!position)
        continue;
      const std::pair<std::size_t, std::size_t> score{word_count(alias), alias.size()};
      // Scores compare by words, then by bytes. For "Gold Visa" in "pay gold visa" the whole name
      // scores (2, 9) and beats "gold" at (1, 4), giving position 4. A tie keeps the earlier
      // alias: in "visa or gold", with neither word a stopword, "gold" wins and the position is 8.
      if (!best_score || score > *best_score) {
        best_score = score;
        best_position = *position;
      }
    }
    if (best_score) {
      // The braces are evaluated from left to right, so the name is folded before the account is
      // moved away. Putting the account first would fold an emptied name.
      matches.push_back(
          {best_position, best_score->first, core::casefold(account.name), std::move(account)});
    }
  }
  // At the same position the match with more words comes first, so "gold visa" precedes "gold".
  // Full ties keep the order of get_accounts, which the stable sort preserves.
  std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    if (a.position != b.position)
      return a.position < b.position;
    if (a.words != b.words)
      return a.words > b.words;
    return a.folded_name < b.folded_name;
  });
  std::vector<AccountRecord> out;
  out.reserve(matches.size());
  for (Match& m : matches)
    out.push_back(std::move(m.account));
  return out;
}

// ---------------------------------------------------------------- balances

AccountBalanceReport AccountRepository::get_account_balance_report() {
  AccountBalanceReport report;
  report.default_currency = db_.settings.get_default_currency();
  for (const AccountRecord& a : get_accounts()) {
    AccountBalanceRow row;
    row.id = a.id;
    row.name = a.name;
    // The fallbacks for an empty type or currency shape the report alone; nothing is written back.
    row.account_type = a.account_type.empty() ? "bank" : a.account_type;
    row.currency = a.currency.empty() ? report.default_currency : a.currency;
    row.balance = a.balance;
    row.consolidated_balance = a.balance;
    report.consolidated_total += a.balance;
    report.rows.push_back(std::move(row));
  }
  return report;
}

// Works backwards from the running balance: takes out the excluded transaction, then whatever is
// dated after the day. With a balance of 100, an excluded income of 20 and a later expense of 30,
// it gives 100 - 20 + 30 = 110. Transactions dated on the day itself stay in.
AccountBalanceAsOf AccountRepository::get_account_balance_as_of(
    std::int64_t account_id, const std::string& on_date,
    std::optional<std::int64_t> exclude_transaction_id) {
  const auto account = get_account_by_id(account_id);
  if (!account)
    throw ValueError("Account " + std::to_string(account_id) + " not found");
  const std::string day(core::strip(on_date));
  const auto parsed = core::parse_calendar_date(day);
  if (!parsed) {
    throw ValueError("Invalid balance date: " + core::repr(day) + ". Expected YYYY-MM-DD.");
  }
  Connection& c = db_.require_connection();
  Money balance = account->balance;
  if (exclude_transaction_id) {
    // The excluded transaction is undone whatever its date, but only if it belongs to this
    // account; another account's id changes nothing.
    Statement own =
        c.prepare("SELECT type, amount_cents FROM transactions WHERE id = ? AND account_id = ?");
    own.bind_all({*exclude_transaction_id, account_id});
    if (own.step()) {
      const Money amount = core::cents_to_decimal(own.value(1));
      balance = own.text(0) == "income" ? balance - amount : balance + amount;
    }
  }
  // Bound twice: as NULL it lets each later transaction count, otherwise it keeps the excluded one
  // out of the sum, where it would be undone a second time.
  const Value exclude = exclude_transaction_id ? Value(*exclude_transaction_id) : Value();
  const std::optional<Value> later = c.scalar(
      "SELECT COALESCE(SUM(CASE type WHEN 'income' THEN amount_cents ELSE -amount_cents END), 0) "
      "FROM transactions WHERE account_id = ? AND date > ? AND (? IS NULL OR id <> ?)",
      {account_id, core::format_iso_date(*parsed), exclude, exclude});
  balance -= core::cents_to_decimal(later.value_or(Value(0)));

  AccountBalanceAsOf out;
  out.account_id = account_id;
  const std::string currency = core::upper(core::strip(account->currency));
  out.currency = currency.empty() ? db_.settings.get_default_currency() : currency;
  out.balance_as_of = balance;
  return out;
}

}  // namespace kelvo::db
