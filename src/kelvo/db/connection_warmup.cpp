#include "kelvo/db/connection_warmup.hpp"

#include <optional>
#include <string>
#include <vector>

#include "kelvo/db/backend.hpp"
#include "kelvo/db/ledger_cache.hpp"

namespace kelvo::db {

void warm_thread_connection(DatabaseBackend& db) {
  Connection& c = db.require_connection();
  // The all-time incomes an income's feedback compares with: the one long
  // read, so it goes first. The connection's page cache holds a few hundred
  // pages; read last, it would push out those the reads below bring in,
  // which a command then reads again from the file.
  if (LedgerCache* cache = LedgerCache::of(c))
    cache->income_totals();
  db.settings.get_default_currency();
  db.accounts.get_accounts();
  const std::vector<CategoryRecord> categories = db.categories.get_categories();
  db.categories.get_savings_lookup();
  const std::optional<DefaultAccountRecord> account = db.accounts.get_default_account();
  for (const char* type : {"expense", "income"}) {
    // A category of the type, as a command names one.
    std::optional<std::string> category;
    for (const CategoryRecord& record : categories) {
      if (record.type == type) {
        category = record.name;
        break;
      }
    }
    if (category)
      db.categories.get_category_by_name(*category, std::string(type));
    db.transactions.prepare_add_transaction(
        {.account_id = account ? std::optional<std::int64_t>(account->id) : std::nullopt,
         .tx_type = type,
         .amount = "1",
         .category = category,
         .source = "nl_assistant"});
  }
}

}  // namespace kelvo::db
