// The push routes of the sync service: transaction batches and catalog
// changes from a paired phone.

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <set>

#include "kelvo/core/decimal_text.hpp"
#include "kelvo/core/json_text.hpp"
#include "kelvo/core/sync_utils.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/sync/errors.hpp"
#include "kelvo/sync/mobile_sync_service.hpp"
#include "kelvo/sync/service_fields.hpp"

namespace kelvo::sync {

namespace {

using detail::json_truthy;
using detail::member;
using detail::whole_number;

std::optional<std::string> optional_text(const Json& object, std::string_view key) {
  return MobileSyncService::normalized_optional_string(object, key);
}

// The first of two members that gives a text.
std::optional<std::string> optional_text(const Json& object, std::string_view key,
                                         std::string_view fallback_key) {
  // The fallback key is read whenever the first gives no text, not only when it is missing. A
  // blank "tx_type" therefore still lets "type" decide.
  if (auto text = optional_text(object, key))
    return text;
  return optional_text(object, fallback_key);
}

// A member's trimmed text form; "" when absent, null or false-like.
std::string plain_text(const Json& object, std::string_view key) {
  return optional_text(object, key).value_or("");
}

// A sent currency code, trimmed and upper-cased (`fallback` when none is
// sent); one outside the program's currencies is refused, naming it.
std::string known_sync_currency(const std::optional<std::string>& sent, std::string_view fallback) {
  // The fallback goes through the same trimming, upper-casing and lookup as a sent code, so an
  // unknown default is refused as well.
  const std::string code = core::upper(core::strip(sent ? std::string_view(*sent) : fallback));
  // An empty code skips the lookup and is returned as it is. For a refused code the message quotes
  // the text that was sent: "abx" is looked up as "ABX" but reported as "abx".
  if (!code.empty() && !db::known_currency(code))
    throw MobileSyncError("Unknown currency code: " + core::repr(sent.value_or(code)) + ".");
  return code;
}

bool present(const Json* value) {
  return value != nullptr && !value->is_null();
}

// A sent number as storage reads it: a JSON number with a fraction or an
// exponent by its written text, so no digit goes through a double.
core::Value sent_number(const JsonDocument& document, const Json* value) {
  // An absent member and an explicit null end in the same null value, which rate_value and
  // money_like later turn into "no rate" and "no amount".
  if (value == nullptr)
    return {};
  switch (value->type()) {
    case Json::value_t::null:
      return {};
    case Json::value_t::boolean:
      return value->get<bool>();
    case Json::value_t::number_integer:
      return value->get<std::int64_t>();
    // An unsigned node can exceed the range of int64, so it is passed on as digits instead of
    // being narrowed. A float keeps its written form: 12.50 arrives as the text "12.50", with its
    // last zero.
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      if (const auto text = document.number_text(*value))
        return *text;
      // Used when the document has no written text for this node, as for a node that belongs to
      // another tree.
      return value->dump();
    case Json::value_t::string:
      return value->get<std::string>();
    default:
      // Lists and records are not amounts: the money conversion says so.
      core::money_from_json(*value);
      // Reached only if the conversion above returns, so no path falls off the end of the
      // function. Being a ValueError, it becomes a "validation_error" result in run_operation.
      throw ValueError("Invalid amount: " + core::display_form(*value));
  }
}

// Turns a sent rate into the double that storage takes. Null and blank text both mean no rate, and
// booleans count as 1 and 0. Both callers run it before their first write, so a refused rate stops
// the operation before it has changed anything.
std::optional<double> rate_value(const core::Value& value) {
  if (value.is_null())
    return std::nullopt;
  if (value.is_bool())
    return value.as_bool() ? 1.0 : 0.0;
  if (value.is_int())
    return static_cast<double>(value.as_int());
  if (value.is_double())
    return value.as_double();
  const std::string text = core::trimmed(value.as_text());
  if (text.empty())
    return std::nullopt;
  double out = 0.0;
  // from_chars ignores the locale and stops at the first character it cannot use, hence the second
  // test that the whole text was consumed. "1.5" gives 1.5, while "1.5x" and "1,5" stop early and
  // are refused. "+1.5" is refused because from_chars takes no plus sign, and "1e999" because it
  // is out of range.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size())
    throw ValueError("could not convert string to float: " + core::repr(value.as_text()));
  return out;
}

// A null value becomes an empty MoneyLike instead of one that wraps a null, so an unsent converted
// amount stays unset.
core::MoneyLike money_like(const core::Value& value) {
  return value.is_null() ? core::MoneyLike() : core::MoneyLike(value);
}

// Trimmed, with the empty text as nothing.
std::optional<std::string> none_if_empty(const std::optional<std::string>& text) {
  // The equivalence check passes both sides through here, so a stored "" equals a note that was
  // not sent, and " lunch " equals "lunch".
  if (!text)
    return std::nullopt;
  std::string t = core::trimmed(*text);
  if (t.empty())
    return std::nullopt;
  return t;
}

// The status is "accepted" for replays too; only the code separates a fresh write from
// "already_synced" or "already_deleted". Deletes pass nullptr, which becomes a JSON null under
// "transaction".
Json accepted(std::string_view code, Json transaction) {
  Json result;
  result["status"] = "accepted";
  result["code"] = code;
  result["transaction"] = std::move(transaction);
  return result;
}

struct Counts {
  std::int64_t accepted = 0;
  std::int64_t rejected = 0;
  std::int64_t conflict = 0;
};

Counts count_results(const Json& results) {
  Counts counts;
  for (const Json& result : results) {
    // On a const object the [] operator requires the key to exist, so each result must carry a
    // text "status". Both helpers that build accepted results and both catch branches of
    // run_operation set one.
    const std::string& status = result["status"].get_ref<const std::string&>();
    // A status other than "accepted" or "conflict" falls into the rejected count, so the three
    // counts add up to the number of results. The statuses accepted, conflict, rejected, accepted
    // give 2, 1 and 1.
    if (status == "accepted")
      ++counts.accepted;
    else if (status == "conflict")
      ++counts.conflict;
    else
      ++counts.rejected;
  }
  return counts;
}

// Runs one operation in its own atomic block (a savepoint inside a batch), so
// a refused operation leaves none of its writes. Sync refusals and value
// errors become the operation's result; anything else goes on to the caller.
template <class Apply>
Json run_operation(db::Database& db, const std::optional<std::string>& client_mutation_id,
                   const std::optional<std::string>& entity_type, Apply&& apply) {
  // Built before the try block so that success and both failures echo the same id. When the phone
  // sent none, the key is still there with null.
  const Json mutation_id = client_mutation_id ? Json(*client_mutation_id) : Json(nullptr);
  try {
    // The exception has to leave the atomic block before it is caught, since that is what undoes
    // the writes. Catching inside the lambda would make the block end normally and keep a
    // half-done operation.
    Json result = db.atomic([&] { return apply(); });
    result["client_mutation_id"] = mutation_id;
    if (entity_type)
      result["entity_type"] = *entity_type;
    return result;
  } catch (const MobileSyncError& error) {
    Json result;
    result["client_mutation_id"] = mutation_id;
    if (entity_type)
      result["entity_type"] = *entity_type;
    // The status number decides here, not the exception class. A vanished account is raised with
    // 409 and reads "conflict", while a missing parent category is raised with 400 and reads
    // "rejected".
    result["status"] = error.status() == 409 ? "conflict" : "rejected";
    result["code"] = error.error_code();
    result["reason"] = error.message();
    // Details and canonical state are written even when the error has none, as null. Results built
    // from a ValueError below have neither key.
    result["details"] = error.details() ? *error.details() : Json(nullptr);
    result["canonical"] = error.canonical() ? *error.canonical() : Json(nullptr);
    return result;
  } catch (const ValueError& error) {
    Json result;
    result["client_mutation_id"] = mutation_id;
    if (entity_type)
      result["entity_type"] = *entity_type;
    result["status"] = "rejected";
    result["code"] = "validation_error";
    result["reason"] = error.message();
    return result;
  }
}

// Returns a reference into the request body, so the document must outlive its use. An empty list
// is allowed. Both push routes call this outside run_operation, so a missing list fails the whole
// request and not a single operation.
const Json& operations_list(const Json& body) {
  const Json* operations = member(body, "operations");
  if (operations == nullptr || !operations->is_array())
    throw MobileSyncError("The request body must include an 'operations' list.");
  return *operations;
}

// An operation of a push must be an object; anything else fails the request.
const Json& operation_object(const Json& item) {
  if (!item.is_object())
    throw TypeError("Each push operation must be a JSON object.");
  return item;
}

Json push_answer(Json results, std::string master_data_updated_at) {
  // Counting has to come before the results are moved into the answer, because the moved-from
  // value no longer holds them.
  const Counts counts = count_results(results);
  Json answer;
  answer["results"] = std::move(results);
  answer["accepted_count"] = counts.accepted;
  answer["rejected_count"] = counts.rejected;
  answer["conflict_count"] = counts.conflict;
  answer["master_data_updated_at"] = std::move(master_data_updated_at);
  return answer;
}

// Lower-cased, so "Create" and "create" are the same operation. An absent operation gives "",
// which the transaction route refuses and which becomes an update for accounts, categories and
// tags.
std::string operation_name(const Json& item) {
  return core::ascii_lower(plain_text(item, "operation"));
}

}  // namespace

// ------------------------------------------------------- transaction pushes

Json MobileSyncService::push_transactions(const std::string& token, const JsonDocument& document) {
  // The session is checked before the body is looked at. Its device id is what the operations
  // below stamp on their writes; the body has no say in it.
  const AuthSession session = require_session(token);
  const Json& body = document.value();
  const Json& operations = operations_list(body);
  const auto batch_base_at = optional_text(body, "master_data_base_at");

  Json results = Json::array();
  // The outer block holds the whole batch and each run_operation nests inside it. If the first
  // operation succeeds and the second conflicts, the first one stays. If the third is not an
  // object, the TypeError leaves this block and the first is undone as well.
  db_.atomic([&] {
    for (const Json& raw : operations) {
      // Checked outside run_operation, so the failure is not turned into a result. Operations run
      // in list order, and a later one can build on what an earlier one wrote.
      const Json& item = operation_object(raw);
      results.push_back(run_operation(
          db_, optional_text(item, "client_mutation_id"), std::nullopt,
          [&] { return apply_push_item(document, session.device_id, item, batch_base_at); }));
    }
  });

  // Read after the batch block has ended, so the time describes the state that the batch left
  // behind.
  Json answer = push_answer(std::move(results), current_master_data_updated_at());
  // An empty push is answered normally but raises no event.
  if (!answer["results"].empty()) {
    const auto a = answer["accepted_count"].get<std::int64_t>();
    const auto r = answer["rejected_count"].get<std::int64_t>();
    const auto c = answer["conflict_count"].get<std::int64_t>();
    // Emitted after the batch block, so a batch that was undone as a whole announces nothing. One
    // refusal is enough to raise the level: 3 accepted and 1 conflict give "warning".
    emit_event("transactions.push",
               fmt::format("Sincronizacion movil completada. Aceptadas: {}. Rechazadas: {}. "
                           "Conflictos: {}.",
                           a, r, c),
               r + c > 0 ? "warning" : "info");
  }
  return answer;
}

Json MobileSyncService::apply_push_item(const JsonDocument& document, const std::string& device_id,
                                        const Json& item,
                                        const std::optional<std::string>& batch_base_at) {
  const std::string operation = operation_name(item);
  const std::string sync_id = plain_text(item, "sync_id");
  const std::int64_t base_version = whole_number(member(item, "base_version"));
  const Json* body = member(item, "transaction");
  // The operation's own snapshot time wins over the batch's. It does not block anything by itself;
  // it only decides which error is reported when a reference cannot be found.
  auto base_at = optional_text(item, "master_data_base_at");
  if (!base_at)
    base_at = batch_base_at;

  // Each branch tests the sync_id itself, so an unsupported operation is reported as unsupported
  // even when its id is missing too.
  if (operation == "create") {
    if (sync_id.empty())
      throw MobileSyncError("Create operations require a transaction sync_id.");
    return apply_create(document, device_id, sync_id, base_version, body, base_at);
  }
  if (operation == "update") {
    if (sync_id.empty())
      throw MobileSyncError("Update operations require a transaction sync_id.");
    return apply_update(document, device_id, sync_id, base_version, body, base_at);
  }
  if (operation == "delete") {
    if (sync_id.empty())
      throw MobileSyncError("Delete operations require a transaction sync_id.");
    // A delete reads neither the transaction body nor the snapshot time; the id and the version
    // settle it.
    return apply_delete(device_id, sync_id, base_version);
  }
  throw MobileSyncError("Unsupported transaction operation: " + core::repr(operation));
}

// Reads the stored row again instead of echoing the payload, so the phone receives the values and
// the version that the database now holds. Null means there is no such row.
Json MobileSyncService::canonical_transaction(const std::string& sync_id) {
  const auto stored = db_.sync.get_transaction_by_sync_id(sync_id);
  return stored ? stored->to_json() : Json(nullptr);
}

// Transaction and tombstone are reported together so the phone can tell the cases apart: a null
// transaction with a tombstone was deleted, while two nulls mean the desktop has no trace of the
// id.
Json MobileSyncService::canonical_state(const std::string& sync_id) {
  const auto tombstone = db_.sync.get_tombstone(sync_id);
  Json state;
  state["transaction"] = canonical_transaction(sync_id);
  state["tombstone"] = tombstone ? tombstone->to_json() : Json(nullptr);
  return state;
}

namespace {

// Never returns, which lets callers use the record they tested right after the call. The canonical
// state travels in the exception and becomes the "canonical" member of the operation's result.
[[noreturn]] void transaction_conflict(const std::string& message, Json canonical) {
  throw MobileSyncConflictError(message, 409, "version_conflict", std::nullopt,
                                std::move(canonical));
}

// Copies only what the payload decides. The caller must still set sync_id, base_version, device_id
// and source, and store the tags separately once the row has an id.
db::NewTransaction new_transaction(const ResolvedPushPayload& p) {
  db::NewTransaction tx;
  tx.account_id = p.account_id;
  tx.tx_type = p.tx_type;
  tx.amount = money_like(p.amount);
  tx.description = p.description;
  tx.category = p.category_name;
  tx.category_id = p.category_id;
  tx.tx_date = p.tx_date;
  tx.note = p.note;
  tx.payment_method = p.payment_method;
  tx.to_account_id = p.to_account_id;
  tx.is_transfer = p.is_transfer ? 1 : 0;
  tx.exchange_rate = rate_value(p.exchange_rate);
  tx.converted_amount = money_like(p.converted_amount);
  return tx;
}

}  // namespace

Json MobileSyncService::apply_create(const JsonDocument& document, const std::string& device_id,
                                     const std::string& sync_id, std::int64_t base_version,
                                     const Json* body, const std::optional<std::string>& base_at) {
  // Both 0 and 1 pass as the version of a new transaction; other values are conflicts. This comes
  // before the payload is read, so a wrong version is reported even when the body is invalid too.
  if (base_version != 0 && base_version != 1)
    transaction_conflict("Create operation uses a non-zero base_version.",
                         canonical_state(sync_id));
  // A phone that never received the first answer may send the same create again. Equal content is
  // answered as "already_synced" without a second row, and different content under the same id is
  // a conflict. The payload is validated before it is compared, so an invalid one is refused for
  // its own error.
  if (const auto existing = db_.sync.get_transaction_by_sync_id(sync_id)) {
    const ResolvedPushPayload payload = validated_push_payload(document, body, base_at);
    if (is_equivalent_transaction_payload(*existing, payload))
      return accepted("already_synced", existing->to_json());
    transaction_conflict("A transaction with this sync_id already exists.",
                         canonical_state(sync_id));
  }
  // A deleted id is not reused. Without this test, a create that is resent late would bring back a
  // transaction deleted on the desktop in the meantime.
  if (db_.sync.get_tombstone(sync_id)) {
    transaction_conflict("A transaction with this sync_id already exists as a tombstone.",
                         canonical_state(sync_id));
  }
  const ResolvedPushPayload payload = validated_push_payload(document, body, base_at);
  db::NewTransaction tx = new_transaction(payload);
  tx.sync_id = sync_id;
  tx.base_version = base_version;
  tx.device_id = device_id;
  tx.source = "mobile_sync";
  const db::CreatedTransaction created = db_.transaction.create(tx);
  // Tags need the local id that create has just returned. A new row has no tags to clear, so an
  // empty list is skipped here, unlike in apply_update.
  if (!payload.tag_ids.empty())
    db_.tag.set_for_transaction(created.id, payload.tag_ids, device_id);
  return accepted("accepted", canonical_transaction(sync_id));
}

Json MobileSyncService::apply_update(const JsonDocument& document, const std::string& device_id,
                                     const std::string& sync_id, std::int64_t base_version,
                                     const Json* body, const std::optional<std::string>& base_at) {
  const auto existing = db_.sync.get_transaction_by_sync_id(sync_id);
  if (!existing) {
    transaction_conflict("The transaction does not exist on the desktop database.",
                         canonical_state(sync_id));
  }
  // The phone must have edited exactly the stored version. With version 3 stored, an update based
  // on 2 is a conflict that returns the desktop state, and one based on 3 goes on. Testing this
  // before the payload means a stale update is reported as stale, not as invalid.
  if (existing->sync_version != base_version) {
    transaction_conflict("The desktop transaction version changed before this update was applied.",
                         canonical_state(sync_id));
  }
  const ResolvedPushPayload p = validated_push_payload(document, body, base_at);
  db::TransactionUpdate changes;
  changes.account_id = p.account_id;
  changes.tx_type = p.tx_type;
  changes.amount = money_like(p.amount);
  changes.description = p.description;
  changes.category = p.category_name;
  changes.category_id = p.category_id;
  changes.tx_date = p.tx_date;
  changes.note = p.note;
  changes.payment_method = p.payment_method;
  changes.exchange_rate = rate_value(p.exchange_rate);
  changes.converted_amount = money_like(p.converted_amount);
  changes.device_id = device_id;
  db_.transaction.update(existing->id, changes);
  // The tag set is replaced, an empty list clearing it.
  db_.tag.set_for_transaction(existing->id, p.tag_ids, device_id);
  // Read back after both the row and its tags have been written, so the answer includes the two
  // changes.
  return accepted("accepted", canonical_transaction(sync_id));
}

Json MobileSyncService::apply_delete(const std::string& device_id, const std::string& sync_id,
                                     std::int64_t base_version) {
  const auto existing = db_.sync.get_transaction_by_sync_id(sync_id);
  if (!existing) {
    // The row is gone, so the tombstone tells a repeated delete from an id that the desktop does
    // not know.
    if (const auto tombstone = db_.sync.get_tombstone(sync_id)) {
      // A base version of 0 is replaced by the deleted version and so passes. With a last deleted
      // version of 4, base versions 0, 3 and 4 are answered as "already_deleted", while 5 is a
      // conflict because the phone claims a newer version than the one deleted.
      const std::int64_t compared =
          base_version == 0 ? tombstone->last_deleted_version : base_version;
      if (compared > tombstone->last_deleted_version) {
        transaction_conflict("The desktop transaction was already deleted at a different version.",
                             canonical_state(sync_id));
      }
      Json result = accepted("already_deleted", nullptr);
      result["tombstone"] = tombstone->to_json();
      return result;
    }
    // Neither a row nor a tombstone exists. This is a conflict with two nulls as canonical state,
    // whereas a catalog delete of a missing entity succeeds.
    transaction_conflict("The transaction no longer exists on the desktop database.",
                         canonical_state(sync_id));
  }
  // For a live row the versions must be equal; the allowance for 0 applies only to rows that are
  // already deleted.
  if (existing->sync_version != base_version) {
    transaction_conflict("The desktop transaction version changed before this delete was applied.",
                         canonical_state(sync_id));
  }
  db_.transaction.remove(existing->id, device_id);
  // Looked up after the removal so the answer can carry the tombstone that belongs to this delete;
  // it is null if none is found.
  const auto tombstone = db_.sync.get_tombstone(sync_id);
  Json result = accepted("accepted", nullptr);
  result["tombstone"] = tombstone ? tombstone->to_json() : Json(nullptr);
  return result;
}

// --------------------------------------------------------------- validation

void MobileSyncService::raise_unknown_reference(const std::string& reference_code,
                                                const std::optional<std::string>& global_id,
                                                std::optional<std::int64_t> local_id,
                                                const std::optional<std::string>& name,
                                                const std::optional<std::string>& base_at) {
  // Every path through this method throws, and the resolvers rely on that when they use the
  // looked-up record straight after the call. The details are built once and serve both errors,
  // with null for each part that was not given.
  const std::string current = current_master_data_updated_at();
  Json details;
  details["reference_code"] = reference_code;
  details["global_id"] = global_id ? Json(*global_id) : Json(nullptr);
  details["local_id"] = local_id ? Json(*local_id) : Json(nullptr);
  details["name"] = name ? Json(*name) : Json(nullptr);
  details["current_master_data_updated_at"] = current;
  details["client_master_data_base_at"] = base_at ? Json(*base_at) : Json(nullptr);
  // Sync times have one fixed form, so their text order is their time order.
  if (base_at && !base_at->empty() &&
      core::normalize_utc_iso(std::string_view(*base_at)) < current) {
    // A missing reference has two possible explanations. If the phone's snapshot is older than the
    // last master data change, it is told to refresh: a snapshot from 10:00 against a change at
    // 10:05 is stale. With an equal or later time, or with no time sent, the missing entity itself
    // is named below.
    throw MobileSyncConflictError(
        "The mobile master data snapshot is stale. Refresh master data and retry.", 409,
        "master_data_stale", std::move(details));
  }
  std::string message;
  if (reference_code == "unknown_account")
    message = "The selected account no longer exists on the desktop database.";
  else if (reference_code == "unknown_category")
    message = "The selected category no longer exists on the desktop database.";
  else
    message = "One or more tags no longer exist on the desktop database.";
  // The reference code doubles as the error code, so the phone sees "unknown_account",
  // "unknown_category" or "unknown_tag" in the result.
  throw MobileSyncConflictError(message, 409, reference_code, std::move(details));
}

std::optional<std::pair<std::int64_t, std::optional<std::string>>>
MobileSyncService::resolve_optional_account(const Json& body, std::string_view global_key,
                                            std::string_view local_key,
                                            const std::optional<std::string>& base_at) {
  // A global id settles the matter alone: if it is unknown the operation fails, even when a valid
  // local id was sent next to it. Falling back could book the transaction on a different account
  // from the one meant.
  if (const auto global_id = optional_text(body, global_key)) {
    const auto account = db_.account.find_by_global_id(*global_id);
    if (!account)
      raise_unknown_reference("unknown_account", global_id, std::nullopt, std::nullopt, base_at);
    return std::pair{account->id, account->global_id};
  }
  const Json* local = member(body, local_key);
  // Empty is returned only when neither key names an account. An id that was sent but not found
  // raises an error, so callers can read empty as "not given".
  if (!present(local))
    return std::nullopt;
  const std::int64_t id = whole_number(local);
  const auto account = db_.account.get(id);
  if (!account)
    raise_unknown_reference("unknown_account", std::nullopt, id, std::nullopt, base_at);
  return std::pair{account->id, account->global_id};
}

std::pair<std::int64_t, std::optional<std::string>> MobileSyncService::resolve_required_account(
    const Json& body, const std::optional<std::string>& base_at) {
  auto account = resolve_optional_account(body, "account_global_id", "account_id", base_at);
  if (!account)
    throw MobileSyncError("Transaction payload must include account_global_id.");
  return *account;
}

std::optional<db::CategoryRecord> MobileSyncService::resolve_optional_category(
    const Json& body, const std::string& tx_type, const std::optional<std::string>& base_at) {
  // Three ways to name a category are tried in order: global id, local id, name. The first one
  // present decides, and a failed lookup does not move on to the next.
  if (const auto global_id = optional_text(body, "category_global_id")) {
    auto category = db_.category.find_by_global_id(*global_id);
    // A category of the other type counts as unknown: an income transaction cannot use an expense
    // category, even though the id exists.
    if (!category || category->type != tx_type)
      raise_unknown_reference("unknown_category", global_id, std::nullopt, std::nullopt, base_at);
    return category;
  }
  if (const Json* local = member(body, "category_id"); present(local)) {
    const std::int64_t id = whole_number(local);
    auto category = db_.category.get(id);
    if (!category || category->type != tx_type)
      raise_unknown_reference("unknown_category", std::nullopt, id, std::nullopt, base_at);
    return category;
  }
  if (const auto name = optional_text(body, "category")) {
    // The type is part of the name lookup, so the separate type test of the two branches above is
    // not needed.
    auto category = db_.category.find_by_name(*name, tx_type);
    if (!category)
      raise_unknown_reference("unknown_category", std::nullopt, std::nullopt, name, base_at);
    return category;
  }
  return std::nullopt;
}

// The two returned lists run in parallel: position i of both describes the same tag, in the order
// sent. Each push below must therefore add to both lists or to neither.
std::pair<std::vector<std::int64_t>, std::vector<std::string>> MobileSyncService::resolve_tags(
    const Json& body, const std::optional<std::string>& base_at) {
  std::vector<std::int64_t> ids;
  std::vector<std::string> global_ids;
  // Once "tag_global_ids" is present, "tag_ids" is ignored, even if the first list is empty.
  // Sending [] there means no tags.
  if (const Json* listed = member(body, "tag_global_ids"); present(listed)) {
    if (!listed->is_array())
      throw MobileSyncError("tag_global_ids must be a list when provided.");
    std::set<std::string> seen;
    for (const Json& item : *listed) {
      std::string global_id = core::trimmed(core::text_form(item));
      // Blanks and repeats are dropped before the lookup. The list "a", " a ", "", "b" looks up
      // "a" and "b" once each.
      if (global_id.empty() || !seen.insert(global_id).second)
        continue;
      const auto tag = db_.tag.find_by_global_id(global_id);
      if (!tag)
        raise_unknown_reference("unknown_tag", global_id, std::nullopt, std::nullopt, base_at);
      ids.push_back(tag->id);
      global_ids.push_back(tag->global_id.value_or(global_id));
    }
    return {ids, global_ids};
  }
  const Json* listed = member(body, "tag_ids");
  if (!present(listed))
    return {ids, global_ids};
  if (!listed->is_array())
    throw MobileSyncError("tag_ids must be a list when provided.");
  std::set<std::int64_t> seen;
  for (const Json& item : *listed) {
    const std::int64_t id = whole_number(&item);
    if (!seen.insert(id).second)
      continue;
    const auto tag = db_.tag.get(id);
    if (!tag)
      raise_unknown_reference("unknown_tag", std::nullopt, id, std::nullopt, base_at);
    ids.push_back(tag->id);
    // A tag without a global id still adds an empty text, which keeps the two lists the same
    // length.
    global_ids.push_back(tag->global_id.value_or(""));
  }
  return {ids, global_ids};
}

ResolvedPushPayload MobileSyncService::validated_push_payload(
    const JsonDocument& document, const Json* body, const std::optional<std::string>& base_at) {
  // Validation only reads: it resolves references but writes nothing, so create can use it for a
  // replay as well as for a new row. The first failed test decides the error, and the fields of
  // the body itself are tested before the account lookups.
  if (body == nullptr || !body->is_object())
    throw MobileSyncError("Transaction payload must be an object.");
  const Json& tx = *body;
  ResolvedPushPayload p;
  p.tx_type = core::ascii_lower(optional_text(tx, "tx_type", "type").value_or(""));
  if (p.tx_type != "income" && p.tx_type != "expense")
    throw MobileSyncError("Mobile sync currently supports only income and expense transactions.");
  p.tx_date = optional_text(tx, "tx_date", "date").value_or("");
  if (p.tx_date.empty())
    throw MobileSyncError("Transaction payload must include tx_date.");
  const Json* amount = member(tx, "amount");
  if (!present(amount))
    throw MobileSyncError("Transaction payload must include amount.");
  p.amount = sent_number(document, amount);

  const auto origin = resolve_required_account(tx, base_at);
  p.account_id = origin.first;
  p.account_global_id = origin.second;
  // The default is filled in here, before any comparison. A resent create that leaves out the
  // payment method therefore compares as "cash" and matches the row stored from the first attempt.
  p.payment_method = optional_text(tx, "payment_method").value_or("cash");
  const Json* transfer_flag = member(tx, "is_transfer");
  // Either the flag or the payment method makes a transfer. A payload with "credit_payment" and no
  // flag is still a transfer and so needs a destination account.
  p.is_transfer = (transfer_flag != nullptr && json_truthy(*transfer_flag)) ||
                  p.payment_method == "transfer" || p.payment_method == "credit_payment";
  if (const auto destination =
          resolve_optional_account(tx, "to_account_global_id", "to_account_id", base_at)) {
    p.to_account_id = destination->first;
    p.to_account_global_id = destination->second;
  }
  if (p.is_transfer && !p.to_account_id)
    throw MobileSyncError("Transfer transactions require to_account_global_id.");
  // Compares the resolved local ids, so it also catches one account named in two ways, by global
  // id as origin and by local id as destination. It applies whether or not the transaction is a
  // transfer.
  if (p.to_account_id && *p.to_account_id == p.account_id)
    throw MobileSyncError("Origin and destination accounts must be different.");
  if (const auto category = resolve_optional_category(tx, p.tx_type, base_at)) {
    p.category_name = category->name;
    p.category_id = category->id;
    p.category_global_id = category->global_id;
  }
  auto [tag_ids, tag_global_ids] = resolve_tags(tx, base_at);
  p.tag_ids = std::move(tag_ids);
  p.tag_global_ids = std::move(tag_global_ids);
  p.description = optional_text(tx, "description");
  p.note = optional_text(tx, "note");
  // Rate and converted amount are kept as sent. Conversion waits until a row is built, which
  // leaves the exact text available for the equivalence check.
  p.exchange_rate = sent_number(document, member(tx, "exchange_rate"));
  p.converted_amount = sent_number(document, member(tx, "converted_amount"));
  p.master_data_base_at = base_at;
  return p;
}

// -------------------------------------------------------------- equivalence

std::optional<std::string> MobileSyncService::decimal_text(const core::Value& value) {
  // Gives equal numbers equal texts, so that different spellings can be compared as strings. A
  // missing value stays empty and is therefore not equal to a sent 0.
  if (value.is_null())
    return std::nullopt;
  std::string text;
  if (value.is_bool())
    text = value.as_bool() ? "1" : "0";
  else if (value.is_int())
    text = fmt::format("{}", value.as_int());
  else if (value.is_double())
    text = json_number_text(value.as_double());
  else
    text = value.as_text();
  // The "text:" prefix keeps an unreadable value apart from the canonical number forms returned
  // further down.
  const auto parsed = core::parse_decimal_text(text);
  if (!parsed)
    // Not a number: only the same text is the same value.
    return "text:" + text;
  // The special values have no digits to reduce, so each gets a fixed word. Two NaN values count
  // as equal here, unlike in a floating-point comparison.
  if (parsed->kind != core::DecimalText::Kind::Finite)
    return std::string(parsed->kind == core::DecimalText::Kind::NaN ? "NaN"
                       : parsed->negative                           ? "-Infinity"
                                                                    : "Infinity");
  std::string digits = parsed->digits;
  std::int64_t exponent = parsed->exponent;
  // Each trailing zero moves into the exponent without changing the value. "12.50" starts as
  // digits 1250 with exponent -2 and becomes 125 with -1, printed as "125e-1", the same as for
  // "12.5". Likewise 1200 becomes "12e2".
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  // Zero loses all its digits in the loop. Returning before the sign is used makes 0, 0.00 and -0
  // the same text.
  if (digits.empty())
    return std::string("0");
  return fmt::format("{}{}e{}", parsed->negative ? "-" : "", digits, exponent);
}

bool MobileSyncService::is_equivalent_transaction_payload(const db::TransactionSyncPayload& stored,
                                                          const ResolvedPushPayload& payload) {
  // Stored money goes through the same canonical form as the sent amount, so a stored 5.00 matches
  // a sent 5.
  const auto money_text = [](const std::optional<core::Money>& m) {
    return m ? decimal_text(core::Value(m->to_string())) : std::nullopt;
  };
  // The stored double is written as its shortest text first. A stored 1.1 and a sent "1.10" both
  // come out as "11e-1".
  const auto rate_text = [](const std::optional<double>& rate) {
    return rate ? decimal_text(core::Value(json_number_text(*rate))) : std::nullopt;
  };
  // Tags are a set here, so sorted copies are compared and the order sent does not matter.
  // resolve_tags has already removed repeats from the sent side.
  std::vector<std::int64_t> stored_tags = stored.tag_ids;
  std::vector<std::int64_t> sent_tags = payload.tag_ids;
  std::sort(stored_tags.begin(), stored_tags.end());
  std::sort(sent_tags.begin(), sent_tags.end());
  // A missing account id is compared as 0, so two absent destinations are equal. The category is
  // compared by name, while accounts and tags are compared by local id.
  return stored.type == payload.tx_type && stored.account_id.value_or(0) == payload.account_id &&
         stored.to_account_id.value_or(0) == payload.to_account_id.value_or(0) &&
         (stored.is_transfer != 0) == payload.is_transfer && stored.date == payload.tx_date &&
         money_text(stored.amount) == decimal_text(payload.amount) &&
         rate_text(stored.exchange_rate) == decimal_text(payload.exchange_rate) &&
         money_text(stored.converted_amount) == decimal_text(payload.converted_amount) &&
         none_if_empty(stored.description) == none_if_empty(payload.description) &&
         none_if_empty(stored.note) == none_if_empty(payload.note) &&
         none_if_empty(stored.payment_method) == none_if_empty(payload.payment_method) &&
         none_if_empty(stored.category) == none_if_empty(payload.category_name) &&
         stored_tags == sent_tags;
}

// ----------------------------------------------------------- catalog pushes

namespace {

// The catalog counterpart of accepted: the stored entity goes under "canonical", the same key that
// run_operation uses for conflicts, so the phone finds the desktop's version in one place either
// way.
Json catalog_accepted(std::string_view code, Json canonical) {
  Json result;
  result["status"] = "accepted";
  result["code"] = code;
  result["canonical"] = std::move(canonical);
  return result;
}

[[noreturn]] void catalog_conflict(std::string_view message, Json canonical) {
  throw MobileSyncConflictError(std::string(message), 409, "version_conflict", std::nullopt,
                                std::move(canonical));
}

// The texts of one entity kind's conflicts.
struct CatalogMessages {
  // Views of string literals, which live as long as the program, so the constants below can be
  // constexpr and hold no copies.
  std::string_view version;
  std::string_view global_id;
  std::string_view name;
  std::string_view missing;
};

// The texts are matched to the fields by position: version, global_id, name, missing. A swap would
// still compile but would report the wrong reason.
constexpr CatalogMessages ACCOUNT_MESSAGES{
    "The desktop account version changed before this update was applied.",
    "An account with this global_id already exists on the desktop database.",
    "An account with the same normalized name already exists on the desktop database.",
    "The account does not exist on the desktop database."};
constexpr CatalogMessages CATEGORY_MESSAGES{
    "The desktop category version changed before this update was applied.",
    "A category with this global_id already exists on the desktop database.",
    "A category with the same normalized name already exists on the desktop database.",
    "The category does not exist on the desktop database."};
constexpr CatalogMessages TAG_MESSAGES{
    "The desktop tag version changed before this update was applied.",
    "A tag with this global_id already exists on the desktop database.",
    "A tag with the same normalized name already exists on the desktop database.",
    "The tag does not exist on the desktop database."};

// Delete of an entity found by its global id: a missing one is already gone.
template <class Record, class Remove>
Json catalog_delete(const CatalogMessages& messages, const std::optional<Record>& existing,
                    std::int64_t base_version, Remove&& remove) {
  // Must come before the version test, which reads the record. A repeated delete is answered as
  // accepted, whatever version it names.
  if (!existing)
    return catalog_accepted("already_deleted", nullptr);
  if (existing->sync_version != base_version)
    catalog_conflict(messages.version, existing->to_json());
  remove(*existing);
  return catalog_accepted("accepted", nullptr);
}

// Create or update of an entity, once its payload is read: `same_name` is
// the entity that already carries the payload's name, `matches` tells a
// replayed create from a different one.
template <class Record, class Matches, class Create, class Update, class Reread>
Json catalog_upsert(const CatalogMessages& messages, const std::string& operation,
                    const std::string& global_id, std::int64_t base_version,
                    const std::optional<Record>& existing, const std::optional<Record>& same_name,
                    Matches&& matches, Create&& create, Update&& update, Reread&& reread) {
  // A create does not look at base_version; the existing entity and the name decide. The caller
  // has done both lookups beforehand, inside the same atomic block as the write.
  if (operation == "create") {
    if (existing) {
      if (matches(*existing))
        return catalog_accepted("already_synced", existing->to_json());
      catalog_conflict(messages.global_id, existing->to_json());
    }
    // The record found by name may have no global id at all. An empty optional differs from any
    // text, so that case is a conflict too.
    if (same_name && same_name->global_id != global_id)
      catalog_conflict(messages.name, same_name->to_json());
    return catalog_accepted("accepted", create().to_json());
  }
  if (!existing)
    catalog_conflict(messages.missing, nullptr);
  if (existing->sync_version != base_version)
    catalog_conflict(messages.version, existing->to_json());
  // Compared by local id, so an entity may keep its own name. Changing only a tag's color finds
  // the tag itself under that name and passes, while taking another tag's name is a conflict.
  if (same_name && same_name->id != existing->id)
    catalog_conflict(messages.name, same_name->to_json());
  update(*existing);
  // The record in hand is from before the update. Reading it again gives the phone the values and
  // version now stored, and a stale version would make its next update a conflict.
  const std::optional<Record> again = reread();
  return catalog_accepted("accepted", again ? again->to_json() : Json(nullptr));
}

// Names are trimmed first, so one made of blanks is refused like a missing one.
std::string required_name(const Json& payload, std::string_view message) {
  std::string name = plain_text(payload, "name");
  if (name.empty())
    throw MobileSyncError(std::string(message));
  return name;
}

// An absent flag reads as false. An update that leaves it out therefore passes false on, not
// "unchanged".
bool truthy_member(const Json& payload, std::string_view key) {
  const Json* value = member(payload, key);
  return value != nullptr && json_truthy(*value);
}

}  // namespace

Json MobileSyncService::push_catalog(const std::string& token, const JsonDocument& document) {
  const AuthSession session = require_session(token);
  const Json& operations = operations_list(document.value());
  Json results = Json::array();
  // No batch block: each operation commits on its own.
  for (const Json& raw : operations) {
    // A failure here ends the request with an exception, while the operations before it in the
    // list are already committed.
    const Json& item = operation_object(raw);
    results.push_back(run_operation(
        db_, optional_text(item, "client_mutation_id"), plain_text(item, "entity_type"),
        [&] { return apply_catalog_push_item(session.device_id, item); }));
  }
  // The time is read after the last operation, so it covers the changes that this push made
  // itself.
  return push_answer(std::move(results), current_master_data_updated_at());
}

Json MobileSyncService::apply_catalog_push_item(const std::string& device_id, const Json& item) {
  const std::string operation = operation_name(item);
  const std::string entity_type = plain_text(item, "entity_type");
  const std::string global_id = plain_text(item, "global_id");
  const std::int64_t base_version = whole_number(member(item, "base_version"));
  const Json* payload = member(item, "payload");
  const bool payload_is_object = payload != nullptr && payload->is_object();
  // Static so that the reference taken below stays valid; deletes without a payload share this one
  // empty object.
  static const Json no_payload = Json::object();

  // Handled before the global_id test because the settings are a single record without such an id.
  // The operation is passed on unmapped, so a misspelled one is refused there instead of being
  // treated as an update.
  if (entity_type == "profile_settings") {
    return apply_profile_settings_operation(device_id, operation, base_version,
                                            payload != nullptr ? *payload : Json(nullptr));
  }
  if (global_id.empty())
    throw MobileSyncError("Catalog operations require a global_id.");
  // A delete may come without a payload, since the operation methods handle it before they read
  // any field.
  if (operation != "delete" && !payload_is_object)
    throw MobileSyncError("Catalog payload must be an object.");
  const Json& fields = payload_is_object ? *payload : no_payload;
  // "create" and "delete" are themselves; anything else updates.
  const std::string action = operation == "create" || operation == "delete" ? operation : "update";
  if (entity_type == "account")
    return apply_account_operation(device_id, action, global_id, base_version, fields);
  if (entity_type == "category")
    return apply_category_operation(device_id, action, global_id, base_version, fields);
  if (entity_type == "tag")
    return apply_tag_operation(device_id, action, global_id, base_version, fields);
  throw MobileSyncError("Unsupported catalog entity type: " + core::repr(entity_type));
}

Json MobileSyncService::apply_account_operation(const std::string& device_id,
                                                const std::string& operation,
                                                const std::string& global_id,
                                                std::int64_t base_version, const Json& payload) {
  const auto existing = db_.account.find_by_global_id(global_id);
  if (operation == "delete") {
    return catalog_delete(ACCOUNT_MESSAGES, existing, base_version,
                          [&](const db::AccountRecord& a) { db_.account.remove(a.id); });
  }
  const std::string name = required_name(payload, "Account payload must include name.");
  const std::string account_type = optional_text(payload, "account_type").value_or("bank");
  // Without a sent currency the desktop's default is used, and on an update that default is what
  // gets written.
  const std::string currency =
      known_sync_currency(optional_text(payload, "currency"), db_.setting.get_default_currency());
  const bool is_default = truthy_member(payload, "is_default");
  return catalog_upsert(
      ACCOUNT_MESSAGES, operation, global_id, base_version, existing,
      db_.account.find_by_name(name),
      [&](const db::AccountRecord& a) {
        // These four fields decide whether a repeated create is a replay. Defaults are filled in
        // before the comparison, so a resent create without an account type matches a stored
        // "bank" account.
        return a.name == name && a.account_type == account_type && a.currency == currency &&
               (a.is_default != 0) == is_default;
      },
      [&] {
        // The opening balance is fixed at 0 and is not read from the payload. The update below
        // does not mention it.
        return db_.account.create({.name = name,
                                   .account_type = account_type,
                                   .opening_balance = 0,
                                   .currency = currency,
                                   .global_id = global_id,
                                   .device_id = device_id,
                                   .is_default = is_default});
      },
      [&](const db::AccountRecord& a) {
        db_.account.update({.account_id = a.id,
                            .name = name,
                            .account_type = account_type,
                            .currency = currency,
                            .device_id = device_id,
                            .is_default = is_default});
      },
      [&] { return db_.account.find_by_global_id(global_id); });
}

Json MobileSyncService::apply_category_operation(const std::string& device_id,
                                                 const std::string& operation,
                                                 const std::string& global_id,
                                                 std::int64_t base_version, const Json& payload) {
  const auto existing = db_.category.find_by_global_id(global_id);
  if (operation == "delete") {
    return catalog_delete(CATEGORY_MESSAGES, existing, base_version,
                          [&](const db::CategoryRecord& c) { db_.category.remove(c.id); });
  }
  const std::string name = required_name(payload, "Category payload must include name.");
  const std::string cat_type = optional_text(payload, "type").value_or("expense");
  const std::string color = optional_text(payload, "color").value_or("#888888");
  const std::string icon = optional_text(payload, "icon").value_or("");
  const bool is_savings = truthy_member(payload, "is_savings");
  std::optional<std::int64_t> parent_id;
  if (const auto parent_global_id = optional_text(payload, "parent_global_id")) {
    // The parent must already be stored when the child is handled. Operations run in list order,
    // so a new parent has to be listed before its child. The lookup comes before the replay check,
    // so even a repeated create fails once its parent is gone.
    const auto parent = db_.category.find_by_global_id(*parent_global_id);
    if (!parent) {
      throw MobileSyncError(
          "The selected parent category no longer exists on the desktop database.", 400,
          "unknown_category");
    }
    parent_id = parent->id;
  }
  // The name is looked up together with the type, so an income and an expense category may share a
  // name. Only these two fields decide a replay: a repeated create with another color is answered
  // as "already_synced" with the stored record.
  return catalog_upsert(
      CATEGORY_MESSAGES, operation, global_id, base_version, existing,
      db_.category.find_by_name(name, cat_type),
      [&](const db::CategoryRecord& c) { return c.name == name && c.type == cat_type; },
      [&] {
        return db_.category.create({.name = name,
                                    .cat_type = cat_type,
                                    .color = color,
                                    .parent_id = parent_id,
                                    .is_savings = is_savings,
                                    .icon = icon,
                                    .global_id = global_id,
                                    .device_id = device_id});
      },
      [&](const db::CategoryRecord& c) {
        db_.category.update({.cat_id = c.id,
                             .name = name,
                             .cat_type = cat_type,
                             .color = color,
                             .is_savings = is_savings,
                             .parent_id = parent_id,
                             .icon = icon,
                             .device_id = device_id});
      },
      [&] { return db_.category.find_by_global_id(global_id); });
}

Json MobileSyncService::apply_tag_operation(const std::string& device_id,
                                            const std::string& operation,
                                            const std::string& global_id, std::int64_t base_version,
                                            const Json& payload) {
  const auto existing = db_.tag.find_by_global_id(global_id);
  if (operation == "delete") {
    return catalog_delete(TAG_MESSAGES, existing, base_version,
                          [&](const db::TagRecord& t) { db_.tag.remove(t.id); });
  }
  const std::string name = required_name(payload, "Tag payload must include name.");
  const std::string color = optional_text(payload, "color").value_or("#888888");
  const std::string icon = optional_text(payload, "icon").value_or("");
  // The name alone tells a replayed create from a different one; a changed color or icon is
  // written only through an update.
  return catalog_upsert(
      TAG_MESSAGES, operation, global_id, base_version, existing, db_.tag.find_by_name(name),
      [&](const db::TagRecord& t) { return t.name == name; },
      [&] {
        return db_.tag.create({.name = name,
                               .color = color,
                               .icon = icon,
                               .global_id = global_id,
                               .device_id = device_id});
      },
      [&](const db::TagRecord& t) {
        db_.tag.update(
            {.tag_id = t.id, .name = name, .color = color, .icon = icon, .device_id = device_id});
      },
      [&] { return db_.tag.find_by_global_id(global_id); });
}

Json MobileSyncService::apply_profile_settings_operation(const std::string& device_id,
                                                         const std::string& operation,
                                                         std::int64_t base_version,
                                                         const Json& payload) {
  if (operation != "update")
    throw MobileSyncError("Profile settings currently support only update operations.");
  if (!payload.is_object())
    throw MobileSyncError("Profile settings payload must be an object.");
  const Json current = profile_settings_payload();
  const std::int64_t current_version = current["sync_version"].get<std::int64_t>();
  // The version must match, with one exception: 0 is accepted while the stored version is still 1.
  // At version 1 both 0 and 1 pass; at version 3 only 3 does.
  if (base_version != current_version && !(base_version == 0 && current_version == 1)) {
    throw MobileSyncConflictError(
        "The desktop profile settings changed before this update was applied.", 409,
        "version_conflict", std::nullopt, current);
  }
  const std::string currency = known_sync_currency(optional_text(payload, "default_currency"),
                                                   db_.setting.get_default_currency());
  const Json* format = member(payload, "number_format");
  static const Json no_format = Json::object();
  const Json& number_format = format != nullptr && format->is_object() ? *format : no_format;
  // A missing separator takes the fixed default, not the stored setting. Sending only "." for
  // thousands leaves "." for decimals as well, so the equality test below refuses it; both must be
  // sent to swap them.
  const std::string thousands = optional_text(number_format, "thousands_separator").value_or(",");
  const std::string decimal = optional_text(number_format, "decimal_separator").value_or(".");
  if (thousands == decimal)
    throw MobileSyncError("Thousands and decimal separators must be different.");
  // Past the version test the base is never above the current version, so this is the current
  // version plus one: 3 becomes 4, and a base of 0 against version 1 gives 2.
  const std::int64_t next_version = std::max(current_version, base_version) + 1;
  const std::string updated_at = detail::sync_time(clock_());
  // All refusals lie above this point. The settings are written one by one, but the atomic block
  // of run_operation makes them stand or fall together, so the version cannot advance without the
  // values.
  db_.setting.set("default_currency", currency);
  db_.setting.set("number_thousands_separator", thousands);
  db_.setting.set("number_decimal_separator", decimal);
  db_.setting.set("mobile_profile_settings_sync_version", fmt::format("{}", next_version));
  db_.setting.set("mobile_profile_settings_updated_at", updated_at);
  db_.setting.set("mobile_profile_settings_last_modified_by_device_id", device_id);
  // The same moment is stored for the settings and for the master data as a whole, so the two
  // times agree.
  db_.setting.set(std::string(core::MASTER_DATA_UPDATED_AT_SETTING), updated_at);
  // Built again from the stored settings, so the answer carries the new version, which the phone
  // needs as the base of its next update.
  return catalog_accepted("accepted", profile_settings_payload());
}

}  // namespace kelvo::sync
