#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/db/records/backup.hpp"

namespace kelvo::db {

// The English text of catalog sentences, as the window shows them in
// English: each filled from its fields, joined by spaces.
std::string english(const CatalogWords& words);
std::string english(const std::vector<CatalogWords>& words);

// Throws FileRefusedError with `words` and their English text.
[[noreturn]] void refuse_file(std::vector<CatalogWords> words);

// The sentence that gives an SQLite failure met while reading a file as the
// reason it cannot be used: "file is not a database" has its own words,
// anything else is named by SQLite's own text.
CatalogWords sqlite_reason(const std::string& sqlite_message);
// The same for an error the store raised: its own words when it has them
// (a read error of the disk names the file, not the file's contents).
CatalogWords sqlite_reason(const std::exception& error);

}  // namespace kelvo::db
