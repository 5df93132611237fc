#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace kelvo::core {
class AtomicFile;
}

namespace kelvo::io {

// The A1 reference of a cell, its column and row counted from 1 ("D7").
std::string cell_reference(std::uint64_t column, std::uint64_t row);

// A cell format of one workbook; made by XlsxWriter::add_format and valid
// while the writer lives. Setters return the format for chaining.
class XlsxFormat {
 public:
  XlsxFormat& bold();
  XlsxFormat& font_size(double size);
  XlsxFormat& font_color(std::uint32_t rgb);
  XlsxFormat& fill(std::uint32_t rgb);
  XlsxFormat& border(std::uint32_t rgb);  // thin, on four sides
  XlsxFormat& align_left();
  XlsxFormat& align_center();
  XlsxFormat& align_right();
  XlsxFormat& align_vcenter();
  XlsxFormat& number_format(const std::string& code);
  lxw_format* get() const { return format_; }

 private:
  friend class XlsxWriter;
  explicit XlsxFormat(lxw_format* format) : format_(format) {}
  lxw_format* format_;
};

// One worksheet of a workbook being written. Every call that fails raises:
// ValueError for a value the format cannot hold (a text over 32,767
// characters, a cell outside the sheet), FileError for the rest.
class XlsxWorksheet {
 public:
  // The last row index a sheet has (rows count from 0).
  static constexpr std::uint32_t LAST_ROW = 1'048'575;

  void write_string(std::uint32_t row, std::uint16_t col, std::string_view text,
                    const XlsxFormat* format = nullptr);
  void write_number(std::uint32_t row, std::uint16_t col, double value,
                    const XlsxFormat* format = nullptr);
  void write_blank(std::uint32_t row, std::uint16_t col, const XlsxFormat* format);
  void merge_range(std::uint32_t first_row, std::uint16_t first_col, std::uint32_t last_row,
                   std::uint16_t last_col, std::string_view text, const XlsxFormat* format);
  void set_column_width(std::uint16_t first_col, std::uint16_t last_col, double width);
  void freeze_panes(std::uint32_t row, std::uint16_t col);
  void autofilter(std::uint32_t first_row, std::uint16_t first_col, std::uint32_t last_row,
                  std::uint16_t last_col);

 private:
  friend class XlsxWriter;
  explicit XlsxWorksheet(lxw_worksheet* sheet) : sheet_(sheet) {}
  lxw_worksheet* sheet_;
};

// Writes one XLSX workbook. The file appears at `path`, replacing any old
// one, only when `close` succeeds; a writer destroyed without `close` (an
// error on the way) leaves no file and no temporary behind.
class XlsxWriter {
 public:
  // `in_order`: every sheet is written row after row, each row's cells left
  // to right, and a row is never returned to; the writer then keeps only the
  // current row in memory. Cells written out of that order are refused.
  enum class Rows { any_order, in_order };

  explicit XlsxWriter(const std::filesystem::path& path, Rows rows = Rows::any_order);
  ~XlsxWriter();
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;

  XlsxWorksheet add_worksheet(const std::string& name);
  XlsxFormat add_format();
  // Writes the archive and moves it into place.
  void close();

 private:
  std::unique_ptr<core::AtomicFile> file_;
  std::string spool_folder_;
  lxw_workbook* workbook_ = nullptr;
};

}  // namespace kelvo::io
