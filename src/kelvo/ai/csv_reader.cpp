/*
 * Splits CSV text into records of string fields with a four-state machine that reads one character
 * at a time. Line breaks are unified first, so the machine only has to know \n. Malformed quoting
 * raises no error: the characters are kept as field text.
 */
#include "kelvo/ai/csv_reader.hpp"

namespace kelvo::ai {

namespace {

// Line breaks of every platform as \n.
std::string unify_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      // Skips the \n of a \r\n pair, so it counts as one break.
      if (i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

std::vector<std::vector<std::string>> parse_csv(std::string_view input) {
  const std::string text = unify_line_breaks(input);
  enum class State { StartField, InField, InQuoted, QuoteInQuoted };

  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  State state = State::StartField;
  // Tells a blank line from a record whose last field is empty: both meet \n in StartField, but
  // "a," has already started a record and yields "a" and "".
  bool record_started = false;

  const auto end_field = [&] {
    record.push_back(std::move(field));
    field.clear();
    state = State::StartField;
  };
  const auto end_record = [&] {
    end_field();
    records.push_back(std::move(record));
    record.clear();
    record_started = false;
  };

  for (const char c : text) {
    switch (state) {
      case State::StartField:
        if (c == '\n') {
          // A line with nothing on it is no record.
          if (record_started)
            end_record();
          continue;
        }
        record_started = true;
        if (c == '"') {
          state = State::InQuoted;
        } else if (c == ',') {
          end_field();
        } else {
          field.push_back(c);
          state = State::InField;
        }
        break;
      case State::InField:
        if (c == ',') {
          end_field();
        } else if (c == '\n') {
          end_record();
        } else {
          field.push_back(c);
        }
        break;
      case State::InQuoted:
        if (c == '"') {
          state = State::QuoteInQuoted;
        } else {
          field.push_back(c);
        }
        break;
      case State::QuoteInQuoted:
        // A quote inside quotes is either the closing one or half of an escaped pair, and the next
        // character decides: "a""b" in quotes reads as a"b.
        if (c == '"') {
          field.push_back('"');
          state = State::InQuoted;
        } else if (c == ',') {
          end_field();
        } else if (c == '\n') {
          end_record();
        } else {
          field.push_back(c);
          state = State::InField;
        }
        break;
    }
  }
  // Stores a last record that has no final line break, including one whose quote was never closed.
  if (record_started)
    end_record();
  return records;
}

}  // namespace kelvo::ai
