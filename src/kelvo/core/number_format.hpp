#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::core {

struct NumberFormatConfig {
  std::string thousands_sep = ",";
  std::string decimal_sep = ".";

  friend bool operator==(const NumberFormatConfig&, const NumberFormatConfig&) = default;
};

// The allowed separators with their fallback labels, in picker order.
const std::vector<std::pair<std::string, std::string>>& separator_options();

// ValueError "Thousands and decimal separators must be different." when the
// two are equal after normalising.
NumberFormatConfig validate_number_format_config(const std::optional<std::string>& thousands,
                                                 const std::optional<std::string>& decimal);
// Always usable: an equal pair is repaired.
NumberFormatConfig coerce_number_format_config(const std::optional<std::string>& thousands,
                                               const std::optional<std::string>& decimal);

// Reads the two settings through `get` (key to stored text or nothing).
using SettingsGetter = std::function<std::optional<std::string>(std::string_view)>;
NumberFormatConfig get_number_format_config(const SettingsGetter& get);
template <class Reader>
requires requires(const Reader& r, std::string_view k) {
  r.get(std::string(k));
}
NumberFormatConfig get_number_format_config(const Reader& reader) {
  return get_number_format_config([&reader](std::string_view key) -> std::optional<std::string> {
    return reader.get(std::string(key));
  });
}

std::string format_number(double value, const NumberFormatConfig& config = {}, int decimals = 2,
                          bool grouping = true);

// A percentage as the pages and replies show it: the value grouped, with
// `decimals` places and the book's separators, then "%"; with `sign`, a "+"
// before a value that is not below zero ("+12,5%", "-3,0%", "1.250,0%").
std::string format_percent(double value, const NumberFormatConfig& config, int decimals = 1,
                           bool sign = false);

// A number as a person wrote it, read with the book's two separators.
struct TypedNumber {
  bool negative = false;
  // ASCII digits before the decimal separator, without the group
  // separators; "0" when the number starts at its decimal separator.
  std::string integer;
  // ASCII digits after the decimal separator; empty when there are none.
  std::string fraction;

  // Locale-free decimal text: "-1234.56", "0.5", "1500".
  std::string plain() const;
  // The nearest double; beyond the double range, an infinity.
  double to_double() const;
  // The decimals that change the number: the fraction without its trailing
  // zeros ("7.100" has one). More than a field keeps would be rounded away.
  std::size_t significant_decimals() const;
};

enum class TypedNumberProblem {
  Empty,      // nothing but blanks
  NoDigits,   // a sign or separators without a digit
  Malformed,  // not a number written with these separators
};

struct TypedNumberReading {
  std::optional<TypedNumber> number;
  // Why there is no number; meaningless when there is one.
  TypedNumberProblem problem = TypedNumberProblem::Malformed;

  explicit operator bool() const { return number.has_value(); }
};

// The one reader of every number a person types: amount fields, budget
// cells, calculators, the prompt bar and the statement's text cells. The
// text, without blanks at its ends, is
//   [sign] [blanks] integer [decimal fraction]
// - the sign is one "+" or "-", and only in front;
// - the integer is digits without separators, or one to three digits
//   (not starting with a 0 unless alone) followed by groups of the
//   thousands separator and exactly three digits; it may be left out
//   when the fraction follows (".50" is 0.50 under a decimal ".");
// - the decimal separator stands at most once, after every group;
//   the fraction is digits only.
// A blank thousands separator also stands for the no-break spaces
// (U+00A0, U+202F). Only ASCII digits count, and nothing else is part of
// a number: no exponent, no words, no blanks inside unless they are the
// thousands separator. Whatever does not fit is refused, never read as a
// nearby number ("12.50" under thousands "." and decimal "," is not 1250).
// ValueError with the separators message when the two separators are equal
// (a config from get_number_format_config never is).
TypedNumberReading read_typed_number(std::string_view text, const NumberFormatConfig& config);

// read_typed_number as a double. ValueError "empty numeric text", "missing
// numeric content", the separators message, or "could not convert string to
// float: ..." for text that is not a number as written.
double parse_number(std::string_view text, const NumberFormatConfig& config = {});

}  // namespace kelvo::core
