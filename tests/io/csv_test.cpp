/*
 * Pins down how CSV text is split into records and written back, and which bytes are refused as
 * UTF-8. Most reader cases pass whole texts to parse_csv; one pulls records from a CsvReader until
 * next() gives nothing. The writer case feeds format_csv_row output back to parse_csv, so the two
 * must agree on quoting. Utf8Checker takes chunks and must be closed with finish(), while
 * check_utf8_file does the check for a file on disk.
 */
#include "kelvo/io/csv.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kelvo/core/errors.hpp"
#include "kelvo/io/files.hpp"
#include "support/expect_error.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::io {
namespace {

using Records = std::vector<CsvRecord>;

TEST(CsvReader, DialectCases) {
  struct Case {
    const char* name;
    std::string text;
    Records expected;
  };
  // In the blank-line case the first LF ends "a"; then LF, CR LF and a lone CR each end an empty
  // record, so CR LF counts as one break.
  const Case cases[] = {
      {"empty data", "", {}},
      {"final line break adds nothing", "a,b\r\n", {{"a", "b"}}},
      {"last line without a break", "a,b\nc", {{"a", "b"}, {"c"}}},
      {"blank lines are records without fields", "a\n\n\r\n\rb\n", {{"a"}, {}, {}, {}, {"b"}}},
      {"empty fields", ",\n,,\n", {{"", ""}, {"", "", ""}}},
      {"quoted commas, quotes and line breaks kept as written",
       "\"x, y\",\"say \"\"hi\"\"\",\"two\r\nlines\",\"\"\r\n",
       {{"x, y", "say \"hi\"", "two\r\nlines", ""}}},
      {"CR alone ends a line", "a\rb\r", {{"a"}, {"b"}}},
      {"a quote inside an unquoted field is kept", "ab\"c,d\n", {{"ab\"c", "d"}}},
      {"text after a closing quote joins the field", "\"d\"e,f\n", {{"de", "f"}}},
      {"an open quote runs to the end", "last,\"open\nmore", {{"last", "open\nmore"}}},
      {"semicolons are no separator", "Fecha;Monto\n", {{"Fecha;Monto"}}},
      {"a byte-order mark stays in the first field",
       "\xEF\xBB\xBFid,x\n",
       {{"\xEF\xBB\xBFid", "x"}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_csv(c.text), c.expected) << c.name;
}

TEST(CsvReader, StreamsAcrossBufferBoundaries) {
  // Records far longer than the read buffer, CR LF split between reads.
  std::string text;
  const std::string long_field(100'000, 'x');
  // Each record spans two lines, since its first field ends with a quoted CR LF that must survive
  // as data.
  for (int i = 0; i < 5; ++i)
    text += "\"" + long_field + "\r\n" + "\"," + std::to_string(i) + "\r\n";
  std::istringstream in(text);
  CsvReader reader(in);
  int count = 0;
  while (auto record = reader.next()) {
    ASSERT_EQ(record->size(), 2u);
    EXPECT_EQ((*record)[0], long_field + "\r\n");
    EXPECT_EQ((*record)[1], std::to_string(count));
    ++count;
  }
  // Without this, a reader that gave no records would skip the loop and pass.
  EXPECT_EQ(count, 5);
  // Line breaks inside quotes count too: 5 records of 2 lines each make 10.
  EXPECT_EQ(reader.line_number(), 10u);
}

TEST(CsvReader, FieldLimitCountsCharacters) {
  const std::string at_limit(CSV_FIELD_SIZE_LIMIT, 'a');
  EXPECT_EQ(parse_csv(at_limit + "\n")[0][0].size(), CSV_FIELD_SIZE_LIMIT);
  // Two-byte characters: the limit is in characters, not bytes.
  std::string accented;
  for (std::size_t i = 0; i < CSV_FIELD_SIZE_LIMIT; ++i)
    accented += "\xC3\xA9";
  EXPECT_EQ(parse_csv(accented)[0][0].size(), 2 * CSV_FIELD_SIZE_LIMIT);
  test::expect_error<CsvError>([&] { parse_csv(at_limit + "a"); },
                               "field larger than field limit (131072)");
  // The doubled quote decodes to one character, which brings the field to the limit plus one.
  EXPECT_THROW(parse_csv("\"" + at_limit + "\"\"\""), CsvError);
}

TEST(CsvReader, RecordFieldCountIsLimited) {
  // At the limit, the last field ending the line or the data.
  const std::string commas(CSV_RECORD_FIELD_LIMIT - 1, ',');
  // One comma fewer than the limit separates exactly 16384 fields, all empty here.
  EXPECT_EQ(parse_csv(commas + "\nx")[0].size(), CSV_RECORD_FIELD_LIMIT);
  EXPECT_EQ(parse_csv(commas + "\"q\"")[0].size(), CSV_RECORD_FIELD_LIMIT);
  // One more comma makes 16385 fields, whether the last is empty, text or quoted. The short record
  // in front shows that the limit holds for later records too.
  for (const std::string& over : {commas + ",", commas + ",\n", commas + ",x", commas + ",\"\""})
    test::expect_error<CsvError>([&] { parse_csv("a,b\n" + over); },
                                 "record larger than field count limit (16384)");
}

TEST(CsvWriter, MinimalQuotingAndCrLf) {
  EXPECT_EQ(format_csv_row({"1", "plain", "a,b", "say \"hi\"", "two\nlines", "cr\r", ""}),
            "1,plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\r\",\r\n");
  // A lone empty field needs quotes, because a blank line reads back as a record without fields.
  // With two fields the comma is enough.
  EXPECT_EQ(format_csv_row({""}), "\"\"\r\n");
  EXPECT_EQ(format_csv_row({"", ""}), ",\r\n");
  // What the writer writes, the reader reads back.
  const std::vector<std::string> row = {"", " spaced ", "x,\"y\"\r\nz", "\xC3\xA9"};
  EXPECT_EQ(parse_csv(format_csv_row(row) + format_csv_row({""})), (Records{row, {""}}));
}

TEST(Utf8Check, RefusesMalformedSequencesAcrossChunks) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"plain ascii", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},  // é € emoji
      {"\xEF\xBB\xBF", true},                          // byte-order mark
      {"\xFF", false},
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xC3", false},              // cut short
      {"a\x80", false},             // stray continuation
  };
  for (const Case& c : cases) {
    // Fed one byte at a time, so every split point is crossed.
    Utf8Checker checker;
    bool valid = true;
    try {
      // The view covers only the loop variable, so a sequence's progress has to live in the
      // checker between calls.
      for (const char b : c.bytes)
        checker.feed(std::string_view(&b, 1));
      // A lead byte such as C3 may still be completed by the next chunk, so a sequence cut short
      // shows only here.
      checker.finish();
    } catch (const EncodingError&) {
      valid = false;
    }
    EXPECT_EQ(valid, c.valid) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8Check, FileErrorsNameTheFile) {
  test::TempDir dir;
  EXPECT_THROW(check_utf8_file(dir.path() / "absent.csv"), FileNotFoundError);
  EXPECT_THROW(check_utf8_file(dir.path()), FileError);
  const auto path = dir.path() / "latin1.csv";
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // it is checked. Counting from 0, the lines before take 12 and 10 bytes and "caf" 3, which puts
  // E9 at 25.
  std::ofstream(path, std::ios::binary) << "type,amount\nexpense,5\ncaf\xE9,1\n";
  test::expect_error<EncodingError>([&] { check_utf8_file(path); },
                                    testing::HasSubstr("0xe9 at position 25"));
}

}  // namespace
}  // namespace kelvo::io
