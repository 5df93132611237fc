#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kelvo/core/money.hpp"

namespace kelvo::test {

// An exact amount from its decimal text: m("12.50").
inline core::Money m(const char* text) {
  return core::money_to_decimal(text);
}

// An exact amount from its cents: cents(1250) is 12.50.
inline core::Money cents(std::int64_t value) {
  return core::Money::from_cents(value);
}

// The keys of a JSON object in their stored order.
inline std::vector<std::string> keys_of(const nlohmann::ordered_json& j) {
  std::vector<std::string> keys;
  for (const auto& item : j.items())
    keys.push_back(item.key());
  return keys;
}

// The whole content of a file, byte for byte.
inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kelvo::test
