/*
 * Turns doubles into grouped decimal text and typed text back into numbers, both under a pair of
 * one-character separators. Stored settings pass through a lenient path that repairs an equal
 * pair, and formatting repairs again, so output is never ambiguous. Reading takes the strict path
 * and throws on an equal pair. Reading happens in two steps: the text is first split into digit
 * strings without rounding, and only then converted to a double, so a caller can inspect the exact
 * decimals in between.
 */
#include "kelvo/core/number_format.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::core {

namespace {

// An absent value and one outside separator_options() both give the fallback, so whatever comes
// out is one of the listed separators or the caller's default.
std::string normalize_separator(const std::optional<std::string>& value,
                                std::string_view fallback) {
  if (!value)
    return std::string(fallback);
  for (const auto& [sep, label] : separator_options()) {
    if (*value == sep)
      return sep;
  }
  return std::string(fallback);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // An empty `from` would be found at `pos` again and again without moving it, and the loop would
  // never end.
  if (from.empty())
    return;
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string::npos)
      break;
    out.append(text, pos, hit - pos);
    out += to;
    // The search resumes behind the match in the source text, so inserted text is never searched
    // again.
    pos = hit + from.size();
  }
  out.append(text, pos);
  text = std::move(out);
}

}  // namespace

// Each separator here must stay a single ASCII character, since read_typed_number compares only
// its first char against the text.
const std::vector<std::pair<std::string, std::string>>& separator_options() {
  static const std::vector<std::pair<std::string, std::string>> options = {
      {",", ","}, {".", "."}, {"_", "_"}, {" ", "space"}, {"'", "'"}};
  return options;
}

NumberFormatConfig validate_number_format_config(const std::optional<std::string>& thousands,
                                                 const std::optional<std::string>& decimal) {
  NumberFormatConfig config{normalize_separator(thousands, ","), normalize_separator(decimal, ".")};
  // The comparison comes after the fallbacks, so a missing thousands separator with a decimal ","
  // also throws: both end up as ",".
  if (config.thousands_sep == config.decimal_sep) {
    throw ValueError("Thousands and decimal separators must be different.");
  }
  return config;
}

NumberFormatConfig coerce_number_format_config(const std::optional<std::string>& thousands,
                                               const std::optional<std::string>& decimal) {
  NumberFormatConfig config{normalize_separator(thousands, ","), normalize_separator(decimal, ".")};
  if (config.thousands_sep == config.decimal_sep) {
    // The thousands separator wins and the decimal one gives way: "." twice becomes "." and ",",
    // while "," twice becomes "," and ".".
    config.decimal_sep = config.thousands_sep == "." ? "," : ".";
  }
  return config;
}

NumberFormatConfig get_number_format_config(const SettingsGetter& get) {
  return coerce_number_format_config(get("number_thousands_separator"),
                                     get("number_decimal_separator"));
}

std::string format_number(double value, const NumberFormatConfig& config, int decimals,
                          bool grouping) {
  // Callers may fill the config by hand, so an unknown or equal pair is brought into order here
  // instead of throwing.
  const NumberFormatConfig c =
      coerce_number_format_config(config.thousands_sep, config.decimal_sep);
  if (decimals < 0)
    decimals = 0;
  // The sign is written separately below, so the position arithmetic for the groups sees digits
  // alone.
  const double magnitude = std::fabs(value);
  // Fixed notation rounds from the exact binary value, ties to even.
  std::array<char, 400> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude,
                                 std::chars_format::fixed, decimals);
  const std::string_view fixed(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  // to_chars writes "." whatever the locale. With no decimals there is no point: `int_part` is
  // then the whole text and `frac_part` stays empty.
  const std::size_t point = fixed.find('.');
  const std::string_view int_part = fixed.substr(0, point);
  const std::string_view frac_part =
      point == std::string_view::npos ? std::string_view() : fixed.substr(point + 1);

  std::string out;
  if (value < 0)
    out.push_back('-');
  // Infinities and NaN come out as letters, which must not be split into groups.
  const bool numeric = !int_part.empty() && int_part.front() >= '0' && int_part.front() <= '9';
  for (std::size_t i = 0; i < int_part.size(); ++i) {
    // A separator goes before a digit when the digits still to come, this one included, are a
    // multiple of three. In "1234567" that holds at i = 1 (6 left) and i = 4 (3 left), giving
    // "1,234,567". The test on `i` keeps one from leading "123".
    if (grouping && numeric && i > 0 && (int_part.size() - i) % 3 == 0)
      out += c.thousands_sep;
    out.push_back(int_part[i]);
  }
  if (!frac_part.empty()) {
    out += c.decimal_sep;
    out += frac_part;
  }
  return out;
}

std::string format_percent(double value, const NumberFormatConfig& config, int decimals,
                           bool sign) {
  std::string out = format_number(value, config, decimals, true);
  // format_number has already written the "-" of a value below zero; zero itself gets a "+".
  if (sign && !(value < 0))
    out.insert(out.begin(), '+');
  out.push_back('%');
  return out;
}

namespace {

bool is_typed_digit(char c) {
  return c >= '0' && c <= '9';
}

// The length of the run of ASCII digits at `pos`.
std::size_t digit_run(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  while (end < text.size() && is_typed_digit(text[end]))
    ++end;
  return end - pos;
}

// A blank thousands separator stands for the no-break spaces too.
std::string blanks_as_spaces(std::string_view text) {
  std::string out(text);
  replace_all(out, "\u00A0", " ");
  replace_all(out, "\u202F", " ");
  return out;
}

// Tells "no digits yet" from malformed text: "-." has none, while "-x" is malformed. A space
// counts as a separator under every config.
bool only_separators(std::string_view text, char thousands, char decimal) {
  for (const char c : text) {
    if (c != thousands && c != decimal && c != ' ')
      return false;
  }
  return true;
}

}  // namespace

std::string TypedNumber::plain() const {
  std::string out = negative ? "-" : "";
  // The integer may be empty in a TypedNumber built elsewhere; the "0" keeps the text from
  // starting at its point.
  out += integer.empty() ? "0" : integer;
  if (!fraction.empty()) {
    out.push_back('.');
    out += fraction;
  }
  return out;
}

std::size_t TypedNumber::significant_decimals() const {
  // Works on positions: in "050" the last nonzero digit is at index 1, so two decimals count. An
  // empty or all-zero fraction has none.
  const std::size_t last = fraction.find_last_not_of('0');
  return last == std::string::npos ? 0 : last + 1;
}

double TypedNumber::to_double() const {
  const std::string text = plain();
  // The minus is cut off and applied at the end, so one range check serves both signs and a typed
  // "-0" stays a negative zero.
  const std::string_view magnitude = std::string_view(text).substr(negative ? 1 : 0);
  double value = 0.0;
  const auto res = std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), value);
  // from_chars leaves `value` untouched here and does not say which end was passed. A nonzero
  // integer digit means at least 1, which can only be too large; otherwise the number was too
  // small.
  if (res.ec == std::errc::result_out_of_range) {
    // Beyond the double range a number reads as infinity, below it as zero.
    const bool huge = integer.find_first_not_of('0') != std::string::npos;
    value = huge ? HUGE_VAL : 0.0;
  }
  return negative ? -value : value;
}

// Walks the text once from left to right with `pos`: sign, leading digits, groups, fraction. An
// early return leaves `problem` at its default, Malformed, and `number` is filled only when the
// walk ends exactly at the end of the text. "1,234,567.8" passes through positions 1, 5 and 9 and
// ends at 11.
TypedNumberReading read_typed_number(std::string_view input, const NumberFormatConfig& config) {
  const NumberFormatConfig c =
      validate_number_format_config(config.thousands_sep, config.decimal_sep);
  // Every separator on offer is one ASCII character.
  const char thousands = c.thousands_sep.front();
  const char decimal = c.decimal_sep.front();
  TypedNumberReading reading;

  std::string owned(strip(input));
  if (owned.empty()) {
    reading.problem = TypedNumberProblem::Empty;
    return reading;
  }
  if (thousands == ' ')
    owned = blanks_as_spaces(owned);
  std::string_view text = owned;

  TypedNumber number;
  if (text.front() == '-' || text.front() == '+') {
    number.negative = text.front() == '-';
    text = lstrip(text.substr(1));
  }
  if (text.empty() || only_separators(text, thousands, decimal)) {
    reading.problem = TypedNumberProblem::NoDigits;
    return reading;
  }

  std::size_t pos = 0;
  const std::size_t lead = digit_run(text, pos);
  number.integer = std::string(text.substr(0, lead));
  pos = lead;
  if (pos < text.size() && text[pos] == thousands) {
    // Grouped: one to three digits, then groups of exactly three.
    if (lead == 0 || lead > 3 || text.front() == '0')
      return reading;
    while (pos < text.size() && text[pos] == thousands) {
      // Exactly three, not at least three: "1,2345" has a run of four and is refused. A separator
      // at the end of the text has a run of zero and fails too.
      if (digit_run(text, pos + 1) != 3)
        return reading;
      number.integer.append(text.substr(pos + 1, 3));
      pos += 4;
    }
  }
  if (pos < text.size() && text[pos] == decimal) {
    const std::size_t run = digit_run(text, pos + 1);
    number.fraction = std::string(text.substr(pos + 1, run));
    pos += 1 + run;
  }
  // Leftover characters, such as a second decimal separator or a letter, refuse the whole text.
  if (pos != text.size() || (number.integer.empty() && number.fraction.empty()))
    return reading;

  const std::size_t first = number.integer.find_first_not_of('0');
  // Leading zeros go, but one digit remains: "007" becomes "7", and both "000" and the missing
  // integer of ".50" become "0".
  number.integer = first == std::string::npos ? "0" : number.integer.substr(first);
  reading.number = std::move(number);
  return reading;
}

double parse_number(std::string_view input, const NumberFormatConfig& config) {
  const TypedNumberReading reading = read_typed_number(input, config);
  if (reading)
    return reading.number->to_double();
  switch (reading.problem) {
    case TypedNumberProblem::Empty:
      throw ValueError("empty numeric text");
    case TypedNumberProblem::NoDigits:
      throw ValueError("missing numeric content");
    case TypedNumberProblem::Malformed:
      break;
  }
  // Reached for malformed text only, as the other two problems have thrown inside the switch.
  throw ValueError("could not convert string to float: " + repr(strip(input)));
}

}  // namespace kelvo::core
