#include "kelvo/sync/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <map>
#include <vector>

#include "kelvo/core/sync_utils.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::sync {

namespace {

void append_escape(std::string& out, char32_t unit) {
  out += fmt::format("\\u{:04x}", static_cast<unsigned>(unit));
}

void write_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char32_t cp : core::utf8_decode(text)) {
    switch (cp) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\b':
        out += "\\b";
        break;
      case U'\f':
        out += "\\f";
        break;
      default:
        if (cp < 0x20 || (cp > 0x7e && cp < 0x10000 && cp != 0x7f)) {
          append_escape(out, cp);
        } else if (cp >= 0x10000) {
          const char32_t v = cp - 0x10000;
          append_escape(out, 0xd800 + (v >> 10));
          append_escape(out, 0xdc00 + (v & 0x3ff));
        } else {
          out.push_back(static_cast<char>(cp));
        }
    }
  }
  out.push_back('"');
}

struct Layout {
  const char* item_sep;
  const char* key_sep;
  bool sorted;
  int indent;  // 0: everything on one line
};

Layout layout_of(JsonStyle style) {
  switch (style) {
    case JsonStyle::Compact:
      return {",", ":", true, 0};
    case JsonStyle::Indented:
      return {",", ": ", false, 2};
    case JsonStyle::Api:
      break;
  }
  return {", ", ": ", false, 0};
}

void newline(std::string& out, const Layout& layout, int depth) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(layout.indent * depth), ' ');
}

void write_value(std::string& out, const Json& value, const Layout& layout, int depth) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      out += fmt::format("{}", value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out += fmt::format("{}", value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      out += json_number_text(value.get<double>());
      return;
    case Json::value_t::string:
      write_string(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::binary:
      out += "null";
      return;
    case Json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& item : value) {
        if (!first)
          out += layout.indent ? "," : layout.item_sep;
        first = false;
        if (layout.indent)
          newline(out, layout, depth + 1);
        write_value(out, item, layout, depth + 1);
      }
      if (layout.indent)
        newline(out, layout, depth);
      out.push_back(']');
      return;
    }
    case Json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      std::vector<std::pair<const std::string*, const Json*>> members;
      members.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) {
        members.emplace_back(&it.key(), &it.value());
      }
      if (layout.sorted) {
        // Byte order of UTF-8 is code-point order.
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return *a.first < *b.first; });
      }
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : members) {
        if (!first)
          out += layout.indent ? "," : layout.item_sep;
        first = false;
        if (layout.indent)
          newline(out, layout, depth + 1);
        write_string(out, *key);
        out += layout.key_sep;
        write_value(out, *item, layout, depth + 1);
      }
      if (layout.indent)
        newline(out, layout, depth);
      out.push_back('}');
      return;
    }
  }
}

// Where a parsed value sits: the number of its container (in the order the
// containers were opened) and its key there, or its index as digits.
struct Place {
  std::uint64_t container = 0;
  std::string token;
  friend auto operator<=>(const Place&, const Place&) = default;
};

// Builds the tree from parser events and keeps the text of every float.
// Texts are kept by place, not by path: a path repeats every key above the
// value, and a long key above many numbers would make that quadratic in the
// size of the text.
class DocumentBuilder : public nlohmann::json_sax<Json> {
 public:
  Json root;
  std::optional<std::string> root_text;  // the document is a float
  std::map<Place, std::string> float_texts;
  std::map<Place, std::uint64_t> containers;

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t& text) override {
    Json* slot = place(Json(v));
    if (stack_.empty())
      root_text = text;
    else
      float_texts.insert_or_assign(where_, text);
    return slot != nullptr;
  }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& k) override {
    key_ = k;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }

  std::string error;

 private:
  struct Frame {
    Json* node;
    std::uint64_t number;
  };

  // Puts a value at the current position and returns where it landed. A
  // repeated key replaces the earlier value in place; what was kept for the
  // earlier value is left behind, out of reach of the new tree.
  Json* place(Json value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    const Frame& frame = stack_.back();
    Json& parent = *frame.node;
    if (parent.is_array()) {
      where_ = {frame.number, std::to_string(parent.size())};
      parent.push_back(std::move(value));
      return &parent.back();
    }
    where_ = {frame.number, key_};
    Json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }

  bool put(Json value) { return place(std::move(value)) != nullptr; }

  bool open(Json container) {
    if (stack_.size() >= JsonDocument::MAX_DEPTH) {
      error = "JSON nested too deeply";
      return false;
    }
    const bool is_root = stack_.empty();
    Json* node = place(std::move(container));
    const std::uint64_t number = opened_++;
    if (!is_root)
      containers.insert_or_assign(where_, number);
    stack_.push_back({node, number});
    return true;
  }

  bool close() {
    if (!stack_.empty())
      stack_.pop_back();
    return true;
  }

  std::vector<Frame> stack_;
  std::string key_;
  Place where_;
  std::uint64_t opened_ = 0;
};

// Ties the kept texts to the finished tree's nodes, whose addresses no
// longer change.
void index_floats(const Json& node, std::uint64_t number, DocumentBuilder& built,
                  std::unordered_map<const Json*, std::string>& out) {
  const auto visit = [&](const Json& child, std::string token) {
    const Place where{number, std::move(token)};
    if (child.is_number_float()) {
      if (const auto it = built.float_texts.find(where); it != built.float_texts.end())
        out.emplace(&child, std::move(it->second));
    } else if (child.is_structured()) {
      if (const auto it = built.containers.find(where); it != built.containers.end())
        index_floats(child, it->second, built, out);
    }
  };
  if (node.is_array()) {
    for (std::size_t i = 0; i < node.size(); ++i)
      visit(node[i], std::to_string(i));
  } else if (node.is_object()) {
    for (auto it = node.begin(); it != node.end(); ++it)
      visit(it.value(), it.key());
  }
}

}  // namespace

std::string json_number_text(double value) {
  if (!std::isfinite(value))
    return "null";
  return core::double_to_text(value);
}

Json json_time(std::chrono::system_clock::time_point at) {
  return core::normalize_utc_iso(at);
}

std::string write_json(const Json& value, JsonStyle style) {
  std::string out;
  write_value(out, value, layout_of(style), 0);
  return out;
}

JsonDocument JsonDocument::parse(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF"))
    throw JsonParseError("Unexpected UTF-8 BOM");
  DocumentBuilder builder;
  const bool ok = Json::sax_parse(text, &builder, Json::input_format_t::json, true, false);
  if (!ok)
    throw JsonParseError(builder.error.empty() ? "Invalid JSON" : builder.error);
  JsonDocument doc;
  doc.root_ = std::move(builder.root);
  doc.root_text_ = std::move(builder.root_text);
  // The root container is the first one opened.
  index_floats(doc.root_, 0, builder, doc.float_texts_);
  return doc;
}

std::optional<std::string> JsonDocument::number_text(const Json& node) const {
  if (node.is_number_integer())
    return node.dump();
  if (!node.is_number_float())
    return std::nullopt;
  if (&node == &root_)
    return root_text_;
  const auto it = float_texts_.find(&node);
  if (it == float_texts_.end())
    return std::nullopt;
  return it->second;
}

std::optional<std::string> JsonDocument::number_text(const Json::json_pointer& where) const {
  if (!root_.contains(where))
    return std::nullopt;
  return number_text(root_.at(where));
}

}  // namespace kelvo::sync
