#include "kelvo/ai/normalizer.hpp"

#include <array>

#include "kelvo/ai/regex.hpp"
#include "kelvo/core/numbers.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::ai {

namespace {

struct Substitution {
  Regex pattern;
  std::string_view replacement;
};

// The number matched before "k", times 1000, any fraction left dropped:
// worked on the digits, so it is exact at any length. A comma is a decimal
// comma (2,5k), unless exactly three digits follow it, which the amount
// reader takes for thousands (1,500k). With the user's separators, their
// decimal separator is the decimal point and their thousands separator
// before exactly three digits groups thousands.
std::string thousands(const Match& m, const std::optional<core::NumberFormatConfig>& format) {
  std::string number = core::ascii_digits(*m.group(1));
  const std::size_t at = number.find_first_of(".,");
  if (at != std::string::npos) {
    const std::string_view sep = std::string_view(number).substr(at, 1);
    const bool three_after = number.size() - at - 1 == 3;
    bool grouping = sep == "," && three_after;
    if (format && sep == format->decimal_sep)
      grouping = false;
    else if (format && sep == format->thousands_sep && three_after)
      grouping = true;
    if (grouping)
      number.erase(at, 1);
    else
      number[at] = '.';
  }
  const std::size_t dot = number.find('.');
  std::string digits = number.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "" : number.substr(dot + 1);
  digits += (fraction + "000").substr(0, 3);
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

const Regex& currency_symbols() {
  static const Regex re(R"([$€£¥]\s*)");
  return re;
}

const Regex& thousands_comma() {
  static const Regex re(R"((\d),(\d{3})\b)");
  return re;
}

const Regex& k_shorthand() {
  static const Regex re(R"((\d+(?:[.,]\d+)?)\s*k\b)");
  return re;
}

const std::array<Substitution, 9>& substitutions() {
  static const std::array<Substitution, 9> table = {{
      {Regex(R"(\b(\d+(?:\.\d+)?)\s+dollars?\b)"), R"(\1)"},
      {Regex(R"(\b(\d+(?:\.\d+)?)\s+euros?\b)"), R"(\1)"},
      {Regex(R"(\b(\d+(?:\.\d+)?)\s+pesos?\b)"), R"(\1)"},
      {Regex(R"(\b(\d+(?:\.\d+)?)\s+usd\b)"), R"(\1)"},
      {Regex(R"(\b(\d+(?:\.\d+)?)\s+eur\b)"), R"(\1)"},
      {Regex(
           R"(\b(earn(?:ed)?|got paid|cobr[eé]|ingres(?:o|[oóé])|gan[eé]|gane|game|recib[ií]|deposit[eé]|depósito|recebi|ganhei)\b)"),
       "received"},
      // "mil" after a number and a blank stays: the parser reads "5 mil" as
      // 5000. White space is single blanks by now, so one character of
      // look-behind is enough.
      {Regex(R"((?<!\d\s)\bmil\b)"), "1000"},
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
  if (!format || format->decimal_sep != ",")
    text = thousands_comma().sub(text, R"(\1\2)");
  text = k_shorthand().sub(text, [&format](const Match& m) { return thousands(m, format); });
  for (const Substitution& s : substitutions())
    text = s.pattern.sub(text, s.replacement);
  return collapse_whitespace(text);
}

}  // namespace kelvo::ai
