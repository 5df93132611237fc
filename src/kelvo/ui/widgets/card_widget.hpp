#pragma once

#include <QFrame>
#include <QString>

class QLabel;

namespace kelvo::ui {

// The key-figure card of the dashboard, the budget workspace and the monthly
// analysis page: a title, one large coloured value and up to two small
// context lines, each shown only while it has text. The card neither formats
// nor computes; pages pass finished texts. Texts are shown as plain text. A
// value too long for the card's width is drawn smaller rather than widening
// the card; a value of several lines makes the card that much taller.
class CardWidget : public QFrame {
  Q_OBJECT
 public:
  explicit CardWidget(const QString& title, const QString& value = QStringLiteral("0.00"),
                      const QString& color = QStringLiteral("#CCC"), QWidget* parent = nullptr);

  // One line, or one line per currency for a total of several; each line
  // is fitted to the card's width as the whole value is.
  void set_value(const QString& text);
  // Only the colour of the value changes; its weight stays, and its size
  // follows the card's width as before.
  void set_color(const QString& color);
  // Sets both context lines; a line is shown exactly when its text is not
  // empty, so a call without texts hides both.
  void set_context(const QString& primary = {},
                   const QString& primary_color = QStringLiteral("#D6DEE8"),
                   const QString& secondary = {},
                   const QString& secondary_color = QStringLiteral("#9FB3C8"));

  QLabel* title_label() const { return title_; }
  QLabel* value_label() const { return value_; }
  QLabel* primary_label() const { return primary_; }
  QLabel* secondary_label() const { return secondary_; }

 private:
  QLabel* title_ = nullptr;
  QLabel* value_ = nullptr;
  QLabel* primary_ = nullptr;
  QLabel* secondary_ = nullptr;
};

}  // namespace kelvo::ui
