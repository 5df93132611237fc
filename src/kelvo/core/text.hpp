#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kelvo/core/value.hpp"

namespace kelvo::core {

// Whitespace in the Unicode sense (tabs, line breaks, no-break and other
// wide spaces, U+3000 ...), on UTF-8 text.
bool is_unicode_space(char32_t cp);
std::string_view strip(std::string_view text);
std::string_view lstrip(std::string_view text);
std::string_view rstrip(std::string_view text);
// strip, as an owned text.
inline std::string trimmed(std::string_view text) {
  return std::string(strip(text));
}

// The form in which names are compared: stripped and case-folded.
std::string fold_name(std::string_view text);

// Full Unicode case folding ("Straße" -> "strasse").
std::string casefold(std::string_view text);
// Lower-case mapping of every code point.
std::string lower(std::string_view text);
// Upper-case mapping of every code point.
std::string upper(std::string_view text);
// Lower-case of ASCII letters only; for fixed keywords.
std::string ascii_lower(std::string_view text);
// True when `text` with its ASCII letters lower-cased is `lower_keyword`.
bool ascii_iequals(std::string_view text, std::string_view lower_keyword);
// The bytes as lower-case hexadecimal digits, two per byte.
std::string hex_lower(const unsigned char* bytes, std::size_t count);

// NFKD, combining marks dropped, then case folded ("Categoría" ->
// "categoria", fullwidth letters to ASCII).
std::string fold_marks(std::string_view text);

// The loose matching key for names: fold_marks, then every run outside
// [a-z0-9] one space, ends trimmed.
std::string fold_text(std::string_view text);

// The display form of a value in messages: texts in single quotes with
// escapes, numbers as written, nothing as "None".
std::string repr(std::string_view text);
inline std::string repr(const std::string& text) {
  return repr(std::string_view(text));
}
inline std::string repr(const char* text) {
  return repr(std::string_view(text));
}
std::string repr(const Value& value);
std::string repr_double(double value);

// Shortest text that reads back as the same double ("2.675", "1e+16", "nan").
std::string double_to_text(double value);

// Reads an integer the way the rules describe: surrounding whitespace, an
// optional sign, ASCII digits with single underscores between them. Nothing
// when the text is not such an integer or is out of range.
std::optional<std::int64_t> parse_int(std::string_view text);

// An integer view of a loose value: flags as 0/1, integers as they are,
// finite doubles cut toward zero, texts through `parse_int`. Nothing when the
// value cannot be read as an integer.
std::optional<std::int64_t> to_int(const Value& value);

// Decodes UTF-8 into code points; invalid bytes read as U+FFFD.
std::u32string utf8_decode(std::string_view text);
std::string utf8_encode(std::u32string_view text);
void utf8_append(std::string& out, char32_t cp);
// Length in code points.
std::size_t utf8_length(std::string_view text);

// Whether `text` holds at `i` what a workbook's reader decodes as one
// escaped character: "_x", four hexadecimal digits and "_".
bool is_cell_escape_at(std::string_view text, std::size_t i);
// How many characters a workbook cell takes to hold `text` as it is: its
// code points, and six more for each escape it holds literally, which the
// cell keeps with its "_" escaped ("_x005F_x0041_" for "_x0041_").
std::size_t cell_length(std::string_view text);

}  // namespace kelvo::core
