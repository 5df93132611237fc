/*
 * Stores tags and their links to transactions and recurring entries, and shapes the tags for JSON
 * rows. Both kinds of link run through the same replace and bulk-read code, which differs only in
 * the table and owner column it is given. Link writes check the configured tag limit before they
 * change anything, inside an atomic block. Reads for many owners fetch all their tags in one
 * query, group them by owner and turn each group into the fields added to a row.
 */
#include "kelvo/db/repositories/tag_repository.hpp"

#include <algorithm>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/sync_utils.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/constants.hpp"
#include "kelvo/db/helpers.hpp"

namespace kelvo::db {

namespace {

using core::trimmed;
using core::Value;

// `read_record` reads these by position, and `get_transaction_tags` spells out the same order with
// a table prefix; change all three together.
constexpr const char* TAG_COLUMNS =
    "id, name, icon, color, created_at, global_id, updated_at, sync_version, "
    "last_modified_by_device_id";

// Gives the trimmed name, which is what gets stored and what the duplicate message shows.
std::string normalize_tag_name(const std::string& name) {
  std::string normalized = trimmed(name);
  if (normalized.empty())
    throw ValueError("Tag name cannot be empty");
  return normalized;
}

void check_tag_icon(const std::string& icon) {
  // An icon of exactly the maximum length passes; the first character beyond it is refused.
  if (core::utf8_length(icon) > ICON_MAX_LENGTH) {
    throw ValueError("Tag icon cannot exceed " + std::to_string(ICON_MAX_LENGTH) + " characters");
  }
}

bool is_duplicate_tag_name(const IntegrityError& error) {
  // SQLite names the failing column in the message of a uniqueness error. Other constraint
  // failures do not match and are passed on unchanged by the callers.
  return error.message().find("tags.name") != std::string::npos;
}

// Tags 3 "Food" and 8 "Trip" give the ids [3, 8] and the text "Food, Trip". The order of the input
// is kept in all three fields.
TagEnrichment make_enrichment(std::vector<TagSummary> tags) {
  TagEnrichment e;
  for (const TagSummary& t : tags) {
    e.tag_ids.push_back(t.id);
    if (!e.tag_names.empty())
      e.tag_names += ", ";
    e.tag_names += t.name;
  }
  // Moved last, because the loop above still reads the tags.
  e.tags = std::move(tags);
  return e;
}

// Takes the map by value so that the tag lists can be moved out of it. An owner with an empty list
// keeps its entry, with an empty enrichment.
std::map<std::int64_t, TagEnrichment> enrichments(TagsByOwner bulk) {
  std::map<std::int64_t, TagEnrichment> out;
  for (auto& [id, tags] : bulk)
    out.emplace(id, make_enrichment(std::move(tags)));
  return out;
}

}  // namespace

// ------------------------------------------------------------------ records

Json TagRecord::to_json() const {
  Json j;
  j["id"] = id;
  j["name"] = name;
  j["icon"] = icon;
  j["color"] = color;
  j["created_at"] = created_at;
  j["global_id"] = optional_json(global_id);
  j["updated_at"] = optional_json(updated_at);
  j["sync_version"] = sync_version;
  j["last_modified_by_device_id"] = optional_json(last_modified_by_device_id);
  return j;
}

Json TagSummary::to_json() const {
  Json j;
  j["id"] = id;
  j["name"] = name;
  j["icon"] = icon;
  j["color"] = color;
  j["created_at"] = created_at;
  return j;
}

void TagEnrichment::add_to(Json& row) const {
  Json list = Json::array();
  for (const TagSummary& t : tags)
    list.push_back(t.to_json());
  // The three keys are written even when there are no tags, as two empty lists and an empty text,
  // and replace values the row already had under them.
  row["tags"] = std::move(list);
  row["tag_ids"] = tag_ids;
  row["tag_names"] = tag_names;
}

TagRecord TagRepository::read_record(const Statement& row) {
  TagRecord r;
  r.id = row.int64(0);
  r.name = row.text(1);
  r.icon = row.text(2);
  r.color = row.text(3);
  r.created_at = row.text(4);
  r.global_id = row.optional_text(5);
  const std::optional<std::string> updated = row.optional_text(6);
  // A null and an empty update time both become nothing, so the time conversion only sees real
  // text.
  r.updated_at = updated && !updated->empty() ? record_sync_time(updated) : std::nullopt;
  r.sync_version = row.int64(7);
  r.last_modified_by_device_id = row.optional_text(8);
  return r;
}

// ------------------------------------------------------------------- tags

std::optional<TagRecord> TagRepository::query_one(const std::string& where,
                                                  std::initializer_list<Value> params) {
  // The condition is pasted into the SQL, so callers pass fixed text and bind their values through
  // `params`. The order makes the lowest id win when several rows match, as can happen with folded
  // names.
  Statement stmt = db_.require_connection().prepare(
      std::string("SELECT ") + TAG_COLUMNS + " FROM tags WHERE " + where + " ORDER BY id LIMIT 1");
  stmt.bind_all(params);
  if (!stmt.step())
    return std::nullopt;
  return read_record(stmt);
}

TagRecord TagRepository::add_tag(const NewTag& tag) {
  const std::string name = normalize_tag_name(tag.name);
  check_tag_icon(tag.icon);
  // A blank global id counts as none and is replaced by a new ULID in the insert.
  const std::string given_id = tag.global_id ? trimmed(*tag.global_id) : std::string();
  const std::string device = tag.device_id && !tag.device_id->empty()
                                 ? *tag.device_id
                                 : std::string(core::DEFAULT_MASTER_DATA_DEVICE_ID);
  Connection& c = db_.require_connection();
  // `created_at` holds local time while `updated_at` is written in UTC, so the two are not
  // directly comparable.
  const std::string now = core::local_now_text();
  try {
    c.execute(
        "INSERT INTO tags (name, icon, color, created_at, global_id, updated_at, sync_version, "
        "last_modified_by_device_id) VALUES (?, ?, ?, ?, ?, ?, 1, ?)",
        {name, tag.icon, tag.color, now, given_id.empty() ? core::generate_ulid() : given_id,
         core::utc_now_iso(), device});
  } catch (const IntegrityError& e) {
    // Only a clash on the name becomes the duplicate-name error; anything else goes on to the
    // caller as it was raised.
    if (is_duplicate_tag_name(e))
      throw DuplicateTagNameError("Tag '" + name + "' already exists");
    throw;
  }
  // The row id is taken before anything else is inserted on this connection; the tag is then read
  // back, so the caller gets the stored row.
  auto created = get_tag_by_id(c.last_insert_rowid());
  if (!created)
    throw RuntimeError("Failed to create tag " + name);
  return *created;
}

std::vector<TagRecord> TagRepository::get_tags() {
  Statement stmt = db_.require_connection().prepare(std::string("SELECT ") + TAG_COLUMNS +
                                                    " FROM tags ORDER BY name");
  std::vector<TagRecord> out;
  while (stmt.step())
    out.push_back(read_record(stmt));
  return out;
}

std::optional<TagRecord> TagRepository::get_tag_by_id(std::int64_t tag_id) {
  return query_one("id = ?", {tag_id});
}

std::optional<TagRecord> TagRepository::get_tag_by_name(const std::string& name) {
  const std::string wanted = trimmed(name);
  if (wanted.empty())
    return std::nullopt;
  // Both sides are folded by the same function, so the comparison does not depend on how the name
  // was stored. The function is not built into SQLite and must be registered on the connection.
  return query_one("kelvo_fold_name(name) = kelvo_fold_name(?)", {wanted});
}

std::optional<TagRecord> TagRepository::get_tag_by_global_id(const std::string& global_id) {
  const std::string wanted = trimmed(global_id);
  if (wanted.empty())
    return std::nullopt;
  return query_one("global_id = ?", {wanted});
}

void TagRepository::update_tag(const TagChanges& changes) {
  const std::string name = normalize_tag_name(changes.name);
  check_tag_icon(changes.icon);
  try {
    // With a device id the change counts as a sync change: device, time and version move too, a
    // version of 0 counting as 1, so 0 leads to 2 and 4 to 5. Without one the sync fields stay as
    // they were. An unknown tag id matches no row and raises nothing in either branch.
    if (changes.device_id && !changes.device_id->empty()) {
      db_.require_connection().execute(
          "UPDATE tags SET name = ?, color = ?, icon = ?, last_modified_by_device_id = ?, "
          "updated_at = ?, sync_version = COALESCE(NULLIF(sync_version, 0), 1) + 1 WHERE id = ?",
          {name, changes.color, changes.icon, *changes.device_id, core::utc_now_iso(),
           changes.tag_id});
    } else {
      db_.require_connection().execute("UPDATE tags SET name = ?, color = ?, icon = ? WHERE id = ?",
                                       {name, changes.color, changes.icon, changes.tag_id});
    }
  } catch (const IntegrityError& e) {
    if (is_duplicate_tag_name(e))
      throw DuplicateTagNameError("Tag '" + name + "' already exists");
    throw;
  }
}

void TagRepository::delete_tag(std::int64_t tag_id) {
  db_.require_connection().execute("DELETE FROM tags WHERE id = ?", {tag_id});
}

// ----------------------------------------------------------------- limits

std::int64_t TagRepository::max_tags_per_transaction() {
  // Read on each call, so a changed setting applies to the next check. Absent or empty gives 10,
  // while text that is no integer raises an error instead of falling back.
  const std::optional<std::string> stored = db_.settings.get_setting("max_tags_per_transaction");
  if (!stored || stored->empty())
    return 10;
  const std::optional<std::int64_t> limit = core::parse_int(*stored);
  if (!limit)
    throw ValueError("invalid literal for int() with base 10: " + core::repr(*stored));
  return *limit;
}

std::vector<std::int64_t> TagRepository::normalize_tag_ids(
    const std::vector<std::int64_t>& tag_ids) {
  // Repeats are dropped before counting: [4, 4, 9] counts as two tags and passes a limit of 2. The
  // first occurrence sets the order.
  const std::int64_t max_tags = max_tags_per_transaction();
  std::vector<std::int64_t> unique;
  for (const std::int64_t id : tag_ids) {
    if (std::find(unique.begin(), unique.end(), id) == unique.end())
      unique.push_back(id);
  }
  if (static_cast<std::int64_t>(unique.size()) > max_tags) {
    refuse_too_many_tags(max_tags);
  }
  return unique;
}

// ------------------------------------------------------------------ links

void TagRepository::replace_links(const char* link_table, const char* owner_column,
                                  std::int64_t owner_id, const std::vector<std::int64_t>& tag_ids) {
  db_.atomic([&] {
    // Checked before the delete, so a list that breaks the limit leaves the existing links in
    // place.
    const std::vector<std::int64_t> ids = normalize_tag_ids(tag_ids);
    db_.atomic([&] {
      Connection& c = db_.require_connection();
      // Table and column names cannot be bound as parameters, so they are pasted in; callers must
      // pass fixed literals. An empty tag list ends with this delete and leaves the owner without
      // tags.
      c.execute(std::string("DELETE FROM ") + link_table + " WHERE " + owner_column + " = ?",
                {owner_id});
      // Compiled once and reset for each id. OR IGNORE passes over a link that already exists, but
      // in SQLite it does not cover foreign-key failures.
      Statement insert = c.prepare(std::string("INSERT OR IGNORE INTO ") + link_table + " (" +
                                   owner_column + ", tag_id) VALUES (?, ?)");
      for (const std::int64_t id : ids) {
        insert.reset();
        insert.bind_all({owner_id, id});
        insert.run();
      }
    });
  });
}

TagsByOwner TagRepository::tags_bulk(const char* link_table, const char* owner_column,
                                     const std::vector<std::int64_t>& ids) {
  TagsByOwner out;
  if (ids.empty())
    return out;
  // Gives each requested owner an entry up front, so that an owner without tags appears with an
  // empty list instead of being absent.
  for (const std::int64_t id : ids)
    out.try_emplace(id);
  // All ids travel as one JSON array in a single parameter, so the SQL text stays the same for any
  // number of ids and SQLite's limit on bound parameters is not reached.
  Statement stmt = db_.require_connection().prepare(
      std::string("SELECT l.") + owner_column +
      ", t.id, t.name, t.icon, t.color, t.created_at FROM " + link_table +
      " l JOIN tags t ON t.id = l.tag_id WHERE l." + owner_column +
      " IN (SELECT value FROM json_each(?)) ORDER BY t.name, t.id");
  stmt.bind(1, ids_json(ids));
  while (stmt.step()) {
    // Column 0 is the owner, the rest is the tag. As rows arrive sorted by name and then id, each
    // owner's list is sorted the same way.
    out[stmt.int64(0)].push_back(
        {stmt.int64(1), stmt.text(2), stmt.text(3), stmt.text(4), stmt.text(5)});
  }
  return out;
}

std::vector<TagRecord> TagRepository::get_transaction_tags(std::int64_t transaction_id) {
  Statement stmt = db_.require_connection().prepare(
      "SELECT t.id, t.name, t.icon, t.color, t.created_at, t.global_id, t.updated_at, "
      "t.sync_version, t.last_modified_by_device_id "
      "FROM transaction_tags l JOIN tags t ON t.id = l.tag_id "
      "WHERE l.transaction_id = ? ORDER BY t.name");
  stmt.bind(1, transaction_id);
  std::vector<TagRecord> out;
  while (stmt.step())
    out.push_back(read_record(stmt));
  return out;
}

void TagRepository::set_transaction_tags(std::int64_t transaction_id,
                                         const std::vector<std::int64_t>& tag_ids) {
  replace_links("transaction_tags", "transaction_id", transaction_id, tag_ids);
}

void TagRepository::add_transaction_tag(std::int64_t transaction_id, std::int64_t tag_id) {
  db_.atomic([&] {
    const std::vector<TagRecord> current = get_transaction_tags(transaction_id);
    // Tested before the limit, so adding a tag that is already linked does nothing even when the
    // transaction is full.
    if (std::any_of(current.begin(), current.end(),
                    [&](const TagRecord& t) { return t.id == tag_id; }))
      return;
    const std::int64_t max_tags = max_tags_per_transaction();
    // Compares with >= because one more tag is about to be added: under a limit of 10, nine
    // existing tags pass and ten are refused.
    if (static_cast<std::int64_t>(current.size()) >= max_tags) {
      refuse_too_many_tags(max_tags);
    }
    db_.require_connection().execute(
        "INSERT OR IGNORE INTO transaction_tags (transaction_id, tag_id) VALUES (?, ?)",
        {transaction_id, tag_id});
  });
}

void TagRepository::remove_transaction_tag(std::int64_t transaction_id, std::int64_t tag_id) {
  db_.require_connection().execute(
      "DELETE FROM transaction_tags WHERE transaction_id = ? AND tag_id = ?",
      {transaction_id, tag_id});
}

TagsByOwner TagRepository::get_transactions_tags_bulk(
    const std::vector<std::int64_t>& transaction_ids) {
  return tags_bulk("transaction_tags", "transaction_id", transaction_ids);
}

std::map<std::int64_t, TagEnrichment> TagRepository::enrich_transaction_rows(
    const std::vector<std::int64_t>& transaction_ids) {
  return enrichments(get_transactions_tags_bulk(transaction_ids));
}

std::vector<TagSummary> TagRepository::get_recurring_tags(std::int64_t recurring_id) {
  TagsByOwner bulk = get_recurring_tags_bulk({recurring_id});
  // The entry exists even without tags, because the bulk read creates one per requested id. The
  // map is local, so its list can be moved out.
  return std::move(bulk[recurring_id]);
}

void TagRepository::set_recurring_tags(std::int64_t recurring_id,
                                       const std::vector<std::int64_t>& tag_ids) {
  replace_recurring_tags(recurring_id, tag_ids);
}

void TagRepository::replace_recurring_tags(std::int64_t recurring_id,
                                           const std::vector<std::int64_t>& tag_ids) {
  replace_links("recurring_transaction_tags", "recurring_id", recurring_id, tag_ids);
}

TagsByOwner TagRepository::get_recurring_tags_bulk(const std::vector<std::int64_t>& recurring_ids) {
  return tags_bulk("recurring_transaction_tags", "recurring_id", recurring_ids);
}

std::map<std::int64_t, TagEnrichment> TagRepository::enrich_recurring_rows(
    const std::vector<std::int64_t>& recurring_ids) {
  return enrichments(get_recurring_tags_bulk(recurring_ids));
}

std::vector<Json> TagRepository::enrich_recurring_json_rows(const std::vector<Json>& rows) {
  std::vector<std::int64_t> ids;
  for (const Json& row : rows) {
    // The type is checked before the id is read, since converting a JSON value of another type
    // could raise an error. Rows without an integer id take no part in the query.
    if (row.is_object() && row.contains("id") && row["id"].is_number_integer()) {
      ids.push_back(row["id"].get<std::int64_t>());
    }
  }
  // One query serves all rows, instead of one for each.
  const std::map<std::int64_t, TagEnrichment> by_id = enrich_recurring_rows(ids);
  std::vector<Json> out;
  out.reserve(rows.size());
  for (const Json& row : rows) {
    Json copy = row;
    // Repeats the test from the first loop. A row that fails it gets the empty enrichment, so the
    // output has as many rows as the input, in the same order, each with the tag keys.
    const auto it = row.is_object() && row.contains("id") && row["id"].is_number_integer()
                        ? by_id.find(row["id"].get<std::int64_t>())
                        : by_id.end();
    (it != by_id.end() ? it->second : TagEnrichment{}).add_to(copy);
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace kelvo::db
