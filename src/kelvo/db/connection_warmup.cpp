#include "kelvo/db/connection_warmup.hpp"

#include "kelvo/core/clock.hpp"
#include "kelvo/core/dates.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/ledger_cache.hpp"

namespace kelvo::db {

void warm_thread_connection(DatabaseBackend& db) {
  Connection& c = db.require_connection();
  db.settings.get_default_currency();
  db.accounts.get_accounts();
  db.categories.get_categories();
  db.categories.get_savings_lookup();
  const std::string today = core::local_today_text();
  for (const char* type : {"expense", "income"})
    db.monthly_context.build_monthly_context({.date = today, .type = type, .amount = "1"});
  // The all-time incomes an income's feedback compares with.
  if (LedgerCache* cache = LedgerCache::of(c))
    cache->income_totals();
  if (const auto date = core::parse_calendar_date(today)) {
    const int year = static_cast<int>(date->year());
    const int month = static_cast<int>(static_cast<unsigned>(date->month()));
    for (const int delta : {-1, -2}) {
      const auto [y, m] = core::shift_month(year, month, delta);
      db.feedback.get_month_savings_amount(y, m);
    }
  }
}

}  // namespace kelvo::db
