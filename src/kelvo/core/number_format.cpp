#include "kelvo/core/number_format.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "kelvo/core/decimal_text.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::core {

namespace {

std::string normalize_separator(const std::optional<std::string>& value,
                                std::string_view fallback) {
  if (!value)
    return std::string(fallback);
  for (const auto& [sep, label] : separator_options()) {
    if (*value == sep)
      return sep;
  }
  return std::string(fallback);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty())
    return;
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string::npos)
      break;
    out.append(text, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(text, pos);
  text = std::move(out);
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& separator_options() {
  static const std::vector<std::pair<std::string, std::string>> options = {
      {",", ","}, {".", "."}, {"_", "_"}, {" ", "space"}, {"'", "'"}};
  return options;
}

NumberFormatConfig validate_number_format_config(const std::optional<std::string>& thousands,
                                                 const std::optional<std::string>& decimal) {
  NumberFormatConfig config{normalize_separator(thousands, ","), normalize_separator(decimal, ".")};
  if (config.thousands_sep == config.decimal_sep) {
    throw ValueError("Thousands and decimal separators must be different.");
  }
  return config;
}

NumberFormatConfig coerce_number_format_config(const std::optional<std::string>& thousands,
                                               const std::optional<std::string>& decimal) {
  NumberFormatConfig config{normalize_separator(thousands, ","), normalize_separator(decimal, ".")};
  if (config.thousands_sep == config.decimal_sep) {
    config.decimal_sep = config.thousands_sep == "." ? "," : ".";
  }
  return config;
}

NumberFormatConfig get_number_format_config(const SettingsGetter& get) {
  return coerce_number_format_config(get("number_thousands_separator"),
                                     get("number_decimal_separator"));
}

std::string format_number(double value, const NumberFormatConfig& config, int decimals,
                          bool grouping) {
  const NumberFormatConfig c =
      coerce_number_format_config(config.thousands_sep, config.decimal_sep);
  if (decimals < 0)
    decimals = 0;
  const double magnitude = std::fabs(value);
  // Fixed notation rounds from the exact binary value, ties to even.
  std::array<char, 400> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude,
                                 std::chars_format::fixed, decimals);
  const std::string_view fixed(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  const std::size_t point = fixed.find('.');
  const std::string_view int_part = fixed.substr(0, point);
  const std::string_view frac_part =
      point == std::string_view::npos ? std::string_view() : fixed.substr(point + 1);

  std::string out;
  if (value < 0)
    out.push_back('-');
  const bool numeric = !int_part.empty() && int_part.front() >= '0' && int_part.front() <= '9';
  for (std::size_t i = 0; i < int_part.size(); ++i) {
    if (grouping && numeric && i > 0 && (int_part.size() - i) % 3 == 0)
      out += c.thousands_sep;
    out.push_back(int_part[i]);
  }
  if (!frac_part.empty()) {
    out += c.decimal_sep;
    out += frac_part;
  }
  return out;
}

double parse_number(std::string_view input, const NumberFormatConfig& config) {
  const NumberFormatConfig c =
      validate_number_format_config(config.thousands_sep, config.decimal_sep);
  std::string text(strip(input));
  if (text.empty())
    throw ValueError("empty numeric text");
  replace_all(text, "\u00A0", " ");
  text = std::string(strip(text));

  double sign = 1.0;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    if (text.front() == '-')
      sign = -1.0;
    text = std::string(strip(std::string_view(text).substr(1)));
  }
  if (text.empty())
    throw ValueError("missing numeric content");

  replace_all(text, c.thousands_sep, "");
  replace_all(text, c.decimal_sep, ".");
  replace_all(text, " ", "");
  if (text.empty())
    throw ValueError("missing numeric content");

  std::string_view number = text;
  if (number.front() == '+')
    number.remove_prefix(1);
  double parsed = 0.0;
  const auto res = std::from_chars(number.data(), number.data() + number.size(), parsed);
  const bool starts_numeric = !number.empty() && (number.front() == '-' || number.front() == '.' ||
                                                  (number.front() >= '0' && number.front() <= '9'));
  const bool whole = res.ptr == number.data() + number.size();
  if (starts_numeric && whole && res.ec == std::errc::result_out_of_range) {
    // Beyond the double range a number reads as infinity, below it as zero.
    const auto decimal = parse_decimal_text(number);
    const bool huge = decimal && !decimal->digits.empty() &&
                      decimal->exponent + static_cast<std::int64_t>(decimal->digits.size()) > 0;
    parsed = huge ? HUGE_VAL : 0.0;
    if (number.front() == '-')
      parsed = -parsed;
  } else if (!starts_numeric || res.ec != std::errc{} || !whole) {
    throw ValueError("could not convert string to float: " + repr(text));
  }
  return sign * parsed;
}

}  // namespace kelvo::core
