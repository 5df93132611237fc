#include "kelvo/ui/widgets/card_widget.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace kelvo::ui {
namespace {

// Each label clears the background and border that the card's QFrame rule
// would otherwise give it (a QLabel is a QFrame too).
constexpr const char* LABEL_TAIL = ";background:transparent;border:none;";

QString value_style(const QString& color) {
  return QStringLiteral("font-size:26px;font-weight:700;color:") + color +
         QLatin1String(LABEL_TAIL);
}

QString context_style(int font_px, const QString& color) {
  return QStringLiteral("font-size:%1px;color:").arg(font_px) + color + QLatin1String(LABEL_TAIL);
}

QLabel* make_label(const QString& object_name, const QString& text, bool wrap, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(object_name);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  return label;
}

void set_line(QLabel* label, int font_px, const QString& text, const QString& color) {
  label->setText(text);
  label->setStyleSheet(context_style(font_px, color));
  label->setVisible(!text.isEmpty());
}

}  // namespace

CardWidget::CardWidget(const QString& title, const QString& value, const QString& color,
                       QWidget* parent)
    : QFrame(parent) {
  setFrameShape(QFrame::StyledPanel);
  setStyleSheet(
      QStringLiteral("QFrame{background:#3C4C61;border:1px solid #6E8198;border-radius:10px;}"));
  setMinimumHeight(110);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 12, 14, 12);
  layout->setSpacing(4);

  title_ = make_label(QStringLiteral("card_title"), title, true, this);
  title_->setStyleSheet(QStringLiteral("font-size:12px;font-weight:700;color:#D6DEE8") +
                        QLatin1String(LABEL_TAIL));
  value_ = make_label(QStringLiteral("card_value"), value, false, this);
  value_->setStyleSheet(value_style(color));
  primary_ = make_label(QStringLiteral("card_primary_context"), QString(), true, this);
  secondary_ = make_label(QStringLiteral("card_secondary_context"), QString(), true, this);

  layout->addWidget(title_);
  layout->addWidget(value_);
  layout->addWidget(primary_);
  layout->addWidget(secondary_);
  set_context();
}

void CardWidget::set_value(const QString& text) {
  value_->setText(text);
}

void CardWidget::set_color(const QString& color) {
  value_->setStyleSheet(value_style(color));
}

void CardWidget::set_context(const QString& primary, const QString& primary_color,
                             const QString& secondary, const QString& secondary_color) {
  set_line(primary_, 10, primary, primary_color);
  set_line(secondary_, 9, secondary, secondary_color);
}

}  // namespace kelvo::ui
