#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/json.hpp"

namespace kelvo::sync {

// The three ways the sync server writes JSON. Every style writes characters
// outside ASCII as \u escapes (surrogate pairs above U+FFFF).
enum class JsonStyle {
  // API answers: keys in insertion order, ", " between items, ": " after keys.
  Api,
  // QR text: keys sorted by code point, no blanks at all.
  Compact,
  // Payload box: insertion order, two-blank indent, ": " after keys.
  Indented,
};

std::string write_json(const Json& value, JsonStyle style = JsonStyle::Api);

// A double the way answers carry it: the shortest text that reads back to the
// same value, fixed notation for exponents -4..15 with ".0" on whole values
// (1000000.0, 12.5), otherwise d.ddde+XX. Not-a-number and infinities have
// no JSON form and are written as null.
std::string json_number_text(double value);

// A moment as answers carry it: the sync time text.
Json json_time(std::chrono::system_clock::time_point at);

// Raised when a text is not JSON.
class JsonParseError : public ValueError {
 public:
  explicit JsonParseError(std::string message) : Error(std::move(message)) {}
};

// A parsed JSON text that remembers how each number with a fraction or an
// exponent was written, so exact amounts are read from the text and never
// through a double. Move-only: the number texts are tied to this tree.
//
// The tree is nlohmann's; besides it the document keeps, for each such
// number, one small record and its characters, so a parse holds little more
// than the tree itself (a body of numbers costs about eight times its size).
class JsonDocument {
 public:
  JsonDocument();
  JsonDocument(JsonDocument&&) noexcept = default;
  JsonDocument& operator=(JsonDocument&&) noexcept = default;
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;

  // Deeper nesting is refused, so no reader or writer of the tree can
  // exhaust a thread's stack.
  static constexpr std::size_t MAX_DEPTH = 512;

  // Strict JSON: one value, surrounding JSON whitespace only, no byte-order
  // mark, no comments, at most MAX_DEPTH levels. Throws JsonParseError.
  static JsonDocument parse(std::string_view text);

  const Json& value() const { return *root_; }

  // The number's text as written, for a number node of this document
  // (integers as their decimal digits); nothing for other nodes.
  std::optional<std::string> number_text(const Json& node) const;
  std::optional<std::string> number_text(const Json::json_pointer& where) const;

 private:
  // Where the written text of one number node sits in `float_chars_`.
  struct FloatText {
    const Json* node;
    std::uint32_t offset;
    std::uint32_t length;
  };

  // On the heap, so node addresses survive moving the document.
  std::unique_ptr<Json> root_;
  // The written texts of the numbers, one after another.
  std::string float_chars_;
  // By node address; where a repeated key placed a second number at the
  // same address, the later record (larger offset) is the one in force.
  std::vector<FloatText> float_texts_;
};

}  // namespace kelvo::sync
