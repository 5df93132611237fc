#include "kelvo/core/file_amount.hpp"

#include <fmt/format.h>

#include <string>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/worded_error.hpp"

namespace kelvo::core {

namespace {

// An amount in the book's separators, for a message.
std::string in_book(Money amount, const NumberFormatConfig& book) {
  return format_number(amount.to_double(), book, 2, true);
}

// A file's own form: a sign or none, digits with at most one "." among or
// around them, nothing else (no exponent, no "_" between digits, no words
// such as "inf", which the exact decimal reader would also take).
bool in_file_form(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-'))
    text.remove_prefix(1);
  bool digit = false;
  bool point = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

std::optional<Money> exact(std::string_view text) {
  if (!in_file_form(text))
    return std::nullopt;
  try {
    return money_to_decimal(MoneyLike(text));
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

FileAmountReading read_file_amount_text(std::string_view text, const NumberFormatConfig& book) {
  const std::string_view trimmed = strip(text);
  FileAmountReading reading;
  reading.file = exact(trimmed);
  if (const TypedNumberReading typed = read_typed_number(trimmed, book))
    reading.book = exact(typed.number->plain());
  return reading;
}

void refuse_ambiguous_file_amount(std::string_view text, const FileAmountReading& reading,
                                  const NumberFormatConfig& book) {
  const std::string shown = repr(strip(text));
  const std::string as_file = in_book(*reading.file, book);
  const std::string as_book = in_book(*reading.book, book);
  throw WordedValueError(
      fmt::format("Ambiguous amount {}: as a file's amount (plain digits, \".\" before the "
                  "decimals) it is {}, in this book's separators {}.",
                  shown, as_file, as_book),
      {{"import.row_error.amount_ambiguous",
        {{"value", shown}, {"file_reading", as_file}, {"book_reading", as_book}}}});
}

Money read_file_amount(const Value& value, const NumberFormatConfig& book) {
  if (!value.is_text())
    return money_to_decimal(MoneyLike(value));
  const std::string& text = value.as_text();
  const FileAmountReading reading = read_file_amount_text(text, book);
  if (reading.ambiguous())
    refuse_ambiguous_file_amount(text, reading, book);
  if (reading.file)
    return *reading.file;
  if (reading.book) {
    const std::string shown = repr(strip(text));
    throw WordedValueError("Invalid money value: " + shown,
                           {{"import.row_error.amount_not_plain",
                             {{"value", shown}, {"book_reading", in_book(*reading.book, book)}}}});
  }
  // A text in the file's form that no amount holds (past the range) is
  // refused as every amount is; any other text is not an amount as written.
  if (in_file_form(strip(text)))
    return money_to_decimal(MoneyLike(value));
  const MoneyLike as_written(value);
  throw WordedValueError("Invalid money value: " + as_written.display(),
                         {{"import.row_error.invalid_amount", {{"value", as_written.display()}}}});
}

}  // namespace kelvo::core
