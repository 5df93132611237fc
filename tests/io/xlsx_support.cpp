/*
 * Builds small workbook archives for the tests and reads single entries back, both through libzip.
 * Contents travel as an ordered list of name and text pairs: one function makes the parts of a
 * one-sheet workbook, the caller may swap or drop parts, and another writes the list to disk.
 * Texts go in as given, without XML escaping, so a caller can also store malformed parts.
 */
#include "xlsx_support.hpp"

#include <zip.h>

#include <stdexcept>

namespace kelvo::test {

void write_zip(const std::filesystem::path& path, const ZipEntries& entries) {
  int error = 0;
  // ZIP_TRUNCATE drops what an existing archive held, so a test can write the same path twice and
  // find only the new entries.
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (zip == nullptr)
    throw std::runtime_error("cannot create zip");
  for (const auto& [name, content] : entries) {
    // The last argument, 0, leaves the bytes with the caller. libzip reads them in zip_close, so
    // entries must stay alive until then.
    zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
    if (source == nullptr || zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
      // zip_file_add takes over the source only when it succeeds, so a refused one is freed here;
      // freeing null does nothing.
      zip_source_free(source);
      zip_discard(zip);
      throw std::runtime_error("cannot add " + name);
    }
  }
  if (zip_close(zip) != 0)
    throw std::runtime_error("cannot write zip");
}

ZipEntries minimal_workbook(const std::string& sheet_data, const std::string& workbook_extra,
                            const std::string& shared_strings, const std::string& styles) {
  const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::string workbook_rels =
      "<?xml version=\"1.0\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"" +
      rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
  // The relationship and the part added further down hang on the same condition, so neither
  // appears without the other.
  if (!shared_strings.empty()) {
    workbook_rels += "<Relationship Id=\"rId2\" Type=\"" + rel +
                     "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
  }
  if (!styles.empty())
    workbook_rels +=
        "<Relationship Id=\"rId3\" Type=\"" + rel + "/styles\" Target=\"styles.xml\"/>";
  workbook_rels += "</Relationships>";
  ZipEntries entries = {
      {"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" +
           rel +
           "/officeDocument\" Target=\"xl/workbook.xml\"/>"
           "</Relationships>"},
      {"xl/workbook.xml",
       "<?xml version=\"1.0\"?><workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rel + "\">" +
           workbook_extra +
           "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
           "</workbook>"},
      {"xl/_rels/workbook.xml.rels", workbook_rels},
      {"xl/worksheets/sheet1.xml", "<?xml version=\"1.0\"?><worksheet xmlns=\"" + ns +
                                       "\"><sheetData>" + sheet_data + "</sheetData></worksheet>"},
  };
  if (!shared_strings.empty())
    entries.emplace_back("xl/sharedStrings.xml", shared_strings);
  if (!styles.empty())
    entries.emplace_back("xl/styles.xml", styles);
  return entries;
}

std::string read_zip_entry(const std::filesystem::path& path, const std::string& name) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (zip == nullptr)
    return "";
  std::string out;
  if (zip_file_t* file = zip_fopen(zip, name.c_str(), 0)) {
    char buffer[4096];
    zip_int64_t got = 0;
    // zip_fread gives 0 at the end and -1 on error; both stop the loop with the bytes read so far.
    while ((got = zip_fread(file, buffer, sizeof buffer)) > 0)
      out.append(buffer, static_cast<std::size_t>(got));
    zip_fclose(file);
  }
  zip_discard(zip);
  return out;
}

}  // namespace kelvo::test
