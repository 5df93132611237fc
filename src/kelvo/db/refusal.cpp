/*
 * Turns catalog words and SQLite failures into file refusals that carry both an English message
 * and the words themselves.
 */
#include "kelvo/db/refusal.hpp"

#include <utility>

#include "kelvo/core/worded_error.hpp"
#include "kelvo/i18n/i18n.hpp"

namespace kelvo::db {

std::string english(const CatalogWords& words) {
  return i18n::tr_words(words, "en");
}

std::string english(const std::vector<CatalogWords>& words) {
  return i18n::tr_words(words, "en");
}

void refuse_file(std::vector<CatalogWords> words) {
  // Rendered before `words` is moved into the error; afterwards the vector could no longer be
  // relied on.
  std::string message = english(words);
  throw FileRefusedError(std::move(message), std::move(words));
}

CatalogWords sqlite_reason(const std::string& sqlite_message) {
  if (sqlite_message == "file is not a database")
    return {"db.file.not_database", {}};
  return {"db.file.sqlite_error", {{"detail", sqlite_message}}};
}

CatalogWords sqlite_reason(const std::exception& error) {
  // Only the first entry of a worded error is kept; one without entries falls back to its `what()`
  // text.
  if (const auto* worded = dynamic_cast<const core::WordedError*>(&error);
      worded != nullptr && !worded->words().empty()) {
    return worded->words().front();
  }
  return sqlite_reason(std::string(error.what()));
}

}  // namespace kelvo::db
