#include "kelvo/db/repositories/transaction_repository.hpp"

#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/backend.hpp"

namespace kelvo::db {

namespace {

std::optional<std::string> stored_local_datetime(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  return record_local_datetime(*stored);
}

}  // namespace

TransactionRecord read_transaction_record(const Statement& row, int first) {
  const int f = first;
  TransactionRecord r;
  r.id = row.int64(f + 0);
  r.account_id = row.optional_int64(f + 1);
  r.type = row.text(f + 2);
  r.amount = core::cents_to_decimal(row.value(f + 3));
  r.description = row.optional_text(f + 4);
  r.category = row.optional_text(f + 5);
  r.category_id = row.optional_int64(f + 6);
  r.subcategory = row.optional_text(f + 7);
  r.note = row.optional_text(f + 8);
  r.payment_method = row.text(f + 9);
  r.receipt_path = row.optional_text(f + 10);
  r.to_account_id = row.optional_int64(f + 11);
  r.is_transfer = row.int64(f + 12) != 0 ? 1 : 0;
  r.is_reconciled = row.int64(f + 13) != 0 ? 1 : 0;
  r.reconciled_at = stored_local_datetime(row.optional_text(f + 14));
  if (!row.is_null(f + 15)) r.exchange_rate = row.real(f + 15);
  r.converted_amount = core::cents_to_decimal(row.value(f + 16), core::allow_none);
  r.date = row.text(f + 17);
  r.created_at = record_local_datetime(row.text(f + 18));
  r.sync_id = row.optional_text(f + 19);
  r.sync_version = row.int64(f + 20);
  r.updated_at = record_sync_time(row.optional_text(f + 21));
  r.last_modified_by_device_id = row.optional_text(f + 22);
  return r;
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

Json TransactionListRecord::to_json() const {
  Json j = TransactionRecord::to_json();
  j["account_name"] = optional_json(account_name);
  return j;
}

core::TransactionFacts transaction_facts(const TransactionRecord& row) {
  core::TransactionFacts f;
  f.type = row.type;
  f.amount = row.amount.to_string();
  f.category_id = core::Value(row.category_id);
  f.category = core::Value(row.category);
  f.is_transfer = row.is_transfer;
  f.payment_method = row.payment_method;
  return f;
}

std::optional<TransactionRecord> TransactionRepository::get_transaction_by_id(std::int64_t tx_id) {
  Statement stmt = db_.require_connection().prepare(std::string("SELECT ") + TRANSACTION_COLUMNS +
                                                    " FROM transactions t WHERE t.id = ?");
  stmt.bind(1, tx_id);
  if (!stmt.step()) return std::nullopt;
  return read_transaction_record(stmt);
}

core::Money TransactionRepository::validate_tx_amount(const core::MoneyLike& amount) {
  const core::Money value = core::money_to_decimal(amount);
  if (value.abs() > core::Money::from_cents(core::int128{MAX_TRANSACTION_AMOUNT} * 100)) {
    throw ValueError("Amount " + value.to_string() + " out of valid range [±1e+10]");
  }
  return value;
}

std::optional<std::int64_t> TransactionRepository::resolve_transaction_category_id(
    const std::string& type, const std::optional<std::string>& category) {
  if (!category) return std::nullopt;
  const std::string name(core::strip(*category));
  if (name.empty()) return std::nullopt;
  const auto id = db_.require_connection().scalar(
      "SELECT id FROM categories WHERE kelvo_casefold(trim(name)) = kelvo_casefold(?) AND type = ? "
      "ORDER BY id LIMIT 1",
      {name, type});
  if (!id || !id->is_int()) return std::nullopt;
  return id->as_int();
}

core::Money TransactionRepository::balance_effect(const std::string& type, core::Money amount) {
  return type == "income" ? amount : -amount;
}

}  // namespace kelvo::db
