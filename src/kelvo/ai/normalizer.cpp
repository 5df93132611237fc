#include "kelvo/ai/normalizer.hpp"

#include <array>

#include "kelvo/ai/parser_extract.hpp"
#include "kelvo/ai/regex.hpp"
#include "kelvo/core/numbers.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::ai {

namespace {

struct Substitution {
  Regex pattern;
  std::string_view replacement;
};

// A number times 1000, any fraction left dropped: worked on the digits, so
// it is exact at any length.
std::string thousands(const core::TypedNumber& number) {
  std::string digits = number.integer + (number.fraction + "000").substr(0, 3);
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

// Every number followed by "k" written out in thousands. The number is the
// one the amount reader sees (find_number) and is read its way
// (read_sentence_number); one that does not read is left as typed, for the
// parser to refuse with its reason.
std::string expand_k_shorthand(const std::string& text,
                               const std::optional<core::NumberFormatConfig>& format) {
  static const Regex k_after(R"re(\G\s*k\b)re");
  std::string out;
  std::size_t copied = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::optional<NumberSpan> span = find_number(text, pos, format);
    if (!span)
      break;
    pos = span->end;
    const std::optional<Match> k = k_after.search(text, span->end);
    if (!k)
      continue;
    // "12 500k" where a blank groups no thousands: one number or two, left
    // for the parser to refuse.
    const bool blank_groups =
        format && (format->thousands_sep == " " || format->decimal_sep == " ");
    if (!blank_groups && span->start >= 2 && text[span->start - 1] == ' ' &&
        text[span->start - 2] >= '0' && text[span->start - 2] <= '9')
      continue;
    const std::string typed =
        core::ascii_digits(std::string_view(text).substr(span->start, span->end - span->start));
    const std::optional<core::TypedNumber> number = read_sentence_number(typed, format);
    if (!number)
      continue;
    out.append(text, copied, span->start - copied);
    out += thousands(*number);
    copied = k->end();
    pos = k->end();
  }
  out.append(text, copied, std::string::npos);
  return out;
}

const Regex& currency_symbols() {
  static const Regex re(R"([$€£¥]\s*)");
  return re;
}

const Regex& thousands_comma() {
  static const Regex re(R"((\d),(\d{3})\b)");
  return re;
}

const std::array<Substitution, 8>& substitutions() {
  // "mil" stays as typed: after a number the parser reads "5 mil" as 5000,
  // and alone ("mil gracias") it is no amount.
  static const std::array<Substitution, 8> table = {{
      {Regex(R"(\b(\d+(?:\.\d+)?)\s+dollars?\b)"), R"(\1)"},
      {Regex(R"(\b(\d+(?:\.\d+)?)\s+euros?\b)"), R"(\1)"},
      {Regex(R"(\b(\d+(?:\.\d+)?)\s+pesos?\b)"), R"(\1)"},
      {Regex(R"(\b(\d+(?:\.\d+)?)\s+usd\b)"), R"(\1)"},
      {Regex(R"(\b(\d+(?:\.\d+)?)\s+eur\b)"), R"(\1)"},
      {Regex(
           R"(\b(earn(?:ed)?|got paid|cobr[eé]|ingres(?:o|[oóé])|gan[eé]|gane|recib[ií]|deposit[eé]|depósito|recebi|ganhei)\b)"),
       "received"},
      {Regex(
           R"(\b(pay(?:ed)?|paid|pagu[eé]|compr[eé]|gast[eé]|bought|retir[eé]|transfer[ií]|gastei|paguei|comprei)\b)"),
       "spent"},
      {Regex(R"(\b(resumen|reporte|balance|summary|show me|m[uú]estrame)\b)"), "report"},
  }};
  return table;
}

}  // namespace

std::string collapse_whitespace(std::string_view text) {
  const std::string_view trimmed = core::strip(text);
  std::string out;
  out.reserve(trimmed.size());
  bool in_space = false;
  for (const char32_t cp : core::utf8_decode(trimmed)) {
    if (core::is_unicode_space(cp)) {
      if (!in_space)
        out.push_back(' ');
      in_space = true;
    } else {
      core::utf8_append(out, cp);
      in_space = false;
    }
  }
  return out;
}

std::string normalise(std::string_view input,
                      const std::optional<core::NumberFormatConfig>& format) {
  std::string text = collapse_whitespace(to_valid_utf8(input));
  text = currency_symbols().sub(text, "");
  // With the book's separators the amount reader reads its thousands
  // separator itself; dropping commas here would half-rewrite "1,234,567".
  if (!format)
    text = thousands_comma().sub(text, R"(\1\2)");
  text = expand_k_shorthand(text, format);
  for (const Substitution& s : substitutions())
    text = s.pattern.sub(text, s.replacement);
  return collapse_whitespace(text);
}

}  // namespace kelvo::ai
