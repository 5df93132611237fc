#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/db/records/account.hpp"
#include "kelvo/db/records/seed.hpp"

namespace kelvo::db {

class DatabaseBackend;

// One row of the default category tree, in the seed language.
struct DefaultCategorySeedRow {
  std::string name;
  std::string type;
  std::string color;
  bool is_savings = false;
  std::string icon;
  // The parent's name in the same language; nothing for a top-level row.
  std::optional<std::string> parent_name;

  friend bool operator==(const DefaultCategorySeedRow&, const DefaultCategorySeedRow&) = default;
};

// One default tag, in the seed language.
struct DefaultTagSeedRow {
  std::string name;
  std::string color;
  std::string icon;

  friend bool operator==(const DefaultTagSeedRow&, const DefaultTagSeedRow&) = default;
};

// The 76 default categories (22 income, 54 expense), parents before their
// children, named in the language ("es", else English).
std::vector<DefaultCategorySeedRow> default_category_seed_rows(
    const std::optional<std::string>& language);

// The name of one default category by its catalog key ("net_salary",
// "groceries", ...): the language's name, else the English one, else the key.
std::string default_category_name(const std::string& key,
                                  const std::optional<std::string>& language);

// The four default tags, in order.
std::vector<DefaultTagSeedRow> default_tag_seed_rows(const std::optional<std::string>& language);

// Creates the missing default categories; with `update_existing_metadata`
// also aligns the parent, icon and colour of existing ones and turns their
// savings flag on (never off). A category linked to a savings goal, and the
// savings-goals group, keep their parent.
void ensure_default_categories(DatabaseBackend& db, const std::optional<std::string>& language,
                               bool update_existing_metadata);

// Rewrites the connect-time "General" account in place when it is still
// untouched: the only account, named exactly "General", the default, at
// balance 0, with no transactions and no templates in the file. Nothing
// otherwise. Sync stamps stay as they are.
std::optional<AccountRecord> reuse_pristine_bootstrap_account(
    DatabaseBackend& db, const std::string& name, const std::string& account_type,
    const core::MoneyLike& opening_balance, const std::optional<std::string>& currency);

// The first-run seed: stores the language, creates the chosen accounts (the
// first one created becomes the default), then the default categories, the
// default tags and the default savings goal. Each step commits on its own;
// what was created before a failure stays. A second run creates nothing.
void seed_initial_data(DatabaseBackend& db, const InitialSeedOptions& options = {});

}  // namespace kelvo::db
