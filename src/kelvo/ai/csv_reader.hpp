#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvo::ai {

// Splits comma-separated text into records of fields. Fields may be quoted
// with double quotes; a quoted field may hold commas, line breaks and doubled
// quotes. Line breaks are \n, \r\n or \r (inside quoted fields they read as
// \n). Blank lines give no record. Lenient like common readers: a quote inside
// an unquoted field is kept, text after a closing quote joins the field, and
// a quote left open runs to the end of the text.
std::vector<std::vector<std::string>> parse_csv(std::string_view text);

}  // namespace kelvo::ai
