#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/value.hpp"
#include "kelvo/core/worded_error.hpp"

namespace kelvo::io {

// What an XLSX file may hold before the reader refuses it. Sheets and the
// shared strings are read as a stream, so their size alone costs no memory:
// the row being read and the shared strings are what is kept, and those
// have caps of their own. The other parts (workbook, relationships, styles)
// are read whole and are small in any real workbook.
struct XlsxLimits {
  // Any one part, however it is read; a sheet over it is refused before
  // its first row.
  std::uint64_t max_part_bytes = std::numeric_limits<std::uint64_t>::max();
  // A part read whole.
  std::uint64_t max_whole_part_bytes = 32ULL * 1024 * 1024;
  std::size_t max_shared_strings = 2'000'000;
  // The text of all shared strings together.
  std::uint64_t max_shared_string_bytes = 128ULL * 1024 * 1024;
  // The text of one row's cells together (a shared string counts each time
  // a cell shows it).
  std::uint64_t max_row_bytes = 16ULL * 1024 * 1024;
  std::uint32_t max_rows = 1'048'576;
  std::uint32_t max_columns = 16'384;
  // The cells of all rows together, counting the empty cells before each
  // row's last: a row with one cell far to the right is that wide.
  std::uint64_t max_cells = 256ULL * 1024 * 1024;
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
  // The value is that of the first cell of a merged range this cell is in
  // (a row's own cells are the others), which stands in row `merged_from`.
  bool merged = false;
  std::uint64_t merged_from = 0;

  // The calendar date of a Date cell: the first ten characters of `text`.
  std::string date() const { return text.substr(0, 10); }
};

using XlsxRow = std::vector<XlsxCell>;

// A cell as a loose value: nothing, a text (also an error cell's text), a
// flag, an integer for a number stored without fraction or exponent ("12"),
// a double for any other number, and a date cell's text.
core::Value xlsx_cell_value(const XlsxCell& cell);

// The header row (row 1) is no row of values: a cell of row `row` and
// column `column` (from 1) that shows its text through a merged range that
// begins there is refused, WordedValueError "Row 3 is in a merged range
// that begins in the header row, so its cell C3 shows the header's text,
// not a value of the row" (import.row_error.merged_from_header). Any
// other cell passes.
void refuse_cell_from_header(const XlsxCell& cell, std::uint64_t column, std::uint64_t row);

struct XlsxSharedData;
struct XlsxArchive;

// A row of a sheet that cannot be given as written, raised by `next_row`
// for that row alone: the sheet goes on with the next row when asked.
// Nothing of the row is given. Its message names the fault: a row number
// stored after a later row or more than once, a cell stored twice in its
// row, or a cell naming a shared string the workbook does not have (an
// index that is not a whole number in range: "-1", "1.0", "abc", "7" of
// three); its words say the same in the catalog's sentences.
class XlsxRowError : public virtual ValueError, public core::WordedError {
 public:
  XlsxRowError(std::size_t row, std::string message, core::CatalogWords words)
      : Error(std::move(message)), WordedError({std::move(words)}), row_(row) {}
  // The row's number in the sheet.
  std::size_t row() const { return row_; }

 private:
  std::size_t row_ = 0;
};

// One worksheet, read row by row from row 1. Every cell of a merged range
// gives the value of the range's first cell (top left), as the sheet shows
// it; a row whose range's first row was refused is refused as well. A
// range that names no cells of the sheet makes the part damaged. A row missing between two
// stored rows comes back empty; cells missing inside a row are Empty; a row
// ends at its last stored cell. A row number that does not move forward
// (stored after a later row, or again) is refused with XlsxRowError at its
// place, every copy of it: which copy was meant cannot be told.
//
// The sheet's part is read as a stream twice: once when the sheet is
// opened, to check all of it (well-formed, UTF-8, row numbers and cell
// positions in range, the cells in all, each row's text against its cap),
// count its rows and find the row numbers out of order, then row by row as
// `next_row` is called. So a part that is damaged, not UTF-8 or over a cap
// is refused before any row is handed out (a row over the text cap once
// the rest of the part is checked). A bad cell value is met when its row
// is read: a number that is not one raises FileError (the part is
// damaged), a cell stored twice or naming no shared string refuses its row.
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
  struct Rows;
  XlsxSheet(std::string name, std::size_t row_count, std::unique_ptr<Rows> rows);

  std::string name_;
  std::size_t row_count_ = 0;
  std::unique_ptr<Rows> rows_;
  std::size_t next_index_ = 1;
};

// An XLSX workbook opened read-only. Only a regular file is opened (a named
// pipe, a device, a socket or a folder raises FileError "'<path>' is not a
// regular file (<kind>)." without waiting on it), and the archive is read
// through that descriptor alone. The archive stays open while the object
// or a sheet read from it lives, and is closed on every path. Damaged,
// truncated and over-large files raise FileError with a description; a
// missing file FileNotFoundError; a part meant to be UTF-8 that is not
// EncodingError naming the part. Parts that declare a document type are
// refused, so no entity is ever expanded.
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
  // Opens one sheet (checking its whole part first).
  XlsxSheet sheet(std::size_t index);
  // The sheet with that name, else the active sheet.
  XlsxSheet sheet_named_or_active(std::string_view name);

  // One archive entry inflated whole, within the caps; nothing when absent.
  std::optional<std::string> read_part(const std::string& name);

 private:
  std::string require_part(const std::string& name);

  std::filesystem::path path_;
  XlsxLimits limits_;
  std::shared_ptr<XlsxArchive> archive_;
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
// 1900 or 1904 date system; nothing outside years 1-9999, nor for a serial
// below 1 in the 1900 system (which has no day 0).
std::optional<XlsxCell> excel_serial_to_date(double serial, bool date1904);

}  // namespace kelvo::io
