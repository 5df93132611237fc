#include "kelvo/db/connection_warmup.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/db/backend.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/db/ledger_cache.hpp"
#include "kelvo/db/sqlite.hpp"

namespace kelvo::db {

void read_insert_pages(Connection& connection, std::string_view table,
                       const std::vector<std::pair<std::string, core::Value>>& known) {
  const std::string name = quote_identifier(table);
  {
    Statement newest = connection.prepare("SELECT MAX(rowid) FROM " + name);
    newest.step();
  }
  std::vector<std::string> indexes;
  {
    Statement list = connection.prepare("SELECT name FROM pragma_index_list(?) WHERE partial = 0");
    list.bind(1, std::string(table));
    while (list.step())
      indexes.push_back(list.text(0));
  }
  for (const std::string& index : indexes) {
    std::vector<std::optional<std::string>> columns;
    {
      Statement info = connection.prepare("SELECT name FROM pragma_index_info(?) ORDER BY seqno");
      info.bind(1, index);
      while (info.step())
        columns.push_back(info.optional_text(0));
    }
    // Equal on the leading columns given, newest first on the others.
    std::string where;
    std::string order;
    std::vector<core::Value> values;
    bool prefix = true;
    bool expression = false;
    for (const std::optional<std::string>& column : columns) {
      if (!column) {
        expression = true;
        break;
      }
      const auto given = std::find_if(known.begin(), known.end(),
                                      [&](const auto& entry) { return entry.first == *column; });
      if (prefix && given != known.end()) {
        where += (where.empty() ? " WHERE " : " AND ") + quote_identifier(*column) + " IS ?";
        values.push_back(given->second);
      } else {
        prefix = false;
        order += quote_identifier(*column) + " DESC, ";
      }
    }
    if (expression)
      continue;
    Statement probe =
        connection.prepare("SELECT 1 FROM " + name + " INDEXED BY " + quote_identifier(index) +
                           where + " ORDER BY " + order + "rowid DESC LIMIT 1");
    probe.bind_all(values);
    probe.step();
  }
}

void warm_thread_connection(DatabaseBackend& db) {
  Connection& c = db.require_connection();
  // The all-time incomes an income's feedback compares with, first: read
  // from the ledger totals they are a short read, but on a file whose
  // totals cannot give them they are a scan of every income. The
  // connection's page cache holds a few hundred pages; such a scan read
  // last would push out those the reads below bring in, which a command
  // then reads again from the file.
  if (LedgerCache* cache = LedgerCache::of(c))
    cache->income_totals();
  db.settings.get_default_currency();
  db.accounts.get_accounts();
  const std::vector<CategoryRecord> categories = db.categories.get_categories();
  db.categories.get_savings_lookup();
  // The first commit on a connection also flushes the folder of the log.
  c.flush_write_ahead_log();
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
