#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kelvo/core/money.hpp"

namespace kelvo::core {

// Every decimal digit of any script (what \d matches: "٣", "３", "৭") as its
// ASCII digit; other characters are kept. A matched digit run goes through
// this before it is read as a number.
std::string ascii_digits(std::string_view text);

// Reads a floating-point number the way the assistant's rules read one:
// surrounding whitespace ignored, an optional sign, digits of any script with
// single underscores between them, an optional fraction and exponent, or
// "inf", "infinity" and "nan" in any case. Values beyond the double range
// become an infinity or zero. Nothing when the text is not such a number.
std::optional<double> parse_float(std::string_view text);

// a × b brought to cents half-up, each number read exactly from its shortest
// text (0.1 is one tenth). Nothing when either is not finite or the product
// needs more than 28 digits.
std::optional<core::Money> multiply_to_money(double a, double b);

}  // namespace kelvo::core
