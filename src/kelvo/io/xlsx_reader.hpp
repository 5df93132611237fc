#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/core/value.hpp"

namespace kelvo::io {

// What an XLSX file may hold before the reader refuses it. Archive entries
// are inflated into memory, so a small file that claims or inflates to a
// huge part is refused at the cap instead of exhausting memory.
struct XlsxLimits {
  std::uint64_t max_part_bytes = 256ULL * 1024 * 1024;
  std::size_t max_shared_strings = 2'000'000;
  std::uint32_t max_rows = 1'048'576;
  std::uint32_t max_columns = 16'384;
};

// One stored cell value. Formulas are never evaluated: a formula cell gives
// its cached value (empty when none was stored).
struct XlsxCell {
  enum class Kind { Empty, Number, Text, Boolean, Date, Error };
  Kind kind = Kind::Empty;
  // Text and Error: the text. Number: the stored digits ("12", "2.675").
  // Date: "YYYY-MM-DD", or "YYYY-MM-DD HH:MM:SS" when it has a time of day.
  std::string text;
  // Number: the value. Date: the stored serial number.
  double number = 0;
  bool boolean = false;
  bool has_time = false;

  // The calendar date of a Date cell: the first ten characters of `text`.
  std::string date() const { return text.substr(0, 10); }
};

using XlsxRow = std::vector<XlsxCell>;

// A cell as a loose value: nothing, a text (also an error cell's text), a
// flag, an integer for a number stored without fraction or exponent ("12"),
// a double for any other number, and a date cell's text.
core::Value xlsx_cell_value(const XlsxCell& cell);

struct XlsxSharedData;

// One worksheet, read row by row from row 1. A row missing between two
// stored rows comes back empty; cells missing inside a row are Empty; a row
// ends at its last stored cell.
class XlsxSheet {
 public:
  ~XlsxSheet();
  XlsxSheet(XlsxSheet&&) noexcept;
  XlsxSheet& operator=(XlsxSheet&&) noexcept;

  const std::string& name() const { return name_; }
  // The number of rows `next_row` gives in all.
  std::size_t row_count() const { return row_count_; }
  std::optional<XlsxRow> next_row();

 private:
  friend class XlsxWorkbook;
  struct Parsed;
  XlsxSheet(std::string name, std::unique_ptr<Parsed> parsed,
            std::shared_ptr<const XlsxSharedData> shared);
  XlsxRow read_row(const void* row_node) const;

  std::string name_;
  std::unique_ptr<Parsed> parsed_;
  std::shared_ptr<const XlsxSharedData> shared_;
  std::size_t row_count_ = 0;
  std::size_t next_index_ = 1;
};

// An XLSX workbook opened read-only. The archive stays open while the object
// lives and is closed by its destructor on every path. Damaged, truncated
// and over-large files raise FileError with a description; a missing file
// FileNotFoundError. Parts that declare a document type are refused, so no
// entity is ever expanded.
class XlsxWorkbook {
 public:
  explicit XlsxWorkbook(const std::filesystem::path& path, XlsxLimits limits = {});
  ~XlsxWorkbook();
  XlsxWorkbook(const XlsxWorkbook&) = delete;
  XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

  const std::vector<std::string>& sheet_names() const { return sheet_names_; }
  // The sheet shown when the workbook opens (0 when not recorded).
  std::size_t active_sheet_index() const { return active_; }
  bool uses_1904_dates() const;
  std::optional<std::size_t> find_sheet(std::string_view name) const;
  // Reads one sheet's part.
  XlsxSheet sheet(std::size_t index);
  // The sheet with that name, else the active sheet.
  XlsxSheet sheet_named_or_active(std::string_view name);

  // One archive entry inflated, within the size cap; nothing when absent.
  std::optional<std::string> read_part(const std::string& name);

 private:
  struct Archive;
  std::string require_part(const std::string& name);

  std::filesystem::path path_;
  XlsxLimits limits_;
  std::unique_ptr<Archive> archive_;
  std::vector<std::string> sheet_names_;
  std::vector<std::string> sheet_parts_;
  std::size_t active_ = 0;
  std::shared_ptr<XlsxSharedData> shared_;
};

// Whether an Excel number format shows a date or a time: the built-in
// formats 14-22 and 45-47, or a format code with a date or time token
// outside quoted text and brackets.
bool is_date_format(int builtin_id, std::string_view format_code);

// An Excel serial number as "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS" in the
// 1900 or 1904 date system; nothing outside years 1-9999.
std::optional<XlsxCell> excel_serial_to_date(double serial, bool date1904);

}  // namespace kelvo::io
