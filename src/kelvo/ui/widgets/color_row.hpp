#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

// The colour row of the category and tag editors: a swatch, the colour's
// text and a button that opens the colour picker.
namespace kelvo::ui {

// The colour records get when theirs cannot be read.
inline constexpr const char* FALLBACK_RECORD_COLOR = "#888888";

// A record's colour as stored: Qt's reading of the text (#RGB, #RRGGBB,
// #AARRGGBB and the longer hexadecimal forms, SVG names such as "red") as
// lower-case #rrggbb, alpha dropped; an unreadable text gives the fallback.
QString normalized_record_color(const QString& value);

// Opens a colour picker over the parent with the colour preset and the
// title; an invalid colour when the user cancels.
using ColorPicker = std::function<QColor(QWidget*, const QColor&, const QString&)>;

class ColorRow : public QWidget {
  Q_OBJECT
 public:
  ColorRow(const QString& button_text, const QString& picker_title, ColorPicker picker,
           QWidget* parent = nullptr);

  // Lower-case #rrggbb.
  QString color() const { return color_; }
  // Applies the colour rule to `value`; the swatch and the text follow.
  void set_color(const QString& value);
  // Opens the picker with the current colour; a valid pick goes through
  // set_color, a cancelled one changes nothing.
  void choose_color();

  QLabel* swatch() const { return swatch_; }
  QLabel* color_label() const { return color_label_; }
  QPushButton* choose_button() const { return choose_button_; }

 Q_SIGNALS:
  void color_changed(const QString& color);

 private:
  QString picker_title_;
  ColorPicker picker_;
  QString color_ = QString::fromLatin1(FALLBACK_RECORD_COLOR);
  QLabel* swatch_ = nullptr;
  QLabel* color_label_ = nullptr;
  QPushButton* choose_button_ = nullptr;
};

}  // namespace kelvo::ui
