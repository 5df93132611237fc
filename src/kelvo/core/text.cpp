/*
 * Works on UTF-8 text: trimming, folding case and marks, quoting for messages, reading integers,
 * writing floats and measuring cell text, along with the text form and truth of Value. Functions
 * that go by code point read through decode_at, which replaces invalid bytes instead of failing,
 * and write through utf8_append. Case folding of non-ASCII text and decomposition are handed to
 * utf8proc, and the name and search folds are built on those. No state is kept between calls. The
 * strip functions return views into their argument, which must outlive them.
 */
#include "kelvo/core/text.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "kelvo/core/errors.hpp"

namespace kelvo::core {

namespace {

// Decodes one code point at `pos`, advancing it. Invalid sequences give
// U+FFFD and consume one byte.
char32_t decode_at(std::string_view text, std::size_t& pos) {
  utf8proc_int32_t cp = 0;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos);
  const auto remaining = static_cast<utf8proc_ssize_t>(text.size() - pos);
  const utf8proc_ssize_t n = utf8proc_iterate(bytes, remaining, &cp);
  // Always moves at least one byte, so the loops over a text end even on broken input. `pos` must
  // be inside the text when this is called.
  if (n <= 0) {
    ++pos;
    return U'\uFFFD';
  }
  pos += static_cast<std::size_t>(n);
  return static_cast<char32_t>(cp);
}

// utf8proc_map allocates its result with malloc, so it has to go back through free, not delete.
struct FreeDeleter {
  void operator()(utf8proc_uint8_t* p) const { std::free(p); }
};

std::string utf8proc_transform(std::string_view text, int options) {
  if (text.empty())
    return {};
  utf8proc_uint8_t* raw = nullptr;
  const utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                          static_cast<utf8proc_ssize_t>(text.size()), &raw,
                                          static_cast<utf8proc_option_t>(options));
  // Takes ownership before the result is checked, so the buffer is released on every way out.
  std::unique_ptr<utf8proc_uint8_t, FreeDeleter> owned(raw);
  // The re-encoded text is valid UTF-8, so the second call cannot fail for the same reason.
  if (n < 0) {
    // Invalid UTF-8: fall back to the text with invalid bytes replaced.
    return utf8proc_transform(utf8_encode(utf8_decode(text)), options);
  }
  return std::string(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(n));
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

template <class Map>
std::string map_code_points(std::string_view text, Map map) {
  std::string out;
  // Only a first guess: a mapped code point may need more bytes than the one it replaces.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    utf8_append(out, map(decode_at(text, pos)));
  }
  return out;
}

bool is_printable(char32_t cp) {
  // The plain space belongs to category ZS, which is refused below, so it has to be let through
  // first.
  if (cp == U' ')
    return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_ZS:
      return false;
    default:
      return true;
  }
}

void append_hex(std::string& out, char32_t cp, int width) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  // Highest digit first, padded with zeros to `width`: 0x0A at width 2 gives "0a".
  for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(DIGITS[(cp >> shift) & 0xF]);
  }
}

}  // namespace

std::string hex_lower(const unsigned char* bytes, std::size_t count) {
  std::string out;
  out.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    append_hex(out, bytes[i], 2);
  }
  return out;
}

bool is_unicode_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // The run of fixed-width spaces. The zero width space U+200B lies just past it and is not
      // counted as a space.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view lstrip(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    // Decodes with a copy of the position, so `pos` stays in front of the first code point that is
    // no space.
    if (!is_unicode_space(decode_at(text, next)))
      break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view rstrip(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    // Steps over continuation bytes, four bytes back at most, the longest UTF-8 sequence. For
    // U+3000 (E3 80 80) it goes back from the last byte to E3.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4) {
      --start;
    }
    std::size_t probe = start;
    const char32_t cp = decode_at(text, probe);
    // If decoding does not land exactly on `end`, the last bytes are not one whole code point, and
    // they are kept.
    if (probe != end || !is_unicode_space(cp))
      break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view strip(std::string_view text) {
  return rstrip(lstrip(text));
}

std::string fold_name(std::string_view text) {
  return casefold(strip(text));
}

std::string casefold(std::string_view text) {
  // ASCII folds to its lower case and nothing else: category names, types
  // and methods are folded for every row a summary reads.
  if (is_ascii(text))
    return ascii_lower(text);
  return utf8proc_transform(text, UTF8PROC_CASEFOLD);
}

// Maps one code point to one, unlike casefold, which may lengthen a text ("ß" becomes "ss"). The
// two are therefore not interchangeable for comparing names.
std::string lower(std::string_view text) {
  return map_code_points(text, [](char32_t cp) {
    return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
  });
}

std::string upper(std::string_view text) {
  return map_code_points(text, [](char32_t cp) {
    return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)));
  });
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes of multi-byte sequences are all above 0x7F and are left alone, so UTF-8 stays intact.
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// `lower_keyword` must already be in lower case: only `text` is folded, so a capital in the
// keyword never matches.
bool ascii_iequals(std::string_view text, std::string_view lower_keyword) {
  if (text.size() != lower_keyword.size())
    return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char folded = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (folded != lower_keyword[i])
      return false;
  }
  return true;
}

std::string fold_marks(std::string_view text) {
  // Compatibility decomposition splits a letter from its marks and opens ligatures: "É" becomes
  // "E" and U+0301, and the mark is then dropped because its combining class is not zero.
  const std::string decomposed = utf8proc_transform(text, UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT);
  std::string unmarked;
  unmarked.reserve(decomposed.size());
  for (std::size_t pos = 0; pos < decomposed.size();) {
    const char32_t cp = decode_at(decomposed, pos);
    if (utf8proc_get_property(static_cast<utf8proc_int32_t>(cp))->combining_class != 0)
      continue;
    utf8_append(unmarked, cp);
  }
  return casefold(unmarked);
}

// Leaves lower-case ASCII letters and digits in words parted by one space: "Café-Bar 2!" gives
// "cafe bar 2". Letters that do not fold to ASCII act as separators, so a text wholly in another
// script gives an empty result.
std::string fold_text(std::string_view text) {
  const std::string folded = fold_marks(text);
  std::string out;
  out.reserve(folded.size());
  bool pending_space = false;
  for (const char c : folded) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!keep) {
      pending_space = true;
      continue;
    }
    // The space is written only once another kept character follows, so none appears at either end
    // and a run of separators gives one.
    if (pending_space && !out.empty())
      out.push_back(' ');
    pending_space = false;
    out.push_back(c);
  }
  return out;
}

std::string repr(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  // Double quotes are used only when that saves escaping: "it's" is put in double quotes, while a
  // text with both kinds gets single quotes and its single quotes escaped.
  const char quote = (has_single && !has_double) ? '"' : '\'';
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back(quote);
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = decode_at(text, pos);
    if (cp == U'\\' || cp == static_cast<char32_t>(quote)) {
      out.push_back('\\');
      out.push_back(static_cast<char>(cp));
    } else if (cp == U'\t') {
      out += "\\t";
    } else if (cp == U'\n') {
      out += "\\n";
    } else if (cp == U'\r') {
      out += "\\r";
    } else if (cp < 0x20 || cp == 0x7F) {
      out += "\\x";
      append_hex(out, cp, 2);
    } else if (!is_printable(cp)) {
      if (cp < 0x100) {
        out += "\\x";
        append_hex(out, cp, 2);
      } else if (cp < 0x10000) {
        out += "\\u";
        append_hex(out, cp, 4);
      } else {
        out += "\\U";
        append_hex(out, cp, 8);
      }
    } else {
      utf8_append(out, cp);
    }
  }
  out.push_back(quote);
  return out;
}

std::string double_to_text(double value) {
  if (std::isnan(value))
    return "nan";
  if (std::isinf(value))
    return value < 0 ? "-inf" : "inf";
  // Shortest round-trip digits, then laid out the way the rest of the system
  // writes floats: fixed notation for exponents -4..15, otherwise d.ddde+XX.
  std::array<char, 64> buf{};
  // Shortest scientific form of a double is far shorter than 64 characters, so the error code
  // needs no check.
  const auto res =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  // The sign is taken from the text, not by comparing with zero, so negative zero keeps it and
  // gives "-0.0".
  const bool negative = sci.front() == '-';
  if (negative)
    sci.remove_prefix(1);
  const std::size_t epos = sci.find('e');
  std::string digits;
  // Collects the digits without the point: 1234.5 is written as 1.2345e+03, which leaves "12345"
  // and exponent 3.
  for (const char c : sci.substr(0, epos)) {
    if (c != '.')
      digits.push_back(c);
  }
  int exponent = 0;
  // from_chars accepts a minus sign but no plus, so a plus is skipped first.
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();

  std::string out = negative ? "-" : "";
  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      out += "0.";
      // 0.00012 has digits "12" and exponent -4, so three zeros follow the point.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      // With exponent 3 the whole part has four digits: "12345" gives "1234.5", and "15" is filled
      // up to "1500.0". The ".0" keeps a whole float distinct from an integer.
      const auto int_len = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, int_len);
        out += '.';
        out += digits.substr(int_len);
      }
    }
  } else {
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    // The exponent has at least two digits: 1e16 gives "1e+16" and 1.5e-7 gives "1.5e-07".
    if (magnitude < 10)
      out += '0';
    out += std::to_string(magnitude);
  }
  return out;
}

std::string repr_double(double value) {
  return double_to_text(value);
}

// Unlike to_text, shows null as "None" and puts texts in quotes, so null, an empty text and the
// text "None" can be told apart.
std::string repr(const Value& value) {
  if (value.is_null())
    return "None";
  if (value.is_text())
    return repr(value.as_text());
  return value.to_text();
}

std::optional<std::int64_t> parse_int(std::string_view text) {
  text = strip(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty())
    return std::nullopt;
  // Digits, with single underscores allowed between them.
  std::string digits;
  digits.reserve(text.size());
  bool last_was_digit = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
      last_was_digit = true;
    } else if (c == '_' && last_was_digit) {
      last_was_digit = false;
    } else {
      return std::nullopt;
    }
  }
  if (!last_was_digit)
    return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // More than 64 bits is reported here; the tests below narrow the range to the signed one.
  if (res.ec != std::errc{})
    return std::nullopt;
  constexpr auto MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    // The negative range reaches one further than the positive. That lowest value is returned by
    // name, because its magnitude does not fit the signed type before it is negated.
    if (magnitude > MAX + 1)
      return std::nullopt;
    return magnitude == MAX + 1 ? std::numeric_limits<std::int64_t>::min()
                                : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > MAX)
    return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

std::optional<std::int64_t> to_int(const Value& value) {
  if (value.is_bool())
    return value.as_bool() ? 1 : 0;
  if (value.is_int())
    return value.as_int();
  if (value.is_double()) {
    const double d = value.as_double();
    // The bound is 2 to the 63rd as a double. Casting a value that large, a NaN or an infinity to
    // an integer would be undefined, so these give nothing; smaller values are cut toward zero,
    // -2.9 to -2.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2233720368547758e18)
      return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  if (value.is_text())
    return parse_int(value.as_text());
  return std::nullopt;
}

std::u32string utf8_decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();)
    out.push_back(decode_at(text, pos));
  return out;
}

void utf8_append(std::string& out, char32_t cp) {
  // Four bytes hold the longest UTF-8 sequence. A value beyond U+10FFFF encodes to no bytes, so
  // nothing is appended.
  std::array<utf8proc_uint8_t, 4> buf{};
  const utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf.data());
  out.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
}

std::string utf8_encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t cp : text)
    utf8_append(out, cp);
  return out;
}

std::size_t utf8_length(std::string_view text) {
  std::size_t count = 0;
  // decode_at moves `pos`, and each step counts one, so an invalid byte counts as one code point.
  for (std::size_t pos = 0; pos < text.size(); ++count)
    decode_at(text, pos);
  return count;
}

bool is_cell_escape_at(std::string_view text, std::size_t i) {
  // Matches "_xHHHH_" with a small x and hex digits of either case. The length test comes first,
  // so the indexes after it stay inside the text.
  if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_')
    return false;
  const std::string_view digits = text.substr(i + 2, 4);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::size_t cell_length(std::string_view text) {
  // Code points as the workbook writer counts them: every byte that does not
  // continue a sequence.
  std::size_t length = 0;
  for (const char c : text)
    length += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  // Each escape-like run adds six: "_x0041_" counts as 13. The search resumes one character on, so
  // two runs sharing an underscore, as in "_x0041_x0042_", both count.
  for (std::size_t i = text.find("_x"); i != std::string_view::npos; i = text.find("_x", i + 1)) {
    if (is_cell_escape_at(text, i))
      length += 6;
  }
  return length;
}

// Value lives here: its text form shares the float layout above.
std::string Value::to_text() const {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return {};
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "True" : "False";
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<T, double>) {
          return double_to_text(v);
        } else {
          return v;
        }
      },
      v_);
}

bool Value::truthy() const {
  return std::visit(
      [](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return false;
        } else if constexpr (std::is_same_v<T, std::string>) {
          return !v.empty();
        } else {
          // Numbers and flags are true unless zero or false, and NaN is true. A text is judged
          // only by being non-empty, so "0" is true where the number 0 is not.
          return v != T{};
        }
      },
      v_);
}

}  // namespace kelvo::core
