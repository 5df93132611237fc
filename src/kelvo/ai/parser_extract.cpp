/*
 * Reads money facts out of one English or Spanish sentence with regular expressions: its amounts,
 * currency, category and account. For amounts, read_amounts walks the text, find_number locates
 * the next run of digits, the day numbers of dates are skipped, and read_sentence_number turns the
 * token into a number by the book's separators or, without a format, by its shape. For currency,
 * detect_currency settles on one code with help from country hints and the default, while
 * currency_beside_amount returns each currency that a sign or word next to the number may stand
 * for. Categories and accounts come from ordered pattern tables in which the first matching row
 * wins. The tables are built on first use and only read afterwards, so their order is part of the
 * behaviour.
 */
#include "kelvo/ai/parser_extract.hpp"

#include <algorithm>
#include <vector>

#include "kelvo/ai/normalizer.hpp"
#include "kelvo/ai/regex.hpp"
#include "kelvo/ai/sentence_dates.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/numbers.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::ai {

namespace {

// One row of a pattern table. The code is a view of a string literal in the tables below, so it
// stays valid for the whole run; callers copy it into a std::string before returning it.
struct Coded {
  std::string_view code;
  Regex pattern;
};

// The currency patterns, searched in this order. The USD entry is the broad
// one; with another default only its explicit form counts.
const std::vector<Coded>& currency_patterns() {
  // The first matching row wins, so CAD and AUD must stand before USD: "20 canadian dollars" also
  // holds "dollars", which the USD row would take. The patterns are compiled once, on the first
  // call.
  static const std::vector<Coded> table = [] {
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"CAD", R"re(\b(?:cad|canadian\s+dollars?|d[oó]lares\s+canadienses?)\b)re"},
        {"AUD", R"re(\b(?:aud|australian\s+dollars?|d[oó]lares\s+australianos?)\b)re"},
        {"USD", R"re(\b(?:usd|us\$|d[oó]lares?|dollars?|bucks?|green(?:s)?|verdes?)\b|\$)re"},
        {"EUR", R"re(\b(?:eur|euros?|pavos)\b|€)re"},
        {"COP", R"re(\b(?:cop|colomb(?:ia|iano|ianos))\b)re"},
        {"NIO", R"re(\b(?:nio|c[oó]rdobas?)\b)re"},
        {"ARS",
         R"re(\b(?:ars|argentin(?:a|o|os)|lucas?|lukas?|gambas?|chirolas?|morlacos?|laburo|nafta|boliche|birra|mercadopago|ual[aá]|brubank|galicia|naci[oó]n|obra\s+social|clav[ée]|garpe|com[ií]|cab[ií]o)\b)re"},
        {"MXN", R"re(\b(?:mxn|baros?|varo)\b)re"},
        {"CLP", R"re(\b(?:clp|pesos?\s+chilenos?)\b)re"},
        {"PEN", R"re(\b(?:pen|soles?)\b)re"},
        {"BOB", R"re(\b(?:bob|bolivianos?)\b)re"},
        {"GTQ", R"re(\b(?:gtq|quetzales?)\b)re"},
        {"HNL", R"re(\b(?:hnl|lempiras?)\b)re"},
        {"UYU", R"re(\b(?:uyu|pesos?\s+uruguayos?)\b)re"},
        {"CHF", R"re(\b(?:chf|swiss\s+francs?|francos\s+suizos?)\b)re"},
        {"JPY", R"re(\b(?:jpy|yen(?:es)?)\b)re"},
        {"GBP", R"re(\b(?:gbp|pounds?|quid|libras?)\b)re"},
        {"INR", R"re(\b(?:inr|rupees?|rupias?)\b)re"},
        {"AOA", R"re(\b(?:aoa|kwanzas?)\b)re"},
        {"BRL", R"re(\b(?:brl|reais?)\b)re"},
        {"PYG", R"re(\b(?:pyg|guaran[ií]es?)\b)re"},
        {"KES", R"re(\b(?:kes|kenyan\s+shillings?)\b)re"},
        {"NOK", R"re(\b(?:nok|norwegian\s+kroner)\b)re"},
        {"CZK", R"re(\b(?:czk|czech\s+koruna)\b)re"},
        {"HUF", R"re(\b(?:huf|hungarian\s+forints?)\b)re"},
        {"DOP", R"re(\b(?:dop|pesos?\s+dominicanos?)\b)re"},
        {"SEK", R"re(\b(?:sek|swedish\s+kronor)\b)re"},
        {"PHP", R"re(\b(?:php|philippine\s+pesos?)\b)re"},
        {"ZAR", R"re(\b(?:zar|south\s+african\s+rand)\b)re"},
        {"THB", R"re(\b(?:thb|thai\s+baht)\b)re"},
    };
    std::vector<Coded> out;
    for (const auto& [code, pattern] : rows)
      out.push_back({code, Regex(pattern)});
    return out;
  }();
  return table;
}

// Hints to a country or currency that the currency table does not carry. peso_country uses the
// country patterns to tell one peso from another; detect_currency uses the phrase patterns when no
// currency is written out.
struct CurrencyHints {
  // Takes the place of the broad USD row when the default is another currency, so that "$" or
  // "dollars" alone does not turn the amount into USD.
  Regex explicit_usd{R"re(\b(?:usd|us\$)\b)re"};
  Regex colombian{
      R"re(\b(?:cop|colomb(?:ia|iano|ianos)|colombian|davivienda|bancolombia|bogot[aá]|nequi)\b)re"};
  Regex mexican{R"re(\b(?:mexic(?:o|an(?:o|os)?)|mexicanos?|mxn|baros?|varo|citibanamex)\b)re"};
  Regex chilean{R"re(\bchilen(?:o|os|a|as)\b)re"};
  Regex uruguayan{R"re(\buruguay(?:o|os|a|as)\b)re"};
  Regex dominican{R"re(\bdominican(?:o|os|a|as)|dominicanos?\b)re"};
  // Just the country's name and its adjectives: narrow enough to be tried before the currency
  // table, where the wider pattern below would claim too much.
  Regex argentine_word{R"re(\bargentin(?:a|o|os|e)\b)re"};
  // Everyday words, banks and slang as well as the country. It is loose, so detect_currency
  // consults it only after the currency table and the fixed phrases have found nothing.
  Regex argentine{
      R"re(\b(?:argentin(?:a|o|os|e)|laburo|nafta|boliche|birra|gambas?|chirolas?|morlacos?|mercadopago|ual[aá]|brubank|galicia|naci[oó]n|verduler[íi]a|obra\s+social|afanaron|chorearon|esfumaron|cajero|banco\s+provincia|tarjeta\s+de\s+cr[eé]dito|debitaron|me\s+sacaron|me\s+cobraron|expensas|clav[ée]|garpe|garche|com[ií]|cab[ií][oó]|transfirieron|multa)\b)re"};
  Regex argentine_phrase{
      R"re(\b(?:transfer[ií]\s+\d+\s+para\s+el\s+alquiler|de\s+\d+\s+de\s+expensas|me\s+transfirieron\s+\d+|pague\s+\d+\s+de\s+la\s+luz|gaste\s+\d+\s+en\s+la\s+farmacia|mercado\s+pago\s+me\s+cobro|targeta\s+de\s+credito|sueldo\s+60\s*k|\bpage\s+\d+\s+de\s+la\s+lus|\bpague\s+el\s+gas\s+\d+|\bpage\s+el\s+gas\s+\d+|\bma[ñn]ana\s+tengo\s+que\s+pagar\s+\d+\s+de\s+la\s+luz|\bhoy\s+cobre\s+\d+\s+de\s+un\s+trabajo|\bel\s+finde\s+me\s+patine\s+\d+\s+en\s+ropa|\bgazte\s+\d+\s+en\s+la\s+farma(?:cia|sia))\b)re"};
  // Turns of phrase with no currency in them. They count as USD only while the default is USD, or
  // when there is no default.
  Regex us_phrase{
      R"re(\b(?:day\s+\d+|dia\s+\d+|rent\s+payment|utilities\s+bill|clothing\s+purchase|salary\s+payment|refund\s+case|periodo\s+\d+|client\s+invoice|bono\s+mensual|venta\s+realizada|entretenimiento\s+\d+|por\s+freelance|from\s+side\s+job|shelled\s+out|coughed\s+up|forked\s+out|splurged|threw\s+away|pissed\s+away|sank\s+\d+|sunk\s+\d+|dumped\s+\d+\s+into\s+my\s+car|got\s+paid\s+\d+|scored\s+\d+|raked\s+in\s+\d+|pulled\s+(?:in|down)\s+\d+|pocketed\s+\d+|cleared\s+\d+|netted\s+\d+|took\s+home\s+\d+|banked\s+\d+|windfall\s+of\s+\d+|jackpot\s+with\s+\d+|deposited\s+\d+\s+into\s+my|pulled\s+\d+\s+from\s+the\s+atm|loaded\s+up\s+my\s+venmo|moved\s+\d+\s+to\s+my\s+investment|dumped\s+\d+\s+into\s+my\s+robinhood|swiped\s+my\s+card|tapped\s+my\s+phone|zelled\s+\d+|venmoed\s+\d+|cashapped\s+\d+|cashed\s+out\s+\d+|sheld\s+out|coffed\s+up|forkd\s+out|splurjd|dumbed\s+\d+\s+into\s+my\s+car|pist\s+away|scord\s+\d+|puld\s+(?:in|down|\d+\s+from\s+the\s+atm)|pocketid\s+\d+|cleard\s+\d+|netid\s+\d+|bankt\s+\d+|depozited\s+\d+\s+into\s+my|transferd\s+\d+\s+to\s+my\s+savings|payd\s+\d+\s+with\s+my\s+amex|withdreww\s+\d+\s+from\s+the\s+wells\s+fargo|tapt\s+my\s+phone|venmod\s+\d+|cashapt\s+\d+)\b)re"};
  Regex us_sentence{
      R"re(\b(?:i\s+paid\s+\d+\s+with\s+my\s+amex|i\s+withdrew\s+\d+\s+from\s+the\s+wells\s+fargo|i\s+transferred\s+\d+\s+to\s+my\s+savings|i\s+dumbed\s+\d+\s+into\s+my\s+robinhood\s+account)\b)re"};
  // An exception to us_phrase, which also matches "got paid 500"; it has to be tested first.
  Regex paid_by_client{R"re(\bgot\s+paid\s+\d+\s+by\s+a\s+client\b)re"};
};

// One shared set, compiled on the first call and kept until the program ends, so the returned
// reference may be held.
const CurrencyHints& hints() {
  static const CurrencyHints h;
  return h;
}

// Categories in order of precedence: "gift for the doctor" is "health", because that row comes
// before "gifts". extract_category_word reads group 1, so a row must wrap its words in one
// capturing group and use (?:...) inside it.
const std::vector<Coded>& category_patterns() {
  static const std::vector<Coded> table = [] {
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"food", R"re(\b(grocer(?:ies|y)|food|comida|supermercado|super)\b)re"},
        {"salary", R"re(\b(salary|salario|sueldo|paycheck|payroll|sal[aá]rio)\b)re"},
        {"rent", R"re(\b(rent|alquiler|arriendo|aluguel)\b)re"},
        {"transport",
         R"re(\b(transport(?:ation)?|bus|metro|uber|taxi|gasolina|gas|petrol|nafta|transporte)\b)re"},
        {"utilities",
         R"re(\b(electric(?:ity)?|agua|water|internet|phone|utilities|luz|tel[eé]fono|celular)\b)re"},
        {"health",
         R"re(\b(health|salud|doctor|pharmacy|drug\s*store|chemist|dentist|dentista|medicina|farmacia|hospital|sa[uú]de)\b)re"},
        {"entertainment",
         R"re(\b(entertain(?:ment)?|cinema|movie|netflix|spotify|streaming|cine|pel[ií]cula)\b)re"},
        {"clothing", R"re(\b(cloth(?:ing|es)?|ropa|shoes|zapatos|roupa|cal[cç]ados?)\b)re"},
        {"freelance", R"re(\b(freelance|consulting|consultor[ií]a|commission|comisi[oó]n)\b)re"},
        {"education",
         R"re(\b(education|school|university|universidad|matr[ií]cula|tuition|curso|course|escuela|colegio|faculdade)\b)re"},
        {"insurance", R"re(\b(insurance|seguro|p[oó]liza|policy)\b)re"},
        {"subscriptions",
         R"re(\b(subscripti?on|suscripci[oó]n|members(?:hip)?|membres[ií]a|mensualidad|assinatura)\b)re"},
        {"gifts",
         R"re(\b(gift|regalo|donati?on|donaci[oó]n|caridad|charity|presente|doa[cç][aã]o)\b)re"},
        {"savings", R"re(\b(savings?|ahorr[oeé]s?|inversi[oó]n|investment|poupan[cç]a)\b)re"},
        {"pets", R"re(\b(pets?|mascota|veterinar(?:io|ia|y)|vet|animal)\b)re"},
        {"personal_care",
         R"re(\b(personal\s+care|peluquer[ií]a|barber(?:[ií]a|shop)?|haircut|spa|beauty|belleza|cabeleireiro|sal[aã]o)\b)re"},
    };
    std::vector<Coded> out;
    for (const auto& [name, pattern] : rows)
      out.push_back({name, Regex(pattern)});
    return out;
  }();
  return table;
}

// Each captures the hint in group 1; the first pattern found counts.
const std::array<Regex, 5>& account_patterns() {
  // The name is matched lazily. Where "account" is optional, it ends at the first word boundary:
  // "from wells fargo" gives "wells". The third pattern has to reach the word "account", so "in my
  // wells fargo account" gives "wells fargo".
  static const std::array<Regex, 5> table = {
      Regex(R"re(\bfrom\s+(?:my\s+)?([a-záéíóúñ][a-záéíóúñ\s]{1,20}?)(?:\s+account)?\b)re"),
      Regex(R"re(\binto\s+(?:my\s+)?([a-záéíóúñ][a-záéíóúñ\s]{1,20}?)(?:\s+account)?\b)re"),
      Regex(R"re(\bin\s+(?:my\s+)?([a-záéíóúñ][a-záéíóúñ\s]{1,20}?)\s+account\b)re"),
      Regex(R"re(\ben\s+cuenta\s+([a-záéíóúñ][a-záéíóúñ\s]{1,20}?)\b)re"),
      Regex(R"re(\bcuenta\s+([a-záéíóúñ][a-záéíóúñ\s]{1,20}?)\b)re"),
  };
  return table;
}

// The peso of the country the text points to, Argentina by `argentine`.
std::optional<std::string> peso_country(const std::string& text, const Regex& argentine) {
  // The checks run in a fixed order and the first country found wins, so a text that names both
  // Colombia and Argentina gives COP.
  const CurrencyHints& h = hints();
  if (h.colombian.contains(text))
    return "COP";
  if (h.mexican.contains(text))
    return "MXN";
  if (h.chilean.contains(text))
    return "CLP";
  if (h.uruguayan.contains(text))
    return "UYU";
  if (h.dominican.contains(text))
    return "DOP";
  // Last, because the caller may pass the loose Argentine pattern, whose everyday words should not
  // override a country recognised above.
  if (argentine.contains(text))
    return "ARS";
  return std::nullopt;
}

// Searches for a substring, so the singular and the plural both count.
bool contains_peso(const std::string& text) {
  return core::lower(text).find("peso") != std::string::npos;
}

}  // namespace

namespace {

// parse_numeric_token's rewriting of a token: "." as the decimal point, no
// group separators.
std::string settings_free_plain(std::string t) {
  // Both positions are taken before anything is erased, since the branches compare them. With both
  // separators present, the later one is the decimal point: "1.234,56" and "1,234.56" both become
  // "1234.56".
  const std::size_t last_comma = t.rfind(',');
  const std::size_t last_dot = t.rfind('.');
  const auto erase_all = [&t](char c) { t.erase(std::remove(t.begin(), t.end(), c), t.end()); };
  if (last_comma != std::string::npos && last_dot != std::string::npos) {
    if (last_comma > last_dot) {
      erase_all('.');
      std::replace(t.begin(), t.end(), ',', '.');
    } else {
      erase_all(',');
    }
  } else if (last_comma != std::string::npos) {
    // A lone comma groups thousands when exactly three digits follow it: "1,234" becomes "1234",
    // while "12,50" becomes "12.50". A lone point gets no such rule and stays the decimal point,
    // so "1.234" remains 1.234.
    const auto commas = std::count(t.begin(), t.end(), ',');
    // Repeated, a separator can only group thousands (1,234,567).
    if (commas > 1 || t.size() - last_comma - 1 == 3)
      erase_all(',');
    else
      std::replace(t.begin(), t.end(), ',', '.');
  } else if (std::count(t.begin(), t.end(), '.') > 1) {
    // 1.234.567: points grouping thousands.
    erase_all('.');
  }
  return t;
}

// True for empty text as well. typed_from_plain relies on that for a number without a fraction,
// and therefore checks separately that the two parts are not both empty.
bool all_ascii_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal text with "." as its point ("1234.5") as a typed number.
std::optional<core::TypedNumber> typed_from_plain(std::string_view plain) {
  // Splits at the first point. A second point would end up in the fraction, fail the digit check
  // and give nothing.
  const std::size_t point = plain.find('.');
  core::TypedNumber number;
  number.integer = std::string(plain.substr(0, point));
  if (point != std::string_view::npos)
    number.fraction = std::string(plain.substr(point + 1));
  if (!all_ascii_digits(number.integer) || !all_ascii_digits(number.fraction) ||
      (number.integer.empty() && number.fraction.empty()))
    return std::nullopt;
  // Drops leading zeros but keeps one digit: "007" becomes "7", and "000" or an empty integer part
  // becomes "0". read_sentence_number compares integer parts as text, so the form matters.
  const std::size_t first = number.integer.find_first_not_of('0');
  number.integer = first == std::string::npos ? "0" : number.integer.substr(first);
  return number;
}

// The reading without settings, for the shapes the token rule was made for:
// digits with at most one "." or "," group; one to three digits, groups of
// one separator and exactly three digits, then maybe a decimal part in the
// other separator; or a separator leading a fraction.
std::optional<core::TypedNumber> settings_free_number(std::string_view token) {
  // The back-reference \1 holds the groups to one separator, and the lookahead (?!\1) makes the
  // decimal part use the other. "1.234.567,8" fits; "1.234,567.8" and "1.5.2" do not and give
  // nothing instead of a guess.
  static const Regex shape(
      R"re(^(?:\d{1,3}([.,])\d{3}(?:\1\d{3})*(?:(?!\1)[.,]\d+)?|\d+(?:[.,]\d+)?|[.,]\d+)$)re");
  if (!shape.contains(token))
    return std::nullopt;
  // Has to come before the general rewriting, which would take the comma of ",234" for a thousands
  // separator and give 234; here it gives 0.234.
  if (token.front() == '.' || token.front() == ',') {
    // No digit before it: the separator can only start a fraction.
    return typed_from_plain(std::string("0.") + std::string(token.substr(1)));
  }
  return typed_from_plain(settings_free_plain(std::string(token)));
}

// The one-byte marks that may stand inside a number. Blanks are left out because they count only
// in some books, so callers test for them separately.
bool is_sentence_separator(char c) {
  return c == '.' || c == ',' || c == '_' || c == '\'';
}

// Whether a character of a word (a letter or a digit of any script, or "_")
// ends right before byte `pos`.
bool word_char_before(std::string_view text, std::size_t pos) {
  // \G pins the match to `pos` and the lookbehind examines the whole character before it. A test
  // of the single byte would not recognise a letter such as "ñ", which takes two bytes in UTF-8.
  static const Regex word(R"re(\G(?<=\w))re");
  return pos > 0 && word.search(text, pos).has_value();
}

// A book whose numbers hold blanks between their digits.
bool blank_separated(const std::optional<core::NumberFormatConfig>& format) {
  return format && (format->thousands_sep == " " || format->decimal_sep == " ");
}

// A run of separators stays inside one token, so "1,,2" is found whole and, without a format,
// refused as unreadable rather than read as 1 and 2. The wide form also joins digits across plain,
// no-break and narrow no-break blanks.
const Regex& digit_groups(bool blanks) {
  static const Regex narrow(R"re(\d+(?:[.,_']+\d+)*)re");
  static const Regex wide(R"re(\d+(?:[.,_' \x{a0}\x{202f}]+\d+)*)re");
  return blanks ? wide : narrow;
}

// `end` moved back over the separators (and blanks) a number ends in.
std::size_t without_trailing_separators(std::string_view text, std::size_t begin, std::size_t end) {
  // Both digit patterns end on a digit, so there is something to trim only after a date has cut
  // the number: "40 3 de marzo" leaves "40 ", and the blank goes. U+00A0 takes two bytes in UTF-8
  // and U+202F three, hence the different steps. `end` does not pass `begin`.
  while (end > begin) {
    const std::string_view head = text.substr(begin, end - begin);
    if (is_sentence_separator(head.back()) || head.back() == ' ')
      end -= 1;
    else if (head.ends_with("\u00A0"))
      end -= 2;
    else if (head.ends_with("\u202F"))
      end -= 3;
    else
      break;
  }
  return end;
}

// A minus sign right before byte `start`, itself not after a letter or
// digit (the dash of "covid-19" is no sign).
bool minus_before(std::string_view text, std::size_t start) {
  // Accepts the ASCII hyphen and U+2212, which takes three bytes. The character before the sign
  // decides: in "10-20" the dash follows a digit, so 20 is not negative.
  std::size_t sign = 0;
  if (start >= 1 && text[start - 1] == '-')
    sign = start - 1;
  else if (start >= 3 && text.substr(start - 3, 3) == "\u2212")
    sign = start - 3;
  else
    return false;
  return !word_char_before(text, sign);
}

}  // namespace

// Applies the rewriting without checking the token's shape first, and throws ValueError when the
// result is no number, where the sentence readers below return nothing.
double parse_numeric_token(std::string_view token) {
  const std::string t = settings_free_plain(std::string(core::strip(token)));
  const std::optional<double> value = core::parse_float(t);
  if (!value)
    throw ValueError("could not convert string to float: " + core::repr(t));
  return *value;
}

// Finds the next number at or after byte `pos`. In the span, `digits` is the first digit, while
// `start` may lie one byte earlier, on a separator that opens a fraction.
std::optional<NumberSpan> find_number(std::string_view text, std::size_t pos,
                                      const std::optional<core::NumberFormatConfig>& format) {
  const std::optional<Match> m = digit_groups(blank_separated(format)).search(text, pos);
  if (!m)
    return std::nullopt;
  NumberSpan span{m->start(), m->start(), m->end()};
  if (span.digits > 0) {
    const char lead = text[span.digits - 1];
    // A separator right before the digits belongs to the number only if no letter or digit
    // precedes it: "lunch .50" gives ".50", but in "uber.50" the point ends a word and the number
    // is 50.
    const bool book_decimal = format && format->decimal_sep.size() == 1 &&
                              format->decimal_sep.front() == lead && lead != ' ';
    if ((lead == '.' || lead == ',' || book_decimal) && !word_char_before(text, span.digits - 1))
      span.start = span.digits - 1;
  }
  return span;
}

// Tries three steps: without a format, the shape alone decides; with one, the book's own reading
// comes first; failing that, separators foreign to the book are tried as thousands separators. An
// empty token, or one that none of these accepts, gives nothing.
std::optional<core::TypedNumber> read_sentence_number(
    std::string_view token, const std::optional<core::NumberFormatConfig>& format) {
  if (token.empty())
    return std::nullopt;
  if (!format)
    return settings_free_number(token);
  const core::NumberFormatConfig book =
      core::coerce_number_format_config(format->thousands_sep, format->decimal_sep);
  if (core::TypedNumberReading reading = core::read_typed_number(token, book))
    return std::move(reading.number);

  // A separator the book does not use is not its decimal point; it may only
  // group thousands, and only where the reading without settings agrees.
  std::string grouped(token);
  bool foreign = false;
  for (char& c : grouped) {
    // `sep` is a view of `c` itself, so both comparisons must be made before `c` is overwritten.
    // The replacement takes the first byte of the book's thousands separator, which therefore must
    // not be empty.
    const std::string_view sep(&c, 1);
    if (is_sentence_separator(c) && sep != book.thousands_sep && sep != book.decimal_sep) {
      c = book.thousands_sep.front();
      foreign = true;
    }
  }
  if (!foreign)
    return std::nullopt;
  const core::TypedNumberReading as_groups = core::read_typed_number(grouped, book);
  const std::optional<core::TypedNumber> without_settings = settings_free_number(token);
  // Both readings must agree. In a book with blank thousands and a decimal comma, "1.234.567" is
  // retried as "1 234 567" and both come to 1234567. "1.234" would be 1234 as a group but 1.234
  // without settings, so it stays unread.
  if (as_groups && without_settings && as_groups.number->integer == without_settings->integer &&
      as_groups.number->fraction == without_settings->fraction)
    return as_groups.number;
  return std::nullopt;
}

// Returns the amounts in text order. A refused number ends the scan at once, so a refusal can only
// be the last entry, carries no value, and may follow amounts that were read well. A text with no
// number outside a date gives an empty list.
std::vector<AmountReading> read_amounts(std::string_view input,
                                        const std::optional<core::NumberFormatConfig>& format) {
  static const Regex exponent(R"re(\G[eE][+-]?\d+)re");
  // The \b after each word keeps "2kg" from being read as 2k. The "luca" forms are recognised but
  // not multiplied here; that is left to apply_context_multiplier.
  static const Regex suffix(R"re(\G\s*(k\b|grand\b|grande\b|lucas?\b|lukas?\b|mil\b))re");
  const std::string text = to_valid_utf8(input);
  // A blank and exactly three digits, followed by no further word character except a closing "k".
  // "1 500" fits; "2 1000" does not, since a fourth digit follows.
  static const Regex blank_group(R"re(\G[ \x{a0}\x{202f}]\d{3}(?:(?=k\b)|(?!\w)))re");
  // Filled once the first number is found, so a text without digits skips the search for dates.
  std::optional<std::vector<std::pair<std::size_t, std::size_t>>> dates;

  std::vector<AmountReading> readings;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::optional<NumberSpan> span = find_number(text, pos, format);
    if (!span)
      return readings;
    AmountReading reading;
    reading.start = span->start;
    if (!dates)
      dates = day_number_spans(text);
    // A number whose digits start inside a date is skipped whole; a date
    // that starts inside a number ends it ("40 3 de marzo" in a book that
    // groups with blanks).
    const bool in_date = std::any_of(dates->begin(), dates->end(), [&](const auto& date) {
      // Date spans are half-open. The test uses the first digit rather than `start`, so a
      // separator in front does not move a number out of its date.
      return date.first <= span->digits && span->digits < date.second;
    });
    if (in_date) {
      pos = span->end;
      continue;
    }
    std::size_t end = span->end;
    // Ends the number at the earliest date that begins inside it.
    for (const auto& date : *dates) {
      if (date.first > span->digits && date.first < end)
        end = date.first;
    }
    end = without_trailing_separators(text, span->digits, end);

    // "1 500" where a blank is not the book's separator: one number or two,
    // the text cannot tell.
    if (!blank_separated(format)) {
      // No refusal when the three digits belong to a date; gap->start() + 1 steps over the blank
      // to the first of them.
      if (const std::optional<Match> gap = blank_group.search(text, end);
          gap && !std::any_of(dates->begin(), dates->end(), [&](const auto& date) {
            return date.first <= gap->start() + 1 && gap->start() + 1 < date.second;
          })) {
        // Measures again with blanks allowed, so that `typed` holds the whole "1 500" for the
        // reply and not just "1". The search cannot fail, since a digit stands at span->digits.
        const std::optional<Match> whole = digit_groups(true).search(text, span->digits);
        const std::size_t whole_end = without_trailing_separators(text, span->digits, whole->end());
        reading.typed =
            core::ascii_digits(std::string_view(text).substr(span->start, whole_end - span->start));
        reading.refusal = AmountRefusal::Unreadable;
        reading.end = whole_end;
        readings.push_back(std::move(reading));
        return readings;
      }
    }

    reading.typed =
        core::ascii_digits(std::string_view(text).substr(span->start, end - span->start));
    // Tested before the exponent, so "-5e3" is refused as negative. The sign is stored as an ASCII
    // "-" even when U+2212 was typed.
    if (minus_before(text, span->start)) {
      reading.typed.insert(0, "-");
      reading.refusal = AmountRefusal::Negative;
      reading.end = end;
      readings.push_back(std::move(reading));
      return readings;
    }
    // Without this check "5e3" would be read as two amounts, 5 and 3.
    if (const std::optional<Match> e = exponent.search(text, end)) {
      reading.typed += core::ascii_digits(e->str());
      reading.refusal = AmountRefusal::Exponent;
      reading.end = e->end();
      readings.push_back(std::move(reading));
      return readings;
    }
    const std::optional<core::TypedNumber> number = read_sentence_number(reading.typed, format);
    if (!number) {
      reading.refusal = AmountRefusal::Unreadable;
      reading.end = end;
      readings.push_back(std::move(reading));
      return readings;
    }
    double value = number->to_double();
    reading.end = end;
    if (const std::optional<Match> m = suffix.search(text, end)) {
      const std::string s = core::lower(*m->group(1));
      // "2 mil" becomes 2000 and its end moves behind "mil"; "20 lucas" keeps the value 20 and
      // ends at the digits.
      if (s == "k" || s == "mil" || s == "grand" || s == "grande") {
        value *= 1000;
        reading.end = m->end();
      }
    }
    reading.value = value;
    // Continues behind the full matched span, even when a date cut the amount short, and behind a
    // multiplier that was used. No digit is read twice, and each round moves forward.
    pos = std::max(span->end, reading.end);
    readings.push_back(std::move(reading));
  }
  return readings;
}

// Looks at the first reading alone: "20 and -5" gives 20, though read_amounts also reports the
// refused -5. Without a number it returns a default AmountReading.
AmountReading read_amount(std::string_view input,
                          const std::optional<core::NumberFormatConfig>& format) {
  std::vector<AmountReading> readings = read_amounts(input, format);
  return readings.empty() ? AmountReading{} : std::move(readings.front());
}

// A refused amount and a text without a number both come back as nothing; use read_amount to tell
// them apart.
std::optional<double> extract_amount(std::string_view input) {
  return read_amount(input).value;
}

// Goes from the firmest evidence to the loosest: pesos of a named country, the currency table,
// fixed phrases, pesos with a loose hint, and last the Argentine everyday words. Nothing means
// that the text does not settle the currency.
std::optional<std::string> detect_currency(std::string_view input,
                                           const std::optional<std::string>& default_currency) {
  const std::string text = to_valid_utf8(input);
  const CurrencyHints& h = hints();
  // A missing default counts as USD.
  const bool usd_default = !default_currency || core::upper(*default_currency) == "USD";
  // The thousands slang of a peso book is the book's own pesos.
  static const Regex luca(R"re(\blu(?:c|k)as?\b)re");
  // Has to come before the table, whose ARS row also holds "lucas" and would claim a Chilean
  // book's text. When pesos are written out, the country checks below decide instead.
  if (default_currency && core::upper(*default_currency) == "CLP" && luca.contains(text) &&
      !contains_peso(text))
    return "CLP";
  const bool peso = contains_peso(text);

  // Pesos of a named country first.
  if (peso) {
    // Comes before the table because of the "$" in the USD row: with a USD default, "$100 pesos
    // mexicanos" would otherwise give USD instead of MXN.
    if (std::optional<std::string> code = peso_country(text, h.argentine_word))
      return code;
  }

  for (const Coded& currency : currency_patterns()) {
    const Regex& pattern =
        currency.code == "USD" && !usd_default ? h.explicit_usd : currency.pattern;
    if (pattern.contains(text))
      return std::string(currency.code);
  }

  // Applies whatever the default is, and before the USD phrases get their turn.
  if (h.argentine_phrase.contains(text))
    return "ARS";

  // Pesos with a looser country hint; plain pesos are Mexican.
  if (peso)
    return peso_country(text, h.argentine).value_or("MXN");

  if (usd_default) {
    // "got paid 500 by a client" would match us_phrase just below; returning here leaves the
    // currency open.
    if (h.paid_by_client.contains(text))
      return std::nullopt;
    if (h.us_phrase.contains(text) || h.us_sentence.contains(text))
      return "USD";
  }

  if (h.argentine.contains(text))
    return "ARS";
  return std::nullopt;
}

// Takes no default, so "$" or "dollars" always meets the broad USD pattern here. The ARS row is
// swapped for one without everyday words: "birra 20" gives ARS in detect_currency but nothing
// here.
std::optional<std::string> named_currency(std::string_view input) {
  static const Regex argentine_money(
      R"re(\b(?:ars|argentin(?:a|o|os)|lucas?|lukas?|gambas?|chirolas?|morlacos?)\b)re");
  const std::string text = to_valid_utf8(input);
  if (contains_peso(text))
    return peso_country(text, hints().argentine_word).value_or("MXN");
  for (const Coded& currency : currency_patterns()) {
    const Regex& pattern = currency.code == "ARS" ? argentine_money : currency.pattern;
    if (pattern.contains(text))
      return std::string(currency.code);
  }
  return std::nullopt;
}

namespace {

// What a bare "$" or a plain "dollars" may stand for. NZD here and CUP in the next list have no
// row in the currency table, so detect_currency does not return them.
const std::vector<std::string> DOLLARS = {"USD", "CAD", "AUD", "NZD"};
const std::vector<std::string> PESOS = {"MXN", "ARS", "COP", "CLP", "UYU", "DOP", "PHP", "CUP"};

// The currencies a sign stands for.
std::vector<std::string> sign_currencies(std::string_view sign) {
  // Lower-cased so that "US$" and "us$" are one sign. Whatever is not listed falls through to the
  // end, where a bare "$" gives the dollars first and then the pesos.
  const std::string s = core::lower(sign);
  if (s == "us$")
    return {"USD"};
  if (s == "c$")
    return {"CAD", "NIO"};
  if (s == "a$")
    return {"AUD"};
  if (s == "r$")
    return {"BRL"};
  if (s == "€")
    return {"EUR"};
  if (s == "£")
    return {"GBP"};
  if (s == "¥")
    return {"JPY"};
  std::vector<std::string> both = DOLLARS;
  both.insert(both.end(), PESOS.begin(), PESOS.end());
  return both;
}

// The currencies a word after an amount (or after "in" / "en") stands for;
// `text` is the whole sentence, for the country of its pesos.
std::vector<std::string> word_currencies(std::string_view word, const std::string& text) {
  static const std::vector<std::pair<Regex, std::vector<std::string>>> names = [] {
    std::vector<std::pair<Regex, std::vector<std::string>>> out;
    const auto add = [&out](std::string_view pattern, std::vector<std::string> codes) {
      // The pattern has to match the whole word, so "canadian dollars" cannot match the plain
      // dollar row. The (?:...) is needed because ^ and $ would otherwise bind only to the first
      // and last alternatives.
      out.emplace_back(Regex("^(?:" + std::string(pattern) + ")$"), std::move(codes));
    };
    add(R"re(canadian\s+dollars?|d[oó]lares\s+canadienses?)re", {"CAD"});
    add(R"re(australian\s+dollars?|d[oó]lares\s+australianos?)re", {"AUD"});
    add(R"re((?:us|american)\s+dollars?|d[oó]lares\s+(?:americanos?|estadounidenses?))re", {"USD"});
    add(R"re(d[oó]lar(?:es)?|dollars?|bucks?|greens?|verdes?)re", DOLLARS);
    add(R"re(euros?|pavos?)re", {"EUR"});
    add(R"re(pounds?|quid|libras?(?:\s+esterlinas?)?)re", {"GBP"});
    add(R"re(varos?|baros?)re", {"MXN"});
    add(R"re(yen(?:es)?)re", {"JPY"});
    add(R"re(reais|reales?)re", {"BRL"});
    add(R"re(soles?)re", {"PEN"});
    add(R"re(quetzales?)re", {"GTQ"});
    add(R"re(lempiras?)re", {"HNL"});
    add(R"re(c[oó]rdobas?)re", {"NIO"});
    add(R"re(bolivianos?)re", {"BOB"});
    add(R"re(guaran[ií]es?)re", {"PYG"});
    add(R"re(rupees?|rupias?)re", {"INR"});
    add(R"re(kwanzas?)re", {"AOA"});
    add(R"re(swiss\s+francs?|francos?\s+suizos?)re", {"CHF"});
    // A "luca" is a thousand pesos in Argentina and in Chile alike.
    add(R"re(lucas?|lukas?)re", {"ARS", "CLP"});
    add(R"re(gambas?|chirolas?|morlacos?)re", {"ARS"});
    return out;
  }();
  const std::string w = collapse_whitespace(word);
  // The country may stand elsewhere in the sentence: "500 pesos en bogotá" gives COP alone, while
  // pesos without a country give the full PESOS list.
  if (core::lower(w).starts_with("peso")) {
    if (std::optional<std::string> code = peso_country(text, hints().argentine_word))
      return {*code};
    return PESOS;
  }
  for (const auto& [pattern, codes] : names) {
    if (pattern.contains(w))
      return codes;
  }
  if (w == "€" || w == "$" || w == "£" || w == "¥")
    return sign_currencies(w);
  // What is left is taken for a currency code and upper-cased. A name added to the list in
  // currency_beside_amount therefore needs a row above, or the name itself would come back as a
  // code.
  return {core::upper(w)};
}

}  // namespace

// Returns the candidates with the word that named them, for the caller to choose from; nothing
// when no currency stands beside a number or after "in" or "en".
std::optional<NamedCurrency> currency_beside_amount(std::string_view input) {
  // Begins and ends on a digit, so a comma or blank after the number is not taken into it.
  static const std::string number = R"re(\d(?:[\d.,'_ \x{a0}\x{202f}]*\d)?)re";
  // Accepted after a number. The list of codes in front of one is shorter: "20 bob" names a
  // currency, "bob 20" does not.
  static const std::string codes =
      "cad|aud|usd|eur|cop|nio|ars|mxn|clp|pen|bob|gtq|hnl|uyu|chf|jpy|gbp|inr|aoa|brl|pyg|kes|"
      "nok|czk|huf|dop|sek|php|zar|thb";
  // The lookahead after pounds and libras keeps weights out: "3 pounds of apples" names no
  // currency.
  static const std::string names =
      R"re(canadian\s+dollars?|d[oó]lares\s+canadienses?|australian\s+dollars?|d[oó]lares\s+australianos?|(?:us|american)\s+dollars?|d[oó]lares\s+(?:americanos?|estadounidenses?)|d[oó]lar(?:es)?|dollars?|bucks?|greens?|verdes?|euros?|pavos?|quid|varos?|baros?|(?:pounds?|libras?(?:\s+esterlinas?)?)(?!\s+(?:of|de)\b)|yen(?:es)?|reais|reales?|soles?|quetzales?|lempiras?|c[oó]rdobas?|bolivianos?|guaran[ií]es?|rupees?|rupias?|kwanzas?|swiss\s+francs?|francos?\s+suizos?|lucas?|lukas?|gambas?|chirolas?|morlacos?|pesos?)re";
  // A sign or a code in front of the number; names and codes after it, the
  // pesos maybe with their country.
  static const Regex before(
      R"re((us\$|c\$|a\$|r\$|\$|€|£|¥|\b(?:cad|aud|usd|eur|cop|nio|ars|mxn|clp|gtq|hnl|uyu|chf|jpy|gbp|inr|brl|pyg|nok|czk|huf|dop|sek|zar|thb)\b)\s*)re" +
      number);
  // Allows a multiplier between number and currency, as in "5k euros" or "2 mil pesos". Group 1
  // must be the currency in all three patterns, so the strings joined in here use no capturing
  // groups of their own.
  static const Regex after(number + R"re(\s*(?:k\b|mil\b|grand\b)?\s*(€|\$|£|¥|\b(?:)re" + names +
                           "|" + codes + R"re()\b))re");
  static const Regex in_currency(R"re(\b(?:in|en)\s+()re" + names + R"re()\b)re");
  const std::string text = to_valid_utf8(input);
  std::optional<Match> first;
  for (const Regex* pattern : {&before, &after, &in_currency}) {
    const std::optional<Match> m = pattern->search(text);
    // The currency that stands first in the text wins: "$20 in euros" gives the currencies of "$".
    // On a tie the earlier pattern is kept.
    if (m && (!first || m->start(1) < first->start(1)))
      first = m;
  }
  if (!first)
    return std::nullopt;
  const std::string word(*first->group(1));
  // find_first_of compares single bytes, not characters. This works because the accented letters
  // in the names, ó (C3 B3) and í (C3 AD), share no byte with the signs; a name with ã (C3 A3)
  // would share one with £ (C2 A3).
  const bool sign = word.find_first_of("$€£¥") != std::string::npos;
  return NamedCurrency{sign ? sign_currencies(word) : word_currencies(word, text), word};
}

// Between "pago" and the card only "de" or "a" and "la" or "mi" may stand, so "pago de la visa"
// counts and "pago con tarjeta" does not.
bool names_a_card_payment(std::string_view text) {
  static const Regex card_payment(
      R"re(\b(?:card|visa|mastercard|amex|american\s+express|tarjeta(?:\s+de\s+cr[eé]dito)?)\s+payment\b|\bpago\s+(?:de\s+|a\s+)?(?:la\s+|mi\s+)?(?:tarjeta|visa|mastercard|amex)\b)re");
  return card_payment.contains(to_valid_utf8(text));
}

// Income is multiplied at any size, other amounts only below 10: a purchase of "5 lucas" becomes
// 5000, one of "20 lucas" stays 20, and an income of 20 becomes 20000. Nothing marks the result as
// multiplied, so call it once per amount.
double apply_context_multiplier(double amount, std::string_view text, bool is_income) {
  static const Regex lucas(R"re(\blu(?:c|k)as?\b)re");
  if ((is_income || amount < 10) && lucas.contains(to_valid_utf8(text)))
    return amount * 1000;
  return amount;
}

std::optional<std::string> extract_category(std::string_view input) {
  const std::string text = to_valid_utf8(input);
  // Words with or without their accents: "súper" as "super".
  const std::string unaccented = core::fold_marks(text);
  // Both spellings are tried on one family before the next, so the table's order decides, not the
  // order of words in the sentence.
  for (const Coded& family : category_patterns()) {
    if (family.pattern.contains(text) || family.pattern.contains(unaccented))
      return std::string(family.code);
  }
  return std::nullopt;
}

// Walks the families in the same order as extract_category, so the word belongs to the category
// returned there. A word found only without its marks comes back that way: "Súper" gives "super".
std::optional<std::string> extract_category_word(std::string_view input) {
  const std::string text = to_valid_utf8(input);
  const std::string unaccented = core::fold_marks(text);
  for (const Coded& family : category_patterns()) {
    for (const std::string* form : {&text, &unaccented}) {
      if (const std::optional<Match> m = family.pattern.search(*form))
        return core::lower(*m->group(1));
    }
  }
  return std::nullopt;
}

std::optional<std::string> extract_account(std::string_view input) {
  const std::string text = to_valid_utf8(input);
  // The order of the patterns decides, not the position in the text. The name is lower-cased, so
  // compare it without regard to case.
  for (const Regex& pattern : account_patterns()) {
    if (const std::optional<Match> m = pattern.search(text))
      return core::lower(core::strip(*m->group(1)));
  }
  return std::nullopt;
}

// Takes the words after a preposition that run to the end of the text. The leftmost one that fits
// wins: "20 on food for dogs" gives "food_for_dogs". A digit or mark in between rules that
// preposition out.
std::optional<std::string> extract_freeform_category(std::string_view input) {
  static const Regex tail(R"re(\b(?:on|for|in|en|de)\s+([a-záéíóúñ][a-záéíóúñ\s]{2,32})$)re");
  const std::string valid = to_valid_utf8(input);
  std::string_view text = core::strip(valid);
  // Closing punctuation has to go first, because the pattern is tied to the end of the text. A
  // text of nothing but punctuation becomes empty and finds no match.
  const std::size_t end = text.find_last_not_of(".,;:!?");
  text = end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);

  const std::optional<Match> m = tail.search(text);
  if (!m)
    return std::nullopt;
  const std::string candidate = core::lower(collapse_whitespace(*m->group(1)));

  // These are views into `candidate`, which must outlive them. Splitting at single blanks relies
  // on the whitespace having been collapsed above.
  std::vector<std::string_view> words;
  std::string_view rest = candidate;
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    words.push_back(rest.substr(0, blank));
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  }
  // Such a word points to an account, not a category, so "in my wallet" gives nothing.
  for (const std::string_view word : words) {
    if (word == "mi" || word == "my" || word == "cuenta" || word == "account")
      return std::nullopt;
  }
  std::string out;
  // Keeps at most three words and joins them with "_", the form of "personal_care" in the table:
  // "on new running shoes sale" gives "new_running_shoes".
  for (std::size_t i = 0; i < words.size() && i < 3; ++i) {
    if (i > 0)
      out += '_';
    out += words[i];
  }
  return out;
}

}  // namespace kelvo::ai
