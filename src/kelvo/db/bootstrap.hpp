#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::db {

class Connection;

// Settings inserted on every connect when their key is absent, in order.
// `master_data_updated_at` is seeded with the sync time of that connect.
const std::vector<std::pair<std::string_view, std::string_view>>& DEFAULT_SETTINGS();

inline constexpr std::string_view DEFAULT_ACCOUNT_NAME = "General";

// The connect-time seeds. Each inserts only what is missing and never
// changes an existing row.
void seed_currencies(Connection& connection);
void seed_default_settings(Connection& connection);
// "General" (bank, USD, balance 0, default), unless an account of that name
// exists or another account is already the default.
void seed_default_account(Connection& connection);

}  // namespace kelvo::db
