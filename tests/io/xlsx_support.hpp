#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kelvo::test {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// Writes a zip archive holding the given entries (deflated).
void write_zip(const std::filesystem::path& path, const ZipEntries& entries);

// The parts of a minimal workbook with one sheet "Sheet1" whose sheetData
// is `sheet_data`; `workbook_extra` goes inside <workbook> (e.g. a
// workbookPr), `shared_strings` and `styles` become those parts when not
// empty.
ZipEntries minimal_workbook(const std::string& sheet_data, const std::string& workbook_extra = "",
                            const std::string& shared_strings = "", const std::string& styles = "");

// The text of one archive entry (empty when absent).
std::string read_zip_entry(const std::filesystem::path& path, const std::string& name);

}  // namespace kelvo::test
