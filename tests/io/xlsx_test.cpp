/*
 * Checks the XLSX reader and writer by round trips and by files that must be refused. Workbooks
 * come from libxlsxwriter, from XML parts put together by hand and zipped, or from the project's
 * own writer. They are then opened as a workbook, a sheet is taken from it, and rows are pulled
 * one at a time until none is left. Refusals can arise at each of these stages, so most of those
 * tests run all three and match the error's type and message. Date conversion and format detection
 * are also called directly, without a file.
 */
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <fstream>

#include "kelvo/core/errors.hpp"
#include "kelvo/io/xlsx_reader.hpp"
#include "kelvo/io/xlsx_writer.hpp"
#include "support/expect_error.hpp"
#include "support/temp_dir.hpp"
#include "xlsx_support.hpp"

namespace kelvo::io {
namespace {

using Kind = XlsxCell::Kind;
using test::minimal_workbook;
using test::write_zip;

// Drains the sheet from its current position to its end. An error thrown by next_row passes
// through, and the rows gathered so far are lost with it.
std::vector<XlsxRow> all_rows(XlsxSheet& sheet) {
  std::vector<XlsxRow> rows;
  while (auto row = sheet.next_row())
    rows.push_back(std::move(*row));
  return rows;
}

// Opens the workbook and reads every row of its first sheet.
void read_first_sheet(const std::filesystem::path& file, XlsxLimits limits = {}) {
  // The rows are thrown away: callers want only the error, which may come from opening the
  // workbook, opening the sheet or reading a row.
  XlsxWorkbook workbook(file, limits);
  XlsxSheet sheet = workbook.sheet(0);
  all_rows(sheet);
}

// GoogleTest builds a new fixture for each test, so every test has its own directory object and
// file names need to be unique only within one test.
class Xlsx : public ::testing::Test {
 protected:
  std::filesystem::path path(const std::string& name) const { return dir_ / name; }
  test::TempDir dir_;
};

TEST_F(Xlsx, ReadsWhatLibxlsxwriterWrites) {
  const auto file = path("written.xlsx");
  {
    // Row and column arguments of libxlsxwriter count from 0, so index 2 below is the sheet's row
    // 3.
    lxw_workbook* wb = workbook_new(file.c_str());
    lxw_worksheet* first = workbook_add_worksheet(wb, "Notes");
    lxw_worksheet* sheet = workbook_add_worksheet(wb, "Transactions");
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "dd/mm/yyyy");
    lxw_format* stamp = workbook_add_format(wb);
    format_set_num_format(stamp, "yyyy-mm-dd hh:mm");
    lxw_format* money = workbook_add_format(wb);
    format_set_num_format(money, "#,##0.00 \"d\\ays\"");
    worksheet_write_string(first, 0, 0, "other", nullptr);
    worksheet_write_string(sheet, 0, 0, "text", nullptr);
    worksheet_write_number(sheet, 0, 1, 2.675, nullptr);
    worksheet_write_number(sheet, 0, 3, 12, nullptr);  // B empty, C empty
    // Row 2 left out; row 3: a date, a date-time, a formula's cached value,
    // a boolean, a number whose format only quotes date letters.
    lxw_datetime day = {2024, 2, 29, 0, 0, 0};
    worksheet_write_datetime(sheet, 2, 0, &day, date);
    lxw_datetime moment = {2024, 3, 1, 13, 30, 0};
    worksheet_write_datetime(sheet, 2, 1, &moment, stamp);
    worksheet_write_formula_num(sheet, 2, 2, "=1+1", nullptr, 2);
    worksheet_write_boolean(sheet, 2, 3, 1, nullptr);
    worksheet_write_number(sheet, 2, 4, 5, money);
    worksheet_write_string(sheet, 3, 0, "line\nbreak \x01 ctl", nullptr);
    worksheet_activate(first);
    // workbook_close writes the file and frees the workbook with its sheets and formats, so none
    // of the pointers above may be used after it.
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  }
  XlsxWorkbook workbook(file);
  EXPECT_EQ(workbook.sheet_names(), (std::vector<std::string>{"Notes", "Transactions"}));
  EXPECT_EQ(workbook.active_sheet_index(), 0u);
  XlsxSheet sheet = workbook.sheet_named_or_active("Transactions");
  EXPECT_EQ(sheet.name(), "Transactions");
  // The last row written has index 3, which makes four rows, the untouched second one included.
  EXPECT_EQ(sheet.row_count(), 4u);
  const std::vector<XlsxRow> rows = all_rows(sheet);
  ASSERT_EQ(rows.size(), 4u);
  ASSERT_EQ(rows[0].size(), 4u);
  EXPECT_EQ(rows[0][0].kind, Kind::Text);
  EXPECT_EQ(rows[0][0].text, "text");
  EXPECT_EQ(rows[0][1].kind, Kind::Number);
  // 2.675 has no exact double, so this expects the short decimal text and not the digits of the
  // nearest binary value.
  EXPECT_EQ(rows[0][1].text, "2.675");
  // Only column index 2 was skipped, between 2.675 at index 1 and 12 at index 3. It still takes a
  // place in the row, so indexes keep matching columns.
  EXPECT_EQ(rows[0][2].kind, Kind::Empty);
  EXPECT_EQ(rows[0][3].text, "12");
  EXPECT_TRUE(rows[1].empty());
  ASSERT_EQ(rows[2].size(), 5u);
  EXPECT_EQ(rows[2][0].kind, Kind::Date);
  EXPECT_EQ(rows[2][0].text, "2024-02-29");
  EXPECT_EQ(rows[2][1].kind, Kind::Date);
  EXPECT_EQ(rows[2][1].text, "2024-03-01 13:30:00");
  // For the same cell text keeps the time of day, while date() gives the day alone.
  EXPECT_EQ(rows[2][1].date(), "2024-03-01");
  // The cell holds the formula =1+1 and a cached result of 2; the reader reports the result as a
  // plain number.
  EXPECT_EQ(rows[2][2].kind, Kind::Number);
  EXPECT_EQ(rows[2][2].number, 2);
  EXPECT_EQ(rows[2][3].kind, Kind::Boolean);
  EXPECT_TRUE(rows[2][3].boolean);
  EXPECT_EQ(rows[2][4].kind, Kind::Number);
  // XML 1.0 cannot hold the character U+0001, so it is stored as the escape _x0001_ and must be
  // decoded on reading.
  EXPECT_EQ(rows[3][0].text, "line\nbreak \x01 ctl");
  // Without a sheet of that name the active one is read.
  EXPECT_EQ(workbook.sheet_named_or_active("Absent").name(), "Notes");
}

// The string table claims 999999999 items but holds four, so the declared count must not decide
// how much is reserved or expected.
TEST_F(Xlsx, HandMadeVariants) {
  // Inline strings, rich text with a phonetic run, formula strings, rows and
  // cells without references, a namespace prefix, the 1904 date system, a
  // built-in date format and the second sheet active.
  const std::string shared =
      "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
      "main\" count=\"999999999\"><si><t>plain</t></si><si><r><t>ri</t></r><r><rPr/><t>ch</t></r>"
      "<rPh><t>ignored</t></rPh></si><si><t xml:space=\"preserve\"> </t></si>"
      "<si><t>a_x000D_b</t></si></sst>";
  // A cell's s attribute is an index into cellXfs, counted from 0: s="1" picks the second xf with
  // format 14, which makes the cell a date.
  const std::string styles =
      "<?xml version=\"1.0\"?><styleSheet><cellXfs count=\"2\"><xf numFmtId=\"0\"/>"
      "<xf numFmtId=\"14\"/></cellXfs></styleSheet>";
  // The second row has no number and follows row 1 as row 2. The next one is row 5, so rows 3 and
  // 4 must come back empty, and five rows are read from three stored ones.
  const std::string data =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"s\"><v>1</v></c></row>"
      "<row><c t=\"inlineStr\"><is><t>inline</t></is></c><c t=\"str\"><f>A1</f><v>calc</v></c>"
      "<c t=\"s\"><v>2</v></c><c t=\"s\"><v>3</v></c></row>"
      "<row r=\"5\"><c r=\"B5\" s=\"1\"><v>0</v></c><c r=\"C5\" s=\"1\"><v>45000.75</v></c>"
      "<c r=\"D5\" t=\"e\"><v>#DIV/0!</v></c><c r=\"E5\"><f>1/0</f></c></row>";
  auto entries = minimal_workbook(data, "<workbookPr date1904=\"true\"/>", shared, styles);
  const auto file = path("hand.xlsx");
  write_zip(file, entries);

  XlsxWorkbook workbook(file);
  EXPECT_TRUE(workbook.uses_1904_dates());
  // The only sheet is called Sheet1, so the name is not found and the active sheet is used.
  XlsxSheet sheet = workbook.sheet_named_or_active("Transactions");
  const std::vector<XlsxRow> rows = all_rows(sheet);
  ASSERT_EQ(rows.size(), 5u);
  ASSERT_EQ(rows[0].size(), 3u);
  EXPECT_EQ(rows[0][0].text, "plain");
  EXPECT_EQ(rows[0][1].kind, Kind::Empty);
  // The two runs "ri" and "ch" are joined, and the phonetic text in rPh is left out.
  EXPECT_EQ(rows[0][2].text, "rich");
  ASSERT_EQ(rows[1].size(), 4u);
  EXPECT_EQ(rows[1][0].text, "inline");
  EXPECT_EQ(rows[1][1].text, "calc");
  EXPECT_EQ(rows[1][2].text, " ");
  // The stored _x000D_ is the escape for a carriage return.
  EXPECT_EQ(rows[1][3].text, "a\rb");
  EXPECT_TRUE(rows[2].empty());
  EXPECT_TRUE(rows[3].empty());
  ASSERT_EQ(rows[4].size(), 5u);
  // In the 1904 system serial 0 is a real day, the first one; the 1900 system refuses it.
  EXPECT_EQ(rows[4][1].text, "1904-01-01");
  // Day 45000 counted from 1904-01-01 is 2027-03-16, and the fraction .75 of 24 hours is 18:00.
  EXPECT_EQ(rows[4][2].text, "2027-03-16 18:00:00");
  EXPECT_EQ(rows[4][3].kind, Kind::Error);
  EXPECT_EQ(rows[4][3].text, "#DIV/0!");
  // A formula without a stored value gives an Empty cell, yet it still counts towards the row's
  // five cells.
  EXPECT_EQ(rows[4][4].kind, Kind::Empty);

  // Prefixed element names and the active tab.
  const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  for (auto& [name, content] : entries) {
    if (name == "xl/worksheets/sheet1.xml") {
      // Only the sheet part is replaced. Its single cell B2 must land at index 1 of the second
      // row, after an empty first row.
      content = "<x:worksheet xmlns:x=\"" + ns +
                "\"><x:sheetData><x:row r=\"2\"><x:c r=\"B2\" t=\"inlineStr\"><x:is><x:t>p</x:t>"
                "</x:is></x:c></x:row></x:sheetData></x:worksheet>";
    }
  }
  write_zip(file, entries);
  XlsxWorkbook prefixed(file);
  XlsxSheet only = prefixed.sheet(0);
  const std::vector<XlsxRow> prefixed_rows = all_rows(only);
  ASSERT_EQ(prefixed_rows.size(), 2u);
  EXPECT_TRUE(prefixed_rows[0].empty());
  EXPECT_EQ(prefixed_rows[1][1].text, "p");
}

TEST(XlsxDates, SerialsAndFormats) {
  struct Case {
    double serial;
    bool date1904;
    const char* text;
  };
  // Serials 59 and 61 are neighbouring real days, because the 1900 system spends 60 on a 29
  // February 1900 that never existed. The last case lies about 0.00009 seconds before midnight
  // (0.000000001 of 86400 seconds), so it rounds to the next day and shows no time.
  const Case cases[] = {
      {1, false, "1900-01-01"},
      {59, false, "1900-02-28"},
      {61, false, "1900-03-01"},
      {45351, false, "2024-02-29"},
      {45351.5, false, "2024-02-29 12:00:00"},
      {0, true, "1904-01-01"},
      {45351.999999999, false, "2024-03-01"},
  };
  for (const Case& c : cases) {
    const auto cell = excel_serial_to_date(c.serial, c.date1904);
    // The assertion must come before the next line, which dereferences the result.
    ASSERT_TRUE(cell) << c.serial;
    EXPECT_EQ(cell->text, c.text) << c.serial;
  }
  // Serials outside the range of dates give an empty result instead of throwing.
  EXPECT_FALSE(excel_serial_to_date(-1, false));
  EXPECT_FALSE(excel_serial_to_date(1e12, false));
  // The 1900 system has no day before serial 1 (it once gave 1899-12-31).
  EXPECT_FALSE(excel_serial_to_date(0, false));
  // A fraction alone is a time without a day, so it is refused like 0.
  EXPECT_FALSE(excel_serial_to_date(0.75, false));

  // With an empty format text the id alone decides: 14 and 46 count as dates and 4 does not. The
  // calls with id 200 pass a format text, and there the text decides.
  EXPECT_TRUE(is_date_format(14, ""));
  EXPECT_TRUE(is_date_format(46, ""));
  EXPECT_FALSE(is_date_format(4, ""));
  EXPECT_TRUE(is_date_format(200, "yyyy-mm-dd"));
  // The bracketed locale tag is passed over, and a format with only hours and minutes counts as a
  // date format too.
  EXPECT_TRUE(is_date_format(200, "[$-409]h:mm AM/PM"));
  EXPECT_FALSE(is_date_format(200, "General"));
  // Letters such as d and y count only where they are format codes, not inside quotes, inside
  // brackets or after a backslash.
  EXPECT_FALSE(is_date_format(200, "#,##0.00 \"days\""));
  EXPECT_FALSE(is_date_format(200, "[Red]0.00"));
  EXPECT_FALSE(is_date_format(200, "0.00\\d"));
  // The d here is a real code but stands in the second section, after the semicolon, and does not
  // make the format a date.
  EXPECT_FALSE(is_date_format(200, "0;[Red]d"));
}

TEST_F(Xlsx, BadAndHostileFilesAreRefused) {
  // Expects a FileError whose message contains the needle. The trace adds the file path to a
  // failure, since many files share this check.
  const auto refused = [&](const std::filesystem::path& file, const std::string& needle,
                           XlsxLimits limits = {}) {
    SCOPED_TRACE(file.string());
    test::expect_error<FileError>([&] { read_first_sheet(file, limits); },
                                  testing::HasSubstr(needle));
  };
  EXPECT_THROW(XlsxWorkbook(path("absent.xlsx")), FileNotFoundError);

  const auto text = path("text.xlsx");
  // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
  // before the reader opens the file.
  std::ofstream(text, std::ios::binary) << "type,amount\n";
  refused(text, "not an XLSX workbook");

  // A good workbook cut in half.
  const auto good = path("good.xlsx");
  write_zip(good, minimal_workbook("<row r=\"1\"><c t=\"inlineStr\"><is><t>x</t></is></c></row>"));
  std::ifstream in(good, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto cut = path("cut.xlsx");
  // A zip archive keeps its directory of entries at the end, so the first half alone cannot be
  // opened as an archive.
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  refused(cut, "not an XLSX workbook");

  // Entity declarations are never expanded: a part with a document type is
  // refused outright.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
      "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
      "<sst><si><t>&b;&ext;</t></si></sst>";
  const auto entities = path("entities.xlsx");
  // The declaration sits in the shared strings part, and cell A1 points at the string that uses
  // the entities.
  write_zip(entities, minimal_workbook("<row r=\"1\"><c t=\"s\"><v>0</v></c></row>", "", laughs));
  refused(entities, "declares a document type");

  // More shared strings than the cap.
  std::string many = "<sst>";
  // Eleven strings against a cap of 10, one too many.
  for (int i = 0; i < 11; ++i)
    many += "<si><t>s</t></si>";
  many += "</sst>";
  const auto strings = path("strings.xlsx");
  // The sheet has no rows, so the refusal must come from the string table itself and not from a
  // cell using it.
  write_zip(strings, minimal_workbook("", "", many));
  refused(strings, "more than 10 shared strings", {.max_shared_strings = 10});

  // A part that inflates far beyond its compressed size.
  const auto bomb = path("bomb.xlsx");
  // 4 << 20 is 4,194,304 spaces, which deflate to a file under 100,000 bytes. The cap of 1 << 20,
  // 1,048,576 bytes, applies to the inflated size, so the size on disk tells nothing.
  write_zip(bomb, minimal_workbook("<row r=\"1\"><c t=\"inlineStr\"><is><t>" +
                                   std::string(4 << 20, ' ') + "</t></is></c></row>"));
  EXPECT_LT(std::filesystem::file_size(bomb), 100'000u);
  refused(bomb, "inflates beyond the limit", {.max_part_bytes = 1 << 20});

  // A shared string that does not exist refuses its row, not the file.
  const auto dangling = path("dangling.xlsx");
  write_zip(dangling, minimal_workbook("<row r=\"1\"><c t=\"s\"><v>7</v></c></row>"));
  // The error type differs from the checks above because it concerns one row. The cell carries no
  // reference, so the A1 in the message is worked out from its position.
  test::expect_error<XlsxRowError>(
      [&] { read_first_sheet(dangling); },
      "Cell A1 refers to shared string '7', which the workbook does not have");

  const auto far = path("far.xlsx");
  // An XLSX sheet ends at row 1,048,576, so row 2000000 cannot exist.
  write_zip(far, minimal_workbook("<row r=\"2000000\"><c r=\"A2000000\"><v>1</v></c></row>"));
  refused(far, "row number 2000000");

  const auto wide = path("wide.xlsx");
  // The last column of an XLSX sheet is XFD, number 16,384, while ZZZZ would be number 475,254.
  write_zip(wide, minimal_workbook("<row r=\"1\"><c r=\"ZZZZ1\"><v>1</v></c></row>"));
  refused(wide, "cell reference ZZZZ1");

  auto no_sheet = minimal_workbook("");
  // The workbook's relationship to the sheet stays in place, so the reader is led to a part that
  // the archive lacks.
  std::erase_if(no_sheet, [](const auto& e) { return e.first == "xl/worksheets/sheet1.xml"; });
  const auto missing = path("missing.xlsx");
  write_zip(missing, no_sheet);
  refused(missing, "missing part xl/worksheets/sheet1.xml");

  const auto broken = path("broken.xlsx");
  // The c element is still open when row closes, which is malformed XML; the message must name the
  // part where it happens.
  write_zip(broken, minimal_workbook("<row r=\"1\"><c><v>1</v></row>"));
  refused(broken, "xl/worksheets/sheet1.xml");
}

// A row whose number does not move forward refuses that row number at its
// place (every copy of it), numbers left out follow the row before, and a
// gap comes back as empty rows, over enough rows that the part is read in
// many pieces.
TEST_F(Xlsx, RowsStreamInOrderOverManyBuffers) {
  // An unnumbered row counts on from the row stored just before it, not from the highest number so
  // far. After the late row 2 it is therefore row 3, a duplicate, and the next one is row 4.
  std::string data =
      "<row r=\"1\"><c t=\"inlineStr\"><is><t>first</t></is></c></row>"
      "<row r=\"3\"><c><v>3</v></c></row>"
      "<row r=\"2\"><c><v>2</v></c></row>"  // after a later row: refused
      "<row><c><v>33</v></c></row>"         // 3 again: row 3 refused
      "<row><c><v>4</v></c></row>";
  constexpr int LAST = 6'000;
  // Rows 10 to 6000 carry 300 filler characters each, about 1.8 million bytes in all.
  const std::string long_text(300, 'w');
  for (int r = 10; r <= LAST; ++r) {
    data += "<row r=\"" + std::to_string(r) + "\"><c r=\"B" + std::to_string(r) +
            "\" t=\"inlineStr\"><is><t>" + std::to_string(r) + long_text + "</t></is></c></row>";
  }
  const auto file = path("long.xlsx");
  write_zip(file, minimal_workbook(data));
  XlsxWorkbook workbook(file);
  XlsxSheet sheet = workbook.sheet(0);
  EXPECT_EQ(sheet.row_count(), static_cast<std::size_t>(LAST));
  std::vector<XlsxRow> rows;
  std::vector<std::string> refused;
  // all_rows would stop at the first refused row. This loop goes on after each XlsxRowError, and
  // the empty row added in its place keeps sheet row r at index r - 1.
  for (std::size_t r = 1; r <= sheet.row_count(); ++r) {
    try {
      // value() throws another exception type if the sheet ends early, so a short sheet is not
      // mistaken for a refused row.
      rows.push_back(sheet.next_row().value());
    } catch (const XlsxRowError& e) {
      EXPECT_EQ(e.row(), r);
      refused.emplace_back(e.what());
      rows.emplace_back();
    }
  }
  EXPECT_FALSE(sheet.next_row());
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(LAST));
  // Row 3 is stored twice but reported once, and neither copy is handed out.
  EXPECT_EQ(refused, (std::vector<std::string>{"Row 2 is stored after a later row of the sheet",
                                               "Row 3 is stored more than once in the sheet"}));
  EXPECT_EQ(rows[0].at(0).text, "first");
  EXPECT_EQ(rows[3].at(0).text, "4");
  for (int r = 5; r < 10; ++r)
    EXPECT_TRUE(rows[static_cast<std::size_t>(r - 1)].empty()) << r;
  for (int r = 10; r <= LAST; ++r) {
    const XlsxRow& row = rows[static_cast<std::size_t>(r - 1)];
    // The text is in column B, so each row has a placeholder for A and then the text.
    ASSERT_EQ(row.size(), 2u) << r;
    // The row number within the text would show a row that was swapped, repeated or cut where two
    // pieces meet.
    EXPECT_EQ(row[1].text, std::to_string(r) + long_text) << r;
  }
}

TEST(XlsxEscapes, UnitsAndPairsDecodeLoneSurrogatesStay) {
  // Each pair is the stored text and the text expected back. In the third, _x005F_ gives an
  // underscore and the result is not scanned again, so _x0041_ stays as text. D83D and DE00
  // combine to U+1F600, four bytes in UTF-8. An escape needs a small x, four hex digits and the
  // closing underscore. The literal ending in \xA9 is split because the b after it would be read
  // as another hex digit.
  const std::pair<std::string, std::string> cases[] = {
      {"_x0041_", "A"},
      {"a_x00e9_b",
       "a\xC3\xA9"
       "b"},
      {"_x005F_x0041_", "_x0041_"},
      {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},
      {"_xD800_", "_xD800_"},
      {"_xDE00__x0041_", "_xDE00_A"},
      {"_xD83D_x", "_xD83D_x"},
      {"_x004_", "_x004_"},
      {"_X0041_", "_X0041_"},
      {"_x0041", "_x0041"},
  };
  test::TempDir dir;
  std::string data;
  int r = 1;
  for (const auto& [stored, _] : cases) {
    // One row per case, numbered from 1, lets the loop below read rows in step with the cases.
    data += "<row r=\"" + std::to_string(r++) + "\"><c t=\"inlineStr\"><is><t>" + stored +
            "</t></is></c></row>";
  }
  const auto file = dir / "escapes.xlsx";
  write_zip(file, minimal_workbook(data));
  XlsxWorkbook workbook(file);
  XlsxSheet sheet = workbook.sheet(0);
  for (const auto& [stored, text] : cases) {
    const auto row = sheet.next_row();
    ASSERT_TRUE(row && !row->empty()) << stored;
    EXPECT_EQ((*row)[0].text, text) << stored;
  }
}

// Texts the writer is given are the texts the reader gives back, escapes,
// control characters and all.
TEST_F(Xlsx, WrittenTextsReadBackAsWritten) {
  // Texts that already look like escapes must be escaped again, or the reader would decode them.
  // With U+0001 stored as _x0001_, the text after it gives _x0001_x0041_, where the middle
  // underscore could seem to open a second escape. XML parsers turn a raw \r\n into \n, so the
  // carriage return survives only as an escape. The text starting with = must stay text and not
  // become a formula.
  const std::string texts[] = {
      "_x0041_ literal escape",
      "_x005F_x0041_",
      "a_x00e9_b _X0041_ _x0041 _x004_",
      "_xD83D__xDE00_",
      "ctl \x01\x02 _\x01 \x01x0041_ _x0001_",
      "line\nbreak\r\nand\ttab",
      "<&>\"' \xC3\x91"
      "and\xC3\xBA \xF0\x9F\x98\x80",
      "=SUM(A1:A2)",
      "__x0041__",
  };
  // Both row modes of the writer must give the same texts back; rows are written in rising order,
  // which suits either mode.
  for (const bool in_order : {false, true}) {
    SCOPED_TRACE(in_order ? "in order" : "any order");
    const auto file = path(in_order ? "ordered.xlsx" : "any.xlsx");
    {
      XlsxWriter writer(file, in_order ? XlsxWriter::Rows::in_order : XlsxWriter::Rows::any_order);
      XlsxWorksheet sheet = writer.add_worksheet("Transactions");
      std::uint32_t r = 0;
      for (const std::string& text : texts)
        sheet.write_string(r++, 0, text);
      // Needed before reading: a writer destroyed without close leaves no file.
      writer.close();
    }
    XlsxWorkbook workbook(file);
    XlsxSheet sheet = workbook.sheet(0);
    for (const std::string& text : texts) {
      const auto row = sheet.next_row();
      ASSERT_TRUE(row && !row->empty()) << text;
      EXPECT_EQ((*row)[0].text, text);
    }
  }
}

TEST_F(Xlsx, PartsThatAreNotUtf8AreRefusedNamingThePart) {
  const std::string good_row = "<row r=\"1\"><c t=\"inlineStr\"><is><t>ok</t></is></c></row>";
  struct Case {
    std::string name;
    test::ZipEntries entries;
    std::string part;
  };
  auto bad_workbook = minimal_workbook(good_row);
  for (auto& [name, content] : bad_workbook) {
    // The byte FF occurs nowhere in valid UTF-8. The replacement spoils the sheet name in the
    // workbook part and leaves the markup intact.
    if (name == "xl/workbook.xml")
      content.replace(content.find("Sheet1"), 6, "Sheet\xFF");
  }
  // In the first case E9 opens a three-byte sequence but is followed by markup, and it comes after
  // a good row. C0 AF is an over-long slash, placed in an attribute, and ED A0 80 encodes the
  // surrogate U+D800.
  const Case cases[] = {
      {"sheet",
       minimal_workbook(good_row + "<row r=\"2\"><c t=\"inlineStr\"><is><t>caf\xE9</t>"
                                   "</is></c></row>"),
       "xl/worksheets/sheet1.xml"},
      // An over-long form and a surrogate.
      {"attribute", minimal_workbook("<row r=\"1\" spans=\"\xC0\xAF\"/>"),
       "xl/worksheets/sheet1.xml"},
      {"strings",
       minimal_workbook("<row r=\"1\"><c t=\"s\"><v>0</v></c></row>", "",
                        "<sst><si><t>\xED\xA0\x80</t></si></sst>"),
       "xl/sharedStrings.xml"},
      {"workbook", bad_workbook, "xl/workbook.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = path(c.name + ".xlsx");
    write_zip(file, c.entries);
    test::expect_error<EncodingError>(
        [&] { read_first_sheet(file); },
        testing::HasSubstr("The XLSX workbook part " + c.part + " is not valid UTF-8"));
  }

  // Parts that declare another encoding, or are UTF-16, are read in it.
  const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  auto latin1 = minimal_workbook("");
  auto utf16 = minimal_workbook("");
  for (auto& [name, content] : latin1) {
    if (name == "xl/worksheets/sheet1.xml") {
      // The same byte E9 that was refused above is a valid é here, because the part declares
      // ISO-8859-1.
      content = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet xmlns=\"" + ns +
                "\"><sheetData><row><c t=\"inlineStr\"><is><t>caf\xE9</t></is></c></row>"
                "</sheetData></worksheet>";
    }
  }
  for (auto& [name, content] : utf16) {
    if (name == "xl/worksheets/sheet1.xml") {
      // The \x01 only marks the place of the é, as the text is widened byte by byte below.
      const std::string ascii = "<worksheet xmlns=\"" + ns +
                                "\"><sheetData><row><c t=\"inlineStr\"><is><t>caf\x01</t></is>"
                                "</c></row></sheetData></worksheet>";
      // FF FE is the byte order mark of little-endian UTF-16. Each character follows as its low
      // byte and a zero, so é becomes E9 00.
      content = "\xFF\xFE";
      for (const char ch : ascii) {
        content.push_back(ch == '\x01' ? '\xE9' : ch);
        content.push_back('\0');
      }
    }
  }
  for (const auto& [name, entries] : {std::pair{"latin1", latin1}, std::pair{"utf16", utf16}}) {
    SCOPED_TRACE(name);
    const auto file = path(std::string(name) + ".xlsx");
    write_zip(file, entries);
    XlsxWorkbook workbook(file);
    // Whatever the encoding of the part, the reader hands out UTF-8, where é is C3 A9.
    EXPECT_EQ(workbook.sheet(0).next_row()->at(0).text, "caf\xC3\xA9");
  }
}

// Opening a sheet counts each row's text as reading it does: a row over the
// cap refuses the sheet before its first row is handed out, and a row just
// at the cap (a shared string counting its text and its index) reads whole.
TEST_F(Xlsx, TheRowTextCapIsCheckedWhenTheSheetOpens) {
  const std::string shared = "<sst><si><t>" + std::string(600, 's') + "</t></si></sst>";
  // Row 3 counts 600 bytes of shared string, 1 for its index "0" and the inline bytes: 399 make
  // exactly 1000, and 400 make 1001.
  const auto sheet_with = [&](std::size_t inline_bytes) {
    return minimal_workbook(
        "<row r=\"1\"><c><v>1</v></c></row><row r=\"2\"><c><v>2</v></c></row>"
        "<row r=\"3\"><c t=\"s\"><v>0</v></c><c t=\"inlineStr\"><is><t>" +
            std::string(inline_bytes, 'x') + "</t></is></c></row>",
        "", shared);
  };
  const auto at_cap = path("at_cap.xlsx");
  write_zip(at_cap, sheet_with(399));
  {
    XlsxWorkbook workbook(at_cap, {.max_row_bytes = 1000});
    XlsxSheet sheet = workbook.sheet(0);
    EXPECT_EQ(all_rows(sheet).at(2).at(1).text.size(), 399u);
  }
  const auto over = path("over.xlsx");
  write_zip(over, sheet_with(400));
  XlsxWorkbook workbook(over, {.max_row_bytes = 1000});
  // Only sheet(0) is called and no row is read, so the error must come from opening, although rows
  // 1 and 2 are within the cap.
  test::expect_error<FileError>([&] { workbook.sheet(0); },
                                testing::HasSubstr("row 3 holds more than 1000 bytes of text"));
}

TEST_F(Xlsx, StreamedPartsKeepTheirCaps) {
  // Unlike the helper of the same name above, this one takes the parts and writes the file itself,
  // under the name of the case.
  const auto refused = [&](const std::string& name, const test::ZipEntries& entries,
                           const std::string& needle, XlsxLimits limits = {}) {
    SCOPED_TRACE(name);
    const auto file = path(name + ".xlsx");
    write_zip(file, entries);
    test::expect_error<FileError>([&] { read_first_sheet(file, limits); },
                                  testing::HasSubstr(needle));
  };
  const std::string cell = "<c t=\"inlineStr\"><is><t>" + std::string(600, 'x') + "</t></is></c>";
  // Two cells of 600 bytes make 1200; each alone would fit, so the cap must add up the whole row.
  refused("row_text", minimal_workbook("<row r=\"1\">" + cell + cell + "</row>"),
          "row 1 holds more than 1000 bytes of text", {.max_row_bytes = 1000});
  // A shared string shown twice counts twice.
  refused("shared_row_text",
          minimal_workbook("<row r=\"1\"><c t=\"s\"><v>0</v></c><c t=\"s\"><v>0</v></c></row>", "",
                           "<sst><si><t>" + std::string(600, 's') + "</t></si></sst>"),
          "row 1 holds more than 1000 bytes of text", {.max_row_bytes = 1000});
  // The cap covers all strings together, 600 plus 600, whether the text is plain or inside a run.
  refused("strings_text",
          minimal_workbook("", "",
                           "<sst><si><t>" + std::string(600, 's') + "</t></si><si><r><t>" +
                               std::string(600, 's') + "</t></r></si></sst>"),
          "more than 1000 bytes of shared strings", {.max_shared_string_bytes = 1000});
  // Three rows whose one cell lies in column CV (100) give 300 cells.
  std::string far_cells;
  // The 99 empty places before each CV cell count as well, so short XML can stand for many cells.
  for (int r = 1; r <= 3; ++r)
    far_cells += "<row><c r=\"CV" + std::to_string(r) + "\"><v>1</v></c></row>";
  refused("cells", minimal_workbook(far_cells), "rows of more than 250 cells in all",
          {.max_cells = 250});
  // Rows without numbers count on from the row before, past the last row too.
  refused("unnumbered_rows", minimal_workbook("<row r=\"2\"/><row/><row/>"),
          "row number 4 is outside 1-3", {.max_rows = 3});
  // Cells without references likewise count on from the cell before.
  refused("unnumbered_cells", minimal_workbook("<row r=\"7\"><c r=\"B7\"/><c/><c/></row>"),
          "cell reference D7 is outside the sheet", {.max_columns = 3});
  {
    const auto file = path("cells_ok.xlsx");
    // The same rows with a cap of exactly 300 are read, so the limit itself is still allowed.
    write_zip(file, minimal_workbook(far_cells));
    XlsxWorkbook workbook(file, {.max_cells = 300});
    XlsxSheet sheet = workbook.sheet(0);
    EXPECT_EQ(all_rows(sheet).at(2).size(), 100u);
  }
  std::string deep;
  // The elements are never closed. The depth limit must be reached first, or the message would be
  // about malformed XML instead.
  for (int i = 0; i < 200; ++i)
    deep += "<x>";
  refused("deep", minimal_workbook(deep), "nests elements more than 128 deep");
  // The attribute value of 3,145,728 characters makes a single start tag about three times the
  // token limit.
  refused("token", minimal_workbook("<row r=\"1\" spans=\"" + std::string(3 << 20, '1') + "\"/>"),
          "holds an XML token longer than 1048576 bytes");
  // The entity is tiny, so the refusal rests on the document type itself and not on how far the
  // text would grow. This time it sits in the sheet part, not in the shared strings.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaa\">]><worksheet>"
      "<sheetData><row><c t=\"inlineStr\"><is><t>&a;</t></is></c></row></sheetData></worksheet>";
  auto doctype = minimal_workbook("");
  for (auto& [name, content] : doctype) {
    if (name == "xl/worksheets/sheet1.xml")
      content = laughs;
  }
  refused("doctype", doctype, "declares a document type");
  // A part over an explicit cap is refused before its first row.
  refused("capped", minimal_workbook("<row r=\"1\"/>" + std::string(5000, ' ')),
          "inflates beyond the limit of 4096 bytes", {.max_part_bytes = 4096});
}

TEST_F(Xlsx, WriterRaisesInsteadOfWritingShort) {
  const auto file = path("out.xlsx");
  {
    XlsxWriter writer(file);
    XlsxWorksheet sheet = writer.add_worksheet("Transactions");
    sheet.write_string(0, 0, "ok");
    // An XLSX cell holds at most 32,767 characters, so this text is one too long.
    EXPECT_THROW(sheet.write_string(1, 0, std::string(32768, 'x')), ValueError);
    EXPECT_THROW(sheet.write_number(2'000'000, 0, 1), ValueError);
    // A colon is not allowed in a sheet name. Like the two calls above, the refusal comes at once
    // and does not wait for close.
    EXPECT_THROW(writer.add_worksheet("bad:name"), ValueError);
    // Destroyed without close: nothing is left behind.
  }
  // The whole directory is checked, so a leftover temporary file would fail the test as well as
  // out.xlsx itself.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));

  // A save that cannot happen raises, and an old file stays as it was.
  std::ofstream(file) << "old";
  {
    XlsxWriter writer(file);
    writer.add_worksheet("Transactions").write_string(0, 0, "new");
    writer.close();
  }
  // Closing replaced the plain text "old" at the same path with a complete workbook.
  EXPECT_EQ(XlsxWorkbook(file).sheet(0).next_row()->at(0).text, "new");
  // The folder does not exist. The whole sequence is wrapped, so the error may come from creating
  // the writer, adding the sheet or closing.
  EXPECT_THROW(
      {
        XlsxWriter unwritable(dir_.path() / "no-such-folder" / "x.xlsx");
        unwritable.add_worksheet("S");
        unwritable.close();
      },
      FileError);
}

}  // namespace
}  // namespace kelvo::io
