#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kelvo/core/number_format.hpp"

namespace kelvo::ai {

// White space trimmed at both ends and every inner run made one blank.
std::string collapse_whitespace(std::string_view text);

// Cleans a sentence before it is parsed: white space collapsed, currency
// symbols and thousands commas dropped, "1.5k" written out as 1500, currency
// words after numbers removed, "mil" as 1000 where no number precedes it, and
// the common income, expense and report verbs of Spanish, English and
// Portuguese replaced by "received", "spent" and "report". Letter case is
// kept except in the replaced words. Invalid UTF-8 bytes read as U+FFFD.
//
// With the user's separators, numbers are left as they read them: under a
// decimal "," no comma is taken for thousands ("12,500" stays for the parser
// to read as 12.5), and the number before "k" is read as the parser reads
// one separator (parse_numeric_token).
std::string normalise(std::string_view text,
                      const std::optional<core::NumberFormatConfig>& format = std::nullopt);

}  // namespace kelvo::ai
