#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::io {

using CsvRecord = std::vector<std::string>;

// The longest field the reader accepts, in characters.
inline constexpr std::size_t CSV_FIELD_SIZE_LIMIT = 131072;
// The most fields a record may have (the widest sheet a spreadsheet holds):
// a line of nothing but commas must not take gigabytes of empty fields.
inline constexpr std::size_t CSV_RECORD_FIELD_LIMIT = 16384;

// What the reader makes of a quoted field still open at the end of the data.
enum class CsvOpenQuote {
  // The field holds the rest of the data, as the usual readers have it.
  runs_to_end,
  // CsvError "The quoted field that begins on line N is not closed before
  // the end of the file." (N counted from 1, line breaks inside quoted
  // fields included).
  refused,
};

// Reads comma-separated records in the common spreadsheet dialect: fields
// may be quoted with double quotes, and a quoted field may hold commas, line
// breaks (kept as written) and doubled quotes. Lines end in CR LF, LF or CR.
// A blank line is a record without fields; a final line break adds nothing.
// Lenient like the usual readers: a quote inside an unquoted field is kept,
// text after a closing quote joins the field, and a quote left open runs to
// the end of the data unless the reader is told to refuse it. A field longer than
// CSV_FIELD_SIZE_LIMIT characters raises CsvError "field larger than field limit (131072)", a
// record of more than CSV_RECORD_FIELD_LIMIT fields "record larger than field count limit (16384)".
//
// The reader streams: it holds one buffer of input and the current record.
class CsvReader {
 public:
  explicit CsvReader(std::istream& in, CsvOpenQuote open_quote = CsvOpenQuote::runs_to_end);
  explicit CsvReader(std::string_view text, CsvOpenQuote open_quote = CsvOpenQuote::runs_to_end);

  // The next record, nothing at the end of the data.
  std::optional<CsvRecord> next();
  // The line on which the last record returned ended (1-based).
  std::size_t line_number() const { return line_number_; }

 private:
  enum class State { StartRecord, StartField, InField, InQuoted, QuoteInQuoted, EatNewline };
  // The next byte, or -1 at the end of the data.
  int get();
  int peek();
  bool fill();
  void process(int c);
  void end_of_line();
  void add(char c);
  void save_field();

  std::istream* in_ = nullptr;
  std::string buffer_;
  std::string_view data_;
  std::size_t pos_ = 0;
  State state_ = State::StartRecord;
  std::string field_;
  std::size_t field_chars_ = 0;
  CsvRecord record_;
  std::size_t line_number_ = 0;
  CsvOpenQuote open_quote_ = CsvOpenQuote::runs_to_end;
  // The line on which the quoted field being read began.
  std::size_t quote_line_ = 0;
};

// Every record of a text.
std::vector<CsvRecord> parse_csv(std::string_view text);

// Writes records in the same dialect: a field is quoted only when it holds a
// comma, a quote or a line break (and a record of one empty field is written
// as ""), quotes are doubled, and every record ends in CR LF.
class CsvWriter {
 public:
  explicit CsvWriter(std::ostream& out) : out_(out) {}
  void write_row(const std::vector<std::string>& fields);

 private:
  std::ostream& out_;
};

// One record as written by CsvWriter, line break included.
std::string format_csv_row(const std::vector<std::string>& fields);

// Text written to a CSV file for a spreadsheet to open: a spreadsheet takes
// a field that begins with "=", "+", "-", "@", a tab or a carriage return
// for a formula and runs it, so such a field is written with an apostrophe
// before it (the mark spreadsheets themselves use for "this is text").
// A field that already begins with apostrophes followed by one of those
// characters gets one more, so that `csv_text_as_read` undoes exactly what
// was added. Every other field is written as it is.
std::string csv_text_to_write(std::string_view text);
// The same in place: `field` is made the text `csv_text_to_write` gives.
void protect_csv_text(std::string& field);

// The text a CSV field holds: a field that begins with one or more
// apostrophes followed by "=", "+", "-", "@", a tab or a carriage return
// loses its first apostrophe; every other field is kept as it is ("'hello"
// and "'" stay). For every text t, csv_text_as_read(csv_text_to_write(t))
// is t.
std::string csv_text_as_read(std::string_view text);

}  // namespace kelvo::io
