#include "kelvo/io/xlsx_writer.hpp"

#include <fmt/format.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "kelvo/core/atomic_file.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/worded_error.hpp"

namespace kelvo::io {

namespace {

void check(lxw_error error, std::string_view what) {
  if (error == LXW_NO_ERROR)
    return;
  const std::string message =
      fmt::format("Failed to write the XLSX workbook ({}): {}", what, lxw_strerror(error));
  if (error == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED ||
      error == LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE ||
      error == LXW_ERROR_SHEETNAME_LENGTH_EXCEEDED ||
      error == LXW_ERROR_INVALID_SHEETNAME_CHARACTER)
    throw ValueError(message);
  throw FileError(message);
}

// Whether the library failed while it wrote the archive or its spool files
// (where errno holds the system's reason).
bool writes_file(lxw_error error) {
  switch (error) {
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
      return true;
    default:
      return false;
  }
}

// A text as the cell stores it: readers decode "_xHHHH_" as an escaped
// character, so a literal one gets the escaped "_" ("_x005F_") before it.
// (Characters XML cannot hold are escaped by the library itself.)
std::string escape_literal_escapes(std::string_view text) {
  std::string out;
  std::size_t done = 0;
  for (std::size_t i = text.find("_x"); i != std::string_view::npos; i = text.find("_x", i + 1)) {
    if (!core::is_cell_escape_at(text, i))
      continue;
    out.append(text.substr(done, i - done));
    out += "_x005F";
    done = i;
  }
  out.append(text.substr(done));
  return out;
}

std::string cell_name(std::uint32_t row, std::uint16_t col) {
  return cell_reference(std::uint64_t{col} + 1, std::uint64_t{row} + 1);
}

}  // namespace

std::string cell_reference(std::uint64_t column, std::uint64_t row) {
  std::string letters;
  for (std::uint64_t n = column; n > 0; n = (n - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  return letters + std::to_string(row);
}

// ---------------------------------------------------------------- formats

XlsxFormat& XlsxFormat::bold() {
  format_set_bold(format_);
  return *this;
}
XlsxFormat& XlsxFormat::font_size(double size) {
  format_set_font_size(format_, size);
  return *this;
}
XlsxFormat& XlsxFormat::font_color(std::uint32_t rgb) {
  format_set_font_color(format_, rgb);
  return *this;
}
XlsxFormat& XlsxFormat::fill(std::uint32_t rgb) {
  format_set_pattern(format_, LXW_PATTERN_SOLID);
  format_set_bg_color(format_, rgb);
  return *this;
}
XlsxFormat& XlsxFormat::border(std::uint32_t rgb) {
  format_set_border(format_, LXW_BORDER_THIN);
  format_set_border_color(format_, rgb);
  return *this;
}
XlsxFormat& XlsxFormat::align_left() {
  format_set_align(format_, LXW_ALIGN_LEFT);
  return *this;
}
XlsxFormat& XlsxFormat::align_center() {
  format_set_align(format_, LXW_ALIGN_CENTER);
  return *this;
}
XlsxFormat& XlsxFormat::align_right() {
  format_set_align(format_, LXW_ALIGN_RIGHT);
  return *this;
}
XlsxFormat& XlsxFormat::align_vcenter() {
  format_set_align(format_, LXW_ALIGN_VERTICAL_CENTER);
  return *this;
}
XlsxFormat& XlsxFormat::number_format(const std::string& code) {
  format_set_num_format(format_, code.c_str());
  return *this;
}

// -------------------------------------------------------------- worksheet

void XlsxWorksheet::write_string(std::uint32_t row, std::uint16_t col, std::string_view text,
                                 const XlsxFormat* format) {
  // A sheet's cells are many: a text is copied only to end it with a NUL
  // or to escape it, into a buffer that keeps its room, and the cell's
  // name is made only for a failure.
  thread_local std::string owned;
  if (text.find("_x") == std::string_view::npos)
    owned.assign(text);
  else
    owned = escape_literal_escapes(text);
  const lxw_error error =
      worksheet_write_string(sheet_, row, col, owned.c_str(), format ? format->get() : nullptr);
  if (error != LXW_NO_ERROR)
    check(error, "cell " + cell_name(row, col));
}

void XlsxWorksheet::write_number(std::uint32_t row, std::uint16_t col, double value,
                                 const XlsxFormat* format) {
  const lxw_error error =
      worksheet_write_number(sheet_, row, col, value, format ? format->get() : nullptr);
  if (error != LXW_NO_ERROR)
    check(error, "cell " + cell_name(row, col));
}

void XlsxWorksheet::write_blank(std::uint32_t row, std::uint16_t col, const XlsxFormat* format) {
  check(worksheet_write_blank(sheet_, row, col, format ? format->get() : nullptr),
        "cell " + cell_name(row, col));
}

void XlsxWorksheet::merge_range(std::uint32_t first_row, std::uint16_t first_col,
                                std::uint32_t last_row, std::uint16_t last_col,
                                std::string_view text, const XlsxFormat* format) {
  const std::string owned = escape_literal_escapes(text);
  check(worksheet_merge_range(sheet_, first_row, first_col, last_row, last_col, owned.c_str(),
                              format ? format->get() : nullptr),
        "merged range " + cell_name(first_row, first_col) + ":" + cell_name(last_row, last_col));
}

void XlsxWorksheet::set_column_width(std::uint16_t first_col, std::uint16_t last_col,
                                     double width) {
  check(worksheet_set_column(sheet_, first_col, last_col, width, nullptr), "column width");
}

void XlsxWorksheet::freeze_panes(std::uint32_t row, std::uint16_t col) {
  worksheet_freeze_panes(sheet_, row, col);
}

void XlsxWorksheet::autofilter(std::uint32_t first_row, std::uint16_t first_col,
                               std::uint32_t last_row, std::uint16_t last_col) {
  check(worksheet_autofilter(sheet_, first_row, first_col, last_row, last_col), "auto-filter");
}

// ----------------------------------------------------------------- writer

XlsxWriter::XlsxWriter(const std::filesystem::path& path, Rows rows)
    : file_(std::make_unique<core::AtomicFile>(path)) {
  lxw_workbook_options options{};
  options.constant_memory = rows == Rows::in_order ? LXW_TRUE : LXW_FALSE;
  // Row-order sheets are spooled to temporary files until the archive is
  // written: beside the workbook, on the disk it goes to, rather than in a
  // system temporary folder that may live in memory.
  if (rows == Rows::in_order) {
    const std::filesystem::path folder = file_->temporary_path().parent_path();
    spool_folder_ = folder.empty() ? std::string(".") : folder.string();
    options.tmpdir = spool_folder_.data();
  } else {
    options.tmpdir = nullptr;
  }
  options.use_zip64 = LXW_FALSE;
  const std::string temporary = file_->temporary_path().string();
  workbook_ = workbook_new_opt(temporary.c_str(), &options);
  if (workbook_ == nullptr)
    throw FileError("Cannot create the XLSX workbook " + core::repr(path.string()));
}

XlsxWriter::~XlsxWriter() {
  if (workbook_ != nullptr)
    lxw_workbook_free(workbook_);
}

XlsxWorksheet XlsxWriter::add_worksheet(const std::string& name) {
  check(workbook_validate_sheet_name(workbook_, name.c_str()), "sheet name " + core::repr(name));
  lxw_worksheet* sheet = workbook_add_worksheet(workbook_, name.c_str());
  if (sheet == nullptr)
    throw FileError("Failed to write the XLSX workbook: cannot add sheet " + core::repr(name));
  return XlsxWorksheet(sheet);
}

XlsxFormat XlsxWriter::add_format() {
  lxw_format* format = workbook_add_format(workbook_);
  if (format == nullptr)
    throw FileError("Failed to write the XLSX workbook: cannot add a format");
  return XlsxFormat(format);
}

void XlsxWriter::close() {
  lxw_workbook* workbook = workbook_;
  workbook_ = nullptr;  // workbook_close frees it whatever happens
  errno = 0;
  const lxw_error saved = workbook_close(workbook);
  // The library names a failed write of the archive by its own codes only:
  // the system's reason (a full disk) is what the person can act on.
  if (writes_file(saved) && errno != 0)
    throw core::file_system_error(file_->target().string(), errno);
  check(saved, "saving " + core::repr(file_->target().string()));
  file_->commit();
}

}  // namespace kelvo::io
