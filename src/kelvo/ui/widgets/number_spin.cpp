/*
 * Decides whether the text typed in an amount or whole-number field can be taken, and turns only
 * such text into a value. The text loses its prefix and suffix, is checked for a problem, and is
 * converted when there is none; the verdict is worked out afresh from text, format and limits on
 * each call and is not stored. Qt's commits, limit changes and focus, show, hide and change events
 * run inside keeping_refused_text, which takes that verdict before the stock code can rewrite the
 * text. The formula field joins the same path by overriding entry_problem_of, validate and fixup,
 * so that a commit first swaps the formula for its result.
 */
#include "kelvo/ui/widgets/number_spin.hpp"

#include <QLineEdit>
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "kelvo/database/facades/setting_facade.hpp"
#include "kelvo/finance/budget_value.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/widgets/typed_entry.hpp"

namespace kelvo::ui {

SettingsSource settings_source(db::SettingFacade& settings) {
  return [&settings](std::string_view key) { return settings.get(std::string(key)); };
}

// The format is captured by value, so the returned source does not depend on the caller's object
// staying alive. Keys other than the two separators give nothing.
SettingsSource fixed_settings_source(const core::NumberFormatConfig& format) {
  return [format](std::string_view key) -> std::optional<std::string> {
    if (key == "number_thousands_separator")
      return format.thousands_sep;
    if (key == "number_decimal_separator")
      return format.decimal_sep;
    return std::nullopt;
  };
}

namespace {

// The text without blanks at the ends, the prefix and the suffix.
QString without_affixes(const QString& text, const QString& padded_prefix,
                        const QString& padded_suffix) {
  // The blank a unit prefix ends with goes with the text's own blanks.
  const QString prefix = padded_prefix.trimmed();
  const QString suffix = padded_suffix.trimmed();
  QString bare = text.trimmed();
  // Each affix is removed once at most, and in trimmed form, so "EUR 12,50" and "EUR12,50" both
  // lose a prefix of "EUR ".
  if (!prefix.isEmpty() && bare.startsWith(prefix))
    bare.remove(0, prefix.size());
  if (!suffix.isEmpty() && bare.endsWith(suffix))
    bare.chop(suffix.size());
  // Removing an affix can leave the blank that stood beside it: " 12,50" becomes "12,50" here.
  return bare.trimmed();
}

}  // namespace

NumberMaskedSpinBox::NumberMaskedSpinBox(SettingsSource settings, QWidget* parent)
    : QDoubleSpinBox(parent), settings_(std::move(settings)) {
  // The stock field's correction would put another number in place of text
  // it cannot take; these fields refuse that text instead.
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  // textEdited fires for edits by the person and not for setText, so text written by the program
  // does not emit text_edited.
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] { Q_EMIT text_edited(); });
}

core::NumberFormatConfig NumberMaskedSpinBox::number_format() const {
  return core::get_number_format_config(settings_);
}

QString NumberMaskedSpinBox::bare_text(const QString& text) const {
  return without_affixes(text, prefix(), suffix());
}

// Gives the number without prefix and suffix: Qt adds them for the stock display, while
// show_figure and fixup add them by hand.
QString NumberMaskedSpinBox::textFromValue(double value) const {
  return QString::fromStdString(core::format_number(value, number_format(), decimals(), true));
}

// The order of the checks decides the reason given: with two decimals and a maximum of 100,
// "100,005" under a decimal "," is TooManyDecimals, not AboveMaximum. Both ends of the range are
// accepted. A negative decimals count is raised to zero before the cast, which would otherwise
// make it a huge unsigned number.
std::optional<AmountEntryProblem> NumberMaskedSpinBox::problem_of(const QString& bare) const {
  core::TypedNumberReading reading;
  try {
    reading = core::read_typed_number(bare.toStdString(), number_format());
  } catch (const std::exception&) {
    // Qt calls validate and valueFromText from its event handling, where an exception must not
    // pass through, so a failed read becomes an ordinary refusal.
    return AmountEntryProblem::Unreadable;
  }
  if (!reading)
    return AmountEntryProblem::Unreadable;
  const core::TypedNumber& number = *reading.number;
  // Digits past the field's decimals would be rounded away: "12,345" is not
  // the 12,35 the field would keep. Zeros there change nothing.
  if (number.significant_decimals() > static_cast<std::size_t>(std::max(0, decimals())))
    return AmountEntryProblem::TooManyDecimals;
  const double typed = number.to_double();
  if (typed < minimum())
    return AmountEntryProblem::BelowMinimum;
  if (typed > maximum())
    return AmountEntryProblem::AboveMaximum;
  return std::nullopt;
}

// The hook through which entry_problem and validate learn of a formula; problem_of itself knows
// plain numbers only.
std::optional<AmountEntryProblem> NumberMaskedSpinBox::entry_problem_of(const QString& bare) const {
  return problem_of(bare);
}

std::optional<AmountEntryProblem> NumberMaskedSpinBox::entry_problem() const {
  return entry_problem_of(bare_text(text()));
}

// This asks problem_of, not entry_problem_of, so a formula has to go through fixup first to be
// read as its result.
double NumberMaskedSpinBox::valueFromText(const QString& text) const {
  const QString bare = bare_text(text);
  if (problem_of(bare))
    return value();
  // problem_of has just read the same text under the same settings, which is why the number is
  // used without another check.
  return core::read_typed_number(bare.toStdString(), number_format()).number->to_double();
}

std::optional<double> NumberMaskedSpinBox::typed_value() const {
  if (entry_problem())
    return std::nullopt;
  // fixup works on a copy, so asking for the value of "=10+5" gives 15 while the formula stays on
  // screen.
  QString shown = text();
  fixup(shown);  // a formula becomes its result
  return valueFromText(shown);
}

QValidator::State NumberMaskedSpinBox::validate(QString& text, int& /*pos*/) const {
  // Every key stays on screen, also one that makes the text no number in the
  // user's format: dropping it would join the rest into another number
  // ("12.50" read as 1250 under a thousands "."). Such text is intermediate,
  // and refused with a reason when the entry is committed.
  return entry_problem_of(bare_text(text)) ? QValidator::Intermediate : QValidator::Acceptable;
}

// The stock version strips the system locale's group separator, which can be the decimal separator
// of the user's format: "12,50" would turn into "1250" under an English locale.
void NumberMaskedSpinBox::fixup(QString& /*text*/) const {}

void NumberMaskedSpinBox::stepBy(int steps) {
  if (!entry_problem())
    QDoubleSpinBox::stepBy(steps);
}

// The check comes first because interpretText reports no reason. For a formula that can be taken,
// interpretText reaches fixup, which puts the result in the field before it is read.
std::optional<AmountEntryProblem> NumberMaskedSpinBox::take_typed_entry() {
  if (const std::optional<AmountEntryProblem> problem = entry_problem())
    return problem;
  interpretText();
  return std::nullopt;
}

// Only the text is emptied: value() still gives the last number, so code that derives from this
// field has to ask typed_value or entry_problem.
void NumberMaskedSpinBox::show_no_value() {
  lineEdit()->setText(QString());
}

void NumberMaskedSpinBox::show_figure(double figure) {
  if (figure >= minimum() && figure <= maximum()) {
    setValue(figure);
    return;
  }
  // setValue would clamp here: with a range of 0 to 1000, a figure of -25.5 would show as 0.
  // Writing the text alone shows the figure and leaves value() at its last number.
  lineEdit()->setText(prefix() + textFromValue(figure) + suffix());
}

void NumberMaskedSpinBox::set_unit(const QString& unit) {
  const QString wanted = unit.isEmpty() ? QString() : unit + QLatin1Char(' ');
  if (prefix() == wanted)
    return;
  // The verdict and the bare text are taken before setPrefix, which rewrites the display from the
  // value and changes what bare_text strips. A refused "EUR 12,345" thus becomes "USD 12,345" and
  // is still refused.
  const bool refused = entry_problem().has_value();
  const QString bare = bare_text(text());
  setPrefix(wanted);
  if (refused)
    lineEdit()->setText(wanted + bare);
}

// entry_problem is evaluated before the handler runs, since the handler may change the text or the
// limits that the verdict depends on.
template <class Handler>
void NumberMaskedSpinBox::keeping_refused_text(Handler&& handler) {
  typed_entry::keeping_refused_text(*lineEdit(), entry_problem().has_value(),
                                    std::forward<Handler>(handler));
}

// interpretText and the limit setters are not virtual in Qt, so these versions run only when
// called on this class or one derived from it. Qt's event handlers commit without calling them,
// and are therefore wrapped one by one below.
void NumberMaskedSpinBox::interpretText() {
  keeping_refused_text([this] { QDoubleSpinBox::interpretText(); });
}

void NumberMaskedSpinBox::setRange(double minimum, double maximum) {
  keeping_refused_text([&] { QDoubleSpinBox::setRange(minimum, maximum); });
}

void NumberMaskedSpinBox::setMinimum(double minimum) {
  keeping_refused_text([&] { QDoubleSpinBox::setMinimum(minimum); });
}

void NumberMaskedSpinBox::setMaximum(double maximum) {
  keeping_refused_text([&] { QDoubleSpinBox::setMaximum(maximum); });
}

// The stock setter may also round the value and the range to the new decimals, and it rewrites the
// text.
void NumberMaskedSpinBox::setDecimals(int decimals) {
  keeping_refused_text([&] { QDoubleSpinBox::setDecimals(decimals); });
}

// When the helper returns true the key has been dealt with, and the stock handler, which would
// commit on Enter, is not reached.
void NumberMaskedSpinBox::keyPressEvent(QKeyEvent* event) {
  if (!typed_entry::pass_enter_on_refused_text(*this, *event, entry_problem().has_value()))
    QDoubleSpinBox::keyPressEvent(event);
}

void NumberMaskedSpinBox::focusInEvent(QFocusEvent* event) {
  keeping_refused_text([&] { QDoubleSpinBox::focusInEvent(event); });
}

void NumberMaskedSpinBox::focusOutEvent(QFocusEvent* event) {
  keeping_refused_text([&] { QDoubleSpinBox::focusOutEvent(event); });
}

// The stock handler writes the current value's text when the field appears, which would wipe out
// refused text in a field that was hidden and shown again.
void NumberMaskedSpinBox::showEvent(QShowEvent* event) {
  keeping_refused_text([&] { QDoubleSpinBox::showEvent(event); });
}

void NumberMaskedSpinBox::hideEvent(QHideEvent* event) {
  keeping_refused_text([&] { QDoubleSpinBox::hideEvent(event); });
}

// A window losing activation arrives here, and the stock handler commits pending text at that
// moment.
void NumberMaskedSpinBox::changeEvent(QEvent* event) {
  keeping_refused_text([&] { QDoubleSpinBox::changeEvent(event); });
}

FormulaAmountEdit::FormulaAmountEdit(SettingsSource settings, QWidget* parent)
    : NumberMaskedSpinBox(std::move(settings), parent) {}

// The result is formatted and then checked as if it had been typed, so a formula obeys the same
// range as a number. The range applies after rounding: with two decimals and a maximum of 100, a
// result of 100.004 becomes 100.00 and is taken. `problem` is set on failure and empty on success;
// the text returned has no prefix or suffix.
std::optional<QString> FormulaAmountEdit::evaluated(
    const QString& bare, std::optional<AmountEntryProblem>& problem) const {
  double result = 0.0;
  try {
    result = finance::process_budget_value(bare.toStdString(), number_format());
  } catch (const std::exception&) {
    problem = AmountEntryProblem::Unreadable;
    return std::nullopt;
  }
  // A result is computed, not typed: it is rounded to the field's decimals.
  const QString shown = textFromValue(result);
  problem = problem_of(shown);
  if (problem)
    return std::nullopt;
  return shown;
}

std::optional<AmountEntryProblem> FormulaAmountEdit::entry_problem_of(const QString& bare) const {
  if (!bare.startsWith(QLatin1Char('=')))
    return problem_of(bare);
  std::optional<AmountEntryProblem> problem;
  // Only the problem matters here, so the result text is dropped.
  evaluated(bare, problem);
  return problem;
}

QValidator::State FormulaAmountEdit::validate(QString& text, int& pos) const {
  // A formula waits for the commit, which puts its result in its place.
  if (bare_text(text).startsWith(QLatin1Char('=')))
    return QValidator::Intermediate;
  return NumberMaskedSpinBox::validate(text, pos);
}

// Qt calls this during a commit for text that validate did not find acceptable, which is why
// validate answers Intermediate even for a formula that evaluates. A formula that fails leaves the
// text as it was, so it stays refused.
void FormulaAmountEdit::fixup(QString& text) const {
  const QString bare = bare_text(text);
  if (!bare.startsWith(QLatin1Char('=')))
    return;
  std::optional<AmountEntryProblem> problem;
  if (const std::optional<QString> result = evaluated(bare, problem))
    text = prefix() + *result + suffix();
}

IntegerEntrySpinBox::IntegerEntrySpinBox(QWidget* parent) : QSpinBox(parent) {
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
}

// Read digit by digit, without locale or separators: "-12" sets the sign, then goes 1, 12, and
// returns -12, while "1.000" is refused.
std::optional<int> IntegerEntrySpinBox::read(const QString& text) const {
  const QString bare = without_affixes(text, prefix(), suffix());
  qsizetype at = 0;
  bool negative = false;
  if (!bare.isEmpty() && (bare[0] == QLatin1Char('+') || bare[0] == QLatin1Char('-'))) {
    negative = bare[0] == QLatin1Char('-');
    at = 1;
  }
  constexpr qsizetype MOST_DIGITS = 9;  // stays inside an int
  // A sign alone has no digits left and is refused. Leading zeros count towards the nine, so a
  // ten-character "0000000012" is refused as well.
  if (at >= bare.size() || bare.size() - at > MOST_DIGITS)
    return std::nullopt;
  int number = 0;
  for (; at < bare.size(); ++at) {
    const QChar ch = bare[at];
    // A plain range comparison admits ASCII digits only; QChar::isDigit would also accept digits
    // of other scripts.
    if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
      return std::nullopt;
    number = number * 10 + (ch.unicode() - '0');
  }
  return negative ? -number : number;
}

// A number of ten or more digits is Unreadable rather than AboveMaximum, because read gives
// nothing for it.
std::optional<AmountEntryProblem> IntegerEntrySpinBox::entry_problem() const {
  const std::optional<int> number = read(text());
  if (!number)
    return AmountEntryProblem::Unreadable;
  if (*number < minimum())
    return AmountEntryProblem::BelowMinimum;
  if (*number > maximum())
    return AmountEntryProblem::AboveMaximum;
  return std::nullopt;
}

// Every kind of problem gets the same message, which names both ends of the range.
std::optional<QString> IntegerEntrySpinBox::entry_message(std::string_view language) const {
  if (!entry_problem())
    return std::nullopt;
  return catalog_text("dialog.common.validation.number_range", language,
                      "Enter a number between {min} and {max}.",
                      {{"min", std::to_string(minimum())}, {"max", std::to_string(maximum())}});
}

QValidator::State IntegerEntrySpinBox::validate(QString& /*text*/, int& /*pos*/) const {
  // As in the amount fields: no key is dropped and no number clamped.
  return entry_problem() ? QValidator::Intermediate : QValidator::Acceptable;
}

// The stock version can remove the locale's group separators, so that "1,2" would be taken as 12
// under an English locale.
void IntegerEntrySpinBox::fixup(QString& /*text*/) const {}

// The range is tested again here because entry_problem judges the text on screen, not the text
// passed in.
int IntegerEntrySpinBox::valueFromText(const QString& text) const {
  const std::optional<int> number = read(text);
  return number && *number >= minimum() && *number <= maximum() ? *number : value();
}

void IntegerEntrySpinBox::stepBy(int steps) {
  if (!entry_problem())
    QSpinBox::stepBy(steps);
}

std::optional<AmountEntryProblem> IntegerEntrySpinBox::take_typed_entry() {
  if (const std::optional<AmountEntryProblem> problem = entry_problem())
    return problem;
  interpretText();
  return std::nullopt;
}

template <class Handler>
void IntegerEntrySpinBox::keeping_refused_text(Handler&& handler) {
  typed_entry::keeping_refused_text(*lineEdit(), entry_problem().has_value(),
                                    std::forward<Handler>(handler));
}

// The same rule as in the amount fields: Qt's event handlers do not come through here, so each has
// its own wrapper.
void IntegerEntrySpinBox::interpretText() {
  keeping_refused_text([this] { QSpinBox::interpretText(); });
}

void IntegerEntrySpinBox::setRange(int minimum, int maximum) {
  keeping_refused_text([&] { QSpinBox::setRange(minimum, maximum); });
}

void IntegerEntrySpinBox::setMinimum(int minimum) {
  keeping_refused_text([&] { QSpinBox::setMinimum(minimum); });
}

void IntegerEntrySpinBox::setMaximum(int maximum) {
  keeping_refused_text([&] { QSpinBox::setMaximum(maximum); });
}

void IntegerEntrySpinBox::keyPressEvent(QKeyEvent* event) {
  if (!typed_entry::pass_enter_on_refused_text(*this, *event, entry_problem().has_value()))
    QSpinBox::keyPressEvent(event);
}

void IntegerEntrySpinBox::focusInEvent(QFocusEvent* event) {
  keeping_refused_text([&] { QSpinBox::focusInEvent(event); });
}

void IntegerEntrySpinBox::focusOutEvent(QFocusEvent* event) {
  keeping_refused_text([&] { QSpinBox::focusOutEvent(event); });
}

void IntegerEntrySpinBox::showEvent(QShowEvent* event) {
  keeping_refused_text([&] { QSpinBox::showEvent(event); });
}

void IntegerEntrySpinBox::hideEvent(QHideEvent* event) {
  keeping_refused_text([&] { QSpinBox::hideEvent(event); });
}

void IntegerEntrySpinBox::changeEvent(QEvent* event) {
  keeping_refused_text([&] { QSpinBox::changeEvent(event); });
}

}  // namespace kelvo::ui
