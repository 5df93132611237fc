/*
 * Reads decimal text exactly and scales it to a 128-bit integer without passing through floating
 * point. parse_decimal_text yields a sign, a digit string and an exponent, the value being digits
 * * 10^exponent. scale_half_up then shifts the exponent and rounds once, on the digit string
 * itself. int128_to_string writes such integers back as text.
 */
#include "kelvo/core/decimal_text.hpp"

#include "kelvo/core/text.hpp"

namespace kelvo::core {

namespace {

// Reads a run of digits with single underscores between them into `out`.
// Returns the number of characters consumed, 0 when there was no digit.
std::size_t read_digits(std::string_view text, std::string& out) {
  // Stops at the first character that does not fit instead of failing: "1__0" consumes only the
  // "1". Callers detect the leftover by comparing positions.
  std::size_t pos = 0;
  bool last_digit = false;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c >= '0' && c <= '9') {
      out.push_back(c);
      last_digit = true;
    } else if (c == '_' && last_digit && pos + 1 < text.size() && text[pos + 1] >= '0' &&
               text[pos + 1] <= '9') {
      last_digit = false;
    } else {
      break;
    }
    ++pos;
  }
  return pos;
}

}  // namespace

std::optional<DecimalText> parse_decimal_text(std::string_view text) {
  text = strip(text);
  DecimalText out;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    out.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (ascii_iequals(text, "inf") || ascii_iequals(text, "infinity")) {
    out.kind = DecimalText::Kind::Infinite;
    return out;
  }
  {
    // Works on a copy, so a text that is not a NaN reaches the number reader below whole. Digits
    // after "nan" are accepted but not kept.
    std::string_view nan = text;
    if (!nan.empty() && (nan.front() == 's' || nan.front() == 'S'))
      nan.remove_prefix(1);
    if (nan.size() >= 3 && ascii_iequals(nan.substr(0, 3), "nan")) {
      std::string payload;
      const std::string_view rest = nan.substr(3);
      if (read_digits(rest, payload) == rest.size()) {
        out.kind = DecimalText::Kind::NaN;
        return out;
      }
    }
  }

  std::string int_digits;
  std::string frac_digits;
  std::size_t pos = read_digits(text, int_digits);
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    pos += read_digits(text.substr(pos), frac_digits);
  }
  // "5." and ".5" pass; a lone "." does not.
  if (int_digits.empty() && frac_digits.empty())
    return std::nullopt;

  std::int64_t exponent = 0;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool exp_negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      exp_negative = text[pos] == '-';
      ++pos;
    }
    std::string exp_digits;
    const std::size_t used = read_digits(text.substr(pos), exp_digits);
    if (used == 0)
      return std::nullopt;
    pos += used;
    // Saturate: any exponent beyond this range already means "too large" or
    // "rounds to zero" for every use here.
    for (const char c : exp_digits) {
      // Growth stops once 10^12 is reached, so the exponent stays below 10^13 and cannot overflow.
      if (exponent < 1'000'000'000'000LL)
        exponent = exponent * 10 + (c - '0');
    }
    if (exp_negative)
      exponent = -exponent;
  }
  if (pos != text.size())
    return std::nullopt;

  out.digits = int_digits + frac_digits;
  // Each fraction digit joined to the integer lowers the exponent by one: "12.50e3" becomes digits
  // 1250 with exponent 3 - 2 = 1, which is 12500.
  out.exponent = exponent - static_cast<std::int64_t>(frac_digits.size());
  const std::size_t first = out.digits.find_first_not_of('0');
  out.digits = first == std::string::npos ? std::string() : out.digits.substr(first);
  return out;
}

std::optional<int128> scale_half_up(const DecimalText& value, int shift, int max_digits) {
  if (value.kind != DecimalText::Kind::Finite)
    return std::nullopt;
  const std::string& d = value.digits;
  // Zero returns before the size checks, so "0e999" gives 0 instead of being refused as too long.
  if (d.empty())
    return int128{0};
  const std::int64_t e = value.exponent + shift;
  const auto len = static_cast<std::int64_t>(d.size());

  std::string kept;
  bool round_up = false;
  if (e >= 0) {
    // Checked before the zeros are appended, so a huge exponent never builds a huge string.
    if (len + e > max_digits)
      return std::nullopt;
    kept = d + std::string(static_cast<std::size_t>(e), '0');
  } else {
    // The number of digits left of the point after the shift. 1.005 with shift 2 has digits 1005
    // and e = -1, so keep = 3: "100" is kept, the next digit 5 rounds up, and the result is 101.
    const std::int64_t keep = len + e;
    if (keep > max_digits)
      return std::nullopt;
    // The scaled value is below 0.1 here, too small to reach a half.
    if (keep < 0) {
      round_up = false;
    } else if (keep == 0) {
      round_up = d[0] >= '5';
    } else {
      kept = d.substr(0, static_cast<std::size_t>(keep));
      round_up = d[static_cast<std::size_t>(keep)] >= '5';
    }
  }

  int128 magnitude = 0;
  for (const char c : kept)
    magnitude = magnitude * 10 + (c - '0');
  if (round_up)
    ++magnitude;
  // 10^max_digits must fit in an int128, so `max_digits` can be at most 38.
  int128 limit = 1;
  for (int i = 0; i < max_digits; ++i)
    limit *= 10;
  // Rounding up can add a digit the earlier checks did not see: 999.5 with three digits allowed
  // becomes 1000 and is refused.
  if (magnitude >= limit)
    return std::nullopt;
  // The sign is applied after rounding the magnitude, so -2.5 gives -3.
  return value.negative ? -magnitude : magnitude;
}

std::string int128_to_string(int128 value) {
  if (value == 0)
    return "0";
  const bool negative = value < 0;
  // Work on the unsigned magnitude so the most negative value is handled.
  uint128 magnitude = negative ? -static_cast<uint128>(value) : static_cast<uint128>(value);
  std::string out;
  // Digits come out lowest first and the sign last, so the text is reversed on return.
  while (magnitude > 0) {
    out.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  }
  if (negative)
    out.push_back('-');
  return {out.rbegin(), out.rend()};
}

}  // namespace kelvo::core
