/*
 * Writes Json trees as text in three layouts and parses strict JSON while keeping floating-point
 * numbers as they were written. write_json picks a Layout and lets write_value recurse through the
 * tree. JsonDocument::parse reads the text twice with SAX handlers: ShapeCounter validates and
 * measures, then TreeBuilder fills containers reserved from those counts and records a text range
 * for each float. number_text later finds that range by the node's address, so it works for nodes
 * inside the document's own tree and not for copies of them.
 */
#include "kelvo/sync/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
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
        // Control characters without a short form and non-ASCII characters up to U+FFFF are
        // escaped here; 0x7f is left as it is.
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

// item_sep applies only when indent is 0; an indented layout writes a bare comma and a line break
// instead.
struct Layout {
  const char* item_sep;
  const char* key_sep;
  bool sorted;
  int indent;  // 0: everything on one line
};

// An object whose member a holds 1 and 2 reads {"a":[1,2]} in Compact and {"a": [1, 2]} in Api.
// Only Compact sorts keys; the others keep the tree's order.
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

// depth is the level of value itself: its members are indented one step further and its closing
// bracket returns to depth. Only indented layouts use it.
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
    // JSON has no form for binary data.
    case Json::value_t::binary:
      out += "null";
      return;
    case Json::value_t::array: {
      // Empty containers stay on one line in the indented layout too.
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
      // Pointers are sorted, not members, so the tree is neither copied nor changed.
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

// The parse runs twice over the text. The first pass checks it and counts,
// so the second can reserve every array and object at its final size: no
// container grows, so no node moves once placed, and the number texts can
// be tied to node addresses as the tree is built.

// The first pass: the strict check, the member count of every container in
// the order they open, and the number texts' total size.
class ShapeCounter : public nlohmann::json_sax<Json> {
 public:
  // One entry per container, in the order they open: [[1,2],{"a":3}] gives 2, 2, 1. A repeated key
  // counts each time, so an entry can exceed the final size but not fall short of it.
  std::vector<std::uint32_t> sizes;
  std::size_t floats = 0;
  std::size_t float_chars = 0;
  std::string error;

  bool null() override { return counted(); }
  bool boolean(bool) override { return counted(); }
  bool number_integer(number_integer_t) override { return counted(); }
  bool number_unsigned(number_unsigned_t) override { return counted(); }
  // text is the number as it stands in the source. Integers too large for 64 bits arrive here as
  // well.
  bool number_float(number_float_t, const string_t& text) override {
    ++floats;
    float_chars += text.size();
    return counted();
  }
  bool string(string_t&) override { return counted(); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(); }
  // Not counted, since the value that follows is.
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }

 private:
  bool counted() {
    if (!open_.empty())
      ++sizes[open_.back()];
    return true;
  }
  bool open() {
    // Tested before the push, so MAX_DEPTH containers may be open but no more; this also limits
    // how deep write_value recurses on a parsed tree.
    if (open_.size() >= JsonDocument::MAX_DEPTH) {
      error = "JSON nested too deeply";
      return false;
    }
    // The container is a member of its parent, so it is counted before it becomes the innermost
    // one itself.
    counted();
    open_.push_back(sizes.size());
    sizes.push_back(0);
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::vector<std::size_t> open_;
};

// Objects up to this many members find a repeated key by looking at each
// member; larger ones keep an ordered index of their keys while they are
// being read, so a body of many keys costs n log n, not n squared.
constexpr std::size_t LINEAR_KEY_LOOKUP = 16;

// Member positions of one object, ordered by key. The keys are read in
// place: the object never grows past its reserved size, so they stay put.
class KeyIndex {
 public:
  // Takes in the members already present; later ones are announced through add.
  explicit KeyIndex(const Json::object_t& members) : positions_(KeyOrder{&members}) {
    for (std::uint32_t i = 0; i < members.size(); ++i)
      positions_.insert(i);
  }
  // The position of `key`, if the object has it.
  std::optional<std::uint32_t> find(std::string_view key) const {
    const auto it = positions_.find(key);
    return it == positions_.end() ? std::nullopt : std::optional<std::uint32_t>(*it);
  }
  // The member must already be in the object, because the ordering reads its key from there.
  void add(std::uint32_t position) { positions_.insert(position); }

 private:
  // Compares positions by the keys they stand for; is_transparent lets find search by text without
  // a member for it.
  struct KeyOrder {
    using is_transparent = void;
    const Json::object_t* members;
    std::string_view key(std::uint32_t i) const { return members->data()[i].first; }
    bool operator()(std::uint32_t a, std::uint32_t b) const { return key(a) < key(b); }
    bool operator()(std::uint32_t a, std::string_view b) const { return key(a) < b; }
    bool operator()(std::string_view a, std::uint32_t b) const { return a < key(b); }
  };
  std::set<std::uint32_t, KeyOrder> positions_;
};

// The second pass: builds the tree into containers reserved at their
// counted sizes and appends each number's text as it is placed.
template <class FloatText>
class TreeBuilder : public nlohmann::json_sax<Json> {
 public:
  // sizes must come from a ShapeCounter run over the same text, since entries are used up in
  // opening order.
  TreeBuilder(Json& root, const std::vector<std::uint32_t>& sizes, std::string& chars,
              std::vector<FloatText>& texts)
      : root_(root), sizes_(sizes), chars_(chars), texts_(texts) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  // The offset is taken before the text is appended: [1.50,2e3] leaves 1.502e3 in chars_, with one
  // range at 0 of length 4 and one at 4 of length 3.
  bool number_float(number_float_t v, const string_t& text) override {
    const Json* node = place(Json(v));
    texts_.push_back(
        {node, static_cast<std::uint32_t>(chars_.size()), static_cast<std::uint32_t>(text.size())});
    chars_ += text;
    return true;
  }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    Json* node = place(Json::object());
    node->get_ref<Json::object_t&>().reserve(next_size());
    stack_.push_back({node, nullptr});
    return true;
  }
  // Held until the value arrives, when place uses it.
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    Json* node = place(Json::array());
    node->get_ref<Json::array_t&>().reserve(next_size());
    stack_.push_back({node, nullptr});
    return true;
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  struct Frame {
    Json* node;
    // Large objects only.
    std::unique_ptr<KeyIndex> keys;
  };

  // Puts a value at the current position and returns where it landed. A
  // repeated key replaces the earlier value in place, as the tree's own
  // parser does.
  Json* place(Json value) {
    // Only the outermost value finds the stack empty.
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& frame = stack_.back();
    Json& parent = *frame.node;
    if (parent.is_array()) {
      auto& items = parent.get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    auto& members = parent.get_ref<Json::object_t&>();
    if (const auto at = find_member(frame, members)) {
      // The member keeps its first position and takes the last value. A float record of the
      // replaced value stays behind in texts_; a later record for the same address takes
      // precedence in number_text.
      Json& slot = members.data()[*at].second;
      slot = std::move(value);
      return &slot;
    }
    members.emplace_back(std::move(key_), std::move(value));
    const auto position = static_cast<std::uint32_t>(members.size() - 1);
    // The index is built when the 17th member arrives and takes in all 17; members after that are
    // added singly.
    if (frame.keys)
      frame.keys->add(position);
    else if (members.size() > LINEAR_KEY_LOOKUP)
      frame.keys = std::make_unique<KeyIndex>(members);
    return &members.back().second;
  }

  std::optional<std::uint32_t> find_member(const Frame& frame,
                                           const Json::object_t& members) const {
    if (frame.keys)
      return frame.keys->find(key_);
    for (std::uint32_t i = 0; i < members.size(); ++i) {
      if (members.data()[i].first == key_)
        return i;
    }
    return std::nullopt;
  }

  bool put(Json value) {
    place(std::move(value));
    return true;
  }

  std::size_t next_size() { return next_ < sizes_.size() ? sizes_[next_++] : 0; }

  bool close() {
    stack_.pop_back();
    return true;
  }

  Json& root_;
  const std::vector<std::uint32_t>& sizes_;
  std::string& chars_;
  std::vector<FloatText>& texts_;
  // Open containers, innermost last. Their node pointers stay valid because no reserved container
  // grows.
  std::vector<Frame> stack_;
  std::string key_;
  std::size_t next_ = 0;
};

}  // namespace

// NaN and the infinities have no JSON form and become null.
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

// The root is on the heap, so moving a document leaves node addresses, and with them the number
// records, intact.
JsonDocument::JsonDocument() : root_(std::make_unique<Json>()) {}

JsonDocument JsonDocument::parse(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF"))
    throw JsonParseError("Unexpected UTF-8 BOM");
  // Offsets and counts are kept in 32 bits.
  if (text.size() > std::numeric_limits<std::uint32_t>::max())
    throw JsonParseError("JSON text too large");
  ShapeCounter shape;
  // The last two arguments demand that the whole text is consumed and that comments are rejected.
  if (!Json::sax_parse(text, &shape, Json::input_format_t::json, true, false))
    throw JsonParseError(shape.error.empty() ? "Invalid JSON" : shape.error);

  JsonDocument doc;
  doc.float_chars_.reserve(shape.float_chars);
  doc.float_texts_.reserve(shape.floats);
  TreeBuilder<FloatText> builder(*doc.root_, shape.sizes, doc.float_chars_, doc.float_texts_);
  if (!Json::sax_parse(text, &builder, Json::input_format_t::json, true, false))
    throw JsonParseError("Invalid JSON");
  // Offsets grow in parse order, so among records of one address the last
  // placed sorts last.
  std::sort(doc.float_texts_.begin(), doc.float_texts_.end(),
            [](const FloatText& a, const FloatText& b) {
              return std::less<const Json*>{}(a.node, b.node) ||
                     (a.node == b.node && a.offset < b.offset);
            });
  return doc;
}

// Returns integers as digits from the tree and floats as written in the source, so 1.50 stays
// 1.50. Anything else, or a float outside this tree, gives no value.
std::optional<std::string> JsonDocument::number_text(const Json& node) const {
  if (node.is_number_integer())
    return node.dump();
  if (!node.is_number_float())
    return std::nullopt;
  // Finds the first record beyond the address; the one before it, if it matches, is the last
  // placed for this node, so for {"a":1.5,"a":2.5} the text is 2.5.
  const auto after = std::upper_bound(
      float_texts_.begin(), float_texts_.end(), &node,
      [](const Json* n, const FloatText& t) { return std::less<const Json*>{}(n, t.node); });
  if (after == float_texts_.begin() || std::prev(after)->node != &node)
    return std::nullopt;
  return float_chars_.substr(std::prev(after)->offset, std::prev(after)->length);
}

std::optional<std::string> JsonDocument::number_text(const Json::json_pointer& where) const {
  // A path missing from the tree gives no value instead of the exception that at would throw.
  if (!root_->contains(where))
    return std::nullopt;
  return number_text(root_->at(where));
}

}  // namespace kelvo::sync
