/*
 * Builds the common frame of a calculator dialog: a scrolling column with message, inputs,
 * summary, chart and schedule table, above a close row that stays in view. Changed inputs lead to
 * request_recalculation(), which either runs recalculate() or, when a field holds text it cannot
 * take, empties the results through show_refusal(). refused_ remembers that state between edits,
 * so the figures return once the text reads again. The show methods put texts, schedule and chart
 * on screen, and a replaced chart is deleted here.
 */
#include "kelvo/ui/dialogs/financial/calculator_dialog.hpp"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QScrollArea>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "kelvo/app/view_services/calculator_views.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/widgets/chart_builders.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

constexpr int CONTENT_MARGIN = 16;
constexpr int CONTENT_SPACING = 10;
constexpr int TABLE_MINIMUM_HEIGHT = 260;
// The height a chart takes when the dialog has room: enough for the title,
// the legend and a vertical axis title beside a readable plot.
constexpr int CHART_PREFERRED_HEIGHT = 360;
constexpr int HEADER_TEXT_PADDING = 8;

class CalculatorChartView final : public QChartView {
 public:
  using QChartView::QChartView;
  QSize sizeHint() const override {
    // The width stays Qt's own. A minimum height above 360 wins, so a minimum of 420 gives a hint
    // of 420 rather than one below the minimum.
    return {QChartView::sizeHint().width(), std::max(CHART_PREFERRED_HEIGHT, minimumHeight())};
  }
};

// A horizontal header whose titles wrap onto further lines instead of being
// cut when the stretched columns are narrower than their titles.
class WrappingHeaderView final : public QHeaderView {
 public:
  explicit WrappingHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setTextElideMode(Qt::ElideNone);
    // A new section width can change the number of lines and with it the height, so the size hint
    // is announced as out of date.
    connect(this, &QHeaderView::sectionResized, this, [this] { updateGeometry(); });
  }

  QSize sizeHint() const override {
    QSize hint = QHeaderView::sizeHint();
    qsizetype lines = 1;
    for (int section = 0; section < count(); ++section)
      lines = std::max(lines, wrapped_title(section).count(QLatin1Char('\n')) + 1);
    // The base hint already covers one line, so only further lines add height: a base of 24, a
    // line spacing of 16 and a title of three lines give 24 + 2 * 16 = 56. The title with the most
    // lines sets the height for the whole header.
    hint.setHeight(hint.height() + static_cast<int>(lines - 1) * fontMetrics().lineSpacing());
    return hint;
  }

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override {
    if (!rect.isValid())
      return;
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = rect;
    option.section = logical_index;
    // Painting uses the same wrapping as sizeHint(), so the height reserved there matches the
    // lines drawn here.
    option.text = wrapped_title(logical_index);
    option.textAlignment = Qt::AlignCenter;
    option.position = QStyleOptionHeader::Middle;
    // Saving and restoring the painter keeps pen or font changes made by the style from reaching
    // the next section.
    painter->save();
    style()->drawControl(QStyle::CE_Header, &option, painter, this);
    painter->restore();
  }

 private:
  // The title with line breaks between the words that do not fit the
  // section's width.
  QString wrapped_title(int section) const {
    if (model() == nullptr)
      return {};
    const QString title = model()->headerData(section, orientation()).toString();
    // The padding is taken off on both sides: a section 100 wide leaves 84 for the text.
    const int width = sectionSize(section) - 2 * HEADER_TEXT_PADDING;
    const QFontMetrics metrics = fontMetrics();
    QString wrapped;
    QString line;
    for (const QString& word : title.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
      // A break comes only after a line that already holds a word, so a single word wider than the
      // section stays whole and no empty first line arises. With a width of 60, "Interest" at 45
      // and "paid" at 25 do not fit together and become two lines.
      if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
        wrapped += line + QLatin1Char('\n');
        line = word;
      } else {
        line = longer;
      }
    }
    return wrapped + line;
  }
};

// The smallest and largest value of every line together; a flat or empty
// chart gets one unit either side so that its line is drawn mid-plot.
std::pair<double, double> value_range(std::span<const ChartLine> lines) {
  // Until the first point is seen, low and high hold no real value. The flag makes that point set
  // both, so values from 500 to 800 give 500 and 800 and the initial 0 does not stretch the range.
  bool any = false;
  double low = 0.0;
  double high = 0.0;
  for (const ChartLine& line : lines) {
    for (const QPointF& point : line.points) {
      low = any ? std::min(low, point.y()) : point.y();
      high = any ? std::max(high, point.y()) : point.y();
      any = true;
    }
  }
  if (!(high > low))
    return {low - 1.0, high + 1.0};
  return {low, high};
}

}  // namespace

void append_chart_point(QList<QPointF>& points, qint64 period, double value) {
  // Infinite values and NaN are dropped because they would spoil the minimum and maximum in
  // value_range(). The line then joins the neighbouring points across the gap.
  if (std::isfinite(value))
    points.append(QPointF(static_cast<double>(period), value));
}

CalculatorDialog::CalculatorDialog(const QString& language, const QString& currency,
                                   const char* title_key, std::span<const char* const> column_keys,
                                   int chart_minimum_height, QWidget* parent,
                                   const core::NumberFormatConfig& number_format)
    : QDialog(parent),
      language_(language.toStdString()),
      currency_(app::view_services::calculator_currency(currency.toStdString())),
      number_format_(number_format) {
  setWindowTitle(text(title_key));

  auto* outer = new QVBoxLayout(this);
  // The outer layout has no margins so that the scroll area reaches the dialog's edges; the
  // content and the close row bring their own.
  outer->setContentsMargins(0, 0, 0, 0);
  const ScrollableContainer container = build_scrollable_container(this);
  container.scroll->setObjectName(QStringLiteral("calculator_scroll"));
  container.layout->setContentsMargins(CONTENT_MARGIN, CONTENT_MARGIN, CONTENT_MARGIN,
                                       CONTENT_MARGIN);
  container.layout->setSpacing(CONTENT_SPACING);
  outer->addWidget(container.scroll);
  QHBoxLayout* close_row =
      make_close_row(text("dialog.common.close"), QStringLiteral("calculator_close"), this);
  // The scroll area's content has margins of its own; the row below it
  // takes the same ones.
  close_row->setContentsMargins(CONTENT_MARGIN, 6, CONTENT_MARGIN, CONTENT_MARGIN);
  outer->addLayout(close_row);
  content_ = container.layout;
  QWidget* content = container.content;

  message_ = new QLabel(content);
  message_->setObjectName(QStringLiteral("calculator_message"));
  message_->setWordWrap(true);
  // Plain text keeps characters such as < in a message from being taken as markup.
  message_->setTextFormat(Qt::PlainText);
  message_->setStyleSheet(QStringLiteral("color: #9FB3C8;"));
  content_->addWidget(message_);

  // The form is placed while still empty. Rows added later by the input methods therefore appear
  // between the message and the summary.
  form_ = new QFormLayout();
  form_->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  content_->addLayout(form_);

  summary_ = new QLabel(content);
  summary_->setObjectName(QStringLiteral("calculator_summary"));
  summary_->setWordWrap(true);
  summary_->setTextFormat(Qt::PlainText);
  QFont summary_font = summary_->font();
  summary_font.setWeight(QFont::DemiBold);
  summary_->setFont(summary_font);
  content_->addWidget(summary_);

  chart_view_ = new CalculatorChartView(content);
  chart_view_->setObjectName(QStringLiteral("calculator_chart"));
  configure_chart_view(chart_view_, chart_minimum_height);
  content_->addWidget(chart_view_);

  QStringList headers;
  for (const char* key : column_keys)
    headers << text(key);
  model_ = new CalculatorScheduleModel(headers, this);
  table_ = new QTableView(content);
  table_->setObjectName(QStringLiteral("calculator_table"));
  // The wrapping header is installed before the resize mode is set, because replacing the header
  // afterwards would discard a mode set on the old one.
  table_->setHorizontalHeader(new WrappingHeaderView(table_));
  table_->setModel(model_);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table_->setMinimumHeight(TABLE_MINIMUM_HEIGHT);
  content_->addWidget(table_);
}

QString CalculatorDialog::text(const char* key) const {
  return catalog_text(key, language_);
}

QDoubleSpinBox* CalculatorDialog::add_amount_input(const char* object_name, const char* label_key,
                                                   double minimum, double maximum, int decimals,
                                                   double value, const QString& suffix) {
  auto* spin = new NumberMaskedSpinBox(fixed_settings_source(number_format_), this);
  spin->setObjectName(QLatin1String(object_name));
  // The order matters: QDoubleSpinBox rounds to its current decimals and clamps to its current
  // range. With the default two decimals 0.128 would become 0.13, and with the default maximum of
  // 99.99 a value of 250000 would be cut down.
  spin->setDecimals(decimals);
  spin->setRange(minimum, maximum);
  spin->setValue(value);
  if (!suffix.isEmpty())
    spin->setSuffix(suffix);
  form_->addRow(text(label_key), spin);
  // input_refusal() walks this list in order, so the order in which inputs are added decides which
  // problem is reported first.
  inputs_.push_back({spin, text(label_key)});
  // Connecting after setValue() keeps the starting value from asking for a calculation while the
  // dialog may still be adding its inputs.
  connect(spin, &QDoubleSpinBox::valueChanged, this, [this] { request_recalculation(); });
  // Text the field cannot take changes no value: it is refused as typed,
  // and the figures come back once the text reads again.
  connect(spin, &NumberMaskedSpinBox::text_edited, this, [this] {
    // Ordinary edits are left to valueChanged. refused_ covers the way back: when 100 becomes
    // unreadable text and then 100 again, the value never changed and valueChanged stays silent,
    // so this handler has to bring the figures back.
    if (refused_ || input_refusal())
      request_recalculation();
  });
  return spin;
}

QComboBox* CalculatorDialog::add_choice_input(const char* object_name, const char* label_key,
                                              std::span<const std::string_view> item_keys,
                                              std::span<const int> values) {
  auto* combo = new QComboBox(this);
  combo->setObjectName(QLatin1String(object_name));
  // Labels and values are paired by position, and the loop ends with the shorter list, so neither
  // is read past its end.
  for (std::size_t i = 0; i < item_keys.size() && i < values.size(); ++i)
    combo->addItem(catalog_text(item_keys[i], language_), values[i]);
  form_->addRow(text(label_key), combo);
  // Adding the first item moves the index from -1 to 0. The connection comes afterwards, so
  // filling the list asks for no calculation.
  connect(combo, &QComboBox::currentIndexChanged, this, [this] { request_recalculation(); });
  return combo;
}

QComboBox* CalculatorDialog::add_frequency_input(const char* object_name, const char* label_key) {
  std::array<std::string_view, finance::PAYMENT_FREQUENCIES.size()> keys{};
  std::array<int, finance::PAYMENT_FREQUENCIES.size()> values{};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    keys[i] = finance::label_key(finance::PAYMENT_FREQUENCIES[i]);
    // The enum value is stored as an int in the item data, and chosen_frequency() maps it back.
    values[i] = static_cast<int>(finance::PAYMENT_FREQUENCIES[i]);
  }
  return add_choice_input(object_name, label_key, keys, values);
}

finance::PaymentFrequency CalculatorDialog::chosen_frequency(const QComboBox* combo) {
  // The number is looked up among the known frequencies instead of being cast, so the result is a
  // listed frequency or the monthly fallback. A combo without a selection reads as 0 here and
  // takes the same route.
  const int value = combo->currentData().toInt();
  for (const finance::PaymentFrequency frequency : finance::PAYMENT_FREQUENCIES) {
    if (static_cast<int>(frequency) == value)
      return frequency;
  }
  return finance::PaymentFrequency::MONTHLY;
}

void CalculatorDialog::add_form_widget(QWidget* widget) {
  form_->addRow(widget);
}

void CalculatorDialog::request_recalculation() {
  guarded(this, [this] {
    // The text of the inputs is checked before any calculation, because an unreadable field still
    // reports its earlier value and the results would not match what is on screen.
    if (const std::optional<QString> refusal = input_refusal()) {
      show_refusal(*refusal);
      return;
    }
    // Clearing the flag before the calculation means that later readable edits no longer pass the
    // text_edited handler and rely on valueChanged again.
    refused_ = false;
    recalculate();
  });
}

std::optional<QString> CalculatorDialog::input_refusal() const {
  for (const AmountInput& input : inputs_) {
    // A field turned off shows a figure of the dialog's own, no input.
    if (!input.field->isEnabled())
      continue;
    // Only the first problem is reported, with the field's label in front so that the user can
    // find it among the inputs.
    if (const std::optional<AmountEntryProblem> problem = input.field->entry_problem())
      return input.label + QStringLiteral(": ") +
             amount_problem_message(*input.field, *problem, language_);
  }
  return std::nullopt;
}

void CalculatorDialog::show_refusal(const QString& message) {
  // The flag makes the next edit recalculate even if the value stays the same. Below, summary,
  // schedule and chart are emptied together, so no figure of the last readable input stays beside
  // the refusal.
  refused_ = true;
  forget_results();
  message_->setText(message);
  summary_->clear();
  model_->reset(0, [](int, int) { return QString(); });
  // The old chart has to be fetched before setChart(), since chart() returns the new one
  // afterwards, and deleted after it, once the view has let go of it.
  QChart* previous = chart_view_->chart();
  chart_view_->setChart(make_base_chart(QString(), palette()));
  delete previous;
}

void CalculatorDialog::show_texts(const std::string& message, const std::string& summary) {
  message_->setText(QString::fromStdString(message));
  summary_->setText(QString::fromStdString(summary));
}

void CalculatorDialog::show_schedule(int rows, CalculatorScheduleModel::CellText cell) {
  // The cell function is handed on to the model, so whatever it refers to must stay valid for as
  // long as the model may call it.
  model_->reset(rows, std::move(cell));
}

void CalculatorDialog::show_chart(const char* title_key, std::span<const ChartLine> lines,
                                  const char* x_title_key, const char* y_title_key,
                                  qint64 total_periods) {
  // Drawn on the dialog's own background, in its text colour, whatever
  // the theme.
  auto* chart = make_base_chart(text(title_key), palette());

  auto* x_axis = new QValueAxis(chart);
  x_axis->setTitleText(text(x_title_key));
  x_axis->setLabelFormat(QStringLiteral("%.0f"));
  // Amounts in the book's separators, which the toolkit's own labels ignore.
  QCategoryAxis* y_axis = make_amount_axis();
  y_axis->setTitleText(text(y_title_key));
  // addAxis() passes ownership of both axes to the chart. A series can be attached only to axes
  // its chart already holds, so this comes before the loop.
  chart->addAxis(x_axis, Qt::AlignBottom);
  chart->addAxis(y_axis, Qt::AlignLeft);

  // One range is taken over all lines, so they share a vertical scale and can be compared.
  const std::pair<double, double> data_range = value_range(lines);
  for (const ChartLine& line : lines) {
    auto* series = new QLineSeries(chart);
    series->setName(line.name);
    series->replace(line.points);
    // The series joins the chart before its axes are attached, because attachAxis() works only
    // within one chart.
    chart->addSeries(series);
    series->attachAxis(x_axis);
    series->attachAxis(y_axis);
  }
  const QColor text_colour = palette().color(QPalette::WindowText);
  for (QAbstractAxis* axis :
       {static_cast<QAbstractAxis*>(x_axis), static_cast<QAbstractAxis*>(y_axis)}) {
    axis->setLabelsColor(text_colour);
    axis->setTitleBrush(text_colour);
    axis->setGridLineColor(palette().color(QPalette::Mid));
  }
  // The axis starts at period 1, so 360 periods give 1 to 360. A total of zero or less is raised
  // to 1, which keeps the upper end from falling below the lower one.
  x_axis->setRange(1.0, static_cast<double>(total_periods > 1 ? total_periods : 1));
  set_amount_axis_range(y_axis, data_range.first, data_range.second, number_format_, 2);

  // The view lets go of the chart it showed without deleting it.
  QChart* previous = chart_view_->chart();
  chart_view_->setChart(chart);
  delete previous;
}

}  // namespace kelvo::ui
