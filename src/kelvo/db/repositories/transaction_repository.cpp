/*
 * Turns ledger rows into records and carries out the writes that add, edit, delete, transfer and
 * adjust them, keeping account balances in step with the rows. A write first normalizes its input
 * into cents, a checked type and a date, then changes the row and the balances it affects inside
 * one db_.atomic block, so a throw undoes them together. Edits and deletions read the old row
 * first and reverse its effect from that copy before the new state is applied. The methods named
 * with "locked" expect their caller to have opened the block. Rows with a sync id also reach the
 * change log, while transfer legs are stored without one and stay out of it.
 */
#include "kelvo/db/repositories/transaction_repository.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/currency_totals.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/core/sync_utils.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/worded_error.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/connection_warmup.hpp"
#include "kelvo/db/ledger_cache.hpp"
#include "kelvo/db/ledger_rules.hpp"

namespace kelvo::db {

// Returns a fresh record by value for one-off reads; a loop that wants to keep string storage can
// call read_transaction_record_into with its own record.
TransactionRecord read_transaction_record(const Statement& row, int first) {
  TransactionRecord r;
  read_transaction_record_into(row, r, first);
  return r;
}

// Every field is assigned in place, so a record read into again (a chunked
// walk) keeps its strings' storage.
void read_transaction_record_into(const Statement& row, TransactionRecord& r, int first) {
  // Offsets 0 to 23 must match the column order of TRANSACTION_COLUMNS, because columns are read
  // by position and a swapped pair would land in the wrong fields. A nonzero first serves a query
  // that selects other columns ahead of these.
  const int f = first;
  const Statement::RowLock lock(row);
  r.id = row.int64(f + 0);
  r.account_id = row.optional_int64(f + 1);
  row.text_into(f + 2, r.type);
  r.amount = core::cents_to_decimal(row.value(f + 3));
  row.optional_text_into(f + 4, r.description);
  row.optional_text_into(f + 5, r.category);
  r.category_id = row.optional_int64(f + 6);
  row.optional_text_into(f + 7, r.subcategory);
  row.optional_text_into(f + 8, r.note);
  row.text_into(f + 9, r.payment_method);
  row.optional_text_into(f + 10, r.receipt_path);
  r.to_account_id = row.optional_int64(f + 11);
  // Any nonzero stored value becomes 1, so readers can compare these two flags with 1 directly.
  r.is_transfer = row.int64(f + 12) != 0 ? 1 : 0;
  r.is_reconciled = row.int64(f + 13) != 0 ? 1 : 0;
  row.optional_text_into(f + 14, r.reconciled_at);
  if (r.reconciled_at)
    to_record_local_datetime(*r.reconciled_at);
  // NULL has to be tested separately, since a plain numeric read could not tell "no rate" from a
  // rate of 0.
  r.exchange_rate = row.is_null(f + 15) ? std::nullopt : std::optional<double>(row.real(f + 15));
  // Unlike amount, this column may be NULL: allow_none turns that into an empty optional, which
  // update_locked later writes back as NULL.
  r.converted_amount = core::cents_to_decimal(row.value(f + 16), core::allow_none);
  row.text_into(f + 17, r.date);
  row.text_into(f + 18, r.created_at);
  to_record_local_datetime(r.created_at);
  row.optional_text_into(f + 19, r.sync_id);
  r.sync_version = row.int64(f + 20);
  row.optional_text_into(f + 21, r.updated_at);
  to_record_sync_time(r.updated_at);
  row.optional_text_into(f + 22, r.last_modified_by_device_id);
  row.optional_text_into(f + 23, r.kept_currency);
}

Json TransactionRecord::to_json() const {
  Json j;
  j["id"] = id;
  j["account_id"] = optional_json(account_id);
  j["type"] = type;
  j["amount"] = money_json(amount);
  j["description"] = optional_json(description);
  j["category"] = optional_json(category);
  j["category_id"] = optional_json(category_id);
  j["subcategory"] = optional_json(subcategory);
  j["note"] = optional_json(note);
  j["payment_method"] = payment_method;
  j["receipt_path"] = optional_json(receipt_path);
  j["to_account_id"] = optional_json(to_account_id);
  j["is_transfer"] = is_transfer;
  j["is_reconciled"] = is_reconciled;
  j["reconciled_at"] = optional_json(reconciled_at);
  j["exchange_rate"] = optional_json(exchange_rate);
  j["converted_amount"] = money_json(converted_amount);
  j["date"] = date;
  j["created_at"] = created_at;
  j["sync_id"] = optional_json(sync_id);
  j["sync_version"] = sync_version;
  j["updated_at"] = optional_json(updated_at);
  j["last_modified_by_device_id"] = optional_json(last_modified_by_device_id);
  return j;
}

// Extends the base object with the account's name, so a field added to the base record's JSON
// shows up in listings as well.
Json TransactionListRecord::to_json() const {
  Json j = TransactionRecord::to_json();
  j["account_name"] = optional_json(account_name);
  return j;
}

// Reduces a record to the fields the core classification rules look at, which lets those rules
// work without knowing the database record; attach_feedback uses it to decide whether a row gets
// messages.
core::TransactionFacts transaction_facts(const TransactionRecord& row) {
  core::TransactionFacts f;
  f.type = row.type;
  f.amount = row.amount;
  f.category_id = core::Value(row.category_id);
  f.category = core::Value(row.category);
  f.is_transfer = row.is_transfer;
  f.payment_method = row.payment_method;
  return f;
}

// A missing id is an empty result, not an error, and each caller gives it its own meaning:
// update_locked throws, delete_transaction does nothing, and require_record reports a failure.
std::optional<TransactionRecord> TransactionRepository::get_transaction_by_id(std::int64_t tx_id) {
  Statement stmt = db_.require_connection().prepare(std::string("SELECT ") + TRANSACTION_COLUMNS +
                                                    " FROM transactions t WHERE t.id = ?");
  stmt.bind(1, tx_id);
  if (!stmt.step())
    return std::nullopt;
  return read_transaction_record(stmt);
}

core::Money TransactionRepository::validate_tx_amount(const core::MoneyLike& amount) {
  return checked_amount(amount);
}

// Finds the category id for a name within one transaction type. The name is trimmed and compared
// in folded form, so " Food " under "expense" matches an expense category Food but not an income
// category of the same name. No name, a blank name or no match gives an empty result, and the row
// then keeps its category as text without an id.
std::optional<std::int64_t> TransactionRepository::resolve_transaction_category_id(
    const std::string& type, const std::optional<std::string>& category) {
  if (!category)
    return std::nullopt;
  const std::string name(core::strip(*category));
  if (name.empty())
    return std::nullopt;
  Connection& c = db_.require_connection();
  // The connection may have no cache, and a name the cache does not find is not taken as final:
  // both cases go on to the query below.
  if (LedgerCache* cache = LedgerCache::of(c)) {
    if (const auto found = cache->category_id_by_name(core::fold_name(name), type))
      return *found;
  }
  // Both sides are folded by the same SQL function so the comparison is symmetric. If several
  // categories fold to one name, the lowest id wins, which keeps the answer stable between calls.
  const auto id = c.scalar(
      "SELECT id FROM categories WHERE kelvo_fold_name(name) = kelvo_fold_name(?) AND type = ? "
      "ORDER BY id LIMIT 1",
      {name, type});
  if (!id || !id->is_int())
    return std::nullopt;
  return id->as_int();
}

// Gives the signed change a row makes to its account: income of 12.50 is +12.50, and any other
// type is -12.50. Callers undo a row by negating this result, so adding and removing must both go
// through here to cancel out exactly.
core::Money TransactionRepository::balance_effect(const std::string& type, core::Money amount) {
  return type == "income" ? amount : -amount;
}

}  // namespace kelvo::db

// ------------------------------------------------------------ write paths

namespace kelvo::db {

namespace {

using core::Money;
using core::Value;

const core::Logger& ledger_logger() {
  static const core::Logger log("kelvo.db.transactions");
  return log;
}

// The caller's words `text` (the English `english` when empty), each
// "{field}" replaced by its value.
std::string worded(const std::string& text, const char* english,
                   const std::vector<std::pair<std::string, std::string>>& fields) {
  // A mark without a matching field is left in the text. transfer_locked depends on that: it fills
  // {from} and {to} first and {rate} in a second call.
  std::string out = text.empty() ? std::string(english) : text;
  for (const auto& [field, value] : fields) {
    const std::string mark = "{" + field + "}";
    // The search resumes after the inserted value, so a value that contains its own mark, such as
    // an account named "{name}", is not expanded again and the loop ends.
    for (std::size_t at = out.find(mark); at != std::string::npos;
         at = out.find(mark, at + value.size()))
      out.replace(at, mark.size(), value);
  }
  return out;
}

// No amount becomes SQL NULL, while a given amount must pass the range check before it can be
// stored.
Value cents_or_null(const core::MoneyLike& amount) {
  const auto cents = core::money_to_cents(amount, core::allow_none);
  if (cents)
    check_amount_cents(*cents);
  return cents ? Value(*cents) : Value();
}

// The 20 placeholders are bound by position in add_transaction, so a column added here needs its
// value at the same place in that list. The literals 0 and 1 store a new row as unreconciled and
// at sync version 1.
constexpr std::string_view INSERT_TRANSACTION_SQL =
    "INSERT INTO transactions (account_id, type, amount_cents, description, category, "
    "category_id, date, subcategory, payment_method, receipt_path, note, to_account_id, "
    "is_transfer, exchange_rate, converted_amount_cents, is_reconciled, created_at, sync_id, "
    "sync_version, updated_at, last_modified_by_device_id, currency) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, 1, ?, ?, ?)";

}  // namespace

// Both message keys are present even without a message, as null, so a client need not test for
// their existence.
Json CreatedTransaction::to_json() const {
  Json j = TransactionRecord::to_json();
  j["kelvo_achievement"] = kelvo_achievement ? kelvo_achievement->to_json() : Json(nullptr);
  j["kelvo_insight"] = kelvo_insight ? kelvo_insight->to_json() : Json(nullptr);
  return j;
}

// For callers that expect the row to exist: its absence is a RuntimeError made of the given
// failure text and the id, unlike the ValueError that update_locked raises for an unknown id.
TransactionRecord TransactionRepository::require_record(std::int64_t tx_id, const char* failure) {
  auto record = get_transaction_by_id(tx_id);
  if (!record)
    throw RuntimeError(std::string(failure) + " " + std::to_string(tx_id));
  return *record;
}

// Checks and normalizes a request without inserting anything. add_transaction and
// prepare_add_transaction share it, so the warm-up works on the same values the real insert would
// use. The type is settled before the category, because the category lookup depends on it.
TransactionRepository::NewRow TransactionRepository::new_row(const NewTransaction& tx) {
  NewRow row;
  row.amount = validate_tx_amount(tx.amount);
  row.cents = core::money_to_cents(row.amount);
  row.converted_cents = cents_or_null(tx.converted_amount);
  TransactionRecord& r = row.record;
  r.account_id = tx.account_id;
  r.type = written_row_type(tx.tx_type);
  // The record's amount is rebuilt from the cents, so the caller gets the value that reading the
  // stored row would give.
  r.amount = core::cents_to_decimal(Value(row.cents));
  check_text_length("description", tx.description);
  check_text_length("note", tx.note);
  r.description = tx.description;
  r.category = tx.category;
  // An id given by the caller takes precedence and is not compared with the category name; the
  // name is looked up just when no id is given.
  r.category_id =
      tx.category_id ? tx.category_id : resolve_transaction_category_id(r.type, tx.category);
  r.subcategory = tx.subcategory;
  r.note = tx.note;
  r.payment_method = tx.payment_method;
  r.receipt_path = tx.receipt_path;
  r.to_account_id = tx.to_account_id;
  r.is_transfer = tx.is_transfer != 0 ? 1 : 0;
  // SQLite stores a NaN as NULL.
  if (tx.exchange_rate && !std::isnan(*tx.exchange_rate))
    r.exchange_rate = tx.exchange_rate;
  r.converted_amount = core::cents_to_decimal(row.converted_cents, core::allow_none);
  r.date = tx.tx_date ? normalize_transaction_date(*tx.tx_date) : core::local_today_text();
  // A given id is trimmed, and a missing or blank one is replaced by a new ULID. Rows from this
  // path therefore have a nonempty sync id, which add_transaction relies on when it dereferences
  // the field for the change event.
  r.sync_id = tx.sync_id && !core::strip(*tx.sync_id).empty()
                  ? std::string(core::strip(*tx.sync_id))
                  : core::generate_ulid();
  r.last_modified_by_device_id = core::normalize_master_data_device_id(tx.device_id);
  // A row without an account keeps the currency it is given (a row read
  // back from a file, a copy of a deleted account's row), checked as an
  // account's code is.
  if (!tx.account_id && tx.kept_currency && !core::strip(*tx.kept_currency).empty())
    r.kept_currency = checked_currency(*tx.kept_currency);
  return row;
}

// new_row runs before this method opens its block, so bad input throws before any of its writes.
// Inside, the row goes in first, because the goal change, the sync event and the feedback all work
// from the finished record with its id.
CreatedTransaction TransactionRepository::add_transaction(const NewTransaction& tx) {
  NewRow row = new_row(tx);
  CreatedTransaction created;
  // r refers to the base part of created, so filling r completes the returned object while its two
  // message fields stay unset until attach_feedback.
  TransactionRecord& r = created;
  r = std::move(row.record);
  const std::string created_at = core::local_now_text();
  const std::string updated_at = core::utc_now_iso();
  // The row and its message commit together: the message's writes are a
  // savepoint of the row's block, undone alone when the selection fails, so
  // a create costs one commit instead of two and the row stays either way.
  db_.atomic([&] {
    Connection& c = db_.require_connection();
    c.execute(INSERT_TRANSACTION_SQL, {Value(r.account_id),
                                       r.type,
                                       row.cents,
                                       Value(r.description),
                                       Value(r.category),
                                       Value(r.category_id),
                                       r.date,
                                       Value(r.subcategory),
                                       r.payment_method,
                                       Value(r.receipt_path),
                                       Value(r.note),
                                       Value(r.to_account_id),
                                       r.is_transfer,
                                       Value(r.exchange_rate),
                                       row.converted_cents,
                                       created_at,
                                       Value(r.sync_id),
                                       updated_at,
                                       Value(r.last_modified_by_device_id),
                                       Value(r.kept_currency)});
    // The rowid must be taken right after the INSERT: the calls below may insert rows of their own
    // on this connection, and the value would then belong to one of those.
    r.id = c.last_insert_rowid();
    r.created_at = record_local_datetime(created_at);
    r.updated_at = updated_at;
    to_record_sync_time(r.updated_at);
    // A row without an account changes no balance. Otherwise the positive amount gets its sign
    // from the type, so an expense of 8.00 lowers the balance by 8.00.
    if (tx.account_id)
      db_.accounts.update_account_balance(*tx.account_id, balance_effect(r.type, row.amount));
    // The +1 is the counterpart of the -1 used when a row is edited or deleted; each added
    // contribution has to be taken back with the same record values.
    db_.savings_goals.apply_savings_goal_delta_for_transaction(&created, +1);
    db_.sync.record_transaction_sync_event({.sync_id = *r.sync_id,
                                            .operation = "create",
                                            .transaction_version = r.sync_version,
                                            .device_id = r.last_modified_by_device_id});
    attach_feedback(created, tx.source);
  });
  return created;
}

// Does the groundwork of an add ahead of time: it prepares the statements and reads the account
// and the pages the insert will need, but does not insert the transaction. Being built on new_row,
// it throws on the same invalid input as add_transaction. The steps mirror the writes there, so a
// write added to that method needs its counterpart here to be warmed too.
void TransactionRepository::prepare_add_transaction(const NewTransaction& tx) {
  // This row is used just for its values. Its generated sync id is dropped, and the later add
  // makes its own unless the request supplies one.
  const TransactionRecord sample = new_row(tx).record;

  // The row's block and its message's savepoint, and the writes between.
  db_.prepare_atomic_blocks(2);
  Connection& c = db_.require_connection();
  c.prepare_ahead(INSERT_TRANSACTION_SQL);
  if (tx.account_id) {
    db_.accounts.prepare_balance_update();
    db_.accounts.get_account_by_id(*tx.account_id);
  }
  // The pages the new row and its change-log event land on (a new row goes
  // beside the newest).
  read_insert_pages(c, "transactions",
                    {{"account_id", Value(sample.account_id)},
                     {"type", Value(sample.type)},
                     {"description", Value(sample.description)},
                     {"category", Value(sample.category)},
                     {"category_id", Value(sample.category_id)},
                     {"date", Value(sample.date)},
                     {"subcategory", Value()},
                     {"payment_method", Value(sample.payment_method)},
                     {"to_account_id", Value()},
                     {"is_transfer", Value(sample.is_transfer)},
                     {"is_reconciled", Value(0)},
                     {"reconciled_at", Value()}});
  read_insert_pages(c, "transaction_sync_events", {{"operation", Value("create")}});
  db_.savings_goals.prepare_savings_goal_delta(sample);
  db_.sync.prepare_transaction_sync_event();
  db_.feedback.prepare_operation_message(sample, tx.source);
}

void TransactionRepository::attach_feedback(CreatedTransaction& created,
                                            const std::optional<std::string>& source) {
  // Excluded rows return before the selection starts, so both messages stay empty and no message
  // events are stored for them.
  if (core::is_analytics_excluded_transaction(transaction_facts(created)))
    return;
  try {
    // The message's events and counters are stored together or not at all.
    OperationMessages messages =
        db_.atomic([&] { return db_.feedback.select_best_operation_message(created, source); });
    created.kelvo_achievement = std::move(messages.achievement);
    created.kelvo_insight = std::move(messages.insight);
  } catch (const std::exception& e) {
    // The row is committed; a failed message never turns it into a failure.
    ledger_logger().error("Feedback selection failed for transaction {}: {}", created.id, e.what());
    // The exception may arrive after a message has been set, so both are cleared and the caller
    // sees no message from a failed selection.
    created.kelvo_achievement.reset();
    created.kelvo_insight.reset();
  }
}

// Opens the block for a standalone edit. Methods that already hold one and have checks of their
// own to run first call update_locked directly.
TransactionRecord TransactionRepository::update_transaction(std::int64_t tx_id,
                                                            const TransactionUpdate& changes) {
  // The row is read inside the block: BEGIN IMMEDIATE holds the write lock, so
  // no other writer can change it between this read and the write below.
  return db_.atomic([&] { return update_locked(tx_id, changes); });
}

// Merges the patch with the stored row, takes back the old row's effects, applies the new ones and
// writes the result. It must run inside an atomic block, since a throw halfway would otherwise
// leave balances reversed but not reapplied. The merging and validation come before the first
// write.
TransactionRecord TransactionRepository::update_locked(std::int64_t tx_id,
                                                       const TransactionUpdate& changes) {
  // This copy stays unchanged throughout, because the reversals further down need the old account,
  // type and amount and not the merged ones.
  const auto current = get_transaction_by_id(tx_id);
  if (!current)
    throw ValueError("Transaction " + std::to_string(tx_id) + " not found");

  // A patch has three states: not given keeps the stored value, given with a value replaces it,
  // and given as nothing clears it. For the account, the last one detaches the row, so no new
  // balance change is applied.
  const std::optional<std::int64_t> account_id =
      changes.account_id.given() ? changes.account_id.value() : current->account_id;
  const std::string type = changes.tx_type.given()
                               ? written_row_type(changes.tx_type.value().value_or(""))
                               : current->type;
  Money amount = current->amount;
  if (changes.amount.given()) {
    // Only nothing is refused; a blank text reads as 0.00 like any amount.
    if (!changes.amount.value() || changes.amount.value()->is_none()) {
      throw ValueError("Transaction amount cannot be empty");
    }
    amount = validate_tx_amount(*changes.amount.value());
  }
  // With a stored note "rent", a patch that is not given yields "rent", one holding "food" yields
  // "food", and one given as nothing yields NULL.
  const auto pick = [](const core::Patch<std::string>& patch,
                       const std::optional<std::string>& now) {
    return patch.given() ? patch.value() : now;
  };
  const std::optional<std::string> description = pick(changes.description, current->description);
  const std::optional<std::string> category = pick(changes.category, current->category);
  const std::optional<std::string> subcategory = pick(changes.subcategory, current->subcategory);
  const std::optional<std::string> receipt_path = pick(changes.receipt_path, current->receipt_path);
  const std::optional<std::string> note = pick(changes.note, current->note);
  // Lengths are checked just for texts in this patch, so a stored text over the limit does not
  // block an edit to another field.
  if (changes.description.given())
    check_text_length("description", description);
  if (changes.note.given())
    check_text_length("note", note);
  // The payment method is a plain string in the record, so clearing it stores an empty text
  // instead of NULL.
  const std::string payment_method = changes.payment_method.given()
                                         ? changes.payment_method.value().value_or("")
                                         : current->payment_method;
  std::string date = current->date;
  if (changes.tx_date.given()) {
    if (!changes.tx_date.value())
      refuse_transaction_date("None");
    date = normalize_transaction_date(*changes.tx_date.value());
  }
  const std::optional<double> exchange_rate =
      changes.exchange_rate.given() ? changes.exchange_rate.value() : current->exchange_rate;
  // The stored conversion is carried over as cents unless the patch names it. A changed amount or
  // rate does not recompute it, so a caller who wants a new conversion must pass one.
  Value converted =
      current->converted_amount ? Value(core::money_to_cents(*current->converted_amount)) : Value();
  if (changes.converted_amount.given()) {
    converted = changes.converted_amount.value() ? cents_or_null(*changes.converted_amount.value())
                                                 : Value();
  }
  // An explicit id wins. Otherwise a new name or a new type triggers a fresh lookup, because
  // categories are matched by both: a row "Gifts" switched from expense to income gets the id of
  // the income category Gifts, or none if there is no such category. With neither changed, the
  // stored id stays.
  std::optional<std::int64_t> category_id = current->category_id;
  if (changes.category_id.given()) {
    category_id = changes.category_id.value();
  } else if (changes.category.given() || changes.tx_type.given()) {
    category_id = resolve_transaction_category_id(type, category);
  }
  const std::string device = core::normalize_master_data_device_id(changes.device_id);

  // Any edit clears the row's reconciliation, even one that changes just the note.
  db_.reconciliation.clear_reconciliation_for_transactions({tx_id});
  // Takes the old row's share out of the savings goals. The matching +1 follows after the UPDATE
  // with the reread row, so the goals end up reflecting the new values alone.
  db_.savings_goals.apply_savings_goal_delta_for_transaction(&*current, -1);
  // The old effect is reversed on the old account and the new one applied on the new account.
  // Moving an expense of 20.00 from A to B as 30.00 adds 20.00 to A and takes 30.00 from B; on a
  // single account the two steps come to -10.00. Treating them separately means no special case
  // for an unchanged account.
  if (current->account_id) {
    db_.accounts.update_account_balance(*current->account_id,
                                        -balance_effect(current->type, current->amount));
  }
  if (account_id)
    db_.accounts.update_account_balance(*account_id, balance_effect(type, amount));
  // The statement leaves the transfer flag, the linked account, the creation time and the sync id
  // alone, so an edit cannot turn an ordinary row into a transfer leg or give it another sync
  // identity.
  db_.require_connection().execute(
      "UPDATE transactions SET account_id = ?, type = ?, amount_cents = ?, description = ?, "
      "category = ?, subcategory = ?, category_id = ?, payment_method = ?, receipt_path = ?, "
      "date = ?, note = ?, exchange_rate = ?, converted_amount_cents = ? WHERE id = ?",
      {Value(account_id), type, core::money_to_cents(amount), Value(description), Value(category),
       Value(subcategory), Value(category_id), payment_method, Value(receipt_path), date,
       Value(note), Value(exchange_rate), converted, tx_id});
  // Edits reach the phone's change feed like creations and deletions. Rows
  // without a sync identity (transfer legs) stay out of it, as on create.
  if (current->sync_id && !current->sync_id->empty())
    db_.sync.touch_transaction_sync(tx_id, device, "update");
  // The row is read again after the sync step, so the returned record carries what is stored now,
  // including sync columns that the patch does not hold.
  auto updated = get_transaction_by_id(tx_id);
  if (!updated)
    throw RuntimeError("Failed to update transaction " + std::to_string(tx_id));
  db_.savings_goals.apply_savings_goal_delta_for_transaction(&*updated, +1);
  return *updated;
}

// The account is looked up in the same block as the edit, so it cannot be removed in between, and
// an unknown id is refused before any balance moves. Moving the amount from one account to the
// other is left to update_locked.
TransactionRecord TransactionRepository::update_transaction_account(std::int64_t tx_id,
                                                                    std::int64_t account_id) {
  return db_.atomic([&] {
    if (!db_.accounts.get_account_by_id(account_id)) {
      throw ValueError("Account " + std::to_string(account_id) + " not found");
    }
    return update_locked(tx_id, {.account_id = account_id});
  });
}

// A blank name is passed on as a patch that clears the category, not as "unchanged". Since the
// category then counts as given, update_locked resolves the id again, and a cleared name ends with
// no id.
TransactionRecord TransactionRepository::update_transaction_category(
    std::int64_t tx_id, const std::optional<std::string>& category) {
  std::optional<std::string> text;
  if (category && !core::strip(*category).empty())
    text = std::string(core::strip(*category));
  return update_transaction(tx_id, {.category = core::Patch<std::string>(text)});
}

// Takes back the row's effects, logs the deletion and removes the row in one block. An id that
// does not exist is accepted silently, so repeating a delete is harmless to balances.
void TransactionRepository::delete_transaction(std::int64_t tx_id,
                                               const std::optional<std::string>& device_id) {
  const std::string device = core::normalize_master_data_device_id(device_id);
  db_.atomic([&] {
    // Read under the write lock, so two deletes never reverse the row twice.
    const auto record = get_transaction_by_id(tx_id);
    if (!record)
      return;
    db_.reconciliation.clear_reconciliation_for_transactions({tx_id});
    db_.savings_goals.apply_savings_goal_delta_for_transaction(&*record, -1);
    // Negating the row's effect gives back what it took: deleting an expense of 15.00 adds 15.00
    // to its account. A row without an account has nothing to return.
    if (record->account_id) {
      db_.accounts.update_account_balance(*record->account_id,
                                          -balance_effect(record->type, record->amount));
    }
    // The log entry takes its sync id and version from the record read above and shares the block
    // with the DELETE, so a deletion cannot be committed without its log entry or the reverse.
    log_deletion(*record, device);
    db_.require_connection().execute("DELETE FROM transactions WHERE id = ?", {tx_id});
  });
}

}  // namespace kelvo::db

// -------------------------------------------------------------- change log

namespace kelvo::db {

// Leaves a tombstone and a "delete" event for a row that is about to go. Rows without a sync id
// are skipped, as nothing identifies them in the change feed. It opens no block itself and relies
// on the caller's to keep both writes together.
void TransactionRepository::log_deletion(const TransactionRecord& record,
                                         const std::string& device) {
  if (!record.sync_id || record.sync_id->empty())
    return;
  // The deletion counts as one version after the row's last: version 3 gives 4. A stored 0 is
  // treated as 1 and gives 2, which places the deletion after the version a new row starts with.
  const std::int64_t version = (record.sync_version != 0 ? record.sync_version : 1) + 1;
  // Read once, so the tombstone and the event bear the same time.
  const std::string now = core::utc_now_iso();
  db_.sync.upsert_transaction_tombstone({.sync_id = *record.sync_id,
                                         .deleted_version = version,
                                         .device_id = device,
                                         .deleted_at = now});
  db_.sync.record_transaction_sync_event({.sync_id = *record.sync_id,
                                          .operation = "delete",
                                          .transaction_version = version,
                                          .device_id = device,
                                          .created_at = now});
}

// ---------------------------------------------------------------- listing

// The filtered listing (get_transactions, append_filters) is in
// transaction_listing.cpp.

std::string TransactionRepository::account_window_sql() {
  // "+t.account_id" keeps the planner off the account index: the date range
  // is the narrow side, and the date index (date, then rowid) also gives the
  // order without a sort.
  return std::string("SELECT ") + TRANSACTION_COLUMNS +
         " FROM transactions t WHERE t.date >= ? AND t.date <= ? AND +t.account_id = ? "
         "ORDER BY t.date DESC, t.id DESC LIMIT ?";
}

// Returns one account's rows between two dates, both included, newest first and with the higher id
// first within a day. The bounds are compared with the stored date text, so they must have the
// same year-month-day form.
std::vector<TransactionRecord> TransactionRepository::get_account_transactions_between(
    std::int64_t account_id, const std::string& date_from, const std::string& date_to,
    std::int64_t limit) {
  Statement stmt = db_.require_connection().prepare(account_window_sql());
  // SQLite reads a negative LIMIT as no limit, so it is raised to 0 and yields no rows.
  stmt.bind_all({date_from, date_to, account_id, std::max<std::int64_t>(limit, 0)});
  std::vector<TransactionRecord> rows;
  while (stmt.step())
    rows.push_back(read_transaction_record(stmt));
  return rows;
}

}  // namespace kelvo::db

// -------------------------------------- transfers, card payments, adjustments

namespace kelvo::db {

namespace {

bool is_positive(core::Money m) {
  return m > core::MONEY_ZERO;
}

// Trims spaces and bars from both ends and keeps those inside. This lets transfer_locked join a
// note and the exchange text with " | " unconditionally: with an empty note the leading separator
// disappears. A text made up entirely of these characters becomes empty.
std::string strip_detail(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '|'))
    ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '|'))
    --end;
  return text.substr(begin, end - begin);
}

}  // namespace

TransferPair TransactionRepository::transfer_between_accounts(const TransferRequest& r) {
  // The accounts are read under the write lock that the rows are written in.
  return db_.atomic([&] { return transfer_locked(r); });
}

// Writes a transfer as two linked rows, an expense on the source and an income on the destination,
// and moves both balances. The caller must hold the block. Accounts, amounts, texts and categories
// are settled before the first INSERT, so a refused request has written nothing.
TransferPair TransactionRepository::transfer_locked(const TransferRequest& r) {
  using core::Value;
  if (r.from_account_id == r.to_account_id) {
    throw ValueError("Source and destination accounts must be different.");
  }
  const core::Money amount = core::money_to_decimal(r.amount);
  if (!is_positive(amount))
    throw ValueError("Transfer amount must be greater than zero.");
  const auto source = db_.accounts.get_account_by_id(r.from_account_id);
  if (!source)
    throw ValueError("Source account " + std::to_string(r.from_account_id) + " not found.");
  const auto destination = db_.accounts.get_account_by_id(r.to_account_id);
  if (!destination) {
    throw ValueError("Destination account " + std::to_string(r.to_account_id) + " not found.");
  }
  // One credit account is allowed on either side; the pair is refused just when both are credit.
  if (source->account_type == "credit" && destination->account_type == "credit") {
    throw ValueError("Credit accounts cannot be both source and destination in the same transfer.");
  }
  // Stored like a created row's date: "YYYY-MM-DD", today when none is given.
  const std::string date =
      is_blank(r.tx_date) ? core::local_today_text() : normalize_transaction_date(*r.tx_date);

  // Within one currency the destination receives the same amount and the rate stays empty, so a
  // rate or converted amount in the request has no effect.
  core::Money credited = amount;
  std::optional<double> rate;
  if (source->currency != destination->currency) {
    // A positive converted amount takes precedence over the rate. Sending 100.00 with 92.00
    // converted and a rate of 0.92 keeps 0.92, because 100.00 times 0.92 is 92.00. With 91.50
    // converted the given rate does not fit, and 9150 / 10000 stores 0.915.
    const auto converted = core::money_to_decimal(r.converted_amount, core::allow_none);
    if (converted && is_positive(*converted)) {
      credited = *converted;
      // The rate given is kept when the converted amount is what it gives;
      // the quotient of the two rounded amounts is another rate ("12.5" on
      // 0.01 is 0.13, which would store 13).
      if (r.exchange_rate && *r.exchange_rate > 0 &&
          core::multiply_money(amount, *r.exchange_rate) == credited)
        rate = *r.exchange_rate;
      else
        rate = static_cast<double>(core::money_to_cents(credited)) /
               static_cast<double>(core::money_to_cents(amount));
    } else if (r.exchange_rate && *r.exchange_rate > 0) {
      // With just a rate, the credited amount follows from it: 100.00 at 0.92 credits 92.00.
      rate = *r.exchange_rate;
      credited = core::multiply_money(amount, *rate);
    } else {
      throw ValueError(
          "Exchange rate or converted amount is required for cross-currency transfers.");
    }
  }

  check_text_length("description", r.description);
  check_text_length("note", r.note);
  std::string detail = r.note.value_or("");
  if (source->currency != destination->currency) {
    std::string fx = worded(r.texts.fx_note, rate ? "FX {from}->{to} @ {rate}" : "FX {from}->{to}",
                            {{"from", source->currency}, {"to", destination->currency}});
    if (rate) {
      // The rate is shown with six decimals and the caller's decimal separator, so 0.92 reads
      // "0.920000", or "0,920000" with a comma. This affects the note alone; the row stores the
      // number itself.
      std::string shown = fmt::format("{:.6f}", *rate);
      if (const std::size_t point = shown.find('.'); point != std::string::npos)
        shown.replace(
            point, 1,
            r.texts.decimal_separator.empty() ? std::string(".") : r.texts.decimal_separator);
      fx = worded(fx, "", {{"rate", shown}});
    }
    // A note "Rent" becomes "Rent | FX USD->EUR @ 0.920000", and without a note the exchange text
    // stands alone.
    detail = strip_detail(detail + " | " + fx);
  }

  const std::int64_t amount_cents = core::money_to_cents(amount);
  const std::int64_t credited_cents = core::money_to_cents(credited);
  const bool described = !is_blank(r.description);
  // What a leg is stored with: its own texts when given, else the
  // transfer's description (or the one naming the other account), its
  // note and no category.
  const auto leg = [&](const std::optional<TransferLegTexts>& own, const std::string& type,
                       std::string named) {
    // A leg with its own texts takes them as they are: the transfer's note, with the exchange text
    // added to it, is not merged in. Just a missing payment method is filled, because the insert
    // dereferences it.
    if (own) {
      check_text_length("description", own->description);
      check_text_length("note", own->note);
      TransferLegTexts texts = *own;
      if (!texts.payment_method)
        texts.payment_method = "cash";
      // The category is looked up under the leg's own type, so one name can give different ids on
      // the expense and the income side.
      return std::pair{texts, own->category ? resolve_transaction_category_id(type, own->category)
                                            : std::nullopt};
    }
    return std::pair{TransferLegTexts{.description = described ? *r.description : std::move(named),
                                      .payment_method = "cash",
                                      .note = detail},
                     std::optional<std::int64_t>()};
  };
  const auto [expense_texts, expense_category_id] =
      leg(r.expense_texts, "expense",
          worded(r.texts.to_description, "Transfer to {name}", {{"name", destination->name}}));
  const auto [income_texts, income_category_id] =
      leg(r.income_texts, "income",
          worded(r.texts.from_description, "Transfer from {name}", {{"name", source->name}}));

  Connection& c = db_.require_connection();
  // The literals mark the row as a transfer, unreconciled and without a sync id. The NULL sync id
  // is what makes update_locked and log_deletion skip the change feed for these rows.
  const std::string insert =
      "INSERT INTO transactions (account_id, type, amount_cents, description, category, "
      "category_id, date, subcategory, receipt_path, note, to_account_id, is_transfer, "
      "exchange_rate, converted_amount_cents, payment_method, is_reconciled, created_at, sync_id, "
      "sync_version, updated_at, last_modified_by_device_id) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, 0, ?, NULL, 1, ?, ?)";
  // Each leg points to the other account through to_account_id. Both store the credited amount as
  // their converted amount: for 100.00 sent and 92.00 received, the expense has 100.00 with 92.00
  // converted, and the income has 92.00 in both columns.
  const auto insert_leg = [&](std::int64_t account, std::int64_t other, const char* type,
                              std::int64_t cents, const TransferLegTexts& texts,
                              const std::optional<std::int64_t>& category_id) {
    c.execute(insert,
              {account, type, cents, Value(texts.description), Value(texts.category),
               Value(category_id), date, Value(texts.subcategory), Value(texts.receipt_path),
               Value(texts.note), other, Value(rate), credited_cents, *texts.payment_method,
               core::local_now_text(), core::utc_now_iso(), core::DEFAULT_MASTER_DATA_DEVICE_ID});
    return c.last_insert_rowid();
  };
  const std::int64_t expense_id = insert_leg(r.from_account_id, r.to_account_id, "expense",
                                             amount_cents, expense_texts, expense_category_id);
  // Each account moves in its own currency: the source loses the amount sent, and the destination
  // gains the credited amount.
  db_.accounts.update_account_balance(r.from_account_id, -amount);
  const std::int64_t income_id = insert_leg(r.to_account_id, r.from_account_id, "income",
                                            credited_cents, income_texts, income_category_id);
  db_.accounts.update_account_balance(r.to_account_id, credited);

  auto expense = get_transaction_by_id(expense_id);
  auto income = get_transaction_by_id(income_id);
  if (!expense || !income)
    throw RuntimeError("Failed to create transfer transactions");
  return {std::move(*expense), std::move(*income)};
}

// Applies the stricter rules of a card payment and then hands over to transfer_locked, so the rows
// and balances are written in one place. Checks that the transfer repeats are made here first,
// which gives the caller messages worded for a payment.
TransferPair TransactionRepository::record_credit_card_payment(const CardPaymentRequest& r) {
  // The accounts are read under the write lock that the transfer is written in.
  return db_.atomic([&] {
    if (r.from_account_id == r.credit_account_id) {
      throw ValueError("Source and destination accounts must be different.");
    }
    const core::Money amount = core::money_to_decimal(r.amount);
    if (!is_positive(amount))
      throw ValueError("Credit card payment amount must be greater than zero.");
    const auto source = db_.accounts.get_account_by_id(r.from_account_id);
    if (!source)
      throw ValueError("Source account " + std::to_string(r.from_account_id) + " not found.");
    const auto card = db_.accounts.get_account_by_id(r.credit_account_id);
    if (!card)
      throw ValueError("Credit account " + std::to_string(r.credit_account_id) + " not found.");
    // An account with an empty type counts as a bank account and may pay.
    const std::string source_type = source->account_type.empty() ? "bank" : source->account_type;
    if (source_type != "bank" && source_type != "cash") {
      throw ValueError("Credit card payments must originate from a bank or cash account.");
    }
    if (card->account_type != "credit")
      throw ValueError("Credit card payments must target an account of type credit.");

    std::optional<std::chrono::year_month_day> created_day;
    if (!card->created_at.empty()) {
      // The first 19 characters hold the date and the time to the second, so fractions or a zone
      // suffix are cut off before parsing, and a space separator becomes the "T" the parser is
      // given. If the text does not parse, created_day stays empty and the creation-day checks
      // below do not apply.
      std::string head = card->created_at.substr(0, 19);
      for (char& ch : head) {
        if (ch == ' ')
          ch = 'T';
      }
      if (core::parse_iso_datetime(head))
        created_day = core::parse_calendar_date(head.substr(0, 10));
    }

    std::string payment_date;
    std::chrono::year_month_day payment_day;
    if (is_blank(r.tx_date)) {
      // A payment without a date is dated today, or on the card's creation day if that is later,
      // so a default date cannot fail the check below. A date typed by the user is not moved but
      // refused.
      payment_day = core::local_date(core::clock_now());
      if (created_day && payment_day < *created_day)
        payment_day = *created_day;
      payment_date = core::format_iso_date(payment_day);
    } else {
      const auto parsed = core::parse_calendar_date(core::strip(*r.tx_date));
      if (!parsed)
        throw ValueError("Payment date must be a valid ISO date YYYY-MM-DD.");
      payment_day = *parsed;
      payment_date = core::format_iso_date(*parsed);
    }
    // A payment on the creation day itself is allowed; days are compared, not times.
    if (created_day && payment_day < *created_day) {
      throw core::WordedValueError(
          "Credit card payments cannot be dated before the destination account was created.",
          {{"dialog.transfer.credit_payment.validation.before_card_created", {}}});
    }
    // No leg texts are passed, so the description chosen here serves both rows in place of the
    // separate "Transfer to" and "Transfer from" wordings when it is not blank.
    return transfer_locked(
        {.from_account_id = r.from_account_id,
         .to_account_id = r.credit_account_id,
         .amount = amount,
         .note = r.note,
         .tx_date = payment_date,
         .exchange_rate = r.exchange_rate,
         .converted_amount = r.converted_amount,
         .description = !is_blank(r.description)
                            ? *r.description
                            : worded(r.texts.to_description, "Credit card payment to {name}",
                                     {{"name", card->name}}),
         .texts = r.texts});
  });
}

// Checks an adjustment and turns its signed amount into the type and positive amount a row holds,
// without writing. Both callers run it inside their block, so the account it checked is still the
// same when the row is written.
TransactionRepository::PreparedAdjustment TransactionRepository::prepare_adjustment(
    const BalanceAdjustment& a) {
  const auto account = db_.accounts.get_account_by_id(a.account_id);
  if (!account)
    throw ValueError("Account " + std::to_string(a.account_id) + " not found.");
  if (account->account_type != "bank" && account->account_type != "credit") {
    throw ValueError("Balance adjustments are only available for bank and credit accounts.");
  }
  const core::Money signed_amount = core::money_to_decimal(a.signed_amount);
  if (signed_amount.is_zero())
    throw ValueError("Balance adjustment amount cannot be zero.");
  PreparedAdjustment p;
  p.date = normalize_transaction_date(a.tx_date.value_or(core::local_today_text()));
  // An adjustment of -15.00 becomes an expense of 15.00, and +20.00 an income of 20.00.
  // balance_effect turns these back into -15.00 and +20.00, so the account moves by the amount
  // requested. Zero has no direction and was refused above.
  p.type = signed_amount.is_negative() ? "expense" : "income";
  p.amount = signed_amount.abs();
  // The description is fixed as text in the language set at this moment; a later language change
  // does not alter stored rows, though editing the adjustment writes it anew.
  p.description =
      core::localized_balance_adjustment_description(db_.settings.get_setting("language"));
  return p;
}

CreatedTransaction TransactionRepository::record_balance_adjustment(const BalanceAdjustment& a) {
  // The account's type is checked under the lock the row is written in. An
  // adjustment gets no feedback message, so nothing runs after the commit.
  return db_.atomic([&] {
    const PreparedAdjustment p = prepare_adjustment(a);
    // The insert goes through add_transaction, whose own block nests in this one. The payment
    // method marks the row as an adjustment, and update_balance_adjustment later recognizes it by
    // that.
    return add_transaction({.account_id = a.account_id,
                            .tx_type = p.type,
                            .amount = p.amount,
                            .description = p.description,
                            .payment_method = std::string(core::BALANCE_ADJUSTMENT_PAYMENT_METHOD),
                            .tx_date = p.date,
                            .note = a.note,
                            .source = "balance_adjustment"});
  });
}

TransactionRecord TransactionRepository::update_balance_adjustment(std::int64_t tx_id,
                                                                   const BalanceAdjustment& a) {
  return db_.atomic([&] {
    const auto current = get_transaction_by_id(tx_id);
    if (!current)
      throw ValueError("Transaction " + std::to_string(tx_id) + " not found");
    // Ordinary rows are refused, since the edit below would wipe their category, receipt and
    // conversion.
    if (!core::is_balance_adjustment_payment_method(current->payment_method)) {
      throw ValueError("Transaction " + std::to_string(tx_id) + " is not a balance adjustment");
    }
    const PreparedAdjustment p = prepare_adjustment(a);
    // The patches given as nothing clear fields an adjustment does not use. Giving category_id
    // explicitly also keeps update_locked from looking up a category, and a note absent from the
    // request is cleared too, not kept.
    return update_locked(tx_id,
                         {.account_id = a.account_id,
                          .tx_type = p.type,
                          .amount = core::MoneyLike(p.amount),
                          .description = p.description,
                          .category = std::nullopt,
                          .subcategory = std::nullopt,
                          .payment_method = std::string(core::BALANCE_ADJUSTMENT_PAYMENT_METHOD),
                          .receipt_path = std::nullopt,
                          .tx_date = p.date,
                          .note = core::Patch<std::string>(a.note),
                          .exchange_rate = std::nullopt,
                          .converted_amount = std::nullopt,
                          .category_id = std::nullopt});
  });
}

}  // namespace kelvo::db
