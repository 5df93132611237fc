#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/value.hpp"

namespace kelvo::core {

// A sentence of the text catalog: its key and the fields it fills (the
// same pairs `i18n::tr` takes).
struct CatalogWords {
  std::string key;
  std::vector<std::pair<std::string, Value>> fields;
  // Fields that are said in the language too: each fills its field with the
  // texts of these catalog keys (the labels of a file's columns), joined by
  // ", ".
  std::vector<std::pair<std::string, std::vector<std::string>>> label_fields = {};

  friend bool operator==(const CatalogWords&, const CatalogWords&) = default;
};

// What an error says, as catalog sentences, so that the window can say it
// in the user's language without reading its English text back. The
// error's what() is its English text: most often these sentences in English
// joined by spaces; where the storage's own wording is fixed (the refusals
// of a transaction file, say), that wording.
class WordedError {
 public:
  explicit WordedError(std::vector<CatalogWords> words) : words_(std::move(words)) {}
  virtual ~WordedError() = default;
  const std::vector<CatalogWords>& words() const { return words_; }

 private:
  std::vector<CatalogWords> words_;
};

// A file that cannot be read or written as asked: one that is no plain file
// (a named pipe, a device, a socket, a folder), a full disk, a failed write.
class WordedFileError : public virtual FileError, public WordedError {
 public:
  WordedFileError(std::string message, std::vector<CatalogWords> words)
      : Error(std::move(message)), WordedError(std::move(words)) {}
};

// An error of `Kind` (a value error, an overflow) that carries its words.
template <class Kind>
class Worded : public virtual Kind, public WordedError {
 public:
  Worded(std::string message, std::vector<CatalogWords> words)
      : Error(std::move(message)), WordedError(std::move(words)) {}
};
using WordedValueError = Worded<ValueError>;
using WordedOverflowError = Worded<OverflowError>;
using WordedEncodingError = Worded<EncodingError>;
using WordedCsvError = Worded<CsvError>;

// The words and English text of a failure of the system call that read,
// wrote or replaced `path`: a full disk (or a quota met) has its own words,
// any other failure is named by the system's own reason.
WordedFileError file_system_error(const std::string& path, int error_number);

}  // namespace kelvo::core
