#include "kelvo/ui/widgets/date_entry_edit.hpp"

#include <QCalendarWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringList>
#include <QTimer>
#include <array>
#include <chrono>
#include <cstddef>
#include <utility>

#include "kelvo/core/dates.hpp"
#include "kelvo/ui/widgets/typed_entry.hpp"

namespace kelvo::ui {
namespace {

constexpr int ISO_DATE_LENGTH = 10;  // "yyyy-mm-dd"

// A run of 1 to `most` ASCII digits as a number, or -1.
int digits_value(const QString& text, int most) {
  if (text.isEmpty() || text.size() > most)
    return -1;
  int value = 0;
  for (const QChar ch : text) {
    if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
      return -1;
    value = value * 10 + (ch.unicode() - '0');
  }
  return value;
}

std::optional<QDate> read_day_first(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('/'));
  if (parts.size() != 3 || parts[2].size() != 4)
    return std::nullopt;
  const int day = digits_value(parts[0], 2);
  const int month = digits_value(parts[1], 2);
  const int year = digits_value(parts[2], 4);
  if (day < 1 || month < 1 || year < 1 || !QDate::isValid(year, month, day))
    return std::nullopt;
  return QDate(year, month, day);
}

}  // namespace

std::optional<QDate> read_typed_date(const QString& text, std::string_view language) {
  const QString trimmed = text.trimmed();
  if (trimmed.size() == ISO_DATE_LENGTH && trimmed[4] == QLatin1Char('-')) {
    if (const auto date = core::parse_calendar_date(trimmed.toStdString())) {
      return QDate(static_cast<int>(date->year()), static_cast<int>(unsigned{date->month()}),
                   static_cast<int>(unsigned{date->day()}));
    }
    return std::nullopt;
  }
  if (language == "es")
    return read_day_first(trimmed);
  return std::nullopt;
}

DateEntryEdit::DateEntryEdit(std::string_view language, QWidget* parent)
    : QDateEdit(parent), language_(language) {
  // The stock field commits its text whenever the cursor crosses into
  // another section, which puts the old date back over a date half typed;
  // a step changes the part under the cursor (stepBy).
  disconnect(lineEdit(), SIGNAL(cursorPositionChanged(int, int)), this, nullptr);
}

void DateEntryEdit::set_language(std::string_view language) {
  language_ = language;
}

bool DateEntryEdit::takes_day_first() const {
  return read_typed_date(QStringLiteral("31/12/2000"), language_).has_value();
}

void DateEntryEdit::stepBy(int steps) {
  // "yyyy-MM-dd": the year up to the first "-", the month up to the second.
  struct Part {
    int start;
    int length;
  };
  constexpr std::array<Part, 3> PARTS{{{0, 4}, {5, 2}, {8, 2}}};
  // A step from text that is no date would start from the last date.
  if (unreadable_text())
    return;
  const int cursor = lineEdit()->cursorPosition();
  const std::size_t part = cursor <= 4 ? 0 : cursor <= 7 ? 1 : 2;
  const QDate current = date();
  const QDate next = part == 0   ? current.addYears(steps)
                     : part == 1 ? current.addMonths(steps)
                                 : current.addDays(steps);
  if (!next.isValid() || next < minimumDate() || next > maximumDate())
    return;
  setDate(next);
  lineEdit()->setSelection(PARTS[part].start, PARTS[part].length);
}

std::optional<QDate> DateEntryEdit::readable(const QString& text) const {
  const std::optional<QDate> date = read_typed_date(text, language_);
  // A date outside the field's range would be moved to its nearest end.
  if (!date || *date < minimumDate() || *date > maximumDate())
    return std::nullopt;
  return date;
}

QValidator::State DateEntryEdit::validate(QString& text, int& /*pos*/) const {
  // Every key stays on screen, letters and a stray key after a whole date
  // too: dropping them would leave another text, or the last date, to be
  // taken in silence. What is no date is refused when it is committed.
  return readable(text) ? QValidator::Acceptable : QValidator::Intermediate;
}

void DateEntryEdit::fixup(QString& /*text*/) const {
  // Left as it is, so the last date stays.
}

std::optional<QString> DateEntryEdit::unreadable_text() const {
  const QString shown = lineEdit()->text();
  if (readable(shown))
    return std::nullopt;
  return shown;
}

template <class Handler>
void DateEntryEdit::keeping_unreadable_text(Handler&& handler) {
  typed_entry::keeping_refused_text(*lineEdit(), unreadable_text().has_value(),
                                    std::forward<Handler>(handler));
}

void DateEntryEdit::interpretText() {
  keeping_unreadable_text([this] { QDateEdit::interpretText(); });
}

void DateEntryEdit::setDateRange(QDate minimum, QDate maximum) {
  keeping_unreadable_text([&] { QDateEdit::setDateRange(minimum, maximum); });
}

void DateEntryEdit::setMinimumDate(QDate minimum) {
  keeping_unreadable_text([&] { QDateEdit::setMinimumDate(minimum); });
}

void DateEntryEdit::setMaximumDate(QDate maximum) {
  keeping_unreadable_text([&] { QDateEdit::setMaximumDate(maximum); });
}

bool DateEntryEdit::take_typed_entry() {
  // Committing text the field cannot read would only put the last date's
  // text back over it.
  if (unreadable_text())
    return true;
  interpretText();
  return false;
}

QDateTime DateEntryEdit::dateTimeFromText(const QString& text) const {
  const std::optional<QDate> date = readable(text);
  return QDateTime(date ? *date : this->date(), QTime(0, 0));
}

QString DateEntryEdit::textFromDateTime(const QDateTime& value) const {
  return value.date().toString(QStringLiteral("yyyy-MM-dd"));
}

void DateEntryEdit::keyPressEvent(QKeyEvent* event) {
  // The stock field would put the last date back on Enter and report it as
  // changed, as if it had been chosen.
  if (typed_entry::pass_enter_on_refused_text(*this, *event, unreadable_text().has_value())) {
    run_start_ = -1;
    return;
  }
  // Printable keys edit the text as in a line edit: the date field's own
  // handling would treat "-" and "/" as moves to the next section.
  const QString typed = event->text();
  const bool plain = !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
  if (!plain || typed.isEmpty() || !typed.front().isPrint()) {
    run_start_ = -1;
    watch_calendar();  // the keyboard may open the calendar pop-up
    QDateEdit::keyPressEvent(event);
    return;
  }
  QLineEdit* edit = lineEdit();
  if (edit->hasSelectedText()) {
    run_start_ = edit->selectionStart();
    typed_run_.clear();
  } else if (run_start_ < 0 || edit->cursorPosition() != run_start_ + typed_run_.size()) {
    run_start_ = -1;
  }
  const QString before = edit->text();
  QAbstractSpinBox::keyPressEvent(event);  // NOLINT(bugprone-parent-virtual-call)
  if (run_start_ < 0)
    return;
  if (edit->text() == before) {  // the key was refused
    run_start_ = -1;
    return;
  }
  typed_run_ += typed;
  if (edit->text() != typed_run_ && readable(typed_run_)) {
    edit->setText(typed_run_);
    run_start_ = 0;
  }
}

void DateEntryEdit::mousePressEvent(QMouseEvent* event) {
  watch_calendar();
  QDateEdit::mousePressEvent(event);
}

// The stock field puts the last date's text back over text it cannot read
// when it gains or loses the focus and when it is shown or hidden; that
// text stays on screen instead, until it is edited.
void DateEntryEdit::focusInEvent(QFocusEvent* event) {
  keeping_unreadable_text([&] { QDateEdit::focusInEvent(event); });
}

void DateEntryEdit::focusOutEvent(QFocusEvent* event) {
  keeping_unreadable_text([&] { QDateEdit::focusOutEvent(event); });
}

void DateEntryEdit::showEvent(QShowEvent* event) {
  keeping_unreadable_text([&] { QDateEdit::showEvent(event); });
}

void DateEntryEdit::hideEvent(QHideEvent* event) {
  keeping_unreadable_text([&] { QDateEdit::hideEvent(event); });
}

void DateEntryEdit::changeEvent(QEvent* event) {
  keeping_unreadable_text([&] { QDateEdit::changeEvent(event); });
}

void DateEntryEdit::watch_calendar() {
  if (calendar_popup_ != nullptr || !calendarPopup())
    return;
  const QCalendarWidget* calendar = calendarWidget();
  if (calendar == nullptr)
    return;
  calendar_popup_ = calendar->window();
  calendar_popup_->installEventFilter(this);
}

bool DateEntryEdit::eventFilter(QObject* watched, QEvent* event) {
  // A pick has already set its date when the pop-up hides; text that is
  // still unreadable then was closed over without one, and the stock field
  // puts the last date back as the pop-up goes.
  if (watched == calendar_popup_ && event->type() == QEvent::Hide) {
    if (std::optional<QString> kept = unreadable_text()) {
      QTimer::singleShot(0, this, [this, text = std::move(*kept)] {
        if (lineEdit()->text() == textFromDateTime(dateTime()))
          lineEdit()->setText(text);
      });
    }
  }
  return QDateEdit::eventFilter(watched, event);
}

}  // namespace kelvo::ui
