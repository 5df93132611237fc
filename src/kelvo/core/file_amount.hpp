#pragma once

#include <optional>
#include <string_view>

#include "kelvo/core/money.hpp"
#include "kelvo/core/number_format.hpp"
#include "kelvo/core/value.hpp"

namespace kelvo::core {

// The one reader of amounts that come from files (the transaction CSV and
// XLSX import, the bank statement the reconciliation reads).
//
// A file's own form of an amount is the one the exports write: plain digits
// with "." before the decimals, no thousands separators ("1234.50"), a sign
// or none; no exponent ("1e3") and no "_" between digits ("1_000"). The
// same text may also read in the book's own separators, which are how the
// person writes numbers: "12.500" under thousands "." and decimals "," is
// 12500. A text that the two read as two different numbers is ambiguous
// and is refused naming both readings (AmbiguousFileAmount), never taken
// as either in silence.
struct FileAmountReading {
  // The text in a file's own form; nothing when it is not written so.
  std::optional<Money> file;
  // The text in the book's separators; nothing when they do not read it.
  std::optional<Money> book;

  // Both read it, as different numbers.
  bool ambiguous() const { return file && book && *file != *book; }
};

// Both readings of `text` (blanks at its ends aside). Neither throws: a
// reading past the money range is no reading.
FileAmountReading read_file_amount_text(std::string_view text, const NumberFormatConfig& book);

// WordedValueError for an ambiguous text: "Ambiguous amount '12.500': as a
// file's amount it is 12,50, in this book's separators 12.500,00.", both
// readings in the book's separators; words import.row_error.amount_ambiguous.
[[noreturn]] void refuse_ambiguous_file_amount(std::string_view text,
                                               const FileAmountReading& reading,
                                               const NumberFormatConfig& book);

// A transaction file's amount: a number cell as the number it holds, a
// text in a file's own form (read exactly, as money_to_decimal reads it,
// rounded half-up to cents). A text the book's separators read as another
// number is refused as ambiguous; a text only they read ("1.234,56") is
// refused with "Invalid money value: '1.234,56'" and the words
// import.row_error.amount_not_plain naming the book's reading; a text in
// the file's form past the range as money_to_decimal refuses it; any other
// text with "Invalid money value" (import.row_error.invalid_amount). An
// empty value is the caller's to refuse.
Money read_file_amount(const Value& value, const NumberFormatConfig& book);

}  // namespace kelvo::core
