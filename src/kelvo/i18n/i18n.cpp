/*
 * Turns catalog keys into text in one of two languages and fills the named fields such text may
 * hold. `tr` picks the text in `catalog_text`, then `fill` scans it and hands each field to
 * `format_value`, which reads the spec and formats the value; `fill_template` enters at `fill`
 * with a text of the caller's. The number format travels down as a pointer, where null means plain
 * fixed point and anything else means grouped digits. `tr_words` translates an error's label keys
 * first, so they can be filled in like ordinary values. No state is kept between calls.
 */
#include "kelvo/i18n/i18n.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/i18n/catalog.hpp"

namespace kelvo::i18n {
namespace {

const CatalogEntry* find_entry(std::string_view key) {
  const auto entries = catalog();
  const auto order = detail::catalog_key_order();
  // The order table holds positions, not entries, so the comparison goes through `entries` to
  // reach each key. The search is right only while that table is sorted by the same byte order as
  // the `<` of `string_view`.
  const auto it = std::lower_bound(
      order.begin(), order.end(), key,
      [&](std::uint16_t index, std::string_view wanted) { return entries[index].key < wanted; });
  if (it == order.end() || entries[*it].key != key)
    return nullptr;
  return &entries[*it];
}

const core::Value* find_param(const Params& params, std::string_view name) {
  for (const auto& [param_name, value] : params) {
    if (param_name == name)
      return &value;
  }
  return nullptr;
}

// The type names the error messages use, after the scripting vocabulary the
// templates come from.
std::string_view type_name(const core::Value& value) {
  if (value.is_null())
    return "NoneType";
  if (value.is_bool())
    return "bool";
  if (value.is_int())
    return "int";
  if (value.is_double())
    return "float";
  return "str";
}

// "{name}" without a spec: texts as they are, nothing as "None", flags as
// "True"/"False", numbers in their shortest round-trip form.
std::string plain_text(const core::Value& value) {
  if (value.is_null())
    return "None";
  return value.to_text();
}

// The supported subset of a format spec: ['0'][width]['.' precision] type,
// with type 'f' (fixed point) or 'd' (integer).
struct Spec {
  bool zero_pad = false;
  std::size_t width = 0;
  std::optional<int> precision;
  char type = '\0';
};

// Reads the digits at `pos` and moves `pos` past them. With no digit there, `from_chars` reports
// an invalid argument and leaves `number` at 0, so a missing width reads as 0 and the caller must
// compare positions to notice a missing precision.
std::size_t read_number(std::string_view spec, std::size_t& pos) {
  std::size_t number = 0;
  const auto* begin = spec.data() + pos;
  const auto* end = begin;
  while (end != spec.data() + spec.size() && *end >= '0' && *end <= '9')
    ++end;
  const auto res = std::from_chars(begin, end, number);
  // The cap of 10000 also bounds what a template can make `fixed_point` and `pad` allocate.
  if (res.ec == std::errc::result_out_of_range || number > 10000) {
    throw ValueError("Too many decimal digits in format string");
  }
  pos += static_cast<std::size_t>(end - begin);
  return number;
}

Spec parse_spec(std::string_view text) {
  Spec spec;
  std::size_t pos = 0;
  // "04d" gives zero padding, width 4 and type 'd'; ".2f" gives width 0, precision 2 and type 'f'.
  // The leading zero is taken as the flag before the width is read.
  if (pos < text.size() && text[pos] == '0') {
    spec.zero_pad = true;
    ++pos;
  }
  spec.width = read_number(text, pos);
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const std::size_t digits_at = pos;
    const std::size_t precision = read_number(text, pos);
    if (pos == digits_at)
      throw ValueError("Format specifier missing precision");
    spec.precision = static_cast<int>(precision);
  }
  // Exactly one character must be left, the type. The length test comes first so that `text[pos]`
  // is not read past the end.
  if (pos + 1 != text.size() || (text[pos] != 'f' && text[pos] != 'd')) {
    throw ValueError("Unsupported format specification " + core::repr(text));
  }
  spec.type = text[pos];
  return spec;
}

std::string unknown_code(char type, const core::Value& value) {
  std::string message = "Unknown format code '";
  message += type;
  message += "' for object of type '";
  message += type_name(value);
  message += '\'';
  return message;
}

std::string fixed_point(double number, int precision) {
  // `to_chars` may write a sign on a NaN; this gives one spelling for all of them.
  if (std::isnan(number))
    return "nan";
  // Room for the 309 integer digits of the largest double, sign and point.
  std::string buf(static_cast<std::size_t>(precision) + 320, '\0');
  // The integer digits, sign and point take at most 311 characters beside the decimals, under the
  // 320 reserved, so the call cannot run out of room.
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), number,
                                 std::chars_format::fixed, precision);
  buf.resize(static_cast<std::size_t>(res.ptr - buf.data()));
  return buf;
}

// Pads to the requested width: zeros after the sign, or blanks in front.
std::string pad(std::string digits, const Spec& spec) {
  if (digits.size() >= spec.width)
    return digits;
  const std::size_t missing = spec.width - digits.size();
  if (!spec.zero_pad)
    return std::string(missing, ' ') + digits;
  // The sign counts toward the width: -5 under "04d" is two characters, so two zeros go in at
  // position 1 and give "-005".
  const std::size_t sign = (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) ? 1 : 0;
  digits.insert(sign, missing, '0');
  return digits;
}

// `numbers`, when given, writes fixed-point fields grouped in its separators.
std::string format_value(const core::Value& value, std::string_view spec_text,
                         const core::NumberFormatConfig* numbers) {
  if (spec_text.empty())
    return plain_text(value);
  const Spec spec = parse_spec(spec_text);
  if (spec.type == 'f') {
    double number = 0.0;
    if (value.is_double()) {
      number = value.as_double();
    } else if (value.is_int()) {
      number = static_cast<double>(value.as_int());
    } else if (value.is_bool()) {
      number = value.as_bool() ? 1.0 : 0.0;
    } else {
      throw ValueError(unknown_code('f', value));
    }
    const int precision = spec.precision.value_or(6);
    return pad(numbers == nullptr ? fixed_point(number, precision)
                                  : core::format_number(number, *numbers, precision, true),
               spec);
  }
  if (spec.precision)
    throw ValueError("Precision not allowed in integer format specifier");
  std::int64_t integer = 0;
  if (value.is_int()) {
    integer = value.as_int();
  } else if (value.is_bool()) {
    integer = value.as_bool() ? 1 : 0;
  } else {
    throw ValueError(unknown_code('d', value));
  }
  // The longest value, the lowest 64-bit integer, takes 20 characters with its sign.
  std::array<char, 24> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), integer);
  return pad(std::string(buf.data(), res.ptr), spec);
}

// One left-to-right pass over the template; what a field produces goes to the
// output and is never read again.
std::string fill(std::string_view text, const Params& params,
                 const core::NumberFormatConfig* numbers) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char ch = text[pos];
    if (ch == '}') {
      if (pos + 1 < text.size() && text[pos + 1] == '}') {
        out += '}';
        pos += 2;
        continue;
      }
      throw ValueError("Single '}' encountered in format string");
    }
    if (ch != '{') {
      out += ch;
      ++pos;
      continue;
    }
    if (pos + 1 < text.size() && text[pos + 1] == '{') {
      out += '{';
      pos += 2;
      continue;
    }
    // Doubled braces were handled above, so this one opens a field that runs to the next '}'. In
    // "{a}}}" the field is "a", and the remaining pair then gives one brace.
    const std::size_t close = text.find('}', pos + 1);
    if (close == std::string_view::npos)
      throw ValueError("Single '{' encountered in format string");
    const std::string_view field = text.substr(pos + 1, close - pos - 1);
    if (field.find('{') != std::string_view::npos) {
      throw ValueError("Nested fields are not supported in format string");
    }
    const std::size_t colon = field.find(':');
    // Without a colon `substr` takes the whole field as the name. "{x:}" leaves an empty spec and
    // is formatted like "{x}".
    const std::string_view name = field.substr(0, colon);
    const std::string_view spec =
        colon == std::string_view::npos ? std::string_view{} : field.substr(colon + 1);
    const core::Value* value = find_param(params, name);
    if (value == nullptr)
      throw KeyError(core::repr(name));
    out += format_value(*value, spec, numbers);
    pos = close + 1;
  }
  return out;
}

// The catalog text of `key` in `lang`, else the default, else the key.
std::string_view catalog_text(std::string_view key, std::optional<std::string_view> lang,
                              std::string_view default_text) {
  // The view returned points into the catalog, `default_text` or `key`, so it must not outlive the
  // caller's strings; `tr` copies or fills it before returning.
  const std::string_view language = normalize_language(lang);
  std::string_view text;
  if (const CatalogEntry* entry = find_entry(key))
    text = language == "es" ? entry->es : entry->en;
  if (text.empty())
    text = default_text;
  if (text.empty())
    text = key;
  return text;
}

}  // namespace

std::string fill_template(std::string_view text, const Params& params) {
  return fill(text, params, nullptr);
}

std::string fill_template(std::string_view text, const Params& params,
                          const core::NumberFormatConfig& numbers) {
  return fill(text, params, &numbers);
}

std::string_view normalize_language(std::optional<std::string_view> language) {
  if (!language || language->empty())
    return "en";
  const std::string lowered = core::lower(*language);
  for (const auto& supported : SUPPORTED_LANGUAGES) {
    // Returns the table's own code, not `lowered`, whose characters die with this call.
    if (lowered == supported.code)
      return supported.code;
  }
  return "en";
}

std::string tr(std::string_view key, std::optional<std::string_view> lang,
               std::string_view default_text, const Params& params) {
  const std::string_view text = catalog_text(key, lang, default_text);
  if (params.empty())
    return std::string(text);
  return fill(text, params, nullptr);
}

std::string tr(std::string_view key, std::optional<std::string_view> lang,
               std::string_view default_text, const Params& params,
               const core::NumberFormatConfig& numbers) {
  const std::string_view text = catalog_text(key, lang, default_text);
  if (params.empty())
    return std::string(text);
  return fill(text, params, &numbers);
}

std::string tr_words(const core::CatalogWords& words, std::optional<std::string_view> lang) {
  if (words.label_fields.empty())
    return tr(words.key, lang, {}, words.fields);
  // Label fields go after the plain ones, and `find_param` stops at the first match, so a plain
  // field of the same name wins. Two keys whose texts are "A" and "B" become the one value "A, B";
  // an empty key list gives an empty text.
  Params params = words.fields;
  for (const auto& [name, keys] : words.label_fields) {
    std::string labels;
    for (const std::string& key : keys) {
      if (!labels.empty())
        labels += ", ";
      labels += tr(key, lang);
    }
    params.emplace_back(name, std::move(labels));
  }
  return tr(words.key, lang, {}, params);
}

std::string tr_words(const std::vector<core::CatalogWords>& words,
                     std::optional<std::string_view> lang) {
  std::string text;
  for (const core::CatalogWords& sentence : words) {
    // No space goes in front of the first non-empty sentence; an empty list gives an empty text.
    if (!text.empty())
      text += ' ';
    text += tr_words(sentence, lang);
  }
  return text;
}

}  // namespace kelvo::i18n
