/*
 * Keeps monthly income and expense templates and turns them into real transactions for a given
 * month. Reads go through one query helper that joins account and category names and then attaches
 * tags, and create and update return the template as that helper reads it back. Both share the
 * same field checks and category resolution, done before the first write. Applying a month is
 * guarded by a marker in the settings, which stops a second run from creating the same
 * transactions again.
 */
#include "kelvo/db/repositories/recurring_repository.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "kelvo/core/dates.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/ledger_rules.hpp"

namespace kelvo::db {

namespace {

using core::Money;
using core::Value;

// The LEFT JOINs keep templates that have no account or category; their names are then NULL. The
// text ends without a space or a WHERE, so a condition added to it must start with a space.
constexpr const char* RECURRING_QUERY =
    "SELECT r.id, r.account_id, r.type, r.amount_cents, r.description, r.category, r.category_id, "
    "r.note, "
    "r.day_of_month, a.name, c.name "
    "FROM recurring_transactions r "
    "LEFT JOIN accounts a ON a.id = r.account_id "
    "LEFT JOIN categories c ON c.id = r.category_id";

// Reads by position, so the order must match RECURRING_QUERY. Tags are not part of that row and
// are filled in later by query.
RecurringRecord read_record(const Statement& row) {
  RecurringRecord r;
  r.id = row.int64(0);
  r.account_id = row.optional_int64(1);
  r.type = row.text(2);
  r.amount = core::cents_to_decimal(row.value(3));
  r.description = row.optional_text(4);
  r.category = row.optional_text(5);
  r.category_id = row.optional_int64(6);
  r.note = row.optional_text(7);
  r.day_of_month = row.int64(8);
  r.account_name = row.optional_text(9);
  r.category_name = row.optional_text(10);
  return r;
}

// The template rules shared by create and update.
Money checked_fields(const std::string& tx_type, const core::MoneyLike& amount,
                     std::int64_t day_of_month) {
  // The type is compared exactly, so "Income" or a padded value is refused.
  if (tx_type != "income" && tx_type != "expense") {
    throw ValueError("Recurring transaction type must be 'income' or 'expense'");
  }
  // Despite its name this holds a decimal Money; the callers convert it with money_to_cents when
  // they write.
  const Money cents = checked_amount(amount);
  if (cents <= core::MONEY_ZERO)
    throw ValueError("Recurring transaction amount must be positive");
  // Day 28 exists in all months, so a template that passes this check never needs its date moved.
  if (day_of_month < 1 || day_of_month > 28) {
    throw ValueError("Recurring day_of_month must be between 1 and 28");
  }
  return cents;
}

}  // namespace

Json RecurringRecord::to_json() const {
  Json j;
  j["id"] = id;
  j["account_id"] = optional_json(account_id);
  j["type"] = type;
  j["amount"] = money_json(amount);
  j["description"] = optional_json(description);
  j["category"] = optional_json(category);
  j["category_id"] = optional_json(category_id);
  j["note"] = optional_json(note);
  j["day_of_month"] = day_of_month;
  j["account_name"] = optional_json(account_name);
  j["category_name"] = optional_json(category_name);
  TagEnrichment{tags, tag_ids, tag_names}.add_to(j);
  return j;
}

// Zero padding gives one fixed key per month: year 2024 and month 3 give
// recurring_applied_2024-03. With another format, months already applied would no longer be
// recognised and could be applied twice.
std::string RecurringRepository::applied_marker_key(int year, int month) {
  return fmt::format("recurring_applied_{:04d}-{:02d}", year, month);
}

// ------------------------------------------------------------------ reading

std::vector<RecurringRecord> RecurringRepository::query(const std::string& where,
                                                        std::initializer_list<Value> params) {
  // The where text becomes part of the SQL, so values belong in params. Ordering by id also fixes
  // the order in which templates are applied to a month.
  Statement stmt =
      db_.require_connection().prepare(std::string(RECURRING_QUERY) + where + " ORDER BY r.id");
  stmt.bind_all(params);
  std::vector<RecurringRecord> rows;
  std::vector<std::int64_t> ids;
  while (stmt.step()) {
    rows.push_back(read_record(stmt));
    ids.push_back(rows.back().id);
  }
  // Every template's tags in one query.
  const std::map<std::int64_t, TagEnrichment> tags = db_.tags.enrich_recurring_rows(ids);
  for (RecurringRecord& r : rows) {
    // A template without an entry in the map keeps its tag fields as read_record left them.
    const auto it = tags.find(r.id);
    if (it == tags.end())
      continue;
    r.tags = it->second.tags;
    r.tag_ids = it->second.tag_ids;
    r.tag_names = it->second.tag_names;
  }
  return rows;
}

std::vector<RecurringRecord> RecurringRepository::get_recurring() {
  return query("", {});
}

std::optional<RecurringRecord> RecurringRepository::get_recurring_by_id(std::int64_t rec_id) {
  std::vector<RecurringRecord> rows = query(" WHERE r.id = ?", {rec_id});
  if (rows.empty())
    return std::nullopt;
  // The vector is local and about to be destroyed, so the record is moved out instead of copied.
  return std::move(rows.front());
}

RecurringCategory RecurringRepository::resolve_recurring_category(
    const std::string& tx_type, const std::optional<std::string>& category,
    std::optional<std::int64_t> category_id) {
  // An id takes precedence over the text: the text is ignored and the category's stored name is
  // returned in its place. The category must have the same type as the template.
  if (category_id) {
    const auto row = db_.categories.get_category_by_id(*category_id);
    if (!row)
      throw ValueError("Category " + std::to_string(*category_id) + " not found");
    if (row->type != tx_type) {
      throw ValueError("Category " + std::to_string(*category_id) + " is not valid for " + tx_type +
                       " transactions");
    }
    return {row->id, row->name};
  }
  // Missing and blank text are treated alike, and both give a result with neither id nor name.
  const std::string text = category ? std::string(core::strip(*category)) : std::string();
  if (text.empty())
    return {};
  const auto resolved = db_.transactions.resolve_transaction_category_id(tx_type, text);
  // Text that matches no category is not an error; it is kept, stripped, without an id.
  if (!resolved)
    return {std::nullopt, text};
  const auto row = db_.categories.get_category_by_id(*resolved);
  // A resolved id brings the category's own name, which may differ from the text typed; the text
  // is only the fallback if the row can't be read.
  return {resolved, row ? row->name : text};
}

// ------------------------------------------------------------------ writing

RecurringRecord RecurringRepository::add_recurring(const NewRecurring& rec) {
  return db_.atomic([&]() -> RecurringRecord {
    const Money amount = checked_fields(rec.tx_type, rec.amount, rec.day_of_month);
    check_text_length("description", rec.description);
    check_text_length("note", rec.note);
    const RecurringCategory category =
        resolve_recurring_category(rec.tx_type, rec.category, rec.category_id);
    // An absent tag list is treated as an empty one, and the ids are normalised before the
    // template row is written.
    const std::vector<std::int64_t> tag_ids =
        db_.tags.normalize_tag_ids(rec.tag_ids.value_or(std::vector<std::int64_t>{}));

    const std::int64_t id = db_.atomic([&] {
      Connection& c = db_.require_connection();
      c.execute(
          "INSERT INTO recurring_transactions (account_id, type, amount_cents, description, "
          "category, "
          "category_id, note, day_of_month) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
          {Value(rec.account_id), rec.tx_type, core::money_to_cents(amount), Value(rec.description),
           Value(category.category), Value(category.category_id), Value(rec.note),
           rec.day_of_month});
      // Must be read right after the insert, because any further insert on this connection, such
      // as one for tags, would change it.
      const std::int64_t new_id = c.last_insert_rowid();
      db_.tags.replace_recurring_tags(new_id, tag_ids);
      return new_id;
    });
    // Reading the row back supplies what the insert alone doesn't have: the joined account and
    // category names and the tag names.
    auto created = get_recurring_by_id(id);
    if (!created)
      throw RuntimeError("Failed to create recurring transaction");
    return *created;
  });
}

RecurringRecord RecurringRepository::update_recurring(std::int64_t rec_id,
                                                      const RecurringUpdate& changes) {
  return db_.atomic([&]() -> RecurringRecord {
    const auto current = get_recurring_by_id(rec_id);
    if (!current)
      throw ValueError("Recurring transaction " + std::to_string(rec_id) + " not found");

    // given() decides, not the value, so a field left out of the patch keeps what is stored.
    const std::optional<std::int64_t> account_id =
        changes.account_id.given() ? changes.account_id.value() : current->account_id;
    if (account_id && !db_.accounts.get_account_by_id(*account_id)) {
      throw ValueError("Account " + std::to_string(*account_id) + " not found");
    }
    const std::string type = changes.tx_type.value_or(current->type);
    // The combined result of old and new values is checked, so an update that changes only the day
    // still passes type and amount through the same rules as a new template.
    const Money amount =
        checked_fields(type, changes.amount ? *changes.amount : core::MoneyLike(current->amount),
                       changes.day_of_month.value_or(current->day_of_month));
    const std::int64_t day = changes.day_of_month.value_or(current->day_of_month);
    const auto pick = [](const core::Patch<std::string>& patch,
                         const std::optional<std::string>& now) {
      return patch.given() ? patch.value() : now;
    };
    const std::optional<std::int64_t> given_category_id =
        changes.category_id.given() ? changes.category_id.value() : current->category_id;
    // The category is tested against the type about to be saved. Switching an expense template to
    // income while its expense category id stays in place therefore raises ValueError.
    const RecurringCategory category = resolve_recurring_category(
        type, pick(changes.category, current->category), given_category_id);
    // Without new tags the current ids are used, so the replacement below writes the same set
    // again rather than clearing it.
    const std::vector<std::int64_t> tag_ids =
        db_.tags.normalize_tag_ids(changes.tag_ids.value_or(current->tag_ids));
    const std::optional<std::string> description = pick(changes.description, current->description);
    const std::optional<std::string> note = pick(changes.note, current->note);
    // Only text that was passed in is measured, so a stored text over the limit doesn't block a
    // change to another field.
    if (changes.description.given())
      check_text_length("description", description);
    if (changes.note.given())
      check_text_length("note", note);

    // The row and its tags change together; a failure while replacing tags also undoes the update.
    db_.atomic([&] {
      db_.require_connection().execute(
          "UPDATE recurring_transactions SET account_id = ?, type = ?, amount_cents = ?, "
          "description "
          "= ?, "
          "category = ?, category_id = ?, note = ?, day_of_month = ? WHERE id = ?",
          {Value(account_id), type, core::money_to_cents(amount), Value(description),
           Value(category.category), Value(category.category_id), Value(note), day, rec_id});
      db_.tags.replace_recurring_tags(rec_id, tag_ids);
    });
    auto updated = get_recurring_by_id(rec_id);
    if (!updated)
      throw RuntimeError("Failed to update recurring transaction " + std::to_string(rec_id));
    return *updated;
  });
}

void RecurringRepository::delete_recurring(std::int64_t rec_id) {
  // An unknown id matches no row and passes without an error, unlike in update_recurring.
  db_.require_connection().execute("DELETE FROM recurring_transactions WHERE id = ?", {rec_id});
}

// ------------------------------------------------------------------- apply

std::vector<CreatedTransaction> RecurringRepository::apply_recurring_for_month(int year,
                                                                               int month) {
  // Checked first because both numbers go into the marker key, the month length and the
  // transaction dates; the year range keeps them at four digits.
  if (month < 1 || month > 12)
    throw ValueError("month must be between 1 and 12");
  if (year < 1900 || year > 9999)
    throw ValueError("year must be between 1900 and 9999");
  const std::string marker = applied_marker_key(year, month);

  // The marker test, every creation and the marker write share one block, so
  // a failure anywhere leaves the month as it was.
  return db_.atomic([&] {
    std::vector<CreatedTransaction> created;
    const auto applied = db_.settings.get_setting(marker);
    // An empty marker value counts as not applied. For a month already applied the result is an
    // empty list, not the transactions created earlier.
    if (applied && !applied->empty())
      return created;

    const std::vector<RecurringRecord> templates = get_recurring();
    // The day is limited to the range from 1 to this value: a stored 31 would become 29 in
    // February 2024, and a stored 0 would become 1.
    const auto last_day =
        static_cast<std::int64_t>(core::days_in_month(year, static_cast<unsigned>(month)));
    for (const RecurringRecord& t : templates) {
      // A template without an account is skipped silently and doesn't appear in the result.
      if (!t.account_id)
        continue;
      // Days beyond the month's end fall on its last day.
      const std::int64_t day = std::clamp<std::int64_t>(t.day_of_month, 1, last_day);
      // The date is built from the clamped day: 2024, 2 and 5 give 2024-02-05. Any exception from
      // here ends the whole run, and the transactions already added for earlier templates are
      // undone.
      CreatedTransaction tx = db_.transactions.add_transaction({
          .account_id = t.account_id,
          .tx_type = t.type,
          .amount = t.amount,
          .description = t.description,
          .category = t.category,
          .tx_date = fmt::format("{:04d}-{:02d}-{:02d}", year, month, day),
          .note = t.note,
          .category_id = t.category_id,
      });
      // Tags need the id of the new transaction, so they can only be set after it is added.
      if (!t.tag_ids.empty())
        db_.tags.set_transaction_tags(tx.id, t.tag_ids);
      created.push_back(std::move(tx));
    }
    // If nothing was created the month stays open, and a later call can still apply templates
    // added meanwhile. Once the marker is set, new templates no longer reach that month through
    // this method.
    if (!created.empty())
      db_.settings.set_setting(marker, "applied");
    return created;
  });
}

}  // namespace kelvo::db
