#include "kelvo/ui/widgets/card_widget.hpp"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace kelvo::ui {
namespace {

// Each label clears the background and border that the card's QFrame rule
// would otherwise give it (a QLabel is a QFrame too).
constexpr const char* LABEL_TAIL = ";background:transparent;border:none;";

// The value's size, and the smallest it is drawn at before the card asks
// for more width.
constexpr int VALUE_PX = 26;
constexpr int VALUE_MIN_PX = 14;

QString value_style(const QString& color, int px) {
  return QStringLiteral("font-size:%1px;font-weight:700;color:").arg(px) + color +
         QLatin1String(LABEL_TAIL);
}

// The card's value: at its full size while the card's width holds it, else
// at the largest smaller size that does, down to a floor. Its minimum width
// is the text at that floor, so a long amount narrows its letters instead
// of widening the card, its row of cards and the window around them. Its
// height stays that of its lines at the full size, so shrinking the letters
// does not change the card's height.
class CardValue final : public QLabel {
 public:
  CardValue(const QString& text, const QString& color, QWidget* parent)
      : QLabel(text, parent), color_(color) {
    setObjectName(QStringLiteral("card_value"));
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    apply_style();
  }

  void set_value(const QString& text) {
    setText(text);
    updateGeometry();
    fit();
  }
  void set_color(const QString& color) {
    color_ = color;
    apply_style();
  }

  QSize sizeHint() const override { return hint_at(VALUE_PX); }
  QSize minimumSizeHint() const override { return hint_at(VALUE_MIN_PX); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    fit();
  }
  void showEvent(QShowEvent* event) override {
    QLabel::showEvent(event);
    fit();
  }

 private:
  QFont font_at(int px) const {
    QFont sized = font();
    sized.setPixelSize(px);
    sized.setWeight(QFont::Bold);
    return sized;
  }
  // The widest of the value's lines (a total of several currencies gives
  // one line per currency).
  int text_width(int px) const {
    const QFontMetrics metrics(font_at(px));
    int widest = 0;
    for (const QString& line : text().split(QLatin1Char('\n')))
      widest = std::max(widest, metrics.size(Qt::TextSingleLine, line).width());
    return widest;
  }
  QSize hint_at(int px) const {
    const QMargins margins = contentsMargins();
    const auto lines = static_cast<int>(text().count(QLatin1Char('\n'))) + 1;
    return {text_width(px) + margins.left() + margins.right() + 2 * margin(),
            lines * QFontMetrics(font_at(VALUE_PX)).height() + margins.top() + margins.bottom() +
                2 * margin()};
  }
  void fit() {
    // Only a label laid out has a width to fit.
    if (!isVisible())
      return;
    const int room = contentsRect().width() - 2 * margin();
    int px = VALUE_PX;
    while (px > VALUE_MIN_PX && text_width(px) > room)
      --px;
    if (px != px_) {
      px_ = px;
      apply_style();
    }
  }
  void apply_style() { setStyleSheet(value_style(color_, px_)); }

  QString color_;
  int px_ = VALUE_PX;
};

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
  value_ = new CardValue(value, color, this);
  primary_ = make_label(QStringLiteral("card_primary_context"), QString(), true, this);
  secondary_ = make_label(QStringLiteral("card_secondary_context"), QString(), true, this);

  layout->addWidget(title_);
  layout->addWidget(value_);
  layout->addWidget(primary_);
  layout->addWidget(secondary_);
  set_context();
}

void CardWidget::set_value(const QString& text) {
  static_cast<CardValue*>(value_)->set_value(text);
}

void CardWidget::set_color(const QString& color) {
  static_cast<CardValue*>(value_)->set_color(color);
}

void CardWidget::set_context(const QString& primary, const QString& primary_color,
                             const QString& secondary, const QString& secondary_color) {
  set_line(primary_, 10, primary, primary_color);
  set_line(secondary_, 9, secondary, secondary_color);
}

}  // namespace kelvo::ui
