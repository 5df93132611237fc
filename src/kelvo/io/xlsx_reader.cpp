#include "kelvo/io/xlsx_reader.hpp"

#include <fmt/format.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <iterator>
#include <map>
#include <pugixml.hpp>
#include <unordered_map>
#include <utility>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/regular_file.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/io/files.hpp"
#include "kelvo/io/xlsx_writer.hpp"
#include "kelvo/io/xml_stream.hpp"

namespace kelvo::io {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void damaged(const std::string& detail) {
  throw core::WordedFileError("The XLSX workbook is damaged: " + detail,
                              {{"transactions.file_error.workbook_damaged", {{"detail", detail}}}});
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

// The code unit of an escape "_xHHHH_" at `i`, if there is one.
std::optional<char32_t> escape_at(std::string_view text, std::size_t i) {
  if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_')
    return std::nullopt;
  unsigned value = 0;
  const auto [ptr, ec] = std::from_chars(text.data() + i + 2, text.data() + i + 6, value, 16);
  if (ec != std::errc() || ptr != text.data() + i + 6)
    return std::nullopt;
  return static_cast<char32_t>(value);
}

// Spreadsheet programs write characters that XML cannot hold as _xHHHH_, a
// UTF-16 code unit each (a character beyond the BMP as its two surrogates),
// and a literal "_x" escape as "_x005F_" before it. A lone surrogate is no
// character: its escape stays as written.
std::string unescape_ooxml(std::string_view text) {
  if (text.find("_x") == std::string_view::npos)
    return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (const auto unit = escape_at(text, i)) {
      if (*unit < 0xD800 || *unit > 0xDFFF) {
        core::utf8_append(out, *unit);
        i += 7;
        continue;
      }
      if (*unit < 0xDC00) {
        if (const auto low = escape_at(text, i + 7); low && *low >= 0xDC00 && *low <= 0xDFFF) {
          core::utf8_append(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
          i += 14;
          continue;
        }
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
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

std::uint64_t parse_count(std::string_view s) {
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size())
    return 0;
  return value;
}

// A shared string's index: a whole number written in digits alone
// (surrounding white space aside); nothing for "-1", "1.0", "abc", "".
std::optional<std::uint64_t> parse_index(std::string_view s) {
  s = core::strip(s);
  std::uint64_t value = 0;
  if (s.empty() || s.front() < '0' || s.front() > '9')
    return std::nullopt;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size())
    return std::nullopt;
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

// One small part parsed whole into a tree.
struct XmlPart {
  pugi::xml_document document;

  XmlPart(const std::string& content, const std::string& name) {
    const unsigned options =
        pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata_single;
    const pugi::xml_parse_result result =
        document.load_buffer(content.data(), content.size(), options, pugi::encoding_auto);
    if (!result)
      damaged(fmt::format("{}: {} at offset {}", name, result.description(), result.offset));
    for (pugi::xml_node n = document.first_child(); n; n = n.next_sibling()) {
      if (n.type() == pugi::node_doctype) {
        throw workbook_doctype_error(name);
      }
    }
    // The tree does not check UTF-8; a part read as UTF-8 is checked here.
    if (result.encoding == pugi::encoding_utf8) {
      Utf8Checker checker(name);
      checker.feed(content);
      checker.finish();
    }
  }
  pugi::xml_node root() const { return document.document_element(); }
};

// The shared strings, end to end in one text.
class SharedStrings {
 public:
  std::size_t size() const { return ends_.size(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }
  std::uint64_t bytes() const { return text_.size(); }
  void push_back(std::string_view s) {
    text_ += s;
    ends_.push_back(text_.size());
  }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

struct XlsxSharedData {
  SharedStrings strings;
  // Per cell style index: whether its number format shows a date.
  std::vector<bool> date_styles;
  bool date1904 = false;
  XlsxLimits limits;
};

struct XlsxArchive {
  zip_t* zip = nullptr;
  // The file, and the system's error of a read of it that failed (0 while
  // none has): what the library then says of the archive is the disk's
  // fault, not the workbook's.
  fs::path path;
  std::atomic<int> read_error{0};
  ~XlsxArchive() {
    if (zip != nullptr)
      zip_discard(zip);
  }
};

namespace {

// The archive's bytes, read through the descriptor that was checked to be a
// regular file (never through its path again), positioned reads only. The
// state belongs to its zip source, which frees it.
class FileSource {
 public:
  FileSource(core::RegularFile file, XlsxArchive& archive)
      : file_(std::move(file)), archive_(archive) {
    zip_error_init(&error_);
  }
  ~FileSource() { zip_error_fini(&error_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length,
                              zip_source_cmd_t command) {
    return static_cast<FileSource*>(state)->run(data, length, command);
  }

 private:
  zip_int64_t run(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_SEEKABLE |
               ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ACCEPT_EMPTY);
      case ZIP_SOURCE_ACCEPT_EMPTY:
        return 0;  // an empty file is no workbook
      case ZIP_SOURCE_OPEN:
        offset_ = 0;
        return 0;
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_READ:
        return read(static_cast<char*>(data), length);
      case ZIP_SOURCE_STAT: {
        if (length < sizeof(zip_stat_t)) {
          zip_error_set(&error_, ZIP_ER_INVAL, 0);
          return -1;
        }
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = file_.size();
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_SEEK: {
        const zip_int64_t to =
            zip_source_seek_compute_offset(offset_, file_.size(), data, length, &error_);
        if (to < 0)
          return -1;
        offset_ = static_cast<std::uint64_t>(to);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(offset_);
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:
        delete this;
        return 0;
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  // Up to `length` bytes, fewer only at the size the file was opened with.
  zip_int64_t read(char* out, zip_uint64_t length) {
    const std::uint64_t size = file_.size();
    const std::uint64_t wanted =
        offset_ >= size ? 0 : std::min<std::uint64_t>(length, size - offset_);
    std::uint64_t done = 0;
    while (done < wanted) {
      const ssize_t got =
          file_.pread_once(out + done, static_cast<std::size_t>(wanted - done), offset_ + done);
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0) {
        const int error = errno;
        int none = 0;
        archive_.read_error.compare_exchange_strong(none, error);
        zip_error_set(&error_, ZIP_ER_READ, error);
        return -1;
      }
      if (got == 0)
        break;
      done += static_cast<std::uint64_t>(got);
    }
    offset_ += done;
    return static_cast<zip_int64_t>(done);
  }

  core::RegularFile file_;
  XlsxArchive& archive_;
  std::uint64_t offset_ = 0;
  zip_error_t error_;
};

// A failure the archive library reports: a read error of the disk when a
// read of the file failed, else the workbook is damaged.
[[noreturn]] void archive_failure(const XlsxArchive& archive, const std::string& detail) {
  if (const int error = archive.read_error.load(); error != 0)
    throw core::file_read_error(archive.path, error);
  damaged(detail);
}

// Opens the archive of a file already checked to be a regular file.
zip_t* open_archive(core::RegularFile file, const fs::path& path, XlsxArchive& archive) {
  zip_error_t error;
  zip_error_init(&error);
  archive.path = path;
  auto* state = new FileSource(std::move(file), archive);
  zip_source_t* source = zip_source_function_create(&FileSource::callback, state, &error);
  if (source == nullptr) {
    delete state;
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw FileError("Cannot open " + core::repr(path.string()) + ": " + why);
  }
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (zip == nullptr) {
    zip_source_free(source);  // frees the state too
    const int code = zip_error_code_zip(&error);
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    if (const int read_error = archive.read_error.load(); read_error != 0)
      throw core::file_read_error(path, read_error);
    if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS) {
      const std::string named = core::repr(path.string());
      throw core::WordedFileError(
          "The file is not an XLSX workbook (" + why + "): " + named,
          {{"transactions.file_error.not_workbook", {{"reason", why}, {"path", named}}}});
    }
    throw FileError("Cannot open " + core::repr(path.string()) + ": " + why);
  }
  zip_error_fini(&error);
  return zip;
}

// One archive entry open for reading, closed on every path.
class ZipEntry {
 public:
  ZipEntry(std::shared_ptr<XlsxArchive> archive, zip_uint64_t index, std::string name)
      : archive_(std::move(archive)), name_(std::move(name)) {
    file_ = zip_fopen_index(archive_->zip, index, 0);
    if (file_ == nullptr)
      archive_failure(*archive_, name_ + ": " + zip_strerror(archive_->zip));
  }
  ~ZipEntry() { zip_fclose(file_); }
  ZipEntry(const ZipEntry&) = delete;
  ZipEntry& operator=(const ZipEntry&) = delete;

  std::size_t read(char* buffer, std::size_t size) {
    const zip_int64_t got = zip_fread(file_, buffer, size);
    if (got < 0)
      archive_failure(*archive_, name_ + ": " + zip_file_strerror(file_));
    return static_cast<std::size_t>(got);
  }

 private:
  std::shared_ptr<XlsxArchive> archive_;
  std::string name_;
  zip_file_t* file_ = nullptr;
};

std::optional<zip_uint64_t> locate(const XlsxArchive& archive, const std::string& name) {
  const zip_int64_t index = zip_name_locate(archive.zip, name.c_str(), ZIP_FL_NOCASE);
  if (index < 0)
    return std::nullopt;
  return static_cast<zip_uint64_t>(index);
}

// A part read as a stream: its entry and its parser.
class PartStream {
 public:
  PartStream(const std::shared_ptr<XlsxArchive>& archive, zip_uint64_t index,
             const std::string& name, XmlHandler& handler, std::uint64_t max_bytes)
      : entry_(archive, index, name),
        stream_(
            name, [this](char* buffer, std::size_t size) { return entry_.read(buffer, size); },
            handler, max_bytes) {}
  XmlStream& stream() { return stream_; }

 private:
  ZipEntry entry_;
  XmlStream stream_;
};

// The text of a string item (a shared string, an inline string): the <t>
// of the item, or the <t> of each rich-text run; phonetic runs left out.
// Fed the events inside the item, its element at depth 0.
class StringItem {
 public:
  void start(int depth, std::string_view name) {
    if (depth == 1) {
      collecting_ = name == "t";
      in_run_ = name == "r";
      run_text_seen_ = false;
    } else if (depth == 2 && in_run_ && name == "t" && !run_text_seen_) {
      run_text_seen_ = true;
      collecting_ = true;
    } else {
      collecting_ = false;
    }
    depth_ = depth;
  }
  void end(int depth) {
    if (depth <= 2)
      collecting_ = false;
    if (depth == 1)
      in_run_ = false;
  }
  // Whether text at this depth belongs to the item.
  bool takes_text(int depth) const { return collecting_ && depth == depth_; }

 private:
  int depth_ = 0;
  bool collecting_ = false;
  bool in_run_ = false;
  bool run_text_seen_ = false;
};

// The shared-strings part: every <si> of the root, in order.
class SharedStringsReader final : public XmlHandler {
 public:
  SharedStringsReader(const std::string& part, XlsxSharedData& shared)
      : part_(part), shared_(shared) {}

  void start(std::string_view name, const char**) override {
    ++depth_;
    if (depth_ == 2) {
      in_item_ = name == "si";
      item_ = StringItem();
      text_.clear();
    } else if (in_item_) {
      item_.start(depth_ - 2, name);
    }
  }
  void end(std::string_view) override {
    if (depth_ == 2 && in_item_) {
      in_item_ = false;
      add(unescape_ooxml(text_));
    } else if (in_item_) {
      item_.end(depth_ - 2);
    }
    --depth_;
  }
  void text(std::string_view piece) override {
    if (!in_item_ || !item_.takes_text(depth_ - 2))
      return;
    if (shared_.strings.bytes() + text_.size() + piece.size() >
        shared_.limits.max_shared_string_bytes)
      too_much_text();
    text_ += piece;
  }

 private:
  void add(const std::string& text) {
    SharedStrings& strings = shared_.strings;
    if (strings.size() >= shared_.limits.max_shared_strings) {
      throw core::WordedFileError(
          fmt::format("The XLSX workbook has more than {} shared strings; it is refused.",
                      shared_.limits.max_shared_strings),
          {{"transactions.file_error.workbook_shared_strings",
            {{"limit", static_cast<std::int64_t>(shared_.limits.max_shared_strings)}}}});
    }
    if (strings.bytes() + text.size() > shared_.limits.max_shared_string_bytes)
      too_much_text();
    strings.push_back(text);
  }
  [[noreturn]] void too_much_text() const {
    throw core::WordedFileError(
        fmt::format("The XLSX workbook part {} holds more than {} bytes of shared strings; it is "
                    "refused.",
                    part_, shared_.limits.max_shared_string_bytes),
        {{"transactions.file_error.workbook_shared_text",
          {{"part", part_},
           {"limit", static_cast<std::int64_t>(shared_.limits.max_shared_string_bytes)}}}});
  }

  const std::string& part_;
  XlsxSharedData& shared_;
  int depth_ = 0;
  bool in_item_ = false;
  StringItem item_;
  std::string text_;
};

}  // namespace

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
  // The 1900 system's first day is serial 1 (1900-01-01); a serial below it
  // ("1900-01-00" to a spreadsheet) names no day of the calendar.
  if (!std::isfinite(serial) || serial < (date1904 ? 0.0 : 1.0) || serial > 2958466.0)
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

void refuse_cell_from_header(const XlsxCell& cell, std::uint64_t column, std::uint64_t row) {
  if (!cell.merged || cell.merged_from != 1)
    return;
  const std::string named = cell_reference(column, row);
  throw core::WordedValueError(
      fmt::format("Row {} is in a merged range that begins in the header row, so its cell {} "
                  "shows the header's text, not a value of the row",
                  row, named),
      {{"import.row_error.merged_from_header",
        {{"row", static_cast<std::int64_t>(row)}, {"cell", named}}}});
}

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

// ------------------------------------------------------------ sheet part

namespace {

// The rows of a worksheet part: the <row> elements of the root's first
// <sheetData>. Scanning, it follows the row numbers, the cell positions and
// the text each row holds, to check them against the caps, find the highest
// row and count the cells the rows will give; reading rows, it reads the
// cells of each row that moves forward and pauses the stream once the row
// is complete. Both count a row's text the same way, so a row over its cap
// is refused by the scan, before any row is handed out.
// Why a row is not given: its English text and its catalog words.
struct RowRefusal {
  std::string message;
  core::CatalogWords words;
};

// A merged range of a sheet: the value of its first cell (top left) is the
// value of every cell of it.
struct MergedRange {
  std::string ref;
  std::uint64_t first_row = 0;
  std::uint64_t first_column = 0;
  std::uint64_t last_row = 0;
  std::uint64_t last_column = 0;
};

class SheetReader final : public XmlHandler {
 public:
  enum class Mode { scan, rows };
  struct Row {
    std::uint64_t number = 0;
    XlsxRow cells;
    // Why the row cannot be given as written (its first fault).
    std::optional<RowRefusal> refusal;
  };
  // Row numbers whose rows are not read, by what the scan found.
  enum Placement : std::uint8_t { in_order = 0, after_later_row = 1, repeated = 2 };

  SheetReader(Mode mode, std::string sheet, std::string part,
              std::shared_ptr<const XlsxSharedData> shared)
      : mode_(mode), sheet_(std::move(sheet)), part_(std::move(part)), shared_(std::move(shared)) {}

  void attach(XmlStream& stream) { stream_ = &stream; }
  std::uint64_t highest_row() const { return highest_; }
  // The refusal of the first row whose text is over the cap, once scanned.
  const std::optional<RowRefusal>& row_over_cap() const { return row_over_cap_; }
  // The row read before the stream paused, once.
  std::optional<Row> take() { return std::exchange(ready_, std::nullopt); }
  // After the scan: the placement of each row number (numbers past the end
  // are in order). Reading rows is given the scan's, and passes over every
  // row whose number is not in order, each copy of it.
  std::vector<std::uint8_t> take_placements() { return std::move(placements_); }
  void use_placements(const std::vector<std::uint8_t>& placements) { known_ = &placements; }

  // After the scan: the sheet's merged ranges, by their first row.
  std::vector<MergedRange> take_merges() { return std::move(merges_); }

  void start(std::string_view name, const char** attributes) override {
    ++depth_;
    if (depth_ == 2) {
      in_sheet_data_ = !sheet_data_seen_ && name == "sheetData";
      sheet_data_seen_ = sheet_data_seen_ || in_sheet_data_;
      in_merge_cells_ = name == "mergeCells";
    } else if (depth_ == 3 && in_merge_cells_ && name == "mergeCell") {
      if (mode_ == Mode::scan)
        add_merge(attributes);
    } else if (depth_ == 3 && in_sheet_data_ && name == "row") {
      start_row(attributes);
    } else if (reading_row_) {
      start_in_row(name, attributes);
    }
  }

  void end(std::string_view) override {
    if (depth_ == 2) {
      in_sheet_data_ = false;
      if (in_merge_cells_ && mode_ == Mode::scan) {
        std::stable_sort(
            merges_.begin(), merges_.end(),
            [](const MergedRange& a, const MergedRange& b) { return a.first_row < b.first_row; });
        refuse_overlapping_merges();
      }
      in_merge_cells_ = false;
    } else if (depth_ == 3 && reading_row_) {
      reading_row_ = false;
      last_taken_ = row_.number;
      if (mode_ == Mode::scan) {
        count_cells();
      } else {
        ready_ = std::move(row_);
        row_ = Row();
        stream_->pause();
      }
    } else if (reading_row_) {
      end_in_row();
    }
    --depth_;
  }

  bool wants_text() const override { return true; }

  // The scan keeps only the text it needs: a shared string's index.
  void text(std::string_view piece) override {
    if (!reading_row_)
      return;
    if (in_value_ && depth_ == 5) {
      add_row_bytes(piece.size());
      if (mode_ == Mode::rows || type_ == "s")
        value_ += piece;
    } else if (in_inline_ && item_.takes_text(depth_ - 5)) {
      add_row_bytes(piece.size());
      if (mode_ == Mode::rows)
        inline_text_ += piece;
    }
  }

 private:
  const XlsxLimits& limits() const { return shared_->limits; }

  // Row numbers: stored, or one past the row before.
  void start_row(const char** attributes) {
    const char* stored = xml_attribute(attributes, "r");
    const std::uint64_t number = stored ? parse_count(stored) : previous_ + 1;
    if (number == 0 || number > limits().max_rows) {
      damaged(fmt::format("sheet {}: row number {} is outside 1-{}", core::repr(sheet_),
                          stored ? std::string(stored) : fmt::to_string(number),
                          limits().max_rows));
    }
    previous_ = number;
    highest_ = std::max(highest_, number);
    if (mode_ == Mode::scan)
      place(number);
    const bool passed_over = known_ != nullptr && number < known_->size() &&
                             (*known_)[static_cast<std::size_t>(number)] != in_order;
    if (number > last_taken_ && !passed_over) {
      reading_row_ = true;
      row_.number = number;
      row_bytes_ = 0;
      column_ = 0;
      width_ = 0;
      cells_seen_.clear();
    }
  }

  // A row whose number does not move forward: a number met before is
  // repeated (which copy is right cannot be told), another comes after a
  // later row. Either way the row of that number is refused, not guessed.
  void place(std::uint64_t number) {
    const auto n = static_cast<std::size_t>(number);
    if (seen_.size() <= n)
      seen_.resize(n + 1);
    if (number <= last_taken_) {
      if (placements_.size() <= n)
        placements_.resize(n + 1, in_order);
      if (seen_[n])
        placements_[n] = repeated;
      else if (placements_[n] == in_order)
        placements_[n] = after_later_row;
    }
    seen_[n] = true;
  }

  // A cell's column: its reference, or one past the cell before (and a
  // refusal names the reference such a cell takes).
  std::uint64_t cell_column(const char** attributes) {
    const char* ref = xml_attribute(attributes, "r");
    const std::uint64_t column = ref ? parse_ref(ref).column : column_ + 1;
    if (column == 0 || column > limits().max_columns) {
      damaged(fmt::format("sheet {}: cell reference {} is outside the sheet", core::repr(sheet_),
                          ref ? std::string(ref) : cell_reference(column, previous_)));
    }
    width_ = std::max(width_, column);
    return column;
  }

  // A merged range "A2:B5": its cells in the sheet's bounds, or the part is
  // damaged. Its cells count toward the cap on cells as the rows that are
  // given them (up to the sheet's last row) hold them.
  void add_merge(const char** attributes) {
    const char* stored = xml_attribute(attributes, "ref");
    const std::string ref = stored ? stored : "";
    const std::size_t colon = ref.find(':');
    MergedRange range{.ref = ref};
    if (colon != std::string::npos) {
      const CellRef first = parse_ref(std::string_view(ref).substr(0, colon));
      const CellRef last = parse_ref(std::string_view(ref).substr(colon + 1));
      range.first_row = first.row;
      range.first_column = first.column;
      range.last_row = last.row;
      range.last_column = last.column;
    }
    const bool whole =
        colon != std::string::npos &&
        cell_reference(range.first_column, range.first_row) == core::upper(ref.substr(0, colon)) &&
        cell_reference(range.last_column, range.last_row) == core::upper(ref.substr(colon + 1));
    if (!whole || range.first_row == 0 || range.first_column == 0 ||
        range.last_row < range.first_row || range.last_column < range.first_column ||
        range.last_row > limits().max_rows || range.last_column > limits().max_columns) {
      damaged(fmt::format("sheet {}: merged range {} is not a range of cells in the sheet",
                          core::repr(sheet_), core::repr(ref)));
    }
    if (range.first_row <= highest_) {
      // As many rows as reach that wide.
      width_ = range.last_column * (std::min(range.last_row, highest_) - range.first_row + 1);
      count_cells();
    }
    merges_.push_back(std::move(range));
  }

  // Two merged ranges that share a cell give it two values: which one the
  // sheet shows cannot be told, so the part is refused naming both. The
  // ranges, sorted by first row, are swept once: those still open at a
  // range's first row all hold that row, so without an overlap their
  // columns are apart, and the range is compared with its neighbours by
  // column alone.
  void refuse_overlapping_merges() const {
    // The open ranges by first column, and their ends by last row.
    std::map<std::uint64_t, const MergedRange*> open;
    std::multimap<std::uint64_t, const MergedRange*> ends;
    for (const MergedRange& range : merges_) {
      while (!ends.empty() && ends.begin()->first < range.first_row) {
        open.erase(ends.begin()->second->first_column);
        ends.erase(ends.begin());
      }
      const auto after = open.lower_bound(range.first_column);
      const MergedRange* other = nullptr;
      if (after != open.end() && after->second->first_column <= range.last_column)
        other = after->second;
      else if (after != open.begin() && std::prev(after)->second->last_column >= range.first_column)
        other = std::prev(after)->second;
      if (other != nullptr) {
        damaged(fmt::format("sheet {}: the merged ranges {} and {} overlap", core::repr(sheet_),
                            core::repr(other->ref), core::repr(range.ref)));
      }
      open.emplace(range.first_column, &range);
      ends.emplace(range.last_row, &range);
    }
  }

  // A row gives a cell for every column up to its last cell: the empty
  // ones cost as much as the others, so their number is capped.
  void count_cells() {
    cells_ += width_;
    if (cells_ > limits().max_cells) {
      throw core::WordedFileError(
          fmt::format(
              "The XLSX workbook part {} has rows of more than {} cells in all, counting the "
              "empty cells before each row's last; it is refused.",
              part_, limits().max_cells),
          {{"transactions.file_error.workbook_cells",
            {{"part", part_}, {"limit", static_cast<std::int64_t>(limits().max_cells)}}}});
    }
  }

  void start_in_row(std::string_view name, const char** attributes) {
    if (depth_ == 4) {
      in_cell_ = name == "c";
      if (in_cell_)
        start_cell(attributes);
    } else if (depth_ == 5 && in_cell_) {
      if (name == "v" && !value_seen_) {
        value_seen_ = in_value_ = true;
      } else if (name == "is" && !inline_seen_) {
        inline_seen_ = in_inline_ = true;
        item_ = StringItem();
      }
    } else if (depth_ > 5 && in_inline_) {
      item_.start(depth_ - 5, name);
    }
  }

  void end_in_row() {
    if (depth_ == 4) {
      if (in_cell_ && mode_ == Mode::rows)
        finish_cell();
      else if (in_cell_)
        scan_cell();
      in_cell_ = false;
    } else if (depth_ == 5) {
      in_value_ = in_inline_ = false;
    } else if (depth_ > 5 && in_inline_) {
      item_.end(depth_ - 5);
    }
  }

  void start_cell(const char** attributes) {
    column_ = cell_column(attributes);
    const char* type = xml_attribute(attributes, "t");
    type_ = type ? type : "";
    const char* style = xml_attribute(attributes, "s");
    style_ = style ? parse_count(style) : 0;
    value_seen_ = inline_seen_ = in_value_ = in_inline_ = false;
    value_.clear();
    inline_text_.clear();
  }

  // A shared string's text counts toward its row as reading it does; an
  // index that names no string is left for the reading to refuse the row.
  void scan_cell() {
    if (type_ != "s" || !value_seen_)
      return;
    const std::optional<std::uint64_t> index = parse_index(value_);
    if (index && *index < shared_->strings.size())
      add_row_bytes(shared_->strings[static_cast<std::size_t>(*index)].size());
  }

  void refuse_row(std::string why, core::CatalogWords words) {
    if (!row_.refusal)
      row_.refusal = RowRefusal{std::move(why), std::move(words)};
  }

  void finish_cell() {
    const std::size_t at = static_cast<std::size_t>(column_ - 1);
    if (cells_seen_.size() <= at)
      cells_seen_.resize(at + 1);
    // The second of two cells in one place would silently replace the first.
    if (cells_seen_[at]) {
      const std::string reference = cell_reference(column_, row_.number);
      refuse_row(fmt::format("Cell {} is stored more than once in its row", reference),
                 {"import.row_error.duplicate_cell", {{"cell", reference}}});
    }
    cells_seen_[at] = true;
    XlsxCell cell;
    const std::string& raw = value_;
    if (type_ == "s") {
      if (value_seen_) {
        const std::optional<std::uint64_t> index = parse_index(raw);
        if (!index || *index >= shared_->strings.size()) {
          const std::string reference = cell_reference(column_, row_.number);
          const std::string named = core::repr(core::strip(raw));
          refuse_row(fmt::format("Cell {} refers to shared string {}, which the workbook does "
                                 "not have",
                                 reference, named),
                     {"import.row_error.shared_string", {{"cell", reference}, {"index", named}}});
        } else {
          const std::string_view text = shared_->strings[static_cast<std::size_t>(*index)];
          add_row_bytes(text.size());
          cell.kind = XlsxCell::Kind::Text;
          cell.text = std::string(text);
        }
      }
    } else if (type_ == "inlineStr") {
      if (inline_seen_) {
        cell.kind = XlsxCell::Kind::Text;
        cell.text = unescape_ooxml(inline_text_);
      }
    } else if (type_ == "str") {
      if (value_seen_) {
        cell.kind = XlsxCell::Kind::Text;
        cell.text = unescape_ooxml(raw);
      }
    } else if (type_ == "b") {
      if (value_seen_) {
        cell.kind = XlsxCell::Kind::Boolean;
        cell.boolean = raw == "1" || raw == "true";
      }
    } else if (type_ == "e") {
      if (value_seen_) {
        cell.kind = XlsxCell::Kind::Error;
        cell.text = raw;
      }
    } else if (type_ == "d") {
      if (value_seen_)
        cell = iso_date_cell(core::strip(raw));
    } else if (value_seen_) {
      const std::string_view digits = core::strip(raw);
      if (!digits.empty()) {
        double number = 0;
        const auto [ptr, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (ptr != digits.data() + digits.size() ||
            (ec != std::errc() && ec != std::errc::result_out_of_range)) {
          damaged(
              fmt::format("sheet {}: {} is not a number", core::repr(sheet_), core::repr(digits)));
        }
        cell.kind = XlsxCell::Kind::Number;
        cell.number = number;
        cell.text = std::string(digits);
        if (style_ < shared_->date_styles.size() && shared_->date_styles[style_]) {
          if (auto date = excel_serial_to_date(number, shared_->date1904))
            cell = std::move(*date);
        }
      }
    }
    XlsxRow& cells = row_.cells;
    if (cells.size() < column_)
      cells.resize(static_cast<std::size_t>(column_));
    cells[static_cast<std::size_t>(column_ - 1)] = std::move(cell);
  }

  // The scan goes on to the end of the part past a row over the cap, so
  // that what it finds there (damage, a part over its size) is told first,
  // and only then refuses the row (`row_over_cap`).
  void add_row_bytes(std::size_t bytes) {
    row_bytes_ += bytes;
    if (row_bytes_ <= limits().max_row_bytes || (mode_ == Mode::scan && row_over_cap_))
      return;
    RowRefusal refusal{
        fmt::format("The XLSX workbook part {}: row {} holds more than {} bytes of text; it is "
                    "refused.",
                    part_, row_.number, limits().max_row_bytes),
        {"transactions.file_error.workbook_row_text",
         {{"part", part_},
          {"row", static_cast<std::int64_t>(row_.number)},
          {"limit", static_cast<std::int64_t>(limits().max_row_bytes)}}}};
    if (mode_ == Mode::rows)
      throw core::WordedFileError(std::move(refusal.message), {std::move(refusal.words)});
    row_over_cap_ = std::move(refusal);
  }

  Mode mode_;
  std::string sheet_;
  std::string part_;
  std::shared_ptr<const XlsxSharedData> shared_;
  XmlStream* stream_ = nullptr;

  int depth_ = 0;
  bool in_sheet_data_ = false;
  bool sheet_data_seen_ = false;
  bool in_merge_cells_ = false;
  std::vector<MergedRange> merges_;
  std::uint64_t previous_ = 0;    // the number of the row before
  std::uint64_t highest_ = 0;     // the highest row number so far
  std::uint64_t last_taken_ = 0;  // the number of the last row read
  // The scan: every row number met, and the numbers not in order.
  std::vector<bool> seen_;
  std::vector<std::uint8_t> placements_;
  // Reading rows: the scan's placements.
  const std::vector<std::uint8_t>* known_ = nullptr;

  bool reading_row_ = false;
  Row row_;
  std::uint64_t width_ = 0;  // the row's last column so far
  std::uint64_t cells_ = 0;  // the cells of the rows so far
  std::uint64_t row_bytes_ = 0;
  std::optional<RowRefusal> row_over_cap_;
  std::optional<Row> ready_;

  bool in_cell_ = false;
  std::uint64_t column_ = 0;
  // The columns of the row that have a cell so far (reading rows).
  std::vector<bool> cells_seen_;
  std::string type_;
  std::uint64_t style_ = 0;
  bool value_seen_ = false;
  bool in_value_ = false;
  std::string value_;
  bool inline_seen_ = false;
  bool in_inline_ = false;
  StringItem item_;
  std::string inline_text_;
};

}  // namespace

struct XlsxSheet::Rows {
  std::vector<std::uint8_t> placements;
  SheetReader reader;
  PartStream part;
  std::optional<SheetReader::Row> pending;
  bool ended = false;
  // The merged ranges by first row, the next to begin, and those the rows
  // being read are in, with the value of each (nothing when the row of its
  // first cell was refused).
  struct Active {
    const MergedRange* range;
    std::optional<XlsxCell> value;
  };
  std::vector<MergedRange> merges;
  std::size_t next_merge = 0;
  std::vector<Active> active;

  Rows(const std::string& sheet, const std::string& part_name,
       std::shared_ptr<const XlsxSharedData> shared, const std::shared_ptr<XlsxArchive>& archive,
       zip_uint64_t index, std::vector<std::uint8_t> scanned_placements,
       std::vector<MergedRange> scanned_merges)
      : placements(std::move(scanned_placements)),
        reader(SheetReader::Mode::rows, sheet, part_name, shared),
        part(archive, index, part_name, reader, shared->limits.max_part_bytes) {
    reader.attach(part.stream());
    reader.use_placements(placements);
    merges = std::move(scanned_merges);
  }

  // The ranges row `number` is in, once per row, in rising order.
  void enter(std::size_t number) {
    std::erase_if(active, [&](const Active& a) { return a.range->last_row < number; });
    while (next_merge < merges.size() && merges[next_merge].first_row <= number) {
      if (merges[next_merge].last_row >= number)
        active.push_back({&merges[next_merge], std::nullopt});
      ++next_merge;
    }
  }

  // Gives every cell of the ranges the row is in the value of the range's
  // first cell, which its first row holds; a row whose range has no value
  // (its first row was refused) is refused too: the value it shows cannot
  // be read.
  void fill(std::size_t number, XlsxRow* cells) {
    for (Active& a : active) {
      const MergedRange& range = *a.range;
      if (range.first_row == number) {
        if (cells == nullptr)
          continue;
        const auto at = static_cast<std::size_t>(range.first_column - 1);
        a.value = at < cells->size() ? (*cells)[at] : XlsxCell{};
      }
      if (cells == nullptr)
        continue;
      if (!a.value) {
        const std::string first = cell_reference(range.first_column, range.first_row);
        throw XlsxRowError(
            number,
            fmt::format("Row {} is in the merged range {}, whose value in {} could not be read",
                        number, range.ref, first),
            {"import.row_error.merged_value_unread",
             {{"row", static_cast<std::int64_t>(number)}, {"range", range.ref}, {"cell", first}}});
      }
      if (cells->size() < range.last_column)
        cells->resize(static_cast<std::size_t>(range.last_column));
      for (std::uint64_t c = range.first_column; c <= range.last_column; ++c) {
        if (number == range.first_row && c == range.first_column)
          continue;
        XlsxCell& cell = (*cells)[static_cast<std::size_t>(c - 1)];
        cell = *a.value;
        cell.merged = true;
        cell.merged_from = range.first_row;
      }
    }
  }

  // Why the row of this number is not read, if it is not.
  std::optional<RowRefusal> misplaced(std::size_t number) const {
    if (number >= placements.size())
      return std::nullopt;
    const auto row = static_cast<std::int64_t>(number);
    switch (placements[number]) {
      case SheetReader::after_later_row:
        return RowRefusal{fmt::format("Row {} is stored after a later row of the sheet", number),
                          {"import.row_error.row_out_of_order", {{"row", row}}}};
      case SheetReader::repeated:
        return RowRefusal{fmt::format("Row {} is stored more than once in the sheet", number),
                          {"import.row_error.row_repeated", {{"row", row}}}};
      default:
        return std::nullopt;
    }
  }
};

// ---------------------------------------------------------------- workbook

XlsxWorkbook::XlsxWorkbook(const fs::path& path, XlsxLimits limits)
    : path_(path), limits_(limits), archive_(std::make_shared<XlsxArchive>()) {
  // A named pipe or a device is refused here, before anything waits on it.
  archive_->zip = open_archive(core::RegularFile::open(path), path, *archive_);

  // The workbook part, from the package relationships.
  std::string workbook_part = "xl/workbook.xml";
  if (auto rels = read_part("_rels/.rels")) {
    const XmlPart part(*rels, "_rels/.rels");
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
    const XmlPart part(*rels, rels_name);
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

  const std::string styles_part = part_of_type("/styles", "xl/styles.xml");
  if (auto styles = read_part(styles_part)) {
    const XmlPart part(*styles, styles_part);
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
  if (const auto index = locate(*archive_, strings_part)) {
    SharedStringsReader reader(strings_part, *shared_);
    PartStream part(archive_, *index, strings_part, reader, limits_.max_part_bytes);
    part.stream().run();
  }
}

XlsxWorkbook::~XlsxWorkbook() = default;

bool XlsxWorkbook::uses_1904_dates() const {
  return shared_->date1904;
}

std::optional<std::string> XlsxWorkbook::read_part(const std::string& name) {
  const auto index = locate(*archive_, name);
  if (!index)
    return std::nullopt;
  const std::uint64_t cap = std::min(limits_.max_part_bytes, limits_.max_whole_part_bytes);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_->zip, *index, 0, &st) != 0)
    archive_failure(*archive_, name + ": " + zip_strerror(archive_->zip));
  const auto too_large = [&] {
    return FileError(fmt::format(
        "The XLSX workbook part {} inflates beyond the limit of {} bytes; it is refused.", name,
        cap));
  };
  if ((st.valid & ZIP_STAT_SIZE) != 0 && st.size > cap)
    throw too_large();

  ZipEntry entry(archive_, *index, name);
  std::string content;
  // The recorded size is a hint only: the reading below enforces the cap.
  content.reserve(static_cast<std::size_t>(std::min<zip_uint64_t>(st.size, cap)));
  char chunk[1 << 16];
  for (;;) {
    const std::size_t got = entry.read(chunk, sizeof chunk);
    if (got == 0)
      break;
    if (content.size() + got > cap)
      throw too_large();
    content.append(chunk, got);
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
  const std::string& name = sheet_names_[index];
  const std::string& part_name = sheet_parts_[index];
  if (part_name.empty())
    damaged("no part for sheet " + core::repr(name));
  const auto entry = locate(*archive_, part_name);
  if (!entry)
    damaged("missing part " + part_name);
  // The whole part is checked and its rows counted before any row is read.
  SheetReader scan(SheetReader::Mode::scan, name, part_name, shared_);
  {
    PartStream part(archive_, *entry, part_name, scan, limits_.max_part_bytes);
    part.stream().run();
  }
  if (scan.row_over_cap())
    throw core::WordedFileError(scan.row_over_cap()->message, {scan.row_over_cap()->words});
  auto rows = std::make_unique<XlsxSheet::Rows>(name, part_name, shared_, archive_, *entry,
                                                scan.take_placements(), scan.take_merges());
  return XlsxSheet(name, static_cast<std::size_t>(scan.highest_row()), std::move(rows));
}

// ------------------------------------------------------------------ sheet

XlsxSheet::XlsxSheet(std::string name, std::size_t row_count, std::unique_ptr<Rows> rows)
    : name_(std::move(name)), row_count_(row_count), rows_(std::move(rows)) {}

XlsxSheet::~XlsxSheet() = default;
XlsxSheet::XlsxSheet(XlsxSheet&&) noexcept = default;
XlsxSheet& XlsxSheet::operator=(XlsxSheet&&) noexcept = default;

std::optional<XlsxRow> XlsxSheet::next_row() {
  if (next_index_ > row_count_)
    return std::nullopt;
  const std::size_t index = next_index_++;
  Rows& rows = *rows_;
  rows.enter(index);
  // A row out of place is never read: its number alone is refused.
  if (std::optional<RowRefusal> why = rows.misplaced(index)) {
    rows.fill(index, nullptr);
    throw XlsxRowError(index, std::move(why->message), std::move(why->words));
  }
  // Rows come in rising order: the pending one is at or after this index.
  while (!rows.pending && !rows.ended) {
    if (!rows.part.stream().resume())
      rows.ended = true;
    rows.pending = rows.reader.take();
  }
  if (!rows.pending || rows.pending->number != index) {
    XlsxRow empty;
    rows.fill(index, &empty);
    return empty;
  }
  SheetReader::Row row = std::move(*rows.pending);
  rows.pending.reset();
  if (row.refusal) {
    rows.fill(index, nullptr);
    throw XlsxRowError(index, std::move(row.refusal->message), std::move(row.refusal->words));
  }
  rows.fill(index, &row.cells);
  return std::move(row.cells);
}

}  // namespace kelvo::io
