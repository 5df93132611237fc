#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace kelvo::db {

// The broken-down form of a DATETIME column written by storage (a record's
// `created_at`, `updated_at`, ...): "YYYY-MM-DD HH:MM:SS[.ffffff]" or
// "YYYY-MM-DD". Nothing for other texts.
struct StoredDateTime {
  std::chrono::year_month_day date;
  std::chrono::seconds time_of_day{0};
};
std::optional<StoredDateTime> parse_stored_datetime(std::string_view text);

}  // namespace kelvo::db
