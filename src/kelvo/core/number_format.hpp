#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::core {

struct NumberFormatConfig {
  std::string thousands_sep = ",";
  std::string decimal_sep = ".";

  friend bool operator==(const NumberFormatConfig&, const NumberFormatConfig&) = default;
};

// The allowed separators with their fallback labels, in picker order.
const std::vector<std::pair<std::string, std::string>>& separator_options();

// ValueError "Thousands and decimal separators must be different." when the
// two are equal after normalising.
NumberFormatConfig validate_number_format_config(const std::optional<std::string>& thousands,
                                                 const std::optional<std::string>& decimal);
// Always usable: an equal pair is repaired.
NumberFormatConfig coerce_number_format_config(const std::optional<std::string>& thousands,
                                               const std::optional<std::string>& decimal);

// Reads the two settings through `get` (key to stored text or nothing).
using SettingsGetter = std::function<std::optional<std::string>(std::string_view)>;
NumberFormatConfig get_number_format_config(const SettingsGetter& get);
template <class Reader>
requires requires(const Reader& r, std::string_view k) {
  r.get(std::string(k));
}
NumberFormatConfig get_number_format_config(const Reader& reader) {
  return get_number_format_config([&reader](std::string_view key) -> std::optional<std::string> {
    return reader.get(std::string(key));
  });
}

std::string format_number(double value, const NumberFormatConfig& config = {}, int decimals = 2,
                          bool grouping = true);

// ValueError "empty numeric text", "missing numeric content", the separators
// message, or "could not convert string to float: ..." for non-numbers.
double parse_number(std::string_view text, const NumberFormatConfig& config = {});

}  // namespace kelvo::core
