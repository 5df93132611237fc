#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/core/dates.hpp"
#include "kelvo/core/json.hpp"
#include "kelvo/core/money.hpp"
#include "kelvo/core/worded_error.hpp"
#include "kelvo/db/records/stored_datetime.hpp"

namespace kelvo::db {

// The most characters a description or a note may hold: what a cell of a
// workbook holds, so that every export can be read back. They are counted
// as the cell holds them (`core::cell_length`: a literal "_x0041_" takes
// thirteen).
inline constexpr std::size_t MAX_TEXT_CHARACTERS = 32767;
// A text of at most this many characters (or bytes) fits a cell whatever it
// holds: each seven characters take thirteen at most.
inline constexpr std::size_t ALWAYS_FITS_A_CELL = MAX_TEXT_CHARACTERS * 7 / 13;

// A text longer than MAX_TEXT_CHARACTERS, refused before it is stored.
class TextTooLongError : public virtual ValueError, public core::WordedError {
 public:
  TextTooLongError(std::string message, std::vector<core::CatalogWords> words)
      : Error(std::move(message)), WordedError(std::move(words)) {}
};

// TextTooLongError when `text` takes more than MAX_TEXT_CHARACTERS
// characters in a cell; `field` is "description" or "note". Every write of
// a transaction or a recurring transaction checks its texts with it. The
// words say the text's own length, or, when only its literal escapes take
// it past the cap, the length the cell would need ("..._too_long_in_cell").
void check_text_length(std::string_view field, const std::optional<std::string>& text);

// A transaction date as stored: "YYYY-MM-DD". A text holding "T" or a space
// is read as an ISO date-time and its calendar date taken; otherwise a
// year-month-day with a four-digit year (one-digit month or day accepted).
// ValueError "Invalid transaction date: '...'. Expected YYYY-MM-DD." for
// anything else (refuse_transaction_date). The text is trimmed first.
std::string normalize_transaction_date(std::string_view text);

// The refusal of a transaction date, `shown` as the refusal names it ("'x'",
// or "None" for no date at all), with its catalog words.
[[noreturn]] void refuse_transaction_date(const std::string& shown);

// The refusal of more than `max_tags` tags on one transaction, with its
// catalog words.
[[noreturn]] void refuse_too_many_tags(std::int64_t max_tags);

// A stored date-time read back as "YYYY-MM-DD HH:MM:SS"; other texts unchanged.
std::string record_local_datetime(std::string stored);
// The same in place.
void to_record_local_datetime(std::string& stored);

// A stored sync stamp read back in sync-time form: a stored date-time as
// "YYYY-MM-DDTHH:MM:SSZ"; another non-empty text with spaces turned into "T"
// and a "Z" added unless it ends with "Z" or carries "+"; empty stays empty.
std::optional<std::string> record_sync_time(std::optional<std::string> stored);
// The same in place.
void to_record_sync_time(std::optional<std::string>& stored);

// Nothing, or a text of only white space.
bool is_blank(const std::optional<std::string>& text);

// "?, ?, ?" for `n` bound parameters of an IN list.
std::string sql_placeholders(std::size_t n);

// An SQL identifier in double quotes, inner quotes doubled.
std::string quote_identifier(std::string_view name);

// A condition for an UPDATE that adds `cents` to an integer money column:
// true while the sum stays within what the column stores (beyond it SQLite
// would store the sum as a float). `with_money_sum_fits` appends the values
// of its placeholders to the statement's others.
std::string money_sum_fits(std::string_view column);
std::vector<core::Value> with_money_sum_fits(std::vector<core::Value> params, std::int64_t cents);

// The JSON array text of a list of ids, bound as one parameter and read with
// `json_each`, whatever the number of ids.
std::string ids_json(const std::vector<std::int64_t>& ids);

// Money travels in JSON as a number: the amount's nearest double.
inline Json money_json(core::Money amount) {
  return amount.to_double();
}
inline Json money_json(const std::optional<core::Money>& amount) {
  return amount ? Json(amount->to_double()) : Json(nullptr);
}

template <class T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace kelvo::db
