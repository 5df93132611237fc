#pragma once

#include <QDate>
#include <QDateEdit>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

// A date field that reads a typed or pasted date whole. A stock date field
// edits one section at a time, so typing "2025-12-20" over a selected date
// walks the sections and can keep the old year, and an impossible day is
// turned into another date. This one takes the text as a whole: "yyyy-mm-dd"
// always and, in Spanish, also "dd/mm/yyyy". Keys typed over a selected
// section edit the text in place ("2027" over the year); once the keys typed
// in a row form a whole date, that date replaces the rest of the text.
//
// Text it cannot read is never turned into a date: the date stays the last
// one read and the text stays on screen (through Enter, leaving the field,
// hiding and showing it, and the calendar closed without a pick) until it
// is edited or a date is set, so the form can refuse it with a message.
// Enter on such text goes on to the form's default button, whose check
// refuses it as a click on that button does.
namespace kelvo::ui {

// The date of a whole typed text in the rules above, or nothing.
std::optional<QDate> read_typed_date(const QString& text, std::string_view language);

class DateEntryEdit : public QDateEdit {
  Q_OBJECT
 public:
  explicit DateEntryEdit(std::string_view language = "en", QWidget* parent = nullptr);

  // The rules of `language` from now on (a page follows the language
  // setting at each refresh).
  void set_language(std::string_view language);
  // Whether the field takes "dd/mm/yyyy" besides "yyyy-mm-dd".
  bool takes_day_first() const;

  QValidator::State validate(QString& text, int& pos) const override;
  void fixup(QString& text) const override;
  // Steps the part of the date under the cursor.
  void stepBy(int steps) override;

  // Commits the text shown. True when it cannot be read as a date: the text
  // stays as it is and the date stays the last one read.
  bool take_typed_entry();

  // The stock field's commit and its limits, called by code: text the field
  // cannot read stays on screen through them (the date and the limits still
  // change), as through the keys and events above.
  void interpretText();
  void setDateRange(QDate minimum, QDate maximum);
  void setMinimumDate(QDate minimum);
  void setMaximumDate(QDate maximum);

 protected:
  QDateTime dateTimeFromText(const QString& text) const override;
  QString textFromDateTime(const QDateTime& value) const override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::optional<QDate> readable(const QString& text) const;
  // The text shown when it cannot be read; nothing for a date.
  std::optional<QString> unreadable_text() const;
  // Runs one of the stock field's handlers, which put the last date's text
  // back over text they cannot read, and shows that text again.
  template <class Handler>
  void keeping_unreadable_text(Handler&& handler);
  void watch_calendar();

  std::string language_;
  // The keys typed in a row since they replaced a selection (one section
  // of the date, or all of it) and where that run starts.
  QString typed_run_;
  int run_start_ = -1;
  // The calendar pop-up (a child of the field), watched once it exists:
  // the text it closed over without a pick is shown again at the next turn
  // of the event loop.
  QWidget* calendar_popup_ = nullptr;
};

}  // namespace kelvo::ui
