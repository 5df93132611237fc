#include "kelvo/sync/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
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

// A key as a JSON pointer token.
std::string escape_token(const std::string& token) {
  std::string out;
  for (const char c : token) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Builds the tree from parser events and keeps the text of every float.
class DocumentBuilder : public nlohmann::json_sax<Json> {
 public:
  Json root;
  std::map<std::string, std::string> raw;

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t& text) override {
    Json* slot = place(Json(v));
    raw[pointer()] = text;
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
    std::string token;  // this container's pointer token inside its parent
  };

  std::string pointer() const {
    std::string out;
    for (std::size_t i = 1; i < stack_.size(); ++i)
      out += "/" + stack_[i].token;
    if (!stack_.empty())
      out += "/" + current_token_;
    return out;
  }

  // Puts a value at the current position and returns where it landed.
  Json* place(Json value) {
    if (stack_.empty()) {
      root = std::move(value);
      current_token_.clear();
      return &root;
    }
    Json& parent = *stack_.back().node;
    if (parent.is_array()) {
      current_token_ = std::to_string(parent.size());
      parent.push_back(std::move(value));
      return &parent.back();
    }
    current_token_ = escape_token(key_);
    if (parent.contains(key_)) {
      // A repeated key: the later value replaces the earlier one in place,
      // and the texts kept for the earlier value go.
      const std::string prefix = pointer();
      for (auto it = raw.lower_bound(prefix); it != raw.end() && it->first.starts_with(prefix);) {
        const bool inside = it->first.size() == prefix.size() || it->first[prefix.size()] == '/';
        it = inside ? raw.erase(it) : std::next(it);
      }
    }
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
    Json* node = place(std::move(container));
    stack_.push_back({node, current_token_});
    return true;
  }

  bool close() {
    if (!stack_.empty()) {
      current_token_ = stack_.back().token;
      stack_.pop_back();
    }
    return true;
  }

  std::vector<Frame> stack_;
  std::string key_;
  std::string current_token_;
};

void index_nodes(const Json& node, const std::string& where,
                 const std::map<std::string, std::string>& raw,
                 std::unordered_map<const Json*, const std::string*>& out) {
  if (node.is_number_float()) {
    if (const auto it = raw.find(where); it != raw.end())
      out.emplace(&node, &it->second);
  } else if (node.is_array()) {
    for (std::size_t i = 0; i < node.size(); ++i) {
      index_nodes(node[i], where + "/" + std::to_string(i), raw, out);
    }
  } else if (node.is_object()) {
    for (auto it = node.begin(); it != node.end(); ++it) {
      index_nodes(it.value(), where + "/" + escape_token(it.key()), raw, out);
    }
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
  doc.raw_by_pointer_ = std::move(builder.raw);
  index_nodes(doc.root_, "", doc.raw_by_pointer_, doc.raw_by_node_);
  return doc;
}

std::optional<std::string> JsonDocument::number_text(const Json& node) const {
  if (node.is_number_integer())
    return node.dump();
  if (!node.is_number_float())
    return std::nullopt;
  if (&node == &root_) {
    const auto it = raw_by_pointer_.find("");
    return it == raw_by_pointer_.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  const auto it = raw_by_node_.find(&node);
  if (it == raw_by_node_.end())
    return std::nullopt;
  return *it->second;
}

std::optional<std::string> JsonDocument::number_text(const Json::json_pointer& where) const {
  if (!root_.contains(where))
    return std::nullopt;
  const Json& node = root_.at(where);
  if (node.is_number_float()) {
    const auto it = raw_by_pointer_.find(where.to_string());
    return it == raw_by_pointer_.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  return number_text(node);
}

}  // namespace kelvo::sync
