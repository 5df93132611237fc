#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::ai {

// The days and periods a sentence names in words: "yesterday", "ayer",
// "anoche", "antier", "3 days ago", "el martes", "last friday", "el 3", "on
// the 3rd", "28 de noviembre", "nov 30", "2025-11-28", "28/11" (day first in
// a Spanish book, month first in an English one, where it can be told),
// "this week", "in november", "last year", and the words that name no one
// day ("last week", "el finde", "the other day", "a month") or a day to come
// ("tomorrow", "mañana", "next week", "el lunes que viene").
//
// A day named without its month is the latest such day that is not after
// today: "el 3" on the 2nd is the 3rd of the month before. A day and month
// without a year is this year's when it has passed, else the nearer of this
// year's (a day to come) and the year before's: "28 de noviembre" in March
// is the November before, "dec 20" on December 17 is still to come. A
// weekday is the latest one before today; the bare name of today's weekday
// is not certain ("el martes" said on a Tuesday), while "last tuesday" then
// is a week ago.

// What a sentence about money that moved says about its day.
enum class DayKind {
  // It names no day: the day is today.
  Unsaid,
  // One day, not after today.
  Certain,
  // Words that name no one day, or two different days.
  Uncertain,
  // A day after today, or a time still to come.
  Future,
};

struct SentenceDay {
  DayKind kind = DayKind::Unsaid;
  // The day for Certain, and for Future when the sentence names a date.
  std::optional<std::chrono::year_month_day> day;
  // The words as they stand in the text ("ayer", "el finde").
  std::string words;
};

// The day a sentence about money gives. `day_first` reads "3/4" as the 3rd
// of April (a Spanish book); without it "3/4" is not certain, "4/13" is
// April 13.
SentenceDay read_sentence_day(std::string_view text, std::chrono::year_month_day today,
                              bool day_first);

// What a question says about the dates it asks for.
struct QuestionPeriod {
  enum class Kind {
    // It names no dates the presets would not.
    Unsaid,
    // The dates from `from` to `to`, both included.
    Range,
    // Words for dates that cannot be told ("el finde", "the other day",
    // "tomorrow"), or two different ones.
    Uncertain,
  };
  Kind kind = Kind::Unsaid;
  std::chrono::year_month_day from{};
  std::chrono::year_month_day to{};
  std::string words;
};

// The dates a question names beyond the period presets: one day ("ayer",
// "el 3", "nov 30"), this week (Monday to today), a month ("in november",
// "en octubre", to today at most) or last year.
QuestionPeriod read_question_period(std::string_view text, std::chrono::year_month_day today,
                                    bool day_first);
// The same, with the words of the period presets ("last month", "este mes")
// read as their dates too.
QuestionPeriod read_question_dates(std::string_view text, std::chrono::year_month_day today,
                                   bool day_first);

// A question that compares two periods ("was my grocery bill higher than in
// October?", "¿gasté más este mes que el pasado?"): the dates before the
// comparing word (this month, to today, when it names none) and those after
// it, which it must name.
struct ComparedPeriods {
  QuestionPeriod first;
  QuestionPeriod second;
};
std::optional<ComparedPeriods> read_compared_periods(std::string_view text,
                                                     std::chrono::year_month_day today,
                                                     bool day_first);

// The byte ranges of every day and period expression of a text, in order.
std::vector<std::pair<std::size_t, std::size_t>> day_word_spans(std::string_view text);

// The byte ranges of the day expressions of a text that hold digits ("el 3",
// "3 days ago", "nov 30", "28/11"): a number inside one is not an amount.
std::vector<std::pair<std::size_t, std::size_t>> day_number_spans(std::string_view text);

}  // namespace kelvo::ai
