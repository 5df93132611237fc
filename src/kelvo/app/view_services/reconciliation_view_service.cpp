/*
 * Turns a statement workbook into signed, keyed rows, sets them beside the ledger rows of one
 * account and date range, and hands the chosen pairs to storage. parse_excel comes first: it finds
 * the columns, reads each row into a date, texts and an amount, and gives it a key built from that
 * content. The caller passes those rows back to load_state, which looks up their stored groups by
 * key, scores ledger rows of equal amount as suggestions, and totals both sides.
 * reconcile_selection stores the same keys, so they are the link between a statement read again
 * and its earlier matches.
 */
#include "kelvo/app/view_services/reconciliation_view_service.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <set>
#include <unordered_map>
#include <utility>

#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/core/dates.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/file_amount.hpp"
#include "kelvo/core/number_format.hpp"
#include "kelvo/core/sync_utils.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/transaction_kinds.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/io/database_io_service.hpp"

namespace kelvo::app::view_services {

namespace fs = std::filesystem;
using core::Money;
using io::XlsxCell;

namespace {

// The statement columns, in their canonical order.
enum Column : std::size_t { DATE, REFERENCE, DESCRIPTION, INCOME, EXPENSE, COLUMN_COUNT };

// Indexed by Column, so the order must follow the enum. parse_excel reports missing columns under
// these names.
constexpr std::array<std::string_view, COLUMN_COUNT> COLUMN_NAMES = {
    "date", "reference", "description", "income", "expense"};

// The comparison is exact, so the caller must pass a header that has been through
// normalize_header. A header outside the table, say "balance", gives nothing and parse_excel
// ignores that column.
std::optional<Column> column_for_header(std::string_view normalized) {
  static constexpr std::array<std::pair<std::string_view, Column>, 11> aliases = {{
      {"fecha", DATE},
      {"date", DATE},
      {"referencia", REFERENCE},
      {"reference", REFERENCE},
      {"descripcion", DESCRIPTION},
      {"description", DESCRIPTION},
      {"ingreso", INCOME},
      {"income", INCOME},
      {"gastos", EXPENSE},
      {"expenses", EXPENSE},
      {"expense", EXPENSE},
  }};
  for (const auto& [alias, column] : aliases) {
    if (alias == normalized)
      return column;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- dates

std::optional<int> ascii_number(std::string_view text) {
  int value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end pointer is checked as well
  // as the error; otherwise "12a" would pass as 12.
  if (ec != std::errc() || ptr != text.data() + text.size())
    return std::nullopt;
  return value;
}

bool all_ascii_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The strptime fields: a four-digit year, a month of one or two digits, a
// day of one or two digits (or a blank and one digit).
std::optional<int> year_field(std::string_view text) {
  // The digit check is needed because from_chars also takes a minus sign, as in "-123". The fixed
  // width keeps the patterns apart: "03-04-2024" cannot be year-month-day because "03" is too
  // short for a year.
  if (text.size() != 4 || !all_ascii_digits(text))
    return std::nullopt;
  return ascii_number(text);
}

std::optional<int> month_field(std::string_view text) {
  if (text.size() < 1 || text.size() > 2 || !all_ascii_digits(text))
    return std::nullopt;
  const auto value = ascii_number(text);
  return value && *value >= 1 && *value <= 12 ? value : std::nullopt;
}

std::optional<int> day_field(std::string_view text) {
  // Only a two-character field may begin with a blank, so " 5" reads as 5, while a lone blank
  // reaches the digit check and fails.
  if (text.size() == 2 && text[0] == ' ')
    text.remove_prefix(1);
  if (text.size() < 1 || text.size() > 2 || !all_ascii_digits(text))
    return std::nullopt;
  const auto value = ascii_number(text);
  // The upper bound is 31 for every month; match_pattern checks the day against the actual month
  // and year.
  return value && *value >= 1 && *value <= 31 ? value : std::nullopt;
}

enum class Order { YearMonthDay, DayMonthYear, MonthDayYear };

// Splits at exactly two separators and reads the parts in the given order. "2024-3-5" has them at
// 4 and 6, which gives "2024", "3" and "5". A third separator refuses the text, so trailing parts
// are not silently dropped.
std::optional<std::chrono::year_month_day> match_pattern(std::string_view text, char separator,
                                                         Order order) {
  const std::size_t first = text.find(separator);
  if (first == std::string_view::npos)
    return std::nullopt;
  const std::size_t second = text.find(separator, first + 1);
  if (second == std::string_view::npos ||
      text.find(separator, second + 1) != std::string_view::npos)
    return std::nullopt;
  const std::array<std::string_view, 3> parts = {
      text.substr(0, first), text.substr(first + 1, second - first - 1), text.substr(second + 1)};
  std::optional<int> y, m, d;
  switch (order) {
    case Order::YearMonthDay:
      y = year_field(parts[0]), m = month_field(parts[1]), d = day_field(parts[2]);
      break;
    case Order::DayMonthYear:
      d = day_field(parts[0]), m = month_field(parts[1]), y = year_field(parts[2]);
      break;
    case Order::MonthDayYear:
      m = month_field(parts[0]), d = day_field(parts[1]), y = year_field(parts[2]);
      break;
  }
  // The year "0000" passes year_field, so the lower bound is applied here.
  if (!y || !m || !d || *y < 1)
    return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*y),
                                         std::chrono::month(static_cast<unsigned>(*m)),
                                         std::chrono::day(static_cast<unsigned>(*d))};
  // Fields that are each in range can still name no real day, such as 30 February. Returning
  // nothing lets parse_statement_date go on to its next pattern.
  if (!date.ok())
    return std::nullopt;
  return date;
}

// ---------------------------------------------------------------- cells

// The text a cell holds, in the form the rules read it.
std::string raw_text(const XlsxCell& cell) {
  return io::xlsx_cell_value(cell).to_text();
}

std::string read_date(const XlsxCell& cell) {
  // A date cell already carries its date, so the day and month guessing meant for text is not
  // applied to it.
  if (cell.kind == XlsxCell::Kind::Date)
    return cell.date();
  const std::string text = core::trimmed(raw_text(cell));
  if (text.empty())
    throw ValueError("Date is required.");
  if (auto date = parse_statement_date(text))
    return std::move(*date);
  throw ValueError("Invalid date: " + core::repr(text) + ".");
}

std::string read_text(const XlsxCell& cell) {
  // A numeric zero counts as a blank reference or description, while the text "0" is kept. The
  // result goes into the row digest, so a change here would change the keys of such rows.
  if (cell.kind == XlsxCell::Kind::Number && cell.number == 0)
    return {};
  return core::trimmed(raw_text(cell));
}

// An income or expense cell as its unsigned amount in cents; nothing when
// the cell holds no amount. A text amount is read as written in the user's
// separators: "64,20" is 64.20 under a decimal ",", and a text the
// separators do not read ("64.20" under a thousands "."; "1.234,56" under
// the defaults) is a row refused with its reason, never another number.
// A text that a file's own form of an amount (plain digits, "." before the
// decimals) reads as another number ("1.500" under a thousands ".") is
// ambiguous and refused naming both readings, as every file's amount is
// (core::read_file_amount_text).
std::optional<Money> read_amount(const XlsxCell& cell, std::string_view word,
                                 const core::NumberFormatConfig& format) {
  if (cell.kind == XlsxCell::Kind::Empty)
    return std::nullopt;
  const std::string text = raw_text(cell);
  const std::string_view trimmed = core::strip(text);
  std::optional<double> value;
  // A numeric cell has no separators to interpret, so the user's format and the ambiguity check
  // concern only the other kinds of cell.
  if (cell.kind == XlsxCell::Kind::Number) {
    value = cell.number;
  } else {
    if (trimmed.empty())
      return std::nullopt;
    const core::TypedNumberReading reading = core::read_typed_number(trimmed, format);
    if (reading) {
      const core::FileAmountReading both = core::read_file_amount_text(trimmed, format);
      if (both.ambiguous())
        core::refuse_ambiguous_file_amount(trimmed, both, format);
      value = reading.number->to_double();
    }
  }
  std::optional<Money> amount;
  // The sign in the cell is dropped because the column decides the direction: -50 under expense
  // becomes 50 here, and parse_excel negates it again to -50.
  if (value)
    amount = statement_amount(std::fabs(*value));
  // Reached both by text the separators do not read and by a number that statement_amount refuses.
  // The ValueError makes parse_excel list the row as an issue.
  if (!amount) {
    throw ValueError(fmt::format("Invalid {} amount: {}.", word, core::repr(trimmed)));
  }
  return amount;
}

// ----------------------------------------------------------- suggestions

// A ledger row ready for scoring.
struct Candidate {
  // Points into the caller's rows, which must neither move nor be destroyed while the candidate is
  // in use.
  const ReconciliationSystemRow* row;
  std::optional<std::chrono::sys_days> day;
  std::string folded_description;
};

// Parses and folds once per ledger row, so that scoring many statement rows does not repeat the
// work. A ledger date that does not parse leaves `day` empty: the row stays a candidate but earns
// no date points.
Candidate prepare(const ReconciliationSystemRow& row) {
  const auto date = core::parse_calendar_date(row.date);
  return {&row, date ? std::optional<std::chrono::sys_days>(*date) : std::nullopt,
          core::casefold(row.description)};
}

std::chrono::sys_days statement_day(const ReconciliationExternalRow& row) {
  const auto date = core::parse_calendar_date(row.date);
  if (!date)
    throw ValueError("Invalid isoformat string: " + core::repr(row.date));
  return *date;
}

// The best-scoring ids among `candidates`, which share the row's amount.
std::vector<std::int64_t> best_matches(const ReconciliationExternalRow& row,
                                       const std::vector<const Candidate*>& candidates) {
  // Read before the candidates are looked at, so a bad statement date raises ValueError even when
  // no ledger row has the same amount.
  const std::chrono::sys_days day = statement_day(row);
  const std::string reference = core::casefold(row.reference);
  const std::string description = core::casefold(row.description);
  // Lies below any possible score, so the first candidate always replaces it and a non-empty
  // candidate list always yields at least one id.
  int best = -1;
  std::vector<std::int64_t> ids;
  for (const Candidate* candidate : candidates) {
    // The base score stands for the equal amount, which the callers have already ensured. A row
    // one day apart whose description contains the reference scores 10 + 2 + 2 = 14; the most a
    // row can reach is 10 + 4 + 2 + 1 = 17.
    int score = 10;
    if (candidate->day) {
      const auto apart = std::chrono::abs(*candidate->day - day).count();
      if (apart == 0)
        score += 4;
      else if (apart <= 2)
        score += 2;
    }
    const std::string& text = candidate->folded_description;
    // An empty needle is found in every string, so without this check a blank reference would give
    // points to every candidate.
    if (!reference.empty() && text.find(reference) != std::string::npos)
      score += 2;
    if (!description.empty() && text.find(description) != std::string::npos)
      score += 1;
    // A better score discards the ids gathered so far, and the next test then adds this one.
    // Scores 12, 14, 14 leave the second and third ids.
    if (score > best) {
      best = score;
      ids.clear();
    }
    if (score == best)
      ids.push_back(candidate->row->transaction_id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The signed cents serve as the hash key in load_state. Amounts from statement_amount fit: below
// 9.2e16 units there are fewer than 9.2e18 cents, within the 64-bit range.
std::int64_t cents_of(Money amount) {
  return static_cast<std::int64_t>(amount.cents());
}

}  // namespace

// ------------------------------------------------------------- public

std::optional<Money> statement_amount(double value) {
  // MAX_MONEY_CENTS / 100 is about 9.22e16; stay below it.
  if (!std::isfinite(value) || std::fabs(value) >= 9.2e16)
    return std::nullopt;
  // Below the bound a value has at most 17 whole digits, so with sign, point and two decimals it
  // needs 21 characters.
  std::array<char, 64> buf{};
  const auto res =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, 2);
  if (res.ec != std::errc())
    return std::nullopt;
  // Reads the rounded text back as an integer, so no further floating-point step can alter the
  // cents. For -12.34 the digits build 1, 12, 123, 1234 and the sign is applied last; "-0.00"
  // becomes plain zero.
  core::int128 cents = 0;
  bool negative = false;
  for (const char* p = buf.data(); p != res.ptr; ++p) {
    if (*p == '-')
      negative = true;
    else if (*p != '.')
      cents = cents * 10 + (*p - '0');
  }
  return Money::from_cents(negative ? -cents : cents);
}

std::string statement_row_digest(std::string_view date, std::string_view reference,
                                 std::string_view description, Money amount, bool is_expense) {
  // An expense of 64.20 with reference "INV-7" gives "2024-03-05|inv-7|coffee|-64.20". The sign
  // comes from is_expense and not from the amount, which cannot hold a negative zero. Any change
  // to this text or to the folding would stop stored matches from being found again.
  const std::string text =
      fmt::format("{}|{}|{}|{}{}", date, core::casefold(reference), core::casefold(description),
                  is_expense ? "-" : "", amount.abs().to_string());
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1)
    throw RuntimeError("Failed to compute a statement row key");
  // Ten of the digest's twenty bytes are written, which makes the 20 hex digits.
  return core::hex_lower(digest.data(), 10);
}

std::optional<std::string> parse_statement_date(std::string_view text) {
  if (const auto date = core::parse_iso8601_date(text))
    return core::format_iso_date(*date);
  // The whole text must be a valid date-time before its first ten characters are used, so a date
  // followed by other words is not accepted here.
  if (text.size() > 10 && (text[10] == 'T' || text[10] == ' ') && core::parse_iso_datetime(text)) {
    if (const auto date = core::parse_iso8601_date(text.substr(0, 10)))
      return core::format_iso_date(*date);
  }
  // The order settles texts that fit two patterns: "03/04/2024" is 3 April because the day comes
  // first, while "04/13/2024" fails that pattern, having no month 13, and is read as 13 April.
  static constexpr std::array<std::pair<char, Order>, 5> patterns = {{
      {'-', Order::YearMonthDay},
      {'/', Order::DayMonthYear},
      {'/', Order::MonthDayYear},
      {'-', Order::DayMonthYear},
      {'-', Order::MonthDayYear},
  }};
  for (const auto& [separator, order] : patterns) {
    if (const auto date = match_pattern(text, separator, order))
      return core::format_iso_date(*date);
  }
  return std::nullopt;
}

std::vector<std::int64_t> suggest_transactions(const ReconciliationExternalRow& row,
                                               const std::vector<ReconciliationSystemRow>& ledger) {
  std::vector<Candidate> prepared;
  for (const ReconciliationSystemRow& system : ledger) {
    if (system.selectable && system.amount == row.amount)
      prepared.push_back(prepare(system));
  }
  // Pointers are taken only after `prepared` is complete, since a growing vector would move its
  // elements.
  std::vector<const Candidate*> candidates;
  for (const Candidate& c : prepared)
    candidates.push_back(&c);
  return best_matches(row, candidates);
}

std::vector<db::AccountRecord> ReconciliationViewService::list_accounts() {
  return db_.account.list();
}

ReconciliationImportPreview ReconciliationViewService::parse_excel(const fs::path& path) {
  ReconciliationImportPreview preview;
  preview.filepath = path.string();
  io::XlsxWorkbook workbook(path, limits_);
  io::XlsxSheet sheet = workbook.sheet(workbook.active_sheet_index());
  const auto all_missing = [&] {
    preview.missing_columns.assign(COLUMN_NAMES.begin(), COLUMN_NAMES.end());
    return preview;
  };
  // Must come before the limit check, which subtracts the header row from the count.
  if (sheet.row_count() == 0)
    return all_missing();
  // Checked before any row is read, so an oversized statement is refused whole and never shown in
  // part.
  if (sheet.row_count() - 1 > STATEMENT_MAX_DATA_ROWS) {
    throw FileError(fmt::format(
        "The statement has {} data rows; at most {} can be read, so the file is refused.",
        sheet.row_count() - 1, STATEMENT_MAX_DATA_ROWS));
  }

  std::array<std::optional<std::size_t>, COLUMN_COUNT> positions{};
  const io::XlsxRow header = sheet.next_row().value_or(io::XlsxRow{});
  for (std::size_t i = 0; i < header.size(); ++i) {
    const auto column = column_for_header(io::normalize_header(io::xlsx_cell_value(header[i])));
    // The first matching header wins. With both "income" and "ingreso" present, the column further
    // right is ignored.
    if (column && !positions[*column])
      positions[*column] = i;
  }
  for (std::size_t c = 0; c < COLUMN_COUNT; ++c) {
    if (!positions[c])
      preview.missing_columns.emplace_back(COLUMN_NAMES[c]);
  }
  // Past this point every position is set, which the row loop relies on when it dereferences them.
  if (preview.has_blocking_error())
    return preview;

  const core::NumberFormatConfig format = core::get_number_format_config(
      [this](std::string_view key) { return db_.setting.get(std::string(key)); });
  // How many valid rows so far had each digest.
  std::unordered_map<std::string, std::int64_t> seen;
  // Starts at the header's number and is raised before each row is used, so the first data row is
  // 2.
  std::int64_t row_number = 1;
  const XlsxCell empty;
  while (true) {
    std::optional<io::XlsxRow> row;
    try {
      row = sheet.next_row();
    } catch (const io::XlsxRowError& e) {
      // A row the sheet holds twice, out of order or with a cell it cannot
      // read is one refused row of the statement, not a refused file.
      const auto number = static_cast<std::int64_t>(e.row());
      preview.invalid_rows.push_back({.row_number = number, .error = e.message()});
      // A refused row can carry a lower number than the rows before it, as a repeated row does.
      // Taking the larger value keeps the count from going back: after row 5, an error for row 3
      // leaves 5 and the next row is 6.
      row_number = std::max(row_number, number);
      continue;
    }
    if (!row)
      break;
    ++row_number;
    std::array<const XlsxCell*, COLUMN_COUNT> cells{};
    // A row can be shorter than the header, so cells past its end point to the shared empty cell.
    // The other pointers refer to `row` and hold for this pass of the loop only.
    for (std::size_t c = 0; c < COLUMN_COUNT; ++c)
      cells[c] = *positions[c] < row->size() ? &(*row)[*positions[c]] : &empty;
    try {
      for (std::size_t c = 0; c < COLUMN_COUNT; ++c) {
        io::refuse_cell_from_header(*cells[c], *positions[c] + 1,
                                    static_cast<std::uint64_t>(row_number));
      }
      ReconciliationExternalRow out;
      out.row_number = row_number;
      out.date = read_date(*cells[DATE]);
      out.reference = read_text(*cells[REFERENCE]);
      out.description = read_text(*cells[DESCRIPTION]);
      const std::optional<Money> income = read_amount(*cells[INCOME], "income", format);
      const std::optional<Money> expense = read_amount(*cells[EXPENSE], "expense", format);
      // Equal means both or neither are present. A numeric zero counts as present and a blank cell
      // does not, so 100 beside a typed 0 is refused, while a single 0 is accepted.
      if (income.has_value() == expense.has_value())
        throw ValueError("Each row must contain either Income or Expenses, but not both.");
      out.amount = income ? *income : -*expense;
      // The expense flag is passed on its own because negating a zero amount leaves no sign to
      // read.
      const std::string digest = statement_row_digest(out.date, out.reference, out.description,
                                                      out.amount, expense.has_value());
      // Identical movements are told apart by their order: two equal rows get ":1" and ":2". The
      // count rises only once a row has passed every check, so refused rows do not shift the keys
      // of later ones.
      out.external_item_key = fmt::format("{}:{}", digest, ++seen[digest]);
      preview.valid_rows.push_back(std::move(out));
    } catch (const ValueError& e) {
      preview.invalid_rows.push_back({
          .row_number = row_number,
          .raw_date = raw_text(*cells[DATE]),
          .reference = raw_text(*cells[REFERENCE]),
          .description = raw_text(*cells[DESCRIPTION]),
          .raw_income = raw_text(*cells[INCOME]),
          .raw_expense = raw_text(*cells[EXPENSE]),
          .error = e.message(),
      });
    }
  }
  return preview;
}

// Statement rows of 100.00 and -30.00 against a ledger row of 70.00 give 0.00. An empty list
// counts as zero.
Money selection_difference(const std::vector<ReconciliationExternalRow>& statement_rows,
                           const std::vector<ReconciliationSystemRow>& ledger_rows) {
  Money difference;
  for (const ReconciliationExternalRow& row : statement_rows)
    difference += row.amount;
  for (const ReconciliationSystemRow& row : ledger_rows)
    difference -= row.amount;
  return difference;
}

ReconciliationViewState ReconciliationViewService::load_state(
    const ReconciliationParams& params, const std::vector<ReconciliationExternalRow>& external_rows,
    double external_opening_balance) {
  // The account, the first day and the opening balance are checked before any ledger row is
  // loaded.
  const std::optional<db::AccountRecord> account = db_.account.get(params.account_id);
  if (!account)
    throw ValueError(fmt::format("Account {} not found.", params.account_id));
  const auto first_day = core::parse_calendar_date(params.date_from);
  if (!first_day)
    throw ValueError("Invalid isoformat string: " + core::repr(params.date_from));
  const std::optional<Money> opening_given = statement_amount(external_opening_balance);
  if (!opening_given)
    throw ValueError("Invalid opening balance: " + core::repr_double(external_opening_balance));

  ReconciliationViewState state;
  state.params = params;
  state.accounts = db_.account.list();

  // One row past the limit tells a full window from a cut one: a cut list
  // would give wrong rows and totals, so such a window is refused.
  std::vector<db::TransactionRecord> ledger = db_.transaction.list_account_between(
      params.account_id, params.date_from, params.date_to, RECONCILIATION_LEDGER_LIMIT + 1);
  if (std::cmp_greater(ledger.size(), RECONCILIATION_LEDGER_LIMIT)) {
    throw ValueError(PresentationContext::from_db(db_).translate(
        "reconciliation.window_too_large", {}, {{"limit", RECONCILIATION_LEDGER_LIMIT}}));
  }
  // The dates are compared as text, which gives calendar order for "YYYY-MM-DD"; the id settles
  // equal dates, so the order is the same at each load.
  std::stable_sort(ledger.begin(), ledger.end(), [](const auto& a, const auto& b) {
    return a.date != b.date ? a.date < b.date : a.id < b.id;
  });

  state.groups =
      db_.reconciliation.list_groups(params.account_id, params.date_from, params.date_to);
  // Sets, because a group pairs each of its transactions with each of its statement rows, so the
  // same group id turns up in several matches. They also keep the ids sorted.
  std::unordered_map<std::int64_t, std::set<std::string>> groups_by_transaction;
  std::unordered_map<std::string, std::set<std::string>> groups_by_key;
  for (const db::ReconciliationMatchRecord& match :
       db_.reconciliation.list_matches({.account_id = params.account_id,
       .date_from = params.date_from,
       .date_to = params.date_to})) {
    groups_by_transaction[match.system_transaction_id].insert(match.reconciliation_group_id);
    groups_by_key[match.external_item_key].insert(match.reconciliation_group_id);
  }
  const auto group_list = [](const auto& index, const auto& key) {
    const auto found = index.find(key);
    return found == index.end()
               ? std::vector<std::string>{}
               : std::vector<std::string>(found->second.begin(), found->second.end());
  };

  state.system_rows.reserve(ledger.size());
  for (const db::TransactionRecord& tx : ledger) {
    state.system_rows.push_back({
        .transaction_id = tx.id,
        .date = tx.date,
        .description = tx.description.value_or(""),
        .amount = tx.type == "income" ? tx.amount : -tx.amount,
        .tx_type = tx.type,
        .payment_method = tx.payment_method,
        .is_transfer = tx.is_transfer == 1,
        .is_reconciled = tx.is_reconciled == 1,
        .reconciled_group_ids = group_list(groups_by_transaction, tx.id),
        .selectable = !core::is_analytics_excluded_transaction(db::transaction_facts(tx)),
    });
  }

  // Candidates by amount: only rows of the same signed amount can match.
  std::vector<Candidate> prepared;
  prepared.reserve(state.system_rows.size());
  // Keyed by signed cents, so each statement row is scored only against ledger rows of its own
  // amount and not against the whole range.
  std::unordered_map<std::int64_t, std::vector<const Candidate*>> by_amount;
  for (const ReconciliationSystemRow& row : state.system_rows) {
    if (row.selectable)
      prepared.push_back(prepare(row));
  }
  // A separate loop, run once `prepared` is full, so the stored pointers stay valid. They also
  // reach into state.system_rows, which must not change size while suggestions are being made.
  for (const Candidate& c : prepared)
    by_amount[cents_of(c.row->amount)].push_back(&c);

  state.external_rows.reserve(external_rows.size());
  for (const ReconciliationExternalRow& given : external_rows) {
    // Works on a copy and overwrites the enriched fields, so values left from an earlier load do
    // not carry over.
    ReconciliationExternalRow row = given;
    row.group_ids = group_list(groups_by_key, row.external_item_key);
    row.is_reconciled = !row.group_ids.empty();
    static const std::vector<const Candidate*> none;
    const auto same_amount = by_amount.find(cents_of(row.amount));
    row.suggested_transaction_ids =
        best_matches(row, same_amount == by_amount.end() ? none : same_amount->second);
    state.external_rows.push_back(std::move(row));
  }

  // Takes the rows of either side. An opening balance of 100 with rows of 50 and -20 gives income
  // 50, expense 20 and closing 130. The opening balance must be set before the call. Ledger rows
  // that are not selectable count as well, since they also move the balance.
  const auto totals = [](const auto& rows, ReconciliationPanelSummary& summary) {
    for (const auto& row : rows) {
      if (row.amount.is_negative())
        summary.total_expense -= row.amount;
      else
        summary.total_income += row.amount;
    }
    summary.closing_balance =
        summary.opening_balance + summary.total_income - summary.total_expense;
  };
  // Both panels show the account's currency; the default currency stands in only when the account
  // has none.
  std::string currency = normalized_currency(account->currency);
  if (currency.empty())
    currency = normalized_currency(db_.setting.get_default_currency());

  // The balance is taken at the end of the day before date_from, because movements on date_from
  // are already among the rows and would count twice. Going through sys_days handles month ends:
  // 2024-03-01 gives 2024-02-29.
  state.system_summary.opening_balance =
      db_.account
          .balance_as_of(params.account_id,
                         core::format_iso_date(std::chrono::year_month_day(
                             std::chrono::sys_days(*first_day) - std::chrono::days(1))))
          .balance_as_of;
  state.system_summary.currency = currency;
  totals(state.system_rows, state.system_summary);

  state.external_summary.opening_balance = *opening_given;
  state.external_summary.currency = currency;
  state.external_summary.opening_balance_editable = true;
  totals(state.external_rows, state.external_summary);

  // Only rows that already belong to a group count here. A reconciled statement row of -64.20
  // against a ledger row of -60.00 gives -4.20. With no statement rows passed in, the result is
  // the negated ledger sum.
  Money reconciled_statement;
  for (const ReconciliationExternalRow& row : state.external_rows) {
    if (row.is_reconciled)
      reconciled_statement += row.amount;
  }
  Money reconciled_ledger;
  for (const ReconciliationSystemRow& row : state.system_rows) {
    if (row.is_reconciled)
      reconciled_ledger += row.amount;
  }
  state.amount_difference = reconciled_statement - reconciled_ledger;
  return state;
}

db::ReconciliationResult ReconciliationViewService::reconcile_selection(
    const ReconciliationParams& params, const std::vector<std::int64_t>& transaction_ids,
    const std::vector<ReconciliationExternalRow>& external_rows) {
  db::ReconcileRequest request{
      .account_id = params.account_id,
      .date_from = params.date_from,
      .date_to = params.date_to,
      .system_transaction_ids = transaction_ids,
  };
  // Copies only what storage needs to record the match. The key must be the one parse_excel made,
  // because load_state finds the groups through it.
  request.external_rows.reserve(external_rows.size());
  for (const ReconciliationExternalRow& row : external_rows) {
    request.external_rows.push_back({
        .date = row.date,
        .reference = row.reference,
        .description = row.description,
        .amount = row.amount,
        .external_item_key = row.external_item_key,
    });
  }
  return db_.reconciliation.reconcile(request);
}

int ReconciliationViewService::clear_reconciliation_for_transactions(
    const std::vector<std::int64_t>& transaction_ids) {
  return db_.reconciliation.clear_for_transactions(transaction_ids);
}

}  // namespace kelvo::app::view_services
