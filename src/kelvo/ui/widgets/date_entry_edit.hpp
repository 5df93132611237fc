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
// in a row form a whole date, that date replaces the rest of the text. Text it cannot read keeps
// the last date and is remembered, so the dialog can refuse to save with a message instead of
// storing another date.
namespace kelvo::ui {

// The date of a whole typed text in the rules above, or nothing.
std::optional<QDate> read_typed_date(const QString& text, std::string_view language);

class DateEntryEdit : public QDateEdit {
  Q_OBJECT
 public:
  explicit DateEntryEdit(std::string_view language = "en", QWidget* parent = nullptr);

  QValidator::State validate(QString& text, int& pos) const override;
  void fixup(QString& text) const override;
  // Steps the part of the date under the cursor.
  void stepBy(int steps) override;

  // Commits the text being typed. True when the field could not read the
  // text it was last left with; that text is shown again and the date
  // stays the last one read. Typing, or a date set afterwards, forgets it.
  bool take_typed_entry();

 protected:
  QDateTime dateTimeFromText(const QString& text) const override;
  QString textFromDateTime(const QDateTime& value) const override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::optional<QDate> readable(const QString& text) const;

  std::string language_;
  std::optional<QString> rejected_;
  // The keys typed in a row since they replaced a selection (one section
  // of the date, or all of it) and where that run starts.
  QString typed_run_;
  int run_start_ = -1;
};

}  // namespace kelvo::ui
