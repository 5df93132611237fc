#include "kelvo/io/xlsx_reader.hpp"

#include <fmt/format.h>
#include <zip.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <pugixml.hpp>
#include <unordered_map>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/io/files.hpp"

namespace kelvo::io {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void damaged(const std::string& detail) {
  throw FileError("The XLSX workbook is damaged: " + detail);
}

// The element name without its namespace prefix.
std::string_view local_name(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child(const pugi::xml_node& parent, std::string_view name) {
  for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element && local_name(n) == name)
      return n;
  }
  return {};
}

// An attribute by its local name ("r:id" answers to "id" with a prefix).
pugi::xml_attribute prefixed_attribute(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view n = a.name();
    const std::size_t colon = n.find(':');
    if (colon != std::string_view::npos && n.substr(colon + 1) == name)
      return a;
  }
  return {};
}

// Excel writes characters that XML cannot hold as _xHHHH_.
std::string unescape_ooxml(std::string_view text) {
  if (text.find("_x") == std::string_view::npos)
    return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (i + 7 <= text.size() && text[i] == '_' && text[i + 1] == 'x' && text[i + 6] == '_') {
      unsigned value = 0;
      const auto [ptr, ec] = std::from_chars(text.data() + i + 2, text.data() + i + 6, value, 16);
      if (ec == std::errc() && ptr == text.data() + i + 6) {
        core::utf8_append(out, static_cast<char32_t>(value));
        i += 7;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

// The text of a string item: a plain <t>, or the <t> of every rich-text run
// (phonetic runs left out).
std::string string_item_text(const pugi::xml_node& item) {
  std::string text;
  for (pugi::xml_node n = item.first_child(); n; n = n.next_sibling()) {
    const std::string_view name = local_name(n);
    if (name == "t") {
      text += n.text().get();
    } else if (name == "r") {
      if (const pugi::xml_node t = child(n, "t"))
        text += t.text().get();
    }
  }
  return unescape_ooxml(text);
}

// The column (1-based) and row of a reference such as "AB12"; zero for a
// part that is missing.
struct CellRef {
  std::uint64_t column = 0;
  std::uint64_t row = 0;
};

CellRef parse_ref(std::string_view ref) {
  CellRef out;
  std::size_t i = 0;
  for (; i < ref.size(); ++i) {
    char c = ref[i];
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z')
      break;
    out.column = out.column * 26 + static_cast<std::uint64_t>(c - 'A' + 1);
    if (out.column > (1ULL << 32))
      break;
  }
  for (; i < ref.size(); ++i) {
    const char c = ref[i];
    if (c < '0' || c > '9')
      break;
    out.row = out.row * 10 + static_cast<std::uint64_t>(c - '0');
    if (out.row > (1ULL << 32))
      break;
  }
  return out;
}

std::uint64_t parse_count(const char* text) {
  std::uint64_t value = 0;
  const std::string_view s = text;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size())
    return 0;
  return value;
}

bool is_true_attribute(const pugi::xml_attribute& a) {
  const std::string_view v = a.value();
  return v == "1" || v == "true";
}

// "dir/a/../b.xml" -> "dir/b.xml"; a leading "/" means the archive root.
std::string resolve_target(const std::string& base_part, const std::string& target) {
  std::string joined;
  if (!target.empty() && target[0] == '/') {
    joined = target.substr(1);
  } else {
    const std::size_t slash = base_part.rfind('/');
    joined = (slash == std::string::npos ? std::string() : base_part.substr(0, slash + 1)) + target;
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == std::string::npos)
      end = joined.size();
    const std::string part = joined.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty())
        parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty())
      out.push_back('/');
    out += p;
  }
  return out;
}

std::string rels_part_for(const std::string& part) {
  const std::size_t slash = part.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
  return dir + "_rels/" + file + ".rels";
}

struct Relationship {
  std::string type;
  std::string target;
};

bool type_is(const std::string& type, std::string_view suffix) {
  return type.size() >= suffix.size() && type.compare(type.size() - suffix.size(), suffix.size(),
                                                      suffix.data(), suffix.size()) == 0;
}

}  // namespace

// ---------------------------------------------------------------- parsing

// One part parsed in place: the buffer must live as long as the document.
struct XmlPart {
  std::string buffer;
  pugi::xml_document document;

  XmlPart(std::string content, const std::string& name) : buffer(std::move(content)) {
    const unsigned options =
        pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata_single;
    const pugi::xml_parse_result result =
        document.load_buffer_inplace(buffer.data(), buffer.size(), options, pugi::encoding_auto);
    if (!result)
      damaged(fmt::format("{}: {} at offset {}", name, result.description(), result.offset));
    for (pugi::xml_node n = document.first_child(); n; n = n.next_sibling()) {
      if (n.type() == pugi::node_doctype) {
        throw FileError("The XLSX workbook part " + name +
                        " declares a document type; workbooks never do, so it is refused.");
      }
    }
  }
  pugi::xml_node root() const { return document.document_element(); }
};

struct XlsxSharedData {
  std::vector<std::string> strings;
  // Per cell style index: whether its number format shows a date.
  std::vector<bool> date_styles;
  bool date1904 = false;
  XlsxLimits limits;
};

struct XlsxSheet::Parsed {
  XmlPart part;
  pugi::xml_node next;
  std::uint64_t next_row_number = 0;  // the stored number of `next`
  Parsed(std::string content, const std::string& name) : part(std::move(content), name) {}
};

struct XlsxWorkbook::Archive {
  zip_t* zip = nullptr;
  ~Archive() {
    if (zip != nullptr)
      zip_discard(zip);
  }
};

// ------------------------------------------------------------ dates

bool is_date_format(int builtin_id, std::string_view code) {
  if ((builtin_id >= 14 && builtin_id <= 22) || (builtin_id >= 45 && builtin_id <= 47))
    return true;
  if (code.empty())
    return false;
  // Only the first section (before an unquoted ";") decides.
  bool in_quotes = false;
  int bracket = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (in_quotes) {
      if (c == '"')
        in_quotes = false;
      continue;
    }
    if (bracket > 0) {
      if (c == ']')
        --bracket;
      continue;
    }
    switch (c) {
      case '"':
        in_quotes = true;
        break;
      case '[':
        ++bracket;
        break;
      case '\\':
      case '_':
      case '*':
        ++i;  // the next character is shown as it is
        break;
      case ';':
        return false;
      case 'd':
      case 'D':
      case 'm':
      case 'M':
      case 'h':
      case 'H':
      case 'y':
      case 'Y':
      case 's':
      case 'S':
        return true;
      default:
        break;
    }
  }
  return false;
}

std::optional<XlsxCell> excel_serial_to_date(double serial, bool date1904) {
  using namespace std::chrono;
  if (!std::isfinite(serial) || serial < 0 || serial > 2958466.0)
    return std::nullopt;
  double day = std::floor(serial);
  const double fraction = serial - day;
  auto ms = static_cast<std::int64_t>(std::nearbyint(fraction * 86'400'000.0));
  // Serials before 1 March 1900 skip the 29 February that the 1900 system
  // counts but the calendar never had.
  if (!date1904 && serial < 60)
    day += 1;
  const sys_days epoch =
      date1904 ? sys_days(year(1904) / January / 1) : sys_days(year(1899) / December / 30);
  sys_days when = epoch + days(static_cast<std::int64_t>(day));
  if (ms >= 86'400'000) {
    when += days(1);
    ms -= 86'400'000;
  }
  const year_month_day ymd(when);
  if (static_cast<int>(ymd.year()) > 9999)
    return std::nullopt;
  XlsxCell cell;
  cell.kind = XlsxCell::Kind::Date;
  cell.number = serial;
  cell.text = fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()),
                          static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  const std::int64_t seconds = ms / 1000;
  if (ms != 0) {
    cell.has_time = true;
    cell.text +=
        fmt::format(" {:02}:{:02}:{:02}", seconds / 3600, (seconds / 60) % 60, seconds % 60);
  }
  return cell;
}

namespace {

// "2024-03-05" or "2024-03-05T10:20:30..." stored in a cell of type "d".
XlsxCell iso_date_cell(std::string_view text) {
  XlsxCell cell;
  cell.kind = XlsxCell::Kind::Text;
  cell.text = std::string(text);
  if (text.size() < 10 || text[4] != '-' || text[7] != '-')
    return cell;
  cell.kind = XlsxCell::Kind::Date;
  cell.text = std::string(text.substr(0, 10));
  if (text.size() >= 19 && text[10] == 'T') {
    const std::string time(text.substr(11, 8));
    if (time != "00:00:00") {
      cell.has_time = true;
      cell.text += " " + time;
    }
  }
  return cell;
}

}  // namespace

core::Value xlsx_cell_value(const XlsxCell& cell) {
  switch (cell.kind) {
    case XlsxCell::Kind::Empty:
      return {};
    case XlsxCell::Kind::Text:
    case XlsxCell::Kind::Error:
    case XlsxCell::Kind::Date:
      return core::Value(cell.text);
    case XlsxCell::Kind::Boolean:
      return core::Value(cell.boolean);
    case XlsxCell::Kind::Number:
      if (cell.text.find_first_of(".eE") == std::string::npos) {
        if (const auto whole = core::parse_int(cell.text))
          return core::Value(*whole);
      }
      return core::Value(cell.number);
  }
  return {};
}

// ---------------------------------------------------------------- workbook

XlsxWorkbook::XlsxWorkbook(const fs::path& path, XlsxLimits limits)
    : path_(path), limits_(limits), archive_(std::make_unique<Archive>()) {
  require_input_file(path);
  int error = 0;
  archive_->zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive_->zip == nullptr) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    const std::string why = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    if (error == ZIP_ER_NOZIP || error == ZIP_ER_INCONS)
      throw FileError("The file is not an XLSX workbook (" + why +
                      "): " + core::repr(path.string()));
    throw FileError("Cannot open " + core::repr(path.string()) + ": " + why);
  }

  // The workbook part, from the package relationships.
  std::string workbook_part = "xl/workbook.xml";
  if (auto rels = read_part("_rels/.rels")) {
    const XmlPart part(std::move(*rels), "_rels/.rels");
    for (pugi::xml_node r = part.root().first_child(); r; r = r.next_sibling()) {
      if (local_name(r) == "Relationship" &&
          type_is(r.attribute("Type").value(), "/officeDocument")) {
        workbook_part = resolve_target("", r.attribute("Target").value());
        break;
      }
    }
  }

  std::unordered_map<std::string, Relationship> relationships;
  const std::string rels_name = rels_part_for(workbook_part);
  if (auto rels = read_part(rels_name)) {
    const XmlPart part(std::move(*rels), rels_name);
    for (pugi::xml_node r = part.root().first_child(); r; r = r.next_sibling()) {
      if (local_name(r) != "Relationship" ||
          std::string_view(r.attribute("TargetMode").value()) == "External")
        continue;
      relationships[r.attribute("Id").value()] = {
          r.attribute("Type").value(),
          resolve_target(workbook_part, r.attribute("Target").value())};
    }
  }
  const auto part_of_type = [&](std::string_view suffix, const std::string& fallback) {
    for (const auto& [id, rel] : relationships) {
      if (type_is(rel.type, suffix))
        return rel.target;
    }
    return fallback;
  };

  shared_ = std::make_shared<XlsxSharedData>();
  shared_->limits = limits_;
  {
    const XmlPart part(require_part(workbook_part), workbook_part);
    const pugi::xml_node root = part.root();
    if (const pugi::xml_node pr = child(root, "workbookPr"))
      shared_->date1904 = is_true_attribute(pr.attribute("date1904"));
    if (const pugi::xml_node views = child(root, "bookViews")) {
      if (const pugi::xml_node view = child(views, "workbookView"))
        active_ = static_cast<std::size_t>(parse_count(view.attribute("activeTab").value()));
    }
    const pugi::xml_node sheets = child(root, "sheets");
    for (pugi::xml_node s = sheets.first_child(); s; s = s.next_sibling()) {
      if (local_name(s) != "sheet")
        continue;
      const std::string id = prefixed_attribute(s, "id").value();
      const auto rel = relationships.find(id);
      sheet_names_.push_back(unescape_ooxml(s.attribute("name").value()));
      sheet_parts_.push_back(rel == relationships.end() ? std::string() : rel->second.target);
    }
  }
  if (active_ >= sheet_names_.size())
    active_ = 0;

  if (auto styles = read_part(part_of_type("/styles", "xl/styles.xml"))) {
    const XmlPart part(std::move(*styles), "styles");
    std::unordered_map<std::uint64_t, bool> custom;
    if (const pugi::xml_node formats = child(part.root(), "numFmts")) {
      for (pugi::xml_node f = formats.first_child(); f; f = f.next_sibling()) {
        if (local_name(f) == "numFmt")
          custom[parse_count(f.attribute("numFmtId").value())] =
              is_date_format(-1, f.attribute("formatCode").value());
      }
    }
    if (const pugi::xml_node xfs = child(part.root(), "cellXfs")) {
      for (pugi::xml_node xf = xfs.first_child(); xf; xf = xf.next_sibling()) {
        if (local_name(xf) != "xf")
          continue;
        const std::uint64_t id = parse_count(xf.attribute("numFmtId").value());
        const auto found = custom.find(id);
        shared_->date_styles.push_back(
            found != custom.end() ? found->second : is_date_format(static_cast<int>(id), ""));
      }
    }
  }

  const std::string strings_part = part_of_type("/sharedStrings", "xl/sharedStrings.xml");
  if (auto strings = read_part(strings_part)) {
    const XmlPart part(std::move(*strings), strings_part);
    for (pugi::xml_node si = part.root().first_child(); si; si = si.next_sibling()) {
      if (local_name(si) != "si")
        continue;
      if (shared_->strings.size() >= limits_.max_shared_strings) {
        throw FileError(
            fmt::format("The XLSX workbook has more than {} shared strings; it is refused.",
                        limits_.max_shared_strings));
      }
      shared_->strings.push_back(string_item_text(si));
    }
  }
}

XlsxWorkbook::~XlsxWorkbook() = default;

bool XlsxWorkbook::uses_1904_dates() const {
  return shared_->date1904;
}

std::optional<std::string> XlsxWorkbook::read_part(const std::string& name) {
  zip_t* zip = archive_->zip;
  const zip_int64_t index = zip_name_locate(zip, name.c_str(), ZIP_FL_NOCASE);
  if (index < 0)
    return std::nullopt;
  const auto entry = static_cast<zip_uint64_t>(index);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip, entry, 0, &st) != 0)
    damaged(name + ": " + zip_strerror(zip));
  const auto too_large = [&] {
    return FileError(fmt::format(
        "The XLSX workbook part {} inflates beyond the limit of {} bytes; it is refused.", name,
        limits_.max_part_bytes));
  };
  if ((st.valid & ZIP_STAT_SIZE) != 0 && st.size > limits_.max_part_bytes)
    throw too_large();

  zip_file_t* file = zip_fopen_index(zip, entry, 0);
  if (file == nullptr)
    damaged(name + ": " + zip_strerror(zip));
  struct Closer {
    zip_file_t* f;
    ~Closer() { zip_fclose(f); }
  } closer{file};

  std::string content;
  // The recorded size is a hint only: the reading below enforces the cap.
  content.reserve(static_cast<std::size_t>(std::min<zip_uint64_t>(st.size, 1 << 26)));
  char chunk[1 << 16];
  for (;;) {
    const zip_int64_t got = zip_fread(file, chunk, sizeof chunk);
    if (got < 0)
      damaged(name + ": " + zip_file_strerror(file));
    if (got == 0)
      break;
    if (content.size() + static_cast<std::size_t>(got) > limits_.max_part_bytes)
      throw too_large();
    content.append(chunk, static_cast<std::size_t>(got));
  }
  return content;
}

std::string XlsxWorkbook::require_part(const std::string& name) {
  auto content = read_part(name);
  if (!content)
    damaged("missing part " + name);
  return std::move(*content);
}

std::optional<std::size_t> XlsxWorkbook::find_sheet(std::string_view name) const {
  for (std::size_t i = 0; i < sheet_names_.size(); ++i) {
    if (sheet_names_[i] == name)
      return i;
  }
  return std::nullopt;
}

XlsxSheet XlsxWorkbook::sheet_named_or_active(std::string_view name) {
  return sheet(find_sheet(name).value_or(active_));
}

XlsxSheet XlsxWorkbook::sheet(std::size_t index) {
  if (index >= sheet_names_.size())
    damaged("the workbook has no worksheet");
  const std::string& part_name = sheet_parts_[index];
  if (part_name.empty())
    damaged("no part for sheet " + core::repr(sheet_names_[index]));
  auto parsed = std::make_unique<XlsxSheet::Parsed>(require_part(part_name), part_name);
  return XlsxSheet(sheet_names_[index], std::move(parsed), shared_);
}

// ------------------------------------------------------------------ sheet

XlsxSheet::XlsxSheet(std::string name, std::unique_ptr<Parsed> parsed,
                     std::shared_ptr<const XlsxSharedData> shared)
    : name_(std::move(name)), parsed_(std::move(parsed)), shared_(std::move(shared)) {
  const pugi::xml_node data = child(parsed_->part.root(), "sheetData");
  // Row numbers: stored, or one past the previous row. Rows that do not
  // move forward are passed over.
  std::uint64_t last = 0;
  for (pugi::xml_node r = data.first_child(); r; r = r.next_sibling()) {
    if (local_name(r) != "row")
      continue;
    const pugi::xml_attribute attr = r.attribute("r");
    const std::uint64_t number = attr ? parse_count(attr.value()) : last + 1;
    if (number == 0 || number > shared_->limits.max_rows) {
      damaged(fmt::format("sheet {}: row number {} is outside 1-{}", core::repr(name_),
                          attr ? attr.value() : "?", shared_->limits.max_rows));
    }
    if (number > last)
      last = number;
  }
  row_count_ = static_cast<std::size_t>(last);
  parsed_->next = data.first_child();
}

XlsxSheet::~XlsxSheet() = default;
XlsxSheet::XlsxSheet(XlsxSheet&&) noexcept = default;
XlsxSheet& XlsxSheet::operator=(XlsxSheet&&) noexcept = default;

std::optional<XlsxRow> XlsxSheet::next_row() {
  if (next_index_ > row_count_)
    return std::nullopt;
  pugi::xml_node& node = parsed_->next;
  // Move to the next stored row at or after the wanted index.
  while (node) {
    if (node.type() == pugi::node_element && local_name(node) == "row") {
      const pugi::xml_attribute attr = node.attribute("r");
      const std::uint64_t number = attr ? parse_count(attr.value()) : parsed_->next_row_number + 1;
      if (number >= next_index_) {
        parsed_->next_row_number = number;
        break;
      }
      parsed_->next_row_number = number;
    }
    node = node.next_sibling();
  }
  const std::size_t index = next_index_++;
  if (!node || parsed_->next_row_number != index)
    return XlsxRow{};
  XlsxRow row = read_row(&node);
  node = node.next_sibling();
  return row;
}

XlsxRow XlsxSheet::read_row(const void* row_node) const {
  const pugi::xml_node& row_xml = *static_cast<const pugi::xml_node*>(row_node);
  XlsxRow row;
  std::uint64_t column = 0;
  for (pugi::xml_node c = row_xml.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element || local_name(c) != "c")
      continue;
    const pugi::xml_attribute ref = c.attribute("r");
    column = ref ? parse_ref(ref.value()).column : column + 1;
    if (column == 0 || column > shared_->limits.max_columns) {
      damaged(fmt::format("sheet {}: cell reference {} is outside the sheet", core::repr(name_),
                          ref ? ref.value() : "?"));
    }
    const std::string_view type = c.attribute("t").value();
    const pugi::xml_node v = child(c, "v");
    const char* raw = v.text().get();
    XlsxCell cell;
    if (type == "s") {
      if (v) {
        const std::uint64_t index = parse_count(raw);
        if (index >= shared_->strings.size())
          damaged(fmt::format("sheet {}: shared string {} does not exist", core::repr(name_), raw));
        cell.kind = XlsxCell::Kind::Text;
        cell.text = shared_->strings[static_cast<std::size_t>(index)];
      }
    } else if (type == "inlineStr") {
      if (const pugi::xml_node is = child(c, "is")) {
        cell.kind = XlsxCell::Kind::Text;
        cell.text = string_item_text(is);
      }
    } else if (type == "str") {
      if (v) {
        cell.kind = XlsxCell::Kind::Text;
        cell.text = unescape_ooxml(raw);
      }
    } else if (type == "b") {
      if (v) {
        cell.kind = XlsxCell::Kind::Boolean;
        cell.boolean = std::string_view(raw) == "1" || std::string_view(raw) == "true";
      }
    } else if (type == "e") {
      if (v) {
        cell.kind = XlsxCell::Kind::Error;
        cell.text = raw;
      }
    } else if (type == "d") {
      if (v)
        cell = iso_date_cell(core::strip(raw));
    } else if (v) {
      const std::string_view digits = core::strip(raw);
      if (!digits.empty()) {
        double number = 0;
        const auto [ptr, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (ptr != digits.data() + digits.size() ||
            (ec != std::errc() && ec != std::errc::result_out_of_range)) {
          damaged(
              fmt::format("sheet {}: {} is not a number", core::repr(name_), core::repr(digits)));
        }
        cell.kind = XlsxCell::Kind::Number;
        cell.number = number;
        cell.text = std::string(digits);
        const std::uint64_t style = parse_count(c.attribute("s").value());
        if (style < shared_->date_styles.size() && shared_->date_styles[style]) {
          if (auto date = excel_serial_to_date(number, shared_->date1904))
            cell = std::move(*date);
        }
      }
    }
    if (row.size() < column)
      row.resize(static_cast<std::size_t>(column));
    row[static_cast<std::size_t>(column - 1)] = std::move(cell);
  }
  return row;
}

}  // namespace kelvo::io
