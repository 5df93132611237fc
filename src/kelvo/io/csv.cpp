/*
 * Reads CSV one record at a time, from a stream or a text in memory, and formats rows for writing.
 * `next` pulls bytes through `get` and `peek`, which refill the buffer when it runs out, and feeds
 * them to the state machine in `process`; `end_of_line` then decides whether the record is
 * complete or a quoted field goes on to the next line. On the way out, `format_csv_row` quotes
 * fields, while the apostrophe helpers mark text a spreadsheet would take for a formula and undo
 * the mark on reading.
 */
#include "kelvo/io/csv.hpp"

#include <optional>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/worded_error.hpp"

namespace kelvo::io {

namespace {

constexpr std::size_t CHUNK_SIZE = 1 << 16;
// Outside the 0 to 255 that `get` and `peek` return for bytes, so byte 0xFF is not mistaken for
// the end.
constexpr int END = -1;

// UTF-8 bytes after the first have the form 10xxxxxx. In "é" (C3 A9) the second is one, so `add`
// counts one character.
bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Where the text after its leading apostrophes begins, when a spreadsheet
// would take that text for a formula; nothing otherwise.
std::optional<std::size_t> formula_after_apostrophes(std::string_view text) {
  constexpr std::string_view FORMULA_STARTS = "=+-@\t\r";
  // "=1" gives 0 and "'=1" gives 1; "'abc", a text of apostrophes alone and an empty text give
  // nothing.
  const std::size_t start = text.find_first_not_of('\'');
  if (start == std::string_view::npos || FORMULA_STARTS.find(text[start]) == std::string_view::npos)
    return std::nullopt;
  return start;
}

}  // namespace

CsvReader::CsvReader(std::istream& in, CsvOpenQuote open_quote)
    : in_(&in), open_quote_(open_quote) {}

// `data_` views the caller's text, which must outlive the reader. With no stream to refill from,
// `fill` reports the end once the text is used up.
CsvReader::CsvReader(std::string_view text, CsvOpenQuote open_quote)
    : data_(text), open_quote_(open_quote) {}

bool CsvReader::fill() {
  if (in_ == nullptr)
    return false;
  buffer_.resize(CHUNK_SIZE);
  // A short last read sets the stream's fail bit, so the byte count decides and `bad` alone is an
  // error.
  in_->read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  buffer_.resize(static_cast<std::size_t>(in_->gcount()));
  if (in_->bad())
    throw FileError("Failed to read the CSV file");
  // The view must be set again after the resize, which may have moved or shortened the buffer.
  data_ = buffer_;
  pos_ = 0;
  return !buffer_.empty();
}

int CsvReader::get() {
  if (pos_ >= data_.size() && !fill())
    return END;
  return static_cast<unsigned char>(data_[pos_++]);
}

int CsvReader::peek() {
  if (pos_ >= data_.size() && !fill())
    return END;
  return static_cast<unsigned char>(data_[pos_]);
}

void CsvReader::add(char c) {
  // Characters, not bytes, count toward the limit.
  if (!is_continuation_byte(c)) {
    if (field_chars_ >= CSV_FIELD_SIZE_LIMIT)
      throw core::WordedCsvError(
          "field larger than field limit (" + std::to_string(CSV_FIELD_SIZE_LIMIT) + ")",
          {{"transactions.file_error.field_too_long",
            {{"limit", static_cast<std::int64_t>(CSV_FIELD_SIZE_LIMIT)}}}});
    ++field_chars_;
  }
  field_.push_back(c);
}

void CsvReader::save_field() {
  if (record_.size() >= CSV_RECORD_FIELD_LIMIT)
    throw core::WordedCsvError(
        "record larger than field count limit (" + std::to_string(CSV_RECORD_FIELD_LIMIT) + ")",
        {{"transactions.file_error.too_many_fields",
          {{"limit", static_cast<std::int64_t>(CSV_RECORD_FIELD_LIMIT)}}}});
  record_.push_back(std::move(field_));
  field_.clear();
  field_chars_ = 0;
}

// One character of a line; the line's end arrives through end_of_line.
void CsvReader::process(int c) {
  const char ch = static_cast<char>(c);
  const bool newline = ch == '\n' || ch == '\r';
  switch (state_) {
    case State::StartRecord:
      // A blank line saves no field and so becomes a record with none.
      if (newline) {
        state_ = State::EatNewline;
        return;
      }
      state_ = State::StartField;
      [[fallthrough]];
    case State::StartField:
      if (newline) {
        save_field();
        state_ = State::EatNewline;
      } else if (ch == '"') {
        state_ = State::InQuoted;
        // The lines before this one have all ended.
        quote_line_ = line_number_ + 1;
      } else if (ch == ',') {
        save_field();
      } else {
        add(ch);
        state_ = State::InField;
      }
      return;
    case State::InField:
      if (newline) {
        save_field();
        state_ = State::EatNewline;
      } else if (ch == ',') {
        save_field();
        state_ = State::StartField;
      } else {
        add(ch);
      }
      return;
    case State::InQuoted:
      if (ch == '"')
        state_ = State::QuoteInQuoted;
      else
        add(ch);
      return;
    case State::QuoteInQuoted:
      if (ch == '"') {
        add(ch);
        state_ = State::InQuoted;
      } else if (ch == ',') {
        save_field();
        state_ = State::StartField;
      } else if (newline) {
        save_field();
        state_ = State::EatNewline;
      } else {
        // Text after a closing quote joins the field: "ab"c reads as abc.
        add(ch);
        state_ = State::InField;
      }
      return;
    case State::EatNewline:
      return;
  }
}

void CsvReader::end_of_line() {
  switch (state_) {
    case State::StartRecord:
    case State::EatNewline:
      state_ = State::StartRecord;
      return;
    // Reached at the end of input without a line break, since `process` has already moved to
    // `EatNewline` when one was read.
    case State::StartField:
    case State::InField:
    case State::QuoteInQuoted:
      save_field();
      state_ = State::StartRecord;
      return;
    case State::InQuoted:
      return;
  }
}

std::optional<CsvRecord> CsvReader::next() {
  record_.clear();
  field_.clear();
  field_chars_ = 0;
  state_ = State::StartRecord;
  bool any = false;
  for (;;) {
    const int c = get();
    // No byte read in this call means that no record is left, so a final line break does not add
    // an empty one.
    if (c == END) {
      if (!any)
        return std::nullopt;
      // A last line without a line break, or a quote left open: the record
      // keeps what it holds.
      end_of_line();
      if (state_ == State::InQuoted) {
        if (open_quote_ == CsvOpenQuote::refused) {
          throw core::WordedCsvError("The quoted field that begins on line " +
                                         std::to_string(quote_line_) +
                                         " is not closed before the end of the file.",
                                     {{"transactions.file_error.open_quote",
                                       {{"line", static_cast<std::int64_t>(quote_line_)}}}});
        }
        save_field();
      }
      ++line_number_;
      return std::move(record_);
    }
    any = true;
    process(c);
    bool line_end = c == '\n';
    if (c == '\r') {
      // "\r\n" is one line end. `peek` refills if needed, so the pair is recognised across two
      // chunks; inside quotes both bytes join the field.
      if (peek() == '\n')
        process(get());
      line_end = true;
    }
    if (line_end) {
      ++line_number_;
      end_of_line();
      if (state_ == State::StartRecord)
        return std::move(record_);
    }
  }
}

std::vector<CsvRecord> parse_csv(std::string_view text) {
  CsvReader reader(text);
  std::vector<CsvRecord> records;
  while (auto record = reader.next())
    records.push_back(std::move(*record));
  return records;
}

std::string format_csv_row(const std::vector<std::string>& fields) {
  std::string line;
  // A bare line break would be read back as a record without fields, so a single empty field is
  // written quoted.
  if (fields.size() == 1 && fields[0].empty())
    return "\"\"\r\n";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0)
      line.push_back(',');
    const std::string& f = fields[i];
    if (f.find_first_of(",\"\r\n") == std::string::npos) {
      line += f;
      continue;
    }
    line.push_back('"');
    for (const char c : f) {
      if (c == '"')
        line.push_back('"');
      line.push_back(c);
    }
    line.push_back('"');
  }
  line += "\r\n";
  return line;
}

std::string csv_text_to_write(std::string_view text) {
  std::string out(text);
  protect_csv_text(out);
  return out;
}

void protect_csv_text(std::string& field) {
  // Text that already has apostrophes before its formula sign gets one more: "'=1" becomes "''=1",
  // and `csv_text_as_read` takes one off again.
  if (formula_after_apostrophes(field))
    field.insert(field.begin(), '\'');
}

std::string csv_text_as_read(std::string_view text) {
  const std::optional<std::size_t> start = formula_after_apostrophes(text);
  // "=1" and "'abc" come back as they are; an apostrophe is removed only from a run that leads to
  // a formula start.
  if (!start || *start == 0)
    return std::string(text);
  return std::string(text.substr(1));
}

void CsvWriter::write_row(const std::vector<std::string>& fields) {
  const std::string line = format_csv_row(fields);
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
}

}  // namespace kelvo::io
