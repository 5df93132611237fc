/*
 * Turns any colour text into one canonical form and shows it as a swatch, a label and a button.
 * Construction, callers and the picker all go through set_color, which normalizes the text before
 * storing it, so the stored colour, swatch, label and signal agree.
 */
#include "kelvo/ui/widgets/color_row.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <utility>

namespace kelvo::ui {
namespace {

constexpr int SWATCH_SIZE = 24;
constexpr int COLOR_LABEL_MIN_WIDTH = 84;

// The swatch keeps its grey border whatever colour it shows. The colour
// comes from QColor::name, never from the record's text itself.
QString swatch_style(const QString& color) {
  return QStringLiteral("border:1px solid #888888;border-radius:4px;background:") + color +
         QStringLiteral(";");
}

}  // namespace

QString normalized_record_color(const QString& value) {
  const QColor parsed = QColor::fromString(value);
  if (!parsed.isValid())
    return QString::fromLatin1(FALLBACK_RECORD_COLOR);
  // HexRgb leaves the alpha out: "#80FF0000" gives "#ff0000", and "red" gives the same.
  return parsed.name(QColor::HexRgb).toLower();
}

ColorRow::ColorRow(const QString& button_text, const QString& picker_title, ColorPicker picker,
                   QWidget* parent)
    : QWidget(parent), picker_title_(picker_title), picker_(std::move(picker)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  swatch_ = new QLabel(this);
  swatch_->setObjectName(QStringLiteral("color_swatch"));
  swatch_->setFixedSize(SWATCH_SIZE, SWATCH_SIZE);
  layout->addWidget(swatch_);

  color_label_ = new QLabel(this);
  color_label_->setObjectName(QStringLiteral("color_text"));
  color_label_->setTextFormat(Qt::PlainText);
  color_label_->setMinimumWidth(COLOR_LABEL_MIN_WIDTH);
  color_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  layout->addWidget(color_label_);
  layout->addStretch(1);

  choose_button_ = new QPushButton(button_text, this);
  choose_button_->setObjectName(QStringLiteral("color_choose"));
  layout->addWidget(choose_button_);
  connect(choose_button_, &QPushButton::clicked, this, [this] { choose_color(); });

  // Fills the swatch and label from the fallback colour; the signal emitted here has no listeners
  // yet, since nobody can connect before construction ends.
  set_color(color_);
}

void ColorRow::set_color(const QString& value) {
  color_ = normalized_record_color(value);
  swatch_->setStyleSheet(swatch_style(color_));
  color_label_->setText(color_.toUpper());
  // Emitted on every call, even when the colour is unchanged, so a slot that calls set_color
  // unconditionally would recurse.
  Q_EMIT color_changed(color_);
}

void ColorRow::choose_color() {
  // Calling an empty std::function would throw std::bad_function_call.
  if (!picker_)
    return;
  const QColor picked = picker_(window(), QColor::fromString(color_), picker_title_);
  if (picked.isValid())
    set_color(picked.name(QColor::HexRgb));
}

}  // namespace kelvo::ui
