#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::core {

__extension__ typedef __int128 int128;
__extension__ typedef unsigned __int128 uint128;

// A decimal number read exactly from text: sign, significant digits (no
// leading zeros; empty for zero) and a power-of-ten exponent.
struct DecimalText {
  enum class Kind { Finite, Infinite, NaN };
  Kind kind = Kind::Finite;
  bool negative = false;
  std::string digits;
  std::int64_t exponent = 0;
};

// Reads a decimal number: optional sign, digits with an optional fraction (or
// a fraction alone), an optional exponent, single underscores between digits;
// also "Infinity"/"Inf"/"NaN"/"sNaN" in any case. Surrounding Unicode
// whitespace is ignored. Nothing when the text is not a number.
std::optional<DecimalText> parse_decimal_text(std::string_view text);

// round_half_up(value * 10^shift) as an integer; ties go away from zero.
// Nothing when the result needs more than `max_digits` digits.
std::optional<int128> scale_half_up(const DecimalText& value, int shift, int max_digits);

// Decimal text of a 128-bit integer.
std::string int128_to_string(int128 value);

}  // namespace kelvo::core
