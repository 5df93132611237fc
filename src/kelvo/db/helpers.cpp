/*
 * Holds the small conversions and checks the database code shares: text limits, SQL fragments, and
 * dates on their way in and out of storage. Incoming transaction dates are normalized strictly and
 * refused with an error that carries catalog words. Stored date-times are read leniently:
 * `parse_stored_datetime` decides whether a text has the stored form, and the `to_record_`
 * functions rewrite it in place on that answer, with by-value wrappers around them.
 */
#include "kelvo/db/helpers.hpp"

#include <fmt/format.h>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/sync_utils.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/i18n/i18n.hpp"

namespace kelvo::db {

// Works in two steps: a byte count of at most 17643 (32767 * 7 / 13) passes at once, as a text
// never has more characters than bytes; only longer ones are measured as a cell would hold them.
void check_text_length(std::string_view field, const std::optional<std::string>& text) {
  // Cheap for every text that could not be too long, whatever it holds.
  if (!text || text->size() <= ALWAYS_FITS_A_CELL)
    return;
  const std::size_t in_cell = core::cell_length(*text);
  if (in_cell <= MAX_TEXT_CHARACTERS)
    return;
  const std::size_t characters = core::utf8_length(*text);
  // True when the text itself is within the cap and only its escapes push it over. For a note the
  // key is then "db.text.note_too_long_in_cell", and the length reported is the cell's.
  const bool escapes = characters <= MAX_TEXT_CHARACTERS;
  const std::string key = fmt::format("db.text.{}_too_long{}", field, escapes ? "_in_cell" : "");
  const auto length = static_cast<std::int64_t>(escapes ? in_cell : characters);
  throw TextTooLongError(i18n::tr(key, "en", {}, {{"length", length}}),
                         {{key, {{"length", length}}}});
}

namespace {

using namespace std::chrono;

// Reads exactly `count` ASCII digits, with no sign or space allowed. There is no overflow check,
// so counts must stay small; the callers here ask for six at most.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos + count > text.size())
    return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::optional<year_month_day> make_date(int y, int m, int d) {
  const year_month_day date{year(y), month(static_cast<unsigned>(m)),
                            day(static_cast<unsigned>(d))};
  // `ok()` turns down days that do not exist, such as 30 February; year 0 is valid to chrono and
  // has to be excluded separately.
  if (!date.ok() || y < 1)
    return std::nullopt;
  return date;
}

}  // namespace

std::string sql_placeholders(std::size_t n) {
  std::string out;
  out.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i)
    out += i == 0 ? "?" : ", ?";
  return out;
}

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (const char ch : name) {
    if (ch == '"')
      out.push_back('"');
    out.push_back(ch);
  }
  out.push_back('"');
  return out;
}

// The limit is moved to the other side of the comparison, so the test itself never forms the sum
// that might be too large. With 500 cents to add, the column must be at most the maximum less 500;
// with -500, at least the negative maximum plus 500.
std::string money_sum_fits(std::string_view column) {
  return fmt::format("(CASE WHEN ? > 0 THEN {0} <= ? - ? ELSE {0} >= ? - ? END)", column);
}

std::vector<core::Value> with_money_sum_fits(std::vector<core::Value> params, std::int64_t cents) {
  // The five values follow the order of the placeholders in `money_sum_fits`. They go at the end,
  // so that condition must hold the last placeholders of the statement.
  params.insert(params.end(), {cents, core::MAX_MONEY_CENTS, cents, -core::MAX_MONEY_CENTS, cents});
  return params;
}

bool is_blank(const std::optional<std::string>& text) {
  return !text || core::strip(*text).empty();
}

std::string ids_json(const std::vector<std::int64_t>& ids) {
  // Starting from an explicit array makes an empty list come out as "[]".
  Json array = Json::array();
  for (const std::int64_t id : ids)
    array.push_back(id);
  return array.dump();
}

std::string normalize_transaction_date(std::string_view raw) {
  const std::string_view text = core::strip(raw);
  // A text that looks like a date-time but does not parse as one is not refused here; it falls
  // through to the plain date check below.
  if (text.find('T') != std::string_view::npos || text.find(' ') != std::string_view::npos) {
    std::string candidate;
    for (const char c : text) {
      if (c == 'Z') {
        candidate += "+00:00";
      } else {
        candidate.push_back(c);
      }
    }
    if (const auto moment = core::parse_iso_datetime(candidate)) {
      // The calendar date of the moment as written (its own offset).
      if (const auto date = core::parse_calendar_date(std::string_view(candidate).substr(0, 10))) {
        // No shift to UTC takes place: "2024-03-05T23:30:00-05:00" gives "2024-03-05".
        return core::format_iso_date(*date);
      }
    }
  }
  // Year-month-day, four-digit year, one or two digits for month and day.
  const std::size_t first = text.find('-');
  // When there is no first dash, `first` is already npos and is passed on, which avoids searching
  // from npos + 1.
  const std::size_t second = first == std::string_view::npos ? first : text.find('-', first + 1);
  if (first == 4 && second != std::string_view::npos) {
    const std::string_view m = text.substr(first + 1, second - first - 1);
    const std::string_view d = text.substr(second + 1);
    const auto y = digits(text, 0, 4);
    const auto mm = (m.size() == 1 || m.size() == 2) ? digits(m, 0, m.size()) : std::nullopt;
    const auto dd = (d.size() == 1 || d.size() == 2) ? digits(d, 0, d.size()) : std::nullopt;
    // "2024-3-5" passes with one-digit parts and comes back as "2024-03-05".
    if (y && mm && dd) {
      if (const auto date = make_date(*y, *mm, *dd))
        return core::format_iso_date(*date);
    }
  }
  refuse_transaction_date(core::repr(text));
}

void refuse_transaction_date(const std::string& shown) {
  throw core::WordedValueError("Invalid transaction date: " + shown + ". Expected YYYY-MM-DD.",
                               {{"import.row_error.invalid_date", {{"value", shown}}}});
}

void refuse_too_many_tags(std::int64_t max_tags) {
  throw core::WordedValueError(
      "Cannot assign more than " + std::to_string(max_tags) + " tags to a transaction",
      {{"import.row_error.too_many_tags", {{"count", max_tags}}}});
}

std::optional<StoredDateTime> parse_stored_datetime(std::string_view text) {
  // The size is checked first, so the fixed positions 4 and 7 can be read.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-')
    return std::nullopt;
  const auto date = core::parse_calendar_date(text.substr(0, 10));
  if (!date)
    return std::nullopt;
  if (text.size() == 10)
    return StoredDateTime{*date, seconds(0)};
  if (text.size() < 19 || text[10] != ' ' || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  const auto h = digits(text, 11, 2);
  const auto mi = digits(text, 14, 2);
  const auto s = digits(text, 17, 2);
  if (!h || !mi || !s || *h > 23 || *mi > 59 || *s > 59)
    return std::nullopt;
  // A fraction must have one to six digits (20 to 26 characters in all, dot included). It is
  // checked but left out of the result, which is to the second.
  if (text.size() > 19) {
    if (text[19] != '.' || text.size() == 20 || text.size() > 26)
      return std::nullopt;
    if (!digits(text, 20, text.size() - 20))
      return std::nullopt;
  }
  return StoredDateTime{*date, hours(*h) + minutes(*mi) + seconds(*s)};
}

void to_record_local_datetime(std::string& stored) {
  // The text is cut only after it has parsed, since `resize(19)` on an arbitrary text could lose
  // or pad characters.
  if (!parse_stored_datetime(stored))
    return;
  // A valid stored form is the date, optionally followed by the time and a
  // fraction: the first 19 characters are the answer.
  if (stored.size() == 10)
    stored += " 00:00:00";
  else
    stored.resize(19);
}

std::string record_local_datetime(std::string stored) {
  to_record_local_datetime(stored);
  return stored;
}

void to_record_sync_time(std::optional<std::string>& stored) {
  if (!stored || stored->empty())
    return;
  std::string& text = *stored;
  // "2024-03-05 10:20:30.123" becomes "2024-03-05T10:20:30Z". A text already written with "T" is
  // not the stored form and goes on to the fallback below, which keeps any fraction.
  if (parse_stored_datetime(text)) {
    // The valid stored form's date and time, to the second, in UTC.
    if (text.size() == 10) {
      text += "T00:00:00Z";
    } else {
      text.resize(19);
      text[10] = 'T';
      text += 'Z';
    }
    return;
  }
  for (char& c : text) {
    if (c == ' ')
      c = 'T';
  }
  if (!text.ends_with('Z') && text.find('+') == std::string::npos)
    text += 'Z';
}

std::optional<std::string> record_sync_time(std::optional<std::string> stored) {
  to_record_sync_time(stored);
  return stored;
}

}  // namespace kelvo::db
