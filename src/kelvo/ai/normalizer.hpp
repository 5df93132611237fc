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
// words after numbers removed, and the common income, expense and report
// verbs of Spanish, English and Portuguese replaced by "received", "spent"
// and "report". "mil" is left as typed. Letter case is kept except in the
// replaced words. Invalid UTF-8 bytes read as U+FFFD. What the sentence says
// before this rewriting (the direction of "paid me", the currency of "30
// euros", the day) is read from it as typed (TransactionParserEngine).
//
// The number before "k" is the one the amount reader sees and is read its
// way (read_sentence_number); one that does not read stays as typed. With
// the user's separators no comma is dropped: the amount reader reads their
// thousands separator itself ("1,234,567" stays whole, "12,500" stays for a
// decimal comma).
std::string normalise(std::string_view text,
                      const std::optional<core::NumberFormatConfig>& format = std::nullopt);

}  // namespace kelvo::ai
