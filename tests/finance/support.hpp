#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

// Reads the golden tables that data/generate_golden.py wrote.
namespace kelvo::finance::golden {

inline nlohmann::json load(const std::string& name) {
  std::ifstream in(std::string(KELVO_FINANCE_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing golden table " << name;
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

// A double stored as its shortest text ("0.1", "1e-08", "inf").
inline double number(const nlohmann::json& value) {
  const std::string text = value.get<std::string>();
  double out = 0.0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), out);
  EXPECT_TRUE(res.ec == std::errc{} && res.ptr == text.data() + text.size()) << text;
  return out;
}

}  // namespace kelvo::finance::golden
