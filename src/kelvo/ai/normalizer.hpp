#pragma once

#include <string>
#include <string_view>

namespace kelvo::ai {

// White space trimmed at both ends and every inner run made one blank.
std::string collapse_whitespace(std::string_view text);

// Cleans a sentence before it is parsed: white space collapsed, currency
// symbols and thousands commas dropped, "1.5k" written out as 1500, currency
// words after numbers removed, "mil" as 1000 where no number precedes it, and
// the common income, expense and report verbs of Spanish, English and
// Portuguese replaced by "received", "spent" and "report". Letter case is
// kept except in the replaced words. Invalid UTF-8 bytes read as U+FFFD.
std::string normalise(std::string_view text);

}  // namespace kelvo::ai
