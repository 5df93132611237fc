#include "kelvo/ai/sentence_dates.hpp"

#include <algorithm>
#include <functional>
#include <string>

#include "kelvo/ai/normalizer.hpp"
#include "kelvo/ai/regex.hpp"
#include "kelvo/core/dates.hpp"
#include "kelvo/core/numbers.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::ai {

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

enum class MentionKind { Day, Future, Uncertain, ThisWeek, LastYear, Month, Span };

// One expression of a day or a period, where it stands in the text.
struct DayMention {
  std::size_t start = 0;
  std::size_t end = 0;
  MentionKind kind = MentionKind::Uncertain;
  std::optional<year_month_day> day;
  // A month named alone, and its year when given.
  unsigned month = 0;
  std::optional<int> year;
  // The first and last day of a Span ("last week", "el último trimestre").
  year_month_day span_from{};
  year_month_day span_to{};
  // The words of a period preset ("last week", "este mes"): a question's
  // preset reads them, a recording cannot tell its day from them.
  bool preset_words = false;
  // Words of a period that holds today and says nothing of a day ("this
  // quarter"): a question reads them, a recording's day is not theirs.
  bool question_only = false;
  std::string words;
};

constexpr std::string_view MONTH_NAMES =
    "january|february|march|april|may|june|july|august|september|october|november|december|"
    "enero|febrero|marzo|abril|mayo|junio|julio|agosto|septiembre|setiembre|octubre|noviembre|"
    "diciembre|jan|feb|mar|apr|jun|jul|aug|sept|sep|oct|nov|dec|ene|abr|dic|set";

// The month (1-12) a month name or its short form stands for; 0 for none.
unsigned month_number(std::string_view word) {
  static constexpr std::pair<std::string_view, unsigned> PREFIXES[] = {
      {"jan", 1}, {"ene", 1},  {"feb", 2},  {"mar", 3},  {"apr", 4}, {"abr", 4},
      {"may", 5}, {"jun", 6},  {"jul", 7},  {"aug", 8},  {"ago", 8}, {"sep", 9},
      {"set", 9}, {"oct", 10}, {"nov", 11}, {"dec", 12}, {"dic", 12}};
  const std::string folded = core::fold_marks(word);
  for (const auto& [prefix, month] : PREFIXES) {
    if (folded.starts_with(prefix))
      return month;
  }
  return 0;
}

std::optional<year_month_day> valid_date(int y, unsigned m, unsigned d) {
  const year_month_day date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  if (!date.ok())
    return std::nullopt;
  return date;
}

int number_of(std::string_view digits) {
  int value = 0;
  for (const char c : core::ascii_digits(digits))
    value = value * 10 + (c - '0');
  return value;
}

// Day `d` of month `m` nearest to today: this year's when it is not after
// today; else this year's (a day still to come) or the year before's,
// whichever is nearer, the one before on a tie. "dec 20" said on December
// 17 is three days ahead, "28 de noviembre" said in March the November
// before.
std::optional<year_month_day> nearest_day_of_month(unsigned m, unsigned d, year_month_day today) {
  const int y = static_cast<int>(today.year());
  const std::optional<year_month_day> date = valid_date(y, m, d);
  if (date && sys_days{*date} <= sys_days{today})
    return date;
  const std::optional<year_month_day> before = valid_date(y - 1, m, d);
  if (date && before && sys_days{*date} - sys_days{today} < sys_days{today} - sys_days{*before})
    return date;
  return before ? before : date;
}

// The latest day `d` of this month or the month before that is not after
// today.
std::optional<year_month_day> latest_day_number(unsigned d, year_month_day today) {
  const int y = static_cast<int>(today.year());
  const unsigned m = static_cast<unsigned>(today.month());
  if (d <= static_cast<unsigned>(today.day()))
    return valid_date(y, m, d);
  const auto [py, pm] = core::shift_month(y, static_cast<int>(m), -1);
  return valid_date(py, static_cast<unsigned>(pm), d);
}

// A day, month and maybe a year (two digits are this century's) as a
// mention: a date with its year as it is, one without it the nearest.
std::optional<year_month_day> dated(unsigned d, unsigned m, std::optional<int> y,
                                    year_month_day today) {
  if (m < 1 || m > 12 || d < 1 || d > 31)
    return std::nullopt;
  if (y)
    return valid_date(*y < 100 ? 2000 + *y : *y, m, d);
  return nearest_day_of_month(m, d, today);
}

std::optional<int> year_group(const Match& m, std::size_t group) {
  if (const auto text = m.group(group); text && !text->empty())
    return number_of(*text);
  return std::nullopt;
}

using MentionReader = std::function<std::optional<DayMention>(const Match&, year_month_day, bool)>;

struct DayPattern {
  Regex pattern;
  MentionReader read;
};

DayMention make_mention(const Match& m, MentionKind kind) {
  DayMention out;
  out.start = m.start();
  out.end = m.end();
  out.kind = kind;
  out.words = std::string(m.str());
  return out;
}

DayMention day_mention(const Match& m, std::optional<year_month_day> day) {
  DayMention out = make_mention(m, day ? MentionKind::Day : MentionKind::Uncertain);
  out.day = day;
  return out;
}

// Easter Sunday of a year of the Gregorian calendar.
year_month_day easter_sunday(int y) {
  const int a = y % 19;
  const int b = y / 100;
  const int c = y % 100;
  const int d = b / 4;
  const int e = b % 4;
  const int f = (b + 8) / 25;
  const int g = (b - f + 1) / 3;
  const int h = (19 * a + b - d - g + 15) % 30;
  const int i = c / 4;
  const int k = c % 4;
  const int l = (32 + 2 * e + 2 * i - h - k) % 7;
  const int m = (a + 11 * h + 22 * l) / 451;
  const int month = (h + l - 7 * m + 114) / 31;
  const int day = (h + l - 7 * m + 114) % 31 + 1;
  return year_month_day{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(month)},
                        std::chrono::day{static_cast<unsigned>(day)}};
}

// A day named by its name ("Christmas", "el día de reyes", "Easter"): a
// fixed day of a month, or a number of days from Easter Sunday or from the
// fourth Thursday of November.
struct NamedDay {
  std::string_view words;
  unsigned month = 0;
  unsigned day = 0;
  int offset = 0;
  bool easter = false;
  bool fourth_thursday_of_november = false;
};

year_month_day named_day_in(const NamedDay& named, int y) {
  if (named.easter)
    return year_month_day{sys_days{easter_sunday(y)} + days{named.offset}};
  if (named.fourth_thursday_of_november) {
    return year_month_day{sys_days{std::chrono::year{y} / std::chrono::November /
                                   std::chrono::weekday_indexed{std::chrono::Thursday, 4}} +
                          days{named.offset}};
  }
  return year_month_day{std::chrono::year{y}, std::chrono::month{named.month},
                        std::chrono::day{named.day}};
}

// The names of days, longest first where one holds another. A name beside
// a thing it names ("christmas presents", "regalos de navidad", "huevos de
// pascua") is no day: those patterns say so where they read.
constexpr NamedDay NAMED_DAYS[] = {
    {R"re(new\s+year(?:'|’)?s\s+eve|noche\s*vieja|la\s+noche\s+de\s+fin\s+de\s+a[ñn]o)re", 12, 31},
    {R"re(new\s+year(?:'|’)?s(?:\s+day)?|(?:el\s+)?d[ií]a\s+de\s+a[ñn]o\s+nuevo|a[ñn]o\s+nuevo)re",
     1, 1},
    {R"re(christmas\s+eve|xmas\s+eve|noche\s*buena)re", 12, 24},
    {R"re(christmas(?:\s+day)?|xmas(?:\s+day)?|(?:el\s+)?d[ií]a\s+de\s+navidad|navidad)re", 12, 25},
    {R"re(boxing\s+day|(?:el\s+)?d[ií]a\s+de\s+san\s+esteban)re", 12, 26},
    {R"re((?:the\s+)?epiphany|three\s+kings(?:'|’)?\s+day|(?:el\s+)?d[ií]a\s+de\s+(?:los\s+)?(?:santos\s+)?reyes(?:\s+magos)?|(?<=\ben\s|\bpor\s|\bpara\s)reyes)re",
     1, 6},
    {R"re(valentine(?:'|’)?s(?:\s+day)?|(?:el\s+)?d[ií]a\s+de\s+san\s+valent[ií]n|san\s+valent[ií]n|(?:el\s+)?d[ií]a\s+de\s+los\s+enamorados)re",
     2, 14},
    {R"re(halloween|noche\s+de\s+brujas)re", 10, 31},
    {R"re((?:st\.?|saint)\s+patrick(?:'|’)?s(?:\s+day)?)re", 3, 17},
    {R"re(good\s+friday|(?:el\s+)?viernes\s+santo)re", 0, 0, -2, true},
    {R"re(maundy\s+thursday|holy\s+thursday|(?:el\s+)?jueves\s+santo)re", 0, 0, -3, true},
    {R"re(easter\s+monday|(?:el\s+)?lunes\s+de\s+pascua)re", 0, 0, 1, true},
    {R"re(easter(?:\s+sunday)?|(?:el\s+)?domingo\s+de\s+(?:pascua|resurrecci[oó]n)|pascua\s+de\s+resurrecci[oó]n)re",
     0, 0, 0, true},
    {R"re(palm\s+sunday|(?:el\s+)?domingo\s+de\s+ramos)re", 0, 0, -7, true},
    {R"re(ash\s+wednesday|(?:el\s+)?mi[eé]rcoles\s+de\s+ceniza)re", 0, 0, -46, true},
    {R"re(shrove\s+tuesday|pancake\s+day|mardi\s+gras|(?:el\s+)?martes\s+de\s+carnaval)re", 0, 0,
     -47, true},
    {R"re(pentecost|whit\s+sunday|(?:el\s+)?domingo\s+de\s+pentecost[eé]s|pentecost[eé]s)re", 0, 0,
     49, true},
    {R"re(thanksgiving(?:\s+day)?|(?:el\s+)?d[ií]a\s+de\s+acci[oó]n\s+de\s+gracias)re", 0, 0, 0,
     false, true},
    {R"re(black\s+friday)re", 0, 0, 1, false, true},
    {R"re(cyber\s+monday)re", 0, 0, 4, false, true},
    {R"re(all\s+saints(?:'|’)?\s+day|(?:el\s+)?d[ií]a\s+de\s+todos\s+los\s+santos)re", 11, 1},
    {R"re(all\s+souls(?:'|’)?\s+day|(?:el\s+)?d[ií]a\s+de\s+(?:los\s+)?(?:fieles\s+)?(?:difuntos|muertos))re",
     11, 2},
};

// A named day: the latest one not after today ("on christmas", "el día de
// reyes", "last easter": a sentence about money that moved speaks of the
// past, so a day whose date has not come yet this year is last year's);
// "this christmas", "esta navidad" this year's, which may be to come; "next
// easter", "la navidad que viene" to come; "christmas 2025" that year's.
// "last" and "pasado" say it is not today's.
MentionReader named_day_reader(const NamedDay& named) {
  return [named](const Match& m, year_month_day today, bool) -> std::optional<DayMention> {
    const std::string before = core::fold_marks(core::lower(m.group(1).value_or("")));
    const std::string after = core::fold_marks(core::lower(m.group(2).value_or("")));
    const std::optional<int> y = year_group(m, 3);
    if (before.starts_with("next") || before.find("proxim") != std::string::npos ||
        after.starts_with("que") || after.starts_with("proxim") ||
        before.find("coming") != std::string::npos)
      return make_mention(m, MentionKind::Future);
    const int this_year = static_cast<int>(today.year());
    if (y)
      return day_mention(m, named_day_in(named, *y));
    if (before == "this" || before == "este" || before == "esta")
      return day_mention(m, named_day_in(named, this_year));
    const bool strictly_before =
        before == "last" || before == "past" || before == "this past" || after.starts_with("pasad");
    year_month_day day = named_day_in(named, this_year);
    if (sys_days{day} > sys_days{today} || (strictly_before && day == today))
      day = named_day_in(named, this_year - 1);
    return day_mention(m, day);
  };
}

// The first and last day of the quarter `q` (1-4) of year `y`.
std::pair<year_month_day, year_month_day> quarter_days(int y, unsigned q) {
  const std::chrono::year year{y};
  const std::chrono::month first{3 * q - 2};
  const std::chrono::month last{3 * q};
  return {year / first / 1, year_month_day{year / last / std::chrono::last}};
}

DayMention span_mention(const Match& m, year_month_day from, year_month_day to) {
  DayMention out = make_mention(m, MentionKind::Span);
  out.span_from = from;
  out.span_to = to;
  return out;
}

// "last quarter", "el trimestre pasado" (the calendar quarter before this
// one), "this quarter", "este trimestre" (this one to today), "the third
// quarter", "Q3", "el tercer trimestre" (this year's, or last year's when it
// has not begun; a year written after it is that year's).
std::optional<DayMention> read_quarter(const Match& m, year_month_day today, bool) {
  const unsigned this_quarter = (static_cast<unsigned>(today.month()) + 2) / 3;
  const int y = static_cast<int>(today.year());
  const std::string which = core::fold_marks(core::lower(m.group(1).value_or("")));
  const std::optional<int> year = year_group(m, 2);
  static constexpr std::pair<std::string_view, unsigned> ORDINALS[] = {
      {"q1", 1},      {"first", 1},    {"1st", 1},  {"primer", 1},   {"1er", 1},     {"1", 1},
      {"q2", 2},      {"second", 2},   {"2nd", 2},  {"segundo", 2},  {"2do", 2},     {"2", 2},
      {"q3", 3},      {"third", 3},    {"3rd", 3},  {"tercer", 3},   {"3er", 3},     {"3", 3},
      {"q4", 4},      {"fourth", 4},   {"4th", 4},  {"cuarto", 4},   {"4to", 4},     {"4", 4},
      {"tercero", 3}, {"primero", 1},  {"last", 0}, {"previous", 0}, {"past", 0},    {"ultimo", 0},
      {"pasado", 0},  {"anterior", 0}, {"this", 5}, {"este", 5},     {"current", 5}, {"actual", 5}};
  unsigned quarter = 6;
  for (const auto& [word, number] : ORDINALS) {
    if (which == word)
      quarter = number;
  }
  if (quarter == 6)
    return std::nullopt;
  if (quarter == 0) {
    const auto [py, pq] = this_quarter == 1 ? std::pair{y - 1, 4U} : std::pair{y, this_quarter - 1};
    const auto [from, to] = quarter_days(py, pq);
    return span_mention(m, from, to);
  }
  if (quarter == 5) {
    const auto [from, to] = quarter_days(y, this_quarter);
    DayMention out = span_mention(m, from, today);
    out.question_only = true;
    return out;
  }
  int qy = year ? *year : y;
  if (!year && quarter > this_quarter)
    qy -= 1;
  auto [from, to] = quarter_days(qy, quarter);
  if (sys_days{from} > sys_days{today})
    return make_mention(m, MentionKind::Future);
  if (sys_days{to} > sys_days{today})
    to = today;
  return span_mention(m, from, to);
}

// "last week", "la semana pasada": the calendar week before this one,
// Monday to Sunday.
std::optional<DayMention> read_last_week(const Match& m, year_month_day today, bool) {
  const unsigned since_monday = (std::chrono::weekday{sys_days{today}}.c_encoding() + 6) % 7;
  const sys_days monday = sys_days{today} - days{since_monday} - days{7};
  DayMention out = span_mention(m, year_month_day{monday}, year_month_day{monday + days{6}});
  out.preset_words = false;
  return out;
}

MentionReader fixed_kind(MentionKind kind, bool preset_words = false) {
  return [kind, preset_words](const Match& m, year_month_day, bool) {
    DayMention out = make_mention(m, kind);
    out.preset_words = preset_words;
    return std::optional<DayMention>(out);
  };
}

MentionReader days_back(int count) {
  return [count](const Match& m, year_month_day today, bool) {
    return std::optional<DayMention>(day_mention(m, year_month_day{sys_days{today} - days{count}}));
  };
}

std::optional<DayMention> read_weekday(const Match& m, year_month_day today, bool) {
  static constexpr std::pair<std::string_view, unsigned> NAMES[] = {
      {"sunday", 0}, {"domingo", 0},   {"monday", 1},    {"lunes", 1},    {"tuesday", 2},
      {"martes", 2}, {"wednesday", 3}, {"miercoles", 3}, {"thursday", 4}, {"jueves", 4},
      {"friday", 5}, {"viernes", 5},   {"saturday", 6},  {"sabado", 6}};
  // English short names ("tues", "thurs", "sat") by their first letters.
  static constexpr std::pair<std::string_view, unsigned> SHORT_NAMES[] = {
      {"sun", 0}, {"mon", 1}, {"tue", 2}, {"wed", 3}, {"thu", 4}, {"fri", 5}, {"sat", 6}};
  const std::string name = core::lower(core::fold_marks(*m.group(4)));
  unsigned weekday = 7;
  for (const auto& [word, number] : NAMES) {
    if (name == word)
      weekday = number;
  }
  for (const auto& [prefix, number] : SHORT_NAMES) {
    if (weekday == 7 && name.size() <= 5 && name.starts_with(prefix))
      weekday = number;
  }
  const std::string before = core::fold_marks(m.group(1).value_or(m.group(2).value_or("")));
  const std::string after = core::fold_marks(m.group(6).value_or(""));
  const bool plural = m.group(3).has_value() || !m.group(5).value_or("").empty();
  if (weekday == 7 || plural)
    return make_mention(m, MentionKind::Uncertain);
  if (before == "next" || before == "proximo" || after == "proximo" || after.starts_with("que"))
    return make_mention(m, MentionKind::Future);
  const unsigned today_weekday = std::chrono::weekday{sys_days{today}}.c_encoding();
  int back = static_cast<int>((today_weekday + 7 - weekday) % 7);
  if (back == 0) {
    // Today's own weekday: a week ago only when the words say so.
    if (before != "last" && before != "past" && after != "pasado")
      return make_mention(m, MentionKind::Uncertain);
    back = 7;
  }
  return day_mention(m, year_month_day{sys_days{today} - days{back}});
}

std::optional<DayMention> read_slash_date(const Match& m, year_month_day today, bool day_first) {
  const auto a = static_cast<unsigned>(number_of(*m.group(1)));
  const auto b = static_cast<unsigned>(number_of(*m.group(2)));
  const std::optional<int> y = year_group(m, 3);
  unsigned d = a;
  unsigned mo = b;
  if (!day_first) {
    if (b > 12 && a <= 12) {
      d = b;
      mo = a;
    } else if (!(a > 12 && b <= 12) && a != b) {
      // "3/4" in a book that does not write the day first: March 4 or 3
      // April.
      return make_mention(m, MentionKind::Uncertain);
    }
  }
  return day_mention(m, dated(d, mo, y, today));
}

std::optional<DayMention> read_day_of_month(const Match& m, year_month_day today, bool) {
  const int d = number_of(*m.group(1));
  if (d < 1 || d > 31)
    return std::nullopt;
  return day_mention(m, latest_day_number(static_cast<unsigned>(d), today));
}

const std::vector<DayPattern>& day_patterns() {
  static const std::vector<DayPattern> table = [] {
    const std::string months(MONTH_NAMES);
    std::vector<DayPattern> out;
    const auto add = [&out](const std::string& pattern, MentionReader read) {
      out.push_back({Regex(pattern), std::move(read)});
    };
    add(R"re(\b(\d{4})-(\d{1,2})-(\d{1,2})\b)re", [](const Match& m, year_month_day, bool) {
      return std::optional<DayMention>(day_mention(
          m, valid_date(number_of(*m.group(1)), static_cast<unsigned>(number_of(*m.group(2))),
                        static_cast<unsigned>(number_of(*m.group(3))))));
    });
    add(R"re(\b(\d{1,2})/(\d{1,2})(?:/(\d{4}|\d{2}))?\b)re", read_slash_date);
    // "28 de noviembre", "3rd of march", "30 nov 2025".
    add(R"re(\b(\d{1,2})(?:st|nd|rd|th|º|°)?\s+(?:de\s+|of\s+)?()re" + months +
            R"re()\b\.?(?:,?\s+(?:de\s+|del\s+)?(\d{4})\b)?)re",
        [](const Match& m, year_month_day today, bool) {
          return std::optional<DayMention>(
              day_mention(m, dated(static_cast<unsigned>(number_of(*m.group(1))),
                                   month_number(*m.group(2)), year_group(m, 3), today)));
        });
    // "nov 30", "March 3rd, 2025".
    add(R"re(\b()re" + months +
            R"re()\b\.?\s+(\d{1,2})(?:st|nd|rd|th)?\b(?![.,]\d)(?:,?\s+(\d{4})\b)?)re",
        [](const Match& m, year_month_day today, bool) {
          return std::optional<DayMention>(
              day_mention(m, dated(static_cast<unsigned>(number_of(*m.group(2))),
                                   month_number(*m.group(1)), year_group(m, 3), today)));
        });
    // "el 3", "el día 3", "día 3": not "el 3%" or "el 3 euros".
    add(R"re(\b(?:el\s+(?:d[ií]a\s+)?|d[ií]a\s+)(\d{1,2})\b(?!\s*(?:%|[.,]\d|k\b|mil\b|€|\$|euros?\b|pesos?\b|d[oó]lares\b|dollars?\b|usd\b|eur\b)))re",
        read_day_of_month);
    add(R"re(\b(\d{1,2})(?:st|nd|rd|th)\b)re", read_day_of_month);
    add(R"re(\b(\d{1,3})\s+days?\s+ago\b)re", [](const Match& m, year_month_day today, bool) {
      return days_back(number_of(*m.group(1)))(m, today, false);
    });
    add(R"re(\bhace\s+(\d{1,3})\s+d[ií]as?\b)re", [](const Match& m, year_month_day today, bool) {
      return days_back(number_of(*m.group(1)))(m, today, false);
    });
    add(R"re(\b\d{1,3}\s+(?:weeks?|months?|years?)\s+ago\b|\bhace\s+\d{1,3}\s+(?:semanas?|meses|mes|a[ñn]os?)\b|\b(?:in|en)\s+\d{1,3}\s+(?:days?|weeks?|months?|d[ií]as|semanas|meses)\b)re",
        fixed_kind(MentionKind::Uncertain));
    add(R"re(\bdentro\s+de\s+\d{1,3}\s+(?:d[ií]as?|semanas?|mes|meses)\b)re",
        fixed_kind(MentionKind::Future));
    add(R"re(\b(?:antes\s+de\s*ayer|anteayer|antier|anteanoche|(?:the\s+)?day\s+before\s+yesterday)\b)re",
        days_back(2));
    add(R"re(\b(?:yesterday|ayer|anoche|last\s+night)\b)re", days_back(1));
    add(R"re(\b(?:today|hoy|tonight|earlier\s+today|this\s+(?:morning|afternoon|evening)|esta\s+(?:ma[ñn]ana|tarde|noche))\b)re",
        days_back(0));
    add(R"re(\b(?:(last|past|this|next|este|pr[oó]ximo)\s+|el\s+(pr[oó]ximo)\s+|(los|todos\s+los)\s+)?(monday|tuesday|wednesday|thursday|friday|saturday|sunday|lunes|martes|mi[eé]rcoles|jueves|viernes|s[aá]bado|domingo|tues?|weds?|thu(?:rs?)?|fri|(?<=\blast\s|\bpast\s|\bthis\s|\bnext\s|\bon\s)(?:mon|sat|sun))(s?)\b(?:\s+(pasado|que\s+viene|pr[oó]ximo))?)re",
        read_weekday);
    add(R"re(\b(?:tomorrow|pasado\s+ma[ñn]ana|next\s+(?:week|month|year|time)|this\s+coming\s+\w+|later\s+(?:today|this\s+week)|(?:la\s+)?semana\s+que\s+viene|(?:el\s+)?(?:mes|a[ñn]o)\s+que\s+viene|(?:la\s+)?pr[oó]xima\s+semana|(?:el\s+)?pr[oó]ximo\s+(?:mes|a[ñn]o)|(?:la\s+)?semana\s+pr[oó]xima|(?:el\s+)?(?:mes|a[ñn]o)\s+pr[oó]ximo)\b|(?<!\besta\s)(?<!\bla\s)(?<!\bcada\s)(?<!\bpor\s)(?<!\bde\s)\bma[ñn]ana\b)re",
        fixed_kind(MentionKind::Future));
    add(R"re(\b(?:this\s+week|esta\s+semana|lo\s+que\s+va\s+de\s+(?:la\s+)?semana)\b)re",
        fixed_kind(MentionKind::ThisWeek));
    add(R"re(\b(?:last\s+year|(?:el\s+)?a[ñn]o\s+pasado)\b)re", fixed_kind(MentionKind::LastYear));
    add(R"re(\b(?:last\s+week|(?:the\s+)?previous\s+week|(?:la\s+)?semana\s+(?:pasada|anterior)|(?:la\s+)?pasada\s+semana)\b)re",
        read_last_week);
    // The words of the presets: a question reads them as its preset; two
    // periods compared read them as their dates.
    add(R"re(\b(?:last\s+month|(?:el\s+)?mes\s+pasado|(?:el\s+)?pasado\s+mes)\b)re",
        [](const Match& m, year_month_day today, bool) {
          const auto previous =
              std::chrono::year_month{today.year(), today.month()} - std::chrono::months{1};
          DayMention span = span_mention(m, year_month_day{previous / 1},
                                         year_month_day{previous / std::chrono::last});
          span.preset_words = true;
          return std::optional<DayMention>(span);
        });
    add(R"re(\b(?:this\s+month|este\s+mes|this\s+year|este\s+a[ñn]o)\b)re",
        [](const Match& m, year_month_day today, bool) {
          const bool year = core::ascii_lower(m.str()).find("mes") == std::string::npos &&
                            core::ascii_lower(m.str()).find("month") == std::string::npos;
          DayMention span =
              span_mention(m,
                           year ? year_month_day{today.year() / std::chrono::January / 1}
                                : year_month_day{today.year() / today.month() / 1},
                           today);
          span.preset_words = true;
          return std::optional<DayMention>(span);
        });
    add(R"re(\b(?:past\s+week|the\s+week\s+before|past\s+month|(?:el\s+)?mes\s+anterior|(?:the\s+)?other\s+(?:day|night)|(?:el\s+)?otro\s+d[ií]a|(?:la\s+)?otra\s+noche|(?:(?:last|this|the)\s+)?weekend|(?:el\s+)?fin\s+de\s+semana|(?:el\s+)?finde|a\s+few\s+days\s+ago|a\s+couple\s+(?:of\s+)?days\s+ago|hace\s+(?:unos|algunos|varios|pocos|un\s+par\s+de)\s+d[ií]as|hace\s+d[ií]as|hace\s+(?:una|un)\s+(?:semana|mes)|a\s+(?:week|month)\s+ago|recently|lately|[uú]ltimamente|(?:a|per|every)\s+(?:month|week|year)|(?:al|por|cada)\s+(?:mes|semana|a[ñn]o)|a\s+la\s+semana|mensualmente|semanalmente|anualmente)\b)re",
        fixed_kind(MentionKind::Uncertain));
    // Days by their names; a name before the thing it names ("christmas
    // presents") or after one ("regalos de navidad") is no day.
    for (const NamedDay& named : NAMED_DAYS) {
      add(R"re(\b(?:(last|past|this\s+past|this\s+coming|this|next|coming|est[ea]|(?:el|la)\s+pr[oó]xim[oa])\s+)?(?<!\bde\s)(?<!\bdel\s)(?<!\bfor\s)(?:)re" +
              std::string(named.words) +
              R"re()\b(?!\s+(?:presents?|gifts?|trees?|lights?|decorations?|cards?|shopping|sweaters?|jumpers?|bonus(?:es)?|eggs?|cand(?:y|ies)|costumes?|baskets?|hampers?|markets?|outfits?|stuff|things|ornaments?|wrapping|crackers?|cakes?|sales?|lottery|break|holidays?|vacations?)\b)(?:\s+(pasad[oa]|que\s+viene|pr[oó]xim[oa]))?(?:\s+(?:de\s+|del\s+|of\s+)?(\d{4})\b)?)re",
          named_day_reader(named));
    }
    // Names of more than one day, or of a different day in different
    // places ("pascua" is Easter or Christmas).
    // Days whose date differs by country ("mother's day", "labor day",
    // "el día del padre") are not certain either.
    add(R"re(\b(?:(?:las\s+)?navidades|(?:las\s+)?pascuas?|(?:la\s+)?semana\s+santa|holy\s+week|easter\s+(?:weekend|holidays?|break)|christmas\s+(?:holidays?|break|week)|(?:the\s+)?holidays|(?:las\s+)?fiestas(?:\s+patrias)?|(?:el\s+)?carnaval|carnival|mother(?:'|’)?s\s+day|father(?:'|’)?s\s+day|(?:el\s+)?d[ií]a\s+de\s+la\s+madre|(?:el\s+)?d[ií]a\s+del\s+(?:padre|ni[ñn]o|trabajo|trabajador)|labou?r\s+day|memorial\s+day|independence\s+day|(?:el\s+)?d[ií]a\s+de\s+la\s+independencia|ramadan|eid|diwali|hanukkah|chanukah)\b)re",
        fixed_kind(MentionKind::Uncertain));
    // Quarters of the calendar year.
    add(R"re(\b(last|previous|past|this|current|first|second|third|fourth|1st|2nd|3rd|4th)\s+quarter\b(?:\s+(?:of\s+)?(\d{4})\b)?)re",
        read_quarter);
    add(R"re(\b(q[1-4])\b(?:\s+(?:of\s+)?(\d{4})\b)?)re", read_quarter);
    add(R"re(\b(?:el\s+)?([uú]ltimo|este|primer|primero|segundo|tercer|tercero|cuarto|1er|2do|3er|4to)\s+trimestre\b(?:\s+(?:de\s+|del\s+)?(\d{4})\b)?)re",
        read_quarter);
    add(R"re(\b(?:el\s+)?trimestre\s+(pasado|anterior|actual)\b(?:\s+(?:de\s+|del\s+)?(\d{4})\b)?)re",
        read_quarter);
    // A month alone; "may" only after a word that makes it the month. A
    // year after it, or "last year" / "del año pasado", is its year.
    add(R"re(\b(january|february|march|april|june|july|august|september|october|november|december|enero|febrero|marzo|abril|mayo|junio|julio|agosto|sep?tiembre|octubre|noviembre|diciembre)\b(?:\s+(?:de\s+|del\s+)?(\d{4})\b|\s+(?:of\s+)?(last\s+year|(?:del\s+|el\s+)?a[ñn]o\s+pasado)\b)?|\b(?:in|during|since|of|last|this|between|from|to|through|until|till)\s+(may)\b(?:\s+(\d{4})\b|\s+(?:of\s+)?(last\s+year)\b)?)re",
        [](const Match& m, year_month_day today, bool) {
          DayMention month = make_mention(m, MentionKind::Month);
          const bool may = m.group(4).has_value();
          month.month = month_number(may ? *m.group(4) : *m.group(1));
          month.year = year_group(m, may ? 5 : 2);
          if (m.group(may ? 6 : 3).value_or("").size() > 0)
            month.year = static_cast<int>(today.year()) - 1;
          return std::optional<DayMention>(month);
        });
    return out;
  }();
  return table;
}

// The day expressions of a text, longest first where two overlap, in the
// order they stand.
std::vector<DayMention> find_day_mentions(std::string_view text, year_month_day today,
                                          bool day_first) {
  std::vector<DayMention> found;
  for (const DayPattern& p : day_patterns()) {
    for (const Match& m : p.pattern.find_all(text)) {
      if (std::optional<DayMention> one = p.read(m, today, day_first))
        found.push_back(std::move(*one));
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const DayMention& a, const DayMention& b) {
    return a.end - a.start > b.end - b.start;
  });
  std::vector<DayMention> kept;
  for (DayMention& m : found) {
    const bool overlaps = std::any_of(kept.begin(), kept.end(), [&](const DayMention& k) {
      return m.start < k.end && k.start < m.end;
    });
    if (!overlaps)
      kept.push_back(std::move(m));
  }
  std::sort(kept.begin(), kept.end(),
            [](const DayMention& a, const DayMention& b) { return a.start < b.start; });
  return kept;
}

bool is_after_day(year_month_day a, year_month_day b) {
  return sys_days{a} > sys_days{b};
}

}  // namespace

SentenceDay read_sentence_day(std::string_view input, year_month_day today, bool day_first) {
  const std::string text = collapse_whitespace(to_valid_utf8(input));
  const std::vector<DayMention> mentions = find_day_mentions(text, today, day_first);
  SentenceDay result;
  const DayMention* uncertain = nullptr;
  const DayMention* certain = nullptr;
  bool differ = false;
  for (const DayMention& m : mentions) {
    if (m.question_only)
      continue;
    if (m.kind == MentionKind::Future || (m.day && is_after_day(*m.day, today))) {
      // A time still to come decides: nothing has moved yet.
      return {DayKind::Future, m.kind == MentionKind::Day ? m.day : std::nullopt, m.words};
    }
    if (m.kind != MentionKind::Day) {
      if (!uncertain)
        uncertain = &m;
    } else if (!certain) {
      certain = &m;
    } else if (*certain->day != *m.day) {
      differ = true;
      if (!uncertain)
        uncertain = &m;
    }
  }
  if (uncertain || differ)
    return {DayKind::Uncertain, std::nullopt, uncertain ? uncertain->words : std::string()};
  if (certain)
    return {DayKind::Certain, certain->day, certain->words};
  return result;
}

namespace {

QuestionPeriod question_dates(std::string_view input, year_month_day today, bool day_first,
                              bool presets) {
  // "del 1 al 10" is "desde el 1 hasta el 10": the days are read with their
  // article.
  static const Regex contracted(R"re(\b(del|al)\s+(\d{1,2})\b(?!\s*[.,:/]\s*\d))re");
  const std::string text =
      contracted.sub(collapse_whitespace(to_valid_utf8(input)), [](const Match& m) {
        return std::string(*m.group(1) == "del" ? "desde el " : "hasta el ") +
               std::string(*m.group(2));
      });
  QuestionPeriod result;
  bool ranged = false;
  const auto take = [&](year_month_day from, year_month_day to, const std::string& words) {
    if (ranged && (result.from != from || result.to != to)) {
      result.kind = QuestionPeriod::Kind::Uncertain;
      return;
    }
    ranged = true;
    if (result.kind != QuestionPeriod::Kind::Uncertain) {
      result.kind = QuestionPeriod::Kind::Range;
      result.from = from;
      result.to = to;
      result.words = words;
    }
  };
  const auto unsure = [&](const std::string& words) {
    if (result.kind != QuestionPeriod::Kind::Uncertain)
      result.words = words;
    result.kind = QuestionPeriod::Kind::Uncertain;
  };
  // A period that opens on a day runs to today unless it names its end:
  // "since the 1st", "desde el 3", "from the 1st to the 10th", "del 1 al 10".
  static const Regex opens(
      R"re(\b(?:since|from|starting|desde|a\s+partir\s+de|del)\s+(?:(?:the|el|la|los|on)\s+)?$)re");
  static const Regex closes(
      R"re(^\s*(?:to|until|till|through|thru|hasta|al|a|-)\s+(?:(?:the|el|la)\s+)?$)re");
  static const Regex month_pair_joined(
      R"re(^\s*(?:to|until|till|through|thru|and|hasta|al|a|y|-)\s+(?:(?:the|el|la)\s+)?$)re");
  const std::vector<DayMention> mentions = find_day_mentions(text, today, day_first);
  const std::string lowered = core::ascii_lower(text);
  for (std::size_t i = 0; i < mentions.size(); ++i) {
    const DayMention& m = mentions[i];
    if (m.preset_words && !presets)
      continue;
    // Two months with a word between that makes them a range ("from april
    // to june", "de abril a junio", "between may and july"): the first day
    // of the one to the last of the other, today at most. Without a year,
    // the first is the latest that has begun and the second follows it.
    if (m.kind == MentionKind::Month && i + 1 < mentions.size() &&
        mentions[i + 1].kind == MentionKind::Month &&
        month_pair_joined.contains(
            std::string_view(lowered).substr(m.end, mentions[i + 1].start - m.end))) {
      const DayMention& next = mentions[i + 1];
      const std::chrono::year first_year = m.year ? std::chrono::year{*m.year}
                                                  : (std::chrono::month{m.month} > today.month()
                                                         ? today.year() - std::chrono::years{1}
                                                         : today.year());
      const std::chrono::year last_year =
          next.year ? std::chrono::year{*next.year}
                    : (next.month < m.month ? first_year + std::chrono::years{1} : first_year);
      const year_month_day first = first_year / std::chrono::month{m.month} / 1;
      const year_month_day last{last_year / std::chrono::month{next.month} / std::chrono::last};
      ++i;
      if (is_after_day(first, today) || is_after_day(first, last))
        unsure(m.words + " - " + next.words);
      else
        take(first, is_after_day(last, today) ? today : last, m.words + " - " + next.words);
      continue;
    }
    const bool opening = (m.kind == MentionKind::Day || m.kind == MentionKind::Month) &&
                         opens.contains(std::string_view(lowered).substr(0, m.start));
    if (opening) {
      const year_month_day first =
          m.kind == MentionKind::Day
              ? *m.day
              : year_month_day{(m.year ? std::chrono::year{*m.year}
                                       : (std::chrono::month{m.month} > today.month()
                                              ? today.year() - std::chrono::years{1}
                                              : today.year())) /
                               std::chrono::month{m.month} / 1};
      if (is_after_day(first, today)) {
        unsure(m.words);
        continue;
      }
      year_month_day last = today;
      std::string words = m.words;
      if (i + 1 < mentions.size() && mentions[i + 1].kind == MentionKind::Day &&
          closes.contains(std::string_view(lowered).substr(m.end, mentions[i + 1].start - m.end))) {
        const year_month_day end = *mentions[i + 1].day;
        if (!is_after_day(first, end) && !is_after_day(end, today)) {
          last = end;
          words += " - " + mentions[i + 1].words;
          ++i;
        }
      }
      take(first, last, words);
      continue;
    }
    switch (m.kind) {
      case MentionKind::Day:
        if (is_after_day(*m.day, today))
          unsure(m.words);
        else
          take(*m.day, *m.day, m.words);
        break;
      case MentionKind::ThisWeek: {
        const unsigned since_monday = (std::chrono::weekday{sys_days{today}}.c_encoding() + 6) % 7;
        take(year_month_day{sys_days{today} - days{since_monday}}, today, m.words);
        break;
      }
      case MentionKind::Span:
        take(m.span_from, m.span_to, m.words);
        break;
      case MentionKind::LastYear: {
        const std::chrono::year last = today.year() - std::chrono::years{1};
        take(last / std::chrono::January / 1, last / std::chrono::December / 31, m.words);
        break;
      }
      case MentionKind::Month: {
        std::chrono::year y = m.year ? std::chrono::year{*m.year} : today.year();
        if (!m.year && std::chrono::month{m.month} > today.month())
          y -= std::chrono::years{1};
        const year_month_day first = y / std::chrono::month{m.month} / 1;
        const year_month_day last{y / std::chrono::month{m.month} / std::chrono::last};
        if (is_after_day(first, today))
          unsure(m.words);
        else
          take(first, is_after_day(last, today) ? today : last, m.words);
        break;
      }
      case MentionKind::Future:
      case MentionKind::Uncertain:
        unsure(m.words);
        break;
    }
  }
  return result;
}

}  // namespace

QuestionPeriod read_question_period(std::string_view input, year_month_day today, bool day_first) {
  return question_dates(input, today, day_first, false);
}

QuestionPeriod read_question_dates(std::string_view input, year_month_day today, bool day_first) {
  return question_dates(input, today, day_first, true);
}

std::optional<ComparedPeriods> read_compared_periods(std::string_view input, year_month_day today,
                                                     bool day_first) {
  // A word that compares, then the word that opens what it is compared
  // with: the last such word splits the question.
  static const Regex comparing(
      R"re(\b(?:more|less|fewer|higher|lower|bigger|smaller|greater|cheaper|m[aá]s|menos|mayor|menor|compared|comparad[oa]s?|versus|vs|frente)\b)re");
  static const Regex splitting(
      R"re(\b(?:than|compared\s+(?:to|with)|versus|vs\.?|against|que|comparad[oa]s?\s+con|frente\s+a|respecto\s+(?:a|de|al|del)|en\s+comparaci[oó]n\s+con)\b)re");
  const std::string text = collapse_whitespace(to_valid_utf8(input));
  if (!comparing.contains(text))
    return std::nullopt;
  const std::vector<Match> splits = splitting.find_all(text);
  if (splits.empty())
    return std::nullopt;
  const Match& split = splits.back();
  ComparedPeriods out;
  out.first =
      read_question_dates(std::string_view(text).substr(0, split.start()), today, day_first);
  out.second = read_question_dates(std::string_view(text).substr(split.end()), today, day_first);
  if (out.second.kind != QuestionPeriod::Kind::Range ||
      out.first.kind == QuestionPeriod::Kind::Uncertain)
    return std::nullopt;
  // The same dates on both sides compare something else ("spent more than
  // I earned this month").
  if (out.first.kind == QuestionPeriod::Kind::Unsaid &&
      out.second.from == today.year() / today.month() / 1 && out.second.to == today)
    return std::nullopt;
  if (out.first.kind == QuestionPeriod::Kind::Range && out.first.from == out.second.from &&
      out.first.to == out.second.to)
    return std::nullopt;
  if (out.first.kind == QuestionPeriod::Kind::Unsaid) {
    // Nothing named before the comparing word: this month, to today.
    out.first.kind = QuestionPeriod::Kind::Range;
    out.first.from = today.year() / today.month() / 1;
    out.first.to = today;
  }
  return out;
}

namespace {

std::vector<std::pair<std::size_t, std::size_t>> mention_spans(std::string_view text,
                                                               bool digits_only) {
  static const Regex digit(R"(\d)");
  // The day a mention stands for does not matter here, only where it is.
  const year_month_day any_day{std::chrono::year{2000}, std::chrono::January, std::chrono::day{1}};
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (const DayMention& m : find_day_mentions(text, any_day, true)) {
    if (!digits_only || digit.contains(m.words))
      spans.emplace_back(m.start, m.end);
  }
  return spans;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> day_word_spans(std::string_view text) {
  return mention_spans(text, false);
}

std::vector<std::pair<std::size_t, std::size_t>> day_number_spans(std::string_view text) {
  return mention_spans(text, true);
}

}  // namespace kelvo::ai
