#include "kelvo/ui/views/budget/budget_view.hpp"

#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

#include "kelvo/app/view_services/budget_plan.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/finance/budget_value.hpp"
#include "kelvo/ui/common/item_roles.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/delegates/cell_delegates.hpp"
#include "kelvo/ui/widgets/card_widget.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

namespace plan = app::view_services;
namespace analysis = app::view_services;

// Texts whose keys the catalog does not hold: the page shows these Spanish
// defaults in every language, and one key reads differently by path.
constexpr const char* LOAD_TEXT = "Cargar presupuesto";
constexpr const char* TRACKING_TEXT = "Seguimiento mensual presupuestario";
constexpr const char* TRACKING_HIDE_TEXT = "Ocultar seguimiento mensual";
constexpr const char* STATUS_EMPTY_TEXT = "Crea un presupuesto para comenzar.";
constexpr const char* STATUS_NONE_SELECTED_TEXT = "Crea o selecciona un presupuesto para comenzar.";
constexpr const char* STATUS_PENDING_TEXT =
    "La pantalla ya esta visible. Carga el presupuesto solo cuando quieras consultar la base de "
    "datos.";
constexpr const char* STATUS_LOADED_TEXT =
    "Presupuesto cargado. Ahora puedes consultar comparativos o seguimiento sin bloquear la "
    "navegación al entrar.";
constexpr const char* STATUS_PICKED_LOADED_TEXT =
    "Mostrando el último presupuesto cargado. Usa los botones para consultar comparativos o "
    "seguimiento.";
constexpr const char* STATUS_REFRESHED_LOADED_TEXT =
    "Mostrando el último presupuesto cargado. Recarga solo si necesitas consultar nuevos datos.";
constexpr const char* LOAD_HINT_TEXT =
    "La vista ya esta lista. Pulsa 'Cargar presupuesto' para consultar la matriz anual del "
    "presupuesto seleccionado.";
constexpr const char* COMPARE_PENDING_TEXT =
    "Pulsa 'Comparar con real' para consultar el comparativo del presupuesto seleccionado.";
constexpr const char* MONTHLY_PENDING_TEXT =
    "Pulsa 'Ejecutar' para consultar la ejecucion mensual del presupuesto seleccionado.";
constexpr const char* MONTHLY_PENDING_LOADED_TEXT =
    "Pulsa 'Ejecutar' para consultar la ejecución mensual del presupuesto seleccionado.";
constexpr const char* COMPARE_LOADED_TEXT = "Comparativo cargado para el presupuesto seleccionado.";
constexpr const char* MONTHLY_LOADED_TEXT =
    "Seguimiento mensual cargado para el presupuesto seleccionado.";
constexpr const char* ASSIGNED_TEXT = "Total asignado";
constexpr const char* EXECUTED_TEXT = "Total ejecutado";
constexpr const char* AVAILABLE_TEXT = "Total disponible";
constexpr const char* AVAILABLE_ZERO_TEXT = "Disponible: 0.00";

constexpr const char* COLOR_IDLE = "#9FB3C8";
constexpr const char* COLOR_LOADED = "#4EC9B0";
constexpr const char* COLOR_WARNING = "#F7C16B";
constexpr const char* COLOR_NEGATIVE = "#F48771";
constexpr const char* COLOR_NEUTRAL = "#D6DEE8";
constexpr const char* COLOR_ASSIGNED = "#4D96FF";

constexpr const char* SECTION_BACKGROUND = "#263140";
constexpr const char* INCOME_BACKGROUND = "#21332E";
constexpr const char* EXPENSE_BACKGROUND = "#352826";
constexpr const char* BALANCE_BACKGROUND = "#223042";

constexpr int COLUMN_COUNT = 14;
constexpr int TOTAL_COLUMN = 13;
// Amounts closer than this are the same amount.
constexpr double SAME_AMOUNT = 1e-9;

constexpr std::array<const char*, 12> MONTH_KEYS{
    "budget.month.jan", "budget.month.feb", "budget.month.mar", "budget.month.apr",
    "budget.month.may", "budget.month.jun", "budget.month.jul", "budget.month.aug",
    "budget.month.sep", "budget.month.oct", "budget.month.nov", "budget.month.dec"};
constexpr std::array<const char*, 12> MONTH_DEFAULTS{"Ene", "Feb", "Mar", "Abr", "May", "Jun",
                                                     "Jul", "Ago", "Sep", "Oct", "Nov", "Dic"};

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

// Amounts in the user's number format, read once for one fill or one edit.
class AmountText {
 public:
  explicit AmountText(db::Database& db)
      : format_(core::get_number_format_config(
            [&db](std::string_view key) { return db.setting.get(std::string(key)); })) {}
  const core::NumberFormatConfig& format() const { return format_; }
  QString plain(double amount) const { return qs(core::format_number(amount, format_, 2, true)); }
  // The currency code and a blank before the amount; the bare amount
  // without a code.
  QString with_currency(double amount, const QString& currency) const {
    const QString code = currency.trimmed().toUpper();
    return code.isEmpty() ? plain(amount) : code + QLatin1Char(' ') + plain(amount);
  }

 private:
  core::NumberFormatConfig format_;
};

QTableWidgetItem* text_item(const QString& text, bool editable = false) {
  auto* item = new QTableWidgetItem(text);
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (editable)
    flags |= Qt::ItemIsEditable;
  item->setFlags(flags);
  return item;
}

void set_demibold(QTableWidgetItem* item) {
  QFont font = item->font();
  font.setWeight(QFont::DemiBold);
  item->setFont(font);
}

QTableWidgetItem* amount_item(double amount, const QString& text, bool emphasis = false,
                              bool editable = false) {
  auto* item = text_item(text, editable);
  item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  item->setData(BUDGET_AMOUNT_ROLE, amount);
  if (emphasis)
    set_demibold(item);
  return item;
}

// The amount an item holds, to the cent; a missing item or amount is 0.
core::Money item_amount(const QTableWidgetItem* item) {
  if (item == nullptr)
    return {};
  const QVariant value = item->data(BUDGET_AMOUNT_ROLE);
  if (!value.isValid())
    return {};
  return core::round_money(value.toDouble());
}

// The row's background on every cell, under the light text that reads on
// it in light themes as well as dark ones.
void paint_row(QTableWidget* table, int row, const char* background) {
  const QColor color{QLatin1String(background)};
  const QColor text{QLatin1String(COLOR_NEUTRAL)};
  for (int column = 0; column < table->columnCount(); ++column)
    if (QTableWidgetItem* item = table->item(row, column)) {
      item->setBackground(color);
      item->setForeground(text);
    }
}

// The table style's item rule keeps the style from painting an item's own
// background; the section, subtotal and balance rows need theirs.
void paint_row_background(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) {
  const QVariant background = index.data(Qt::BackgroundRole);
  if (background.canConvert<QBrush>()) {
    const QBrush brush = background.value<QBrush>();
    if (brush.style() != Qt::NoBrush)
      painter->fillRect(option.rect, brush);
  }
}

class RowBackgroundDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    paint_row_background(painter, option, index);
    QStyledItemDelegate::paint(painter, option, index);
  }
};

// The signal box's inset and marker strip, beyond a plain cell's padding.
constexpr int SIGNAL_BOX_ROOM = 32;
// The table style's padding on both sides of a cell, the style's text
// margin on both sides (3 pixels each), the grid line and a little air.
constexpr int CELL_PADDING = 2 * 8 + 2 * 3 + 4;

// The comparison's variance cells carry their signal's box; every cell is
// first given its row's own background, as in the plan grid.
class ComparisonCellDelegate : public SignalCellDelegate {
 public:
  using SignalCellDelegate::SignalCellDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    paint_row_background(painter, option, index);
    SignalCellDelegate::paint(painter, option, index);
  }
  // A variance's box draws its text between a wider inset and the marker
  // than a plain cell's padding, so its column needs that much more.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = SignalCellDelegate::sizeHint(option, index);
    if (signal_cell_style(index.data(SIGNAL_CELL_ROLE).toString()))
      size.rwidth() += SIGNAL_BOX_ROOM;
    return size;
  }
};

// A text colour as given, except a pale one on a light table (a light
// theme), which would not read there: that takes the table's own text colour.
QColor readable_text(const QColor& color, const QWidget& table) {
  constexpr int PALE = 200;
  constexpr int LIGHT_BASE = 160;
  if (color.lightness() >= PALE && table.palette().color(QPalette::Base).lightness() >= LIGHT_BASE)
    return table.palette().color(QPalette::Text);
  return color;
}

QLabel* wrapped_label(const QString& object_name, const QString& style, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(object_name);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setStyleSheet(style);
  return label;
}

}  // namespace

BudgetView::BudgetView(const ViewContext& context, QWidget* parent)
    : BudgetView(BudgetViewContext{context, {}}, parent) {}

BudgetView::BudgetView(const BudgetViewContext& context, QWidget* parent)
    : Page(parent),
      context_(context),
      create_form_(context.create_form ? context.create_form
                                       : BudgetCreateForm(run_budget_create_dialog)),
      generation_(context.db.connection_generation()),
      analysis_(context.db) {
  setObjectName(QStringLiteral("budget_view"));
  const QDate today = context_.seams.today ? context_.seams.today() : clock_today();
  default_month_ = today.month();
  build_ui();
  tracking_month_combo_->setCurrentIndex(
      tracking_month_combo_->findData(QVariant::fromValue<qlonglong>(today.month())));
  tracking_year_spin_->setValue(today.year());
  set_budget_enabled(false);
  set_budget_view_mode(Mode::Editor);
}

QString BudgetView::text(const char* key, const char* default_text) const {
  return tr_db(context_.db, key, default_text);
}

QString BudgetView::title() const {
  return text("budget.dialog.title", "Presupuestos");
}

// ------------------------------------------------------------------ layout

void BudgetView::build_ui() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 16);
  layout->setSpacing(12);

  auto* page_title = section_title(text("budget.title", "Presupuestos"), this);
  page_title->setObjectName(QStringLiteral("page_title"));
  layout->addWidget(page_title);
  auto* help =
      wrapped_label(QStringLiteral("budget_help"),
                    QStringLiteral("font-size:11px;color:#B7C3D0;padding-bottom:4px;"), this);
  help->setText(text("budget.help"));
  layout->addWidget(help);
  layout->addWidget(build_toolbar());

  status_label_ = wrapped_label(QStringLiteral("budget_status"), QString(), this);
  set_budget_status(QString());
  layout->addWidget(status_label_);

  auto* cards = new QHBoxLayout();
  cards->setSpacing(12);
  income_card_ = new CardWidget(text("budget.card.income", "Ingreso total esperado"),
                                QStringLiteral("0.00"), QLatin1String(COLOR_LOADED), this);
  income_card_->setObjectName(QStringLiteral("budget_income_card"));
  expense_card_ = new CardWidget(text("budget.card.expense", "Gasto total presupuestado"),
                                 QStringLiteral("0.00"), QLatin1String(COLOR_NEGATIVE), this);
  expense_card_->setObjectName(QStringLiteral("budget_expense_card"));
  balance_card_ = new CardWidget(text("budget.card.balance", "Balance anual presupuestado"),
                                 QStringLiteral("0.00"), QLatin1String(COLOR_NEUTRAL), this);
  balance_card_->setObjectName(QStringLiteral("budget_balance_card"));
  cards->addWidget(income_card_);
  cards->addWidget(expense_card_);
  cards->addWidget(balance_card_);
  layout->addLayout(cards);

  warning_label_ = wrapped_label(QStringLiteral("budget_warning"),
                                 QStringLiteral("font-size:11px;color:#F7C16B;"), this);
  layout->addWidget(warning_label_);

  content_stack_ = new QStackedWidget(this);
  content_stack_->setObjectName(QStringLiteral("budget_content_stack"));
  editor_panel_ = build_editor_panel();
  comparison_panel_ = build_comparison_panel();
  tracking_panel_ = build_tracking_panel();
  content_stack_->addWidget(editor_panel_);
  content_stack_->addWidget(comparison_panel_);
  content_stack_->addWidget(tracking_panel_);
  layout->addWidget(content_stack_, 1);
}

QWidget* BudgetView::build_toolbar() {
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("budget_toolbar"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->setStyleSheet(QStringLiteral("QScrollArea{border:none;background:transparent;}"));

  auto* bar = new QWidget(scroll);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);

  auto* selector = new QLabel(text("budget.selector", "Presupuesto:"), bar);
  selector->setTextFormat(Qt::PlainText);
  row->addWidget(selector);
  picker_ = new QComboBox(bar);
  picker_->setObjectName(QStringLiteral("budget_picker"));
  picker_->setStyleSheet(QLatin1String(COMBO_STYLE));
  picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  row->addWidget(picker_, 1);

  const auto button = [&](const char* name, const QString& label) {
    QPushButton* b = make_toolbar_btn(label, bar);
    b->setObjectName(QLatin1String(name));
    row->addWidget(b);
    return b;
  };
  load_button_ = button("budget_load", text("budget.load", LOAD_TEXT));
  new_button_ = button("budget_new", text("budget.new", "Nuevo presupuesto"));
  delete_button_ = button("budget_delete", text("budget.delete", "Eliminar"));
  set_default_button_ =
      button("budget_set_default", text("budget.set_default", "Marcar como predeterminado"));
  propose_button_ = button("budget_propose", text("budget.propose", "Proponer presupuesto"));
  compare_button_ = button("budget_compare", text("budget.compare", "Comparar con real"));
  compare_button_->setCheckable(true);
  tracking_button_ = button("budget_tracking", text("budget.monthly_tracking", TRACKING_TEXT));
  tracking_button_->setCheckable(true);
  export_button_ = button("budget_export", text("budget.export_excel", "Exportar Excel"));

  granularity_label_ = new QLabel(text("budget.granularity.label", "Vista real vs PPTO:"), bar);
  granularity_label_->setObjectName(QStringLiteral("budget_granularity_label"));
  granularity_label_->setTextFormat(Qt::PlainText);
  row->addWidget(granularity_label_);
  granularity_combo_ = new QComboBox(bar);
  granularity_combo_->setObjectName(QStringLiteral("budget_granularity"));
  granularity_combo_->setStyleSheet(QLatin1String(COMBO_STYLE));
  const std::array<std::array<const char*, 3>, 4> granularities{{
      {"budget.granularity.quarterly", "Trimestral", "quarterly"},
      {"budget.granularity.annual", "Anual", "annual"},
      {"budget.granularity.semiannual", "Semestral", "semiannual"},
      {"budget.granularity.monthly", "Mensual", "monthly"},
  }};
  for (const auto& [key, fallback, value] : granularities)
    granularity_combo_->addItem(text(key, fallback), QLatin1String(value));
  row->addWidget(granularity_combo_);

  scroll->setWidget(bar);
  // Room for the scroll bar too, which a narrow window shows below the row.
  scroll->setFixedHeight(bar->sizeHint().height() + 4 +
                         scroll->horizontalScrollBar()->sizeHint().height());

  connect(picker_, &QComboBox::currentIndexChanged, this,
          [this](int index) { guarded(this, [&] { on_budget_changed(index); }); });
  connect(load_button_, &QPushButton::clicked, this,
          [this] { guarded(this, [&] { load_budget(); }); });
  connect(new_button_, &QPushButton::clicked, this, [this] { open_create_dialog(); });
  connect(delete_button_, &QPushButton::clicked, this,
          [this] { guarded(this, [&] { on_delete_budget(); }); });
  connect(set_default_button_, &QPushButton::clicked, this,
          [this] { guarded(this, [&] { on_set_default_budget(); }); });
  connect(propose_button_, &QPushButton::clicked, this,
          [this] { guarded(this, [&] { on_propose_budget(); }); });
  connect(compare_button_, &QPushButton::toggled, this,
          [this](bool on) { guarded(this, [&] { on_toggle_compare(on); }); });
  connect(tracking_button_, &QPushButton::toggled, this,
          [this](bool on) { guarded(this, [&] { on_toggle_monthly_tracking(on); }); });
  connect(granularity_combo_, &QComboBox::currentIndexChanged, this,
          [this] { guarded(this, [&] { refresh_comparison(); }); });
  connect(export_button_, &QPushButton::clicked, this,
          [this] { guarded(this, [&] { on_export_comparison_excel(); }); });
  return scroll;
}

QWidget* BudgetView::build_editor_panel() {
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("budget_editor_panel"));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addWidget(sub_title(text("budget.plan.title", "Plan anual por categoría"), panel));

  QStringList headers{text("budget.table.category", "Categoría")};
  for (std::size_t month = 0; month < MONTH_KEYS.size(); ++month)
    headers << text(MONTH_KEYS[month], MONTH_DEFAULTS[month]);
  headers << text("budget.table.total", "Total anual");

  plan_stack_ = new QStackedWidget(panel);
  plan_stack_->setObjectName(QStringLiteral("budget_plan_stack"));

  plan_table_ = new QTableWidget(0, COLUMN_COUNT, plan_stack_);
  plan_table_->setObjectName(QStringLiteral("budget_plan_table"));
  plan_table_->setStyleSheet(QLatin1String(TABLE_STYLE));
  plan_table_->setAlternatingRowColors(true);
  plan_table_->verticalHeader()->setVisible(false);
  plan_table_->setMinimumHeight(240);
  plan_table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  plan_table_->setHorizontalHeaderLabels(headers);
  plan_table_->setItemDelegate(new RowBackgroundDelegate(plan_table_));
  QHeaderView* header = plan_table_->horizontalHeader();
  header->setSectionResizeMode(0, QHeaderView::Interactive);
  plan_table_->setColumnWidth(0, CATEGORY_COLUMN_MIN_WIDTH);
  for (int column = 1; column <= 12; ++column)
    header->setSectionResizeMode(column, QHeaderView::Stretch);
  header->setSectionResizeMode(TOTAL_COLUMN, QHeaderView::ResizeToContents);
  connect(plan_table_, &QTableWidget::cellChanged, this, [this](int row, int column) {
    guarded(this, [&] { on_budget_cell_changed(row, column); });
  });

  placeholder_ = new QWidget(plan_stack_);
  placeholder_->setObjectName(QStringLiteral("budget_placeholder"));
  auto* placeholder_layout = new QVBoxLayout(placeholder_);
  placeholder_layout->setContentsMargins(0, 0, 0, 0);
  placeholder_layout->setSpacing(10);
  placeholder_table_ = new QTableWidget(3, COLUMN_COUNT, placeholder_);
  placeholder_table_->setObjectName(QStringLiteral("budget_placeholder_table"));
  placeholder_table_->setStyleSheet(QLatin1String(TABLE_STYLE));
  placeholder_table_->setAlternatingRowColors(true);
  placeholder_table_->setHorizontalHeaderLabels(headers);
  placeholder_table_->setItemDelegate(new RowBackgroundDelegate(placeholder_table_));
  placeholder_table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  placeholder_table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  placeholder_table_->verticalHeader()->setVisible(false);
  placeholder_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  placeholder_table_->setSelectionMode(QAbstractItemView::NoSelection);
  placeholder_table_->setFocusPolicy(Qt::NoFocus);
  placeholder_table_->setMinimumHeight(240);
  placeholder_table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fill_placeholder_table();
  placeholder_hint_ = wrapped_label(
      QStringLiteral("budget_placeholder_hint"),
      QStringLiteral("font-size:12px;color:#B7C3D0;padding:18px;border:1px solid palette(mid);"
                     "border-radius:8px;"),
      placeholder_);
  placeholder_hint_->setAlignment(Qt::AlignCenter);
  placeholder_hint_->setText(text("budget.placeholder.hint"));
  placeholder_layout->addWidget(placeholder_table_);
  placeholder_layout->addWidget(placeholder_hint_);

  plan_stack_->addWidget(plan_table_);
  plan_stack_->addWidget(placeholder_);
  layout->addWidget(plan_stack_, 1);
  return panel;
}

void BudgetView::fill_placeholder_table() {
  struct Row {
    const char* key;
    const char* fallback;
    const char* background;
    const char* accent;
  };
  const std::array<Row, 3> rows{{
      {"budget.section.income", "Ingresos", INCOME_BACKGROUND, COLOR_LOADED},
      {"budget.section.expense", "Gastos", EXPENSE_BACKGROUND, COLOR_NEGATIVE},
      {"budget.section.balance", "Balance", BALANCE_BACKGROUND, COLOR_NEUTRAL},
  }};
  const QString zero = fmt_amount(context_.db, 0.0);
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const Row& spec = rows[static_cast<std::size_t>(r)];
    const QColor background{QLatin1String(spec.background)};
    auto* name = new QTableWidgetItem(text(spec.key, spec.fallback));
    QFont font = name->font();
    font.setWeight(QFont::DemiBold);
    name->setFont(font);
    name->setForeground(QColor(QLatin1String(COLOR_NEUTRAL)));
    name->setBackground(background);
    placeholder_table_->setItem(r, 0, name);
    for (int column = 1; column < COLUMN_COUNT; ++column) {
      auto* item = new QTableWidgetItem(zero);
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      item->setBackground(background);
      item->setForeground(QColor(QLatin1String(column == TOTAL_COLUMN ? spec.accent : COLOR_IDLE)));
      placeholder_table_->setItem(r, column, item);
    }
  }
}

QWidget* BudgetView::build_comparison_panel() {
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("budget_comparison_panel"));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addWidget(sub_title(text("budget.compare", "Comparar con real"), panel));
  comparison_hint_ = wrapped_label(QStringLiteral("budget_comparison_hint"),
                                   QStringLiteral("font-size:11px;color:#9FB3C8;"), panel);
  layout->addWidget(comparison_hint_);
  comparison_table_ = new QTableWidget(0, 0, panel);
  comparison_table_->setObjectName(QStringLiteral("budget_comparison_table"));
  comparison_table_->setStyleSheet(QLatin1String(TABLE_STYLE));
  comparison_table_->setAlternatingRowColors(true);
  comparison_table_->verticalHeader()->setVisible(false);
  comparison_table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  comparison_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  comparison_table_->setItemDelegate(new ComparisonCellDelegate(comparison_table_));
  layout->addWidget(comparison_table_, 1);
  return panel;
}

QWidget* BudgetView::build_tracking_panel() {
  const ScrollableContainer container = build_scrollable_container(this);
  container.scroll->setObjectName(QStringLiteral("budget_tracking_panel"));
  QWidget* content = container.content;
  QVBoxLayout* layout = container.layout;
  layout->addWidget(sub_title(text("budget.monthly_tracking", TRACKING_TEXT), content));

  const auto plain_label = [content](const QString& label) {
    auto* widget = new QLabel(label, content);
    widget->setTextFormat(Qt::PlainText);
    return widget;
  };
  auto* filters = new QHBoxLayout();
  filters->setSpacing(8);
  filters->addWidget(plain_label(text("budget.month", "Mes")));
  tracking_month_combo_ = new QComboBox(content);
  tracking_month_combo_->setObjectName(QStringLiteral("budget_tracking_month"));
  tracking_month_combo_->setStyleSheet(QLatin1String(COMBO_STYLE));
  for (std::size_t month = 0; month < MONTH_KEYS.size(); ++month)
    tracking_month_combo_->addItem(text(MONTH_KEYS[month], MONTH_DEFAULTS[month]),
                                   QVariant::fromValue(static_cast<qlonglong>(month) + 1));
  filters->addWidget(tracking_month_combo_);
  filters->addWidget(plain_label(text("budget.year", "Año")));
  tracking_year_spin_ = new QSpinBox(content);
  tracking_year_spin_->setObjectName(QStringLiteral("budget_tracking_year"));
  tracking_year_spin_->setRange(1900, 9999);
  tracking_year_spin_->setStyleSheet(QLatin1String(COMBO_STYLE));
  filters->addWidget(tracking_year_spin_);
  tracking_run_button_ = make_toolbar_btn(text("budget.run", "Ejecutar"), content);
  tracking_run_button_->setObjectName(QStringLiteral("budget_tracking_run"));
  filters->addWidget(tracking_run_button_);
  filters->addStretch(1);
  layout->addLayout(filters);

  auto* cards = new QHBoxLayout();
  cards->setSpacing(12);
  const auto card = [&](const char* name, const char* key, const char* fallback,
                        const char* color) {
    auto* widget =
        new CardWidget(text(key, fallback), QStringLiteral("0.00"), QLatin1String(color), content);
    widget->setObjectName(QLatin1String(name));
    cards->addWidget(widget);
    return widget;
  };
  tracking_assigned_card_ = card("budget_tracking_assigned_card", "budget.monthly.assigned",
                                 ASSIGNED_TEXT, COLOR_ASSIGNED);
  tracking_executed_card_ = card("budget_tracking_executed_card", "budget.monthly.executed",
                                 EXECUTED_TEXT, COLOR_NEGATIVE);
  tracking_available_card_ = card("budget_tracking_available_card", "budget.monthly.available",
                                  AVAILABLE_TEXT, COLOR_LOADED);
  layout->addLayout(cards);

  tracking_hint_ = wrapped_label(QStringLiteral("budget_tracking_hint"),
                                 QStringLiteral("font-size:11px;color:#9FB3C8;"), content);
  layout->addWidget(tracking_hint_);

  tracking_table_ = new QTableWidget(0, 5, content);
  tracking_table_->setObjectName(QStringLiteral("budget_tracking_table"));
  tracking_table_->setStyleSheet(QLatin1String(TABLE_STYLE));
  tracking_table_->setAlternatingRowColors(true);
  tracking_table_->verticalHeader()->setVisible(false);
  tracking_table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tracking_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tracking_table_->setMinimumHeight(240);
  tracking_table_->setHorizontalHeaderLabels(
      {text("budget.table.category", "Categoría"), text("budget.monthly.assigned", ASSIGNED_TEXT),
       text("budget.monthly.executed", EXECUTED_TEXT),
       text("budget.monthly.available", AVAILABLE_TEXT), text("budget.status", "Estado")});
  QHeaderView* header = tracking_table_->horizontalHeader();
  header->setSectionResizeMode(0, QHeaderView::Interactive);
  tracking_table_->setColumnWidth(0, CATEGORY_COLUMN_MIN_WIDTH);
  for (int column = 1; column < 5; ++column)
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  layout->addWidget(tracking_table_, 1);

  auto* move = new QHBoxLayout();
  move->setSpacing(8);
  move->addWidget(plain_label(text("budget.reassign.source", "Categoría origen")));
  reassign_source_ = new QComboBox(content);
  reassign_source_->setObjectName(QStringLiteral("budget_reassign_source"));
  reassign_source_->setStyleSheet(QLatin1String(COMBO_STYLE));
  move->addWidget(reassign_source_, 1);
  reassign_available_ = plain_label(text("budget.reassign.available", AVAILABLE_ZERO_TEXT));
  reassign_available_->setObjectName(QStringLiteral("budget_reassign_available"));
  move->addWidget(reassign_available_);
  move->addWidget(plain_label(text("budget.reassign.target", "Categoría destino")));
  reassign_target_ = new QComboBox(content);
  reassign_target_->setObjectName(QStringLiteral("budget_reassign_target"));
  reassign_target_->setStyleSheet(QLatin1String(COMBO_STYLE));
  move->addWidget(reassign_target_, 1);
  move->addWidget(plain_label(text("budget.reassign.amount", "Asignación")));
  reassign_amount_ = new QLineEdit(content);
  reassign_amount_->setObjectName(QStringLiteral("budget_reassign_amount"));
  reassign_amount_->setPlaceholderText(QStringLiteral("0.00"));
  reassign_amount_->setFixedWidth(120);
  move->addWidget(reassign_amount_);
  reassign_button_ = make_toolbar_btn(text("budget.reassign.apply", "Reasignar"), content);
  reassign_button_->setObjectName(QStringLiteral("budget_reassign_apply"));
  reassign_button_->setEnabled(false);
  move->addWidget(reassign_button_);
  layout->addLayout(move);
  layout->addStretch(1);

  connect(tracking_run_button_, &QPushButton::clicked, this,
          [this] { guarded(this, [&] { refresh_monthly_tracking(); }); });
  connect(reassign_source_, &QComboBox::currentIndexChanged, this,
          [this] { guarded(this, [&] { on_reassign_source_changed(); }); });
  connect(reassign_button_, &QPushButton::clicked, this,
          [this] { guarded(this, [&] { on_apply_reassignment(); }); });
  return container.scroll;
}

void BudgetView::resizeEvent(QResizeEvent* event) {
  Page::resizeEvent(event);
  set_category_column_widths();
  fit_comparison_category_column();
}

void BudgetView::set_category_column_widths() {
  for (QTableWidget* table : {plan_table_, tracking_table_}) {
    const int width = table->viewport()->width();
    if (width > 0)
      table->setColumnWidth(0, std::max(CATEGORY_COLUMN_MIN_WIDTH,
                                        static_cast<int>(CATEGORY_COLUMN_WIDTH_RATIO * width)));
  }
}

// ---------------------------------------------------- selection and states

void BudgetView::refresh() {
  note_refresh();
  guarded(this, [&] {
    forget_if_file_changed();
    apply_budget_selection_state(load_budget_list());
  });
}

bool BudgetView::forget_if_file_changed() {
  const std::uint64_t now = context_.db.connection_generation();
  if (now == generation_)
    return false;
  generation_ = now;
  // Ids read from the earlier file may name other budgets in this one.
  state_.current_budget_id.reset();
  state_.loaded_budget_id.reset();
  state_.current_monthly_tracking.reset();
  state_.budget_list_cache.clear();
  state_.budget_list_dirty = true;
  clear_budget_outputs();
  return true;
}

std::vector<db::BudgetRecord> BudgetView::load_budget_list() {
  if (state_.budget_list_dirty || state_.budget_list_cache.empty()) {
    state_.budget_list_cache = context_.db.budget.list();
    state_.budget_list_dirty = false;
    const QSignalBlocker blocker(picker_);
    picker_->clear();
    for (const db::BudgetRecord& budget : state_.budget_list_cache)
      picker_->addItem(qs(plan::budget_picker_label(budget)), QVariant::fromValue(budget.id));
    // Each entry reads whole; the toolbar scrolls when its row is too wide.
    picker_->setMinimumWidth(picker_->sizeHint().width());
  }
  return state_.budget_list_cache;
}

void BudgetView::select_in_picker(std::optional<std::int64_t> budget_id) {
  const QSignalBlocker blocker(picker_);
  picker_->setCurrentIndex(budget_id ? picker_->findData(QVariant::fromValue(*budget_id)) : -1);
}

void BudgetView::apply_budget_selection_state(const std::vector<db::BudgetRecord>& budgets) {
  set_budget_enabled(!budgets.empty());
  if (budgets.empty()) {
    state_.current_budget_id.reset();
    state_.loaded_budget_id.reset();
    state_.current_monthly_tracking.reset();
    set_budget_view_mode(Mode::Editor);
    clear_budget_outputs();
    placeholder_hint_->setText(text("budget.placeholder.hint"));
    set_budget_status(text("budget.status.empty", STATUS_EMPTY_TEXT));
    return;
  }
  const auto listed = [&](std::int64_t id) {
    return std::any_of(budgets.begin(), budgets.end(),
                       [id](const db::BudgetRecord& b) { return b.id == id; });
  };
  if (!state_.current_budget_id || !listed(*state_.current_budget_id)) {
    const int year = context_.seams.today().year();
    state_.current_budget_id =
        plan::choose_budget(budgets, context_.db.budget.get_default_for_year(year),
                            context_.db.setting.get("active_budget_code").value_or(""));
  }
  select_in_picker(state_.current_budget_id);
  const auto selected =
      std::find_if(budgets.begin(), budgets.end(),
                   [&](const db::BudgetRecord& b) { return b.id == *state_.current_budget_id; });
  context_.db.setting.set("active_budget_code", selected->code);
  set_tracking_year(selected->year);
  if (state_.loaded_budget_id != state_.current_budget_id) {
    mark_budget_pending();
    return;
  }
  set_budget_enabled(true);
  set_budget_status(text("budget.status.loaded", STATUS_REFRESHED_LOADED_TEXT),
                    QLatin1String(COLOR_LOADED));
}

void BudgetView::on_budget_changed(int index) {
  const QVariant entry = index >= 0 ? picker_->itemData(index) : QVariant();
  if (!entry.isValid()) {
    state_.current_budget_id.reset();
    set_budget_enabled(false);
    mark_budget_pending();
    return;
  }
  state_.current_budget_id = entry.toLongLong();
  if (const auto budget = context_.db.budget.get(*state_.current_budget_id)) {
    context_.db.setting.set("active_budget_code", budget->code);
    set_tracking_year(budget->year);
  }
  const bool loaded = state_.current_budget_id == state_.loaded_budget_id;
  if (!loaded && mode_ == Mode::Editor) {
    mark_budget_pending();
    return;
  }
  if (loaded)
    set_budget_enabled(true);
  // The comparison and the tracking follow the picker; the loaded plan stays
  // loaded, but neither it nor its cards show under another budget's name.
  if (mode_ == Mode::Comparison)
    refresh_comparison();
  else if (mode_ == Mode::Tracking)
    refresh_monthly_tracking();
  show_selected_budget();
  if (loaded)
    set_budget_status(text("budget.status.loaded", STATUS_PICKED_LOADED_TEXT),
                      QLatin1String(COLOR_LOADED));
}

bool BudgetView::plan_on_screen() const {
  return mode_ == Mode::Editor && state_.loaded_budget_id.has_value() &&
         state_.loaded_budget_id == state_.current_budget_id &&
         plan_stack_->currentWidget() == plan_table_;
}

void BudgetView::show_selected_budget() {
  const bool plan_shown =
      state_.loaded_budget_id.has_value() && state_.loaded_budget_id == state_.current_budget_id;
  plan_stack_->setCurrentWidget(
      plan_shown && picker_->isEnabled() ? static_cast<QWidget*>(plan_table_) : placeholder_);
  if (!plan_shown)
    placeholder_hint_->setText(state_.current_budget_id
                                   ? text("budget.placeholder.load_hint", LOAD_HINT_TEXT)
                                   : text("budget.placeholder.hint"));
  if (plan_shown && loaded_totals_)
    show_plan_cards(loaded_totals_->income, loaded_totals_->expense, loaded_totals_->balance,
                    loaded_totals_->currency);
  else
    clear_plan_cards();
  if (compared_budget_id_ && compared_budget_id_ != state_.current_budget_id) {
    compared_budget_id_.reset();
    clear_comparison_table();
    comparison_hint_->setText(text("budget.compare.pending", COMPARE_PENDING_TEXT));
  }
  if (tracked_budget_id_ && tracked_budget_id_ != state_.current_budget_id) {
    tracked_budget_id_.reset();
    state_.current_monthly_tracking.reset();
    clear_tracking_outputs();
    tracking_hint_->setText(text("budget.monthly.pending", MONTHLY_PENDING_TEXT));
  }
}

void BudgetView::mark_budget_pending() {
  state_.loaded_budget_id.reset();
  state_.current_monthly_tracking.reset();
  if (!state_.current_budget_id) {
    placeholder_hint_->setText(text("budget.placeholder.hint"));
    clear_budget_outputs();
    set_budget_status(text("budget.status.empty", STATUS_NONE_SELECTED_TEXT));
    return;
  }
  placeholder_hint_->setText(text("budget.placeholder.load_hint", LOAD_HINT_TEXT));
  clear_budget_outputs();
  comparison_hint_->setText(text("budget.compare.pending", COMPARE_PENDING_TEXT));
  tracking_hint_->setText(text("budget.monthly.pending", MONTHLY_PENDING_TEXT));
  set_budget_status(text("budget.status.pending", STATUS_PENDING_TEXT));
  set_budget_enabled(true);
}

void BudgetView::clear_plan_cards() {
  for (CardWidget* card : {income_card_, expense_card_, balance_card_})
    card->set_value(QStringLiteral("0.00"));
  balance_card_->set_color(QLatin1String(COLOR_NEUTRAL));
  warning_label_->clear();
}

void BudgetView::clear_budget_outputs() {
  clear_plan_cards();
  loaded_totals_.reset();
  compared_budget_id_.reset();
  tracked_budget_id_.reset();
  {
    const QSignalBlocker blocker(plan_table_);
    plan_table_->setRowCount(0);
  }
  category_rows_.clear();
  category_types_.clear();
  income_total_row_.reset();
  expense_total_row_.reset();
  balance_row_.reset();
  clear_comparison_table();
  comparison_hint_->clear();
  clear_tracking_outputs();
  tracking_hint_->clear();
  reassign_amount_->clear();
}

void BudgetView::set_budget_enabled(bool enabled) {
  for (QWidget* control :
       std::initializer_list<QWidget*>{picker_, load_button_, delete_button_, set_default_button_,
                                       propose_button_, compare_button_, tracking_button_})
    control->setEnabled(enabled);
  new_button_->setEnabled(true);
  const bool showing_plan =
      enabled && state_.loaded_budget_id && state_.loaded_budget_id == state_.current_budget_id;
  plan_stack_->setCurrentWidget(showing_plan ? static_cast<QWidget*>(plan_table_) : placeholder_);
  warning_label_->setVisible(enabled);
  if (enabled && compare_button_->isChecked())
    set_budget_view_mode(Mode::Comparison);
  else if (enabled && tracking_button_->isChecked())
    set_budget_view_mode(Mode::Tracking);
  else
    set_budget_view_mode(Mode::Editor);
}

void BudgetView::set_budget_view_mode(Mode mode) {
  mode_ = mode;
  const bool comparing = mode == Mode::Comparison;
  const bool tracking = mode == Mode::Tracking;
  {
    const QSignalBlocker compare_blocker(compare_button_);
    const QSignalBlocker tracking_blocker(tracking_button_);
    compare_button_->setChecked(comparing);
    tracking_button_->setChecked(tracking);
  }
  compare_button_->setText(comparing ? text("budget.compare.hide", "Ocultar comparativo")
                                     : text("budget.compare", "Comparar con real"));
  tracking_button_->setText(tracking ? text("budget.monthly_tracking.hide", TRACKING_HIDE_TEXT)
                                     : text("budget.monthly_tracking", TRACKING_TEXT));
  granularity_label_->setVisible(comparing);
  granularity_combo_->setVisible(comparing);
  granularity_combo_->setEnabled(comparing);
  export_button_->setVisible(comparing);
  export_button_->setEnabled(comparing && state_.current_budget_id.has_value());
  content_stack_->setCurrentWidget(comparing  ? comparison_panel_
                                   : tracking ? tracking_panel_
                                              : editor_panel_);
}

void BudgetView::leave_mode() {
  set_budget_view_mode(Mode::Editor);
  // Back in the editor under a budget whose plan is not loaded: that budget
  // is pending, as when it is picked in the editor, and the grid of the
  // budget loaded before is gone.
  if (state_.current_budget_id && state_.loaded_budget_id != state_.current_budget_id)
    mark_budget_pending();
}

std::optional<db::BudgetRecord> BudgetView::selected_budget() {
  if (!state_.current_budget_id)
    return std::nullopt;
  for (const db::BudgetRecord& budget : state_.budget_list_cache)
    if (budget.id == *state_.current_budget_id)
      return budget;
  return context_.db.budget.get(*state_.current_budget_id);
}

void BudgetView::set_budget_status(const QString& message, const QString& color) {
  status_label_->setText(message);
  status_label_->setStyleSheet(QStringLiteral("font-size:11px;color:") + QColor(color).name() +
                               QStringLiteral(";padding:0 2px 2px 2px;"));
}

void BudgetView::set_tracking_year(std::int64_t year) {
  if (tracking_year_spin_->value() != year)
    tracking_year_spin_->setValue(static_cast<int>(year));
}

// ------------------------------------------------------------ the plan grid

void BudgetView::show_plan_cards(core::Money income, core::Money expense, core::Money balance,
                                 const QString& currency) {
  const AmountText amounts(context_.db);
  income_card_->set_value(amounts.with_currency(income.to_double(), currency));
  expense_card_->set_value(amounts.with_currency(expense.to_double(), currency));
  balance_card_->set_value(amounts.with_currency(balance.to_double(), currency));
  balance_card_->set_color(QLatin1String(balance.is_negative() ? COLOR_NEGATIVE : COLOR_LOADED));
  warning_label_->setText(expense > income ? text("budget.warning.deficit") : QString());
  loaded_totals_ = PlanTotals{income, expense, balance, currency};
}

void BudgetView::load_budget() {
  const auto budget = selected_budget();
  if (!budget)
    return;
  set_tracking_year(budget->year);
  const db::BudgetMatrix matrix = context_.db.budget.get_matrix(budget->id);
  show_plan_cards(matrix.totals.income_annual, matrix.totals.expense_annual,
                  matrix.totals.balance_annual, qs(budget->currency));
  populate_budget_table(matrix);
  state_.loaded_budget_id = budget->id;
  state_.current_monthly_tracking.reset();
  plan_stack_->setCurrentWidget(plan_table_);
  set_category_column_widths();
  comparison_hint_->setText(text("budget.compare.pending", COMPARE_PENDING_TEXT));
  tracking_hint_->setText(text("budget.monthly.pending", MONTHLY_PENDING_LOADED_TEXT));
  set_budget_status(text("budget.status.loaded", STATUS_LOADED_TEXT), QLatin1String(COLOR_LOADED));
}

void BudgetView::populate_budget_table(const db::BudgetMatrix& matrix) {
  const AmountText amounts(context_.db);
  state_.loading_budget_table = true;
  const QSignalBlocker blocker(plan_table_);
  plan_table_->setUpdatesEnabled(false);
  plan_table_->setRowCount(0);
  category_rows_.clear();
  category_types_.clear();
  income_total_row_.reset();
  expense_total_row_.reset();
  balance_row_.reset();
  plan_table_->setRowCount(static_cast<int>(matrix.rows.size()) + 5);

  int row = 0;
  const auto section_row = [&](const char* key, const char* fallback) {
    auto* name = text_item(text(key, fallback));
    name->setForeground(QColor(QLatin1String(COLOR_NEUTRAL)));
    plan_table_->setItem(row, 0, name);
    for (int column = 1; column < COLUMN_COUNT; ++column)
      plan_table_->setItem(row, column, text_item(QString()));
    paint_row(plan_table_, row, SECTION_BACKGROUND);
    ++row;
  };
  const auto category_row = [&](const db::BudgetMatrixRow& source) {
    auto* name = text_item(qs(source.name));
    name->setData(Qt::UserRole, QVariant::fromValue(source.category_id));
    plan_table_->setItem(row, 0, name);
    for (int month = 0; month < 12; ++month) {
      const double amount = source.months[static_cast<std::size_t>(month)].to_double();
      plan_table_->setItem(row, month + 1, amount_item(amount, amounts.plain(amount), false, true));
    }
    const double total = source.annual_total.to_double();
    plan_table_->setItem(row, TOTAL_COLUMN, amount_item(total, amounts.plain(total)));
    category_rows_[source.category_id] = row;
    category_types_[source.category_id] = source.type;
    ++row;
  };
  const auto summary_row = [&](const char* key, const char* fallback,
                               const db::MonthAmounts& months, core::Money annual,
                               const char* background) {
    plan_table_->setItem(row, 0, text_item(text(key, fallback)));
    for (int month = 0; month < 12; ++month) {
      const double amount = months[static_cast<std::size_t>(month)].to_double();
      plan_table_->setItem(row, month + 1, amount_item(amount, amounts.plain(amount), true));
    }
    plan_table_->setItem(row, TOTAL_COLUMN,
                         amount_item(annual.to_double(), amounts.plain(annual.to_double()), true));
    paint_row(plan_table_, row, background);
    return row++;
  };

  section_row("budget.section.income", "Ingresos");
  for (const db::BudgetMatrixRow& source : matrix.rows)
    if (source.type == "income")
      category_row(source);
  income_total_row_ =
      summary_row("budget.total.income", "Subtotal de ingresos", matrix.totals.income,
                  matrix.totals.income_annual, INCOME_BACKGROUND);
  section_row("budget.section.expense", "Gastos");
  for (const db::BudgetMatrixRow& source : matrix.rows)
    if (source.type != "income")
      category_row(source);
  expense_total_row_ =
      summary_row("budget.total.expense", "Subtotal de gastos", matrix.totals.expense,
                  matrix.totals.expense_annual, EXPENSE_BACKGROUND);
  balance_row_ = summary_row("budget.section.balance", "Balance", matrix.totals.balance,
                             matrix.totals.balance_annual, BALANCE_BACKGROUND);

  fit_month_columns(matrix);
  plan_table_->setUpdatesEnabled(true);
  state_.loading_budget_table = false;
}

void BudgetView::fit_month_columns(const db::BudgetMatrix& matrix) {
  // The month columns share the width, but never below the widest amount
  // they may show (an edited total carries the currency); past that the
  // grid scrolls sideways.
  const AmountText amounts(context_.db);
  core::Money widest;
  for (const db::BudgetMatrixRow& row : matrix.rows)
    for (const core::Money& amount : row.months)
      widest = std::max(widest, amount.abs());
  for (const db::MonthAmounts* months :
       {&matrix.totals.income, &matrix.totals.expense, &matrix.totals.balance})
    for (const core::Money& amount : *months)
      widest = std::max(widest, amount.abs());
  const QString sample =
      amounts.with_currency(-widest.to_double(), QString::fromStdString(matrix.budget.currency));
  // The item rule's padding on both sides and a little air.
  constexpr int ROOM = 24;
  const int needed = plan_table_->fontMetrics().horizontalAdvance(sample) + ROOM;
  plan_table_->horizontalHeader()->setMinimumSectionSize(needed);
}

void BudgetView::on_budget_cell_changed(int row, int column) {
  if (state_.loading_budget_table || !state_.current_budget_id || column < 1 || column > 12)
    return;
  QTableWidgetItem* name = plan_table_->item(row, 0);
  QTableWidgetItem* changed = plan_table_->item(row, column);
  if (name == nullptr || changed == nullptr)
    return;
  const QVariant category = name->data(Qt::UserRole);
  if (!category.isValid())
    return;
  // Only the grid on screen under the picker's budget is written, and only
  // into that budget.
  if (!plan_on_screen()) {
    refuse_cell_write(row, column);
    return;
  }

  const std::string entry = changed->text().trimmed().toStdString();
  const auto budget = selected_budget();
  const std::string currency = budget ? std::string(core::strip(budget->currency)) : std::string();
  const std::string value_text = plan::budget_cell_value_text(entry, currency);
  const AmountText amounts(context_.db);
  double value = 0.0;
  if (!value_text.empty()) {
    try {
      value = finance::process_budget_value(value_text, amounts.format());
    } catch (const ValueError& error) {
      const QString message = describe_exception(context_.db, error).message;
      after_cell_signal([this, row, column, message] { reject_cell_value(row, column, message); });
      return;
    }
  }
  // Storage keeps cents: the grid holds what a reload would show. A value
  // past what a stored amount holds is refused as any unreadable one.
  core::Money amount;
  try {
    amount = core::round_money(value);
    core::checked_money_cents(amount.cents(), entry);
  } catch (const ArithmeticError&) {
    const QString message = text("budget.validation.amount_reverted");
    after_cell_signal([this, row, column, message] { reject_cell_value(row, column, message); });
    return;
  }

  const QVariant stored = changed->data(BUDGET_AMOUNT_ROLE);
  if (stored.isValid() && std::abs(stored.toDouble() - amount.to_double()) < SAME_AMOUNT) {
    const QSignalBlocker blocker(plan_table_);
    changed->setText(amounts.plain(amount.to_double()));
    return;
  }
  if (!budget)
    return;
  // A restore since the plan was read: its ids may name another budget.
  if (context_.db.connection_generation() != generation_) {
    after_cell_signal([this] { refresh(); });
    return;
  }
  try {
    context_.db.budget.upsert_amount(*state_.loaded_budget_id, category.toLongLong(), budget->year,
                                     column, amount);
  } catch (const std::exception& error) {
    // A category deleted on another page since the load, for one: say why
    // and show what storage holds now.
    const ErrorDescriptor described = describe_exception(context_.db, error);
    after_cell_signal([this, described] {
      show_user_message(this, title(), described.message, described.level);
      load_budget();
    });
    return;
  }
  refresh_budget_row_and_summaries(row, column, amount);
}

void BudgetView::after_cell_signal(std::function<void()> work) {
  // The grid's items stay in place until the edit that changed one of them
  // has finished; what replaces them runs next.
  QTimer::singleShot(0, this, [this, work = std::move(work)] { guarded(this, work); });
}

void BudgetView::refuse_cell_write(int row, int column) {
  if (QTableWidgetItem* item = plan_table_->item(row, column)) {
    const QSignalBlocker blocker(plan_table_);
    item->setText(AmountText(context_.db).plain(item_amount(item).to_double()));
  }
  after_cell_signal([this] {
    show_selected_budget();
    notify_warning(this, title(), text("budget.placeholder.load_hint", LOAD_HINT_TEXT));
  });
}

void BudgetView::reject_cell_value(int row, int column, const QString& message) {
  notify_warning(this, title(), message);
  load_budget();
  set_budget_status(message, QLatin1String(COLOR_WARNING));
  if (QTableWidgetItem* item = plan_table_->item(row, column)) {
    item->setToolTip(message);
    plan_table_->setCurrentCell(row, column);
    plan_table_->scrollToItem(item);
  }
}

void BudgetView::refresh_budget_row_and_summaries(int row, int column, core::Money amount) {
  const QSignalBlocker blocker(plan_table_);
  const AmountText amounts(context_.db);
  const auto budget = selected_budget();
  const QString currency = budget ? qs(budget->currency) : QString();
  const auto show = [&](QTableWidgetItem* item, core::Money value) {
    if (item == nullptr)
      return;
    item->setText(budget ? amounts.with_currency(value.to_double(), currency)
                         : amounts.plain(value.to_double()));
    item->setData(BUDGET_AMOUNT_ROLE, value.to_double());
  };

  if (QTableWidgetItem* edited = plan_table_->item(row, column)) {
    edited->setText(amounts.plain(amount.to_double()));
    edited->setData(BUDGET_AMOUNT_ROLE, amount.to_double());
    edited->setToolTip(QString());
  }
  db::MonthAmounts months{};
  for (int month = 0; month < 12; ++month)
    months[static_cast<std::size_t>(month)] = item_amount(plan_table_->item(row, month + 1));
  show(plan_table_->item(row, TOTAL_COLUMN), plan::annual_total(months));

  std::vector<plan::PlanRowAmounts> rows;
  rows.reserve(category_rows_.size());
  for (const auto& [category_id, category_row] : category_rows_) {
    plan::PlanRowAmounts amounts_of_row;
    amounts_of_row.is_income = category_types_[category_id] == "income";
    for (int month = 0; month < 12; ++month)
      amounts_of_row.months[static_cast<std::size_t>(month)] =
          item_amount(plan_table_->item(category_row, month + 1));
    rows.push_back(amounts_of_row);
  }
  const db::BudgetMatrixTotals totals = plan::plan_totals(rows);
  const auto show_summary = [&](std::optional<int> summary, const db::MonthAmounts& values,
                                core::Money annual) {
    if (!summary)
      return;
    for (int month = 0; month < 12; ++month)
      show(plan_table_->item(*summary, month + 1), values[static_cast<std::size_t>(month)]);
    show(plan_table_->item(*summary, TOTAL_COLUMN), annual);
  };
  show_summary(income_total_row_, totals.income, totals.income_annual);
  show_summary(expense_total_row_, totals.expense, totals.expense_annual);
  show_summary(balance_row_, totals.balance, totals.balance_annual);
  if (budget)
    show_plan_cards(totals.income_annual, totals.expense_annual, totals.balance_annual, currency);
}

// ------------------------------------------------- comparison with actuals

void BudgetView::on_toggle_compare(bool on) {
  if (!on) {
    leave_mode();
    return;
  }
  set_budget_view_mode(Mode::Comparison);
  refresh_comparison();
}

std::string BudgetView::current_granularity() const {
  return analysis::budget_granularity(granularity_combo_->currentData().toString().toStdString());
}

void BudgetView::refresh_comparison() {
  if (!compare_button_->isChecked() || !state_.current_budget_id)
    return;
  const auto budget = command_budget();
  if (!budget)
    return;
  const analysis::ComparisonView view = analysis_.load_comparison(
      budget->id, current_granularity(), granularity_combo_->currentText().toStdString());
  comparison_hint_->setText(qs(view.hint));
  populate_comparison_table(view);
  compared_budget_id_ = budget->id;
  set_budget_status(text("budget.compare.loaded", COMPARE_LOADED_TEXT),
                    QLatin1String(COLOR_LOADED));
}

void BudgetView::clear_comparison_table() {
  comparison_widths_.clear();
  comparison_table_->clear();
  comparison_table_->setRowCount(0);
  comparison_table_->setColumnCount(0);
}

void BudgetView::populate_comparison_table(const analysis::ComparisonView& view) {
  using Kind = analysis::ComparisonLine::Kind;
  comparison_table_->setUpdatesEnabled(false);
  clear_comparison_table();
  const int columns = static_cast<int>(view.headers.size());
  comparison_table_->setColumnCount(columns);
  QStringList headers;
  for (const std::string& header : view.headers)
    headers << qs(header);
  comparison_table_->setHorizontalHeaderLabels(headers);
  comparison_table_->setRowCount(static_cast<int>(view.lines.size()));

  for (int row = 0; row < static_cast<int>(view.lines.size()); ++row) {
    const analysis::ComparisonLine& line = view.lines[static_cast<std::size_t>(row)];
    comparison_table_->setItem(row, 0, text_item(qs(line.label)));
    for (int column = 1; column < columns; ++column) {
      const auto cell = static_cast<std::size_t>(column - 1);
      if (cell >= line.cells.size()) {
        comparison_table_->setItem(row, column, text_item(QString()));
        continue;
      }
      const analysis::ComparisonCell& source = line.cells[cell];
      auto* item = text_item(qs(source.text));
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (!source.signal.empty()) {
        item->setData(SIGNAL_CELL_ROLE, qs(source.signal));
        set_demibold(item);
      }
      comparison_table_->setItem(row, column, item);
    }
    switch (line.kind) {
      case Kind::Section:
        paint_row(comparison_table_, row, SECTION_BACKGROUND);
        break;
      case Kind::Subtotal:
        paint_row(comparison_table_, row,
                  line.section == "income" ? INCOME_BACKGROUND : EXPENSE_BACKGROUND);
        break;
      case Kind::Balance:
        paint_row(comparison_table_, row, BALANCE_BACKGROUND);
        break;
      case Kind::Category:
        break;
    }
  }
  fit_comparison_columns();
  comparison_table_->setUpdatesEnabled(true);
}

void BudgetView::fit_comparison_columns() {
  // Each column fits its widest text, measured once per fill: asking the
  // header to fit its contents lays out every cell's text again, which on
  // the monthly view costs more than reading the comparison.
  comparison_widths_.assign(static_cast<std::size_t>(comparison_table_->columnCount()), 0);
  if (comparison_widths_.empty())
    return;
  QFont bold_font = comparison_table_->font();
  bold_font.setWeight(QFont::DemiBold);
  const QFontMetrics plain(comparison_table_->font());
  const QFontMetrics bold(bold_font);
  const QHeaderView* header_view = comparison_table_->horizontalHeader();
  for (int column = 0; column < comparison_table_->columnCount(); ++column) {
    // The header measures its own section, with its style's margins.
    int widest = header_view->sectionSizeHint(column);
    for (int row = 0; row < comparison_table_->rowCount(); ++row) {
      const QTableWidgetItem* item = comparison_table_->item(row, column);
      if (item == nullptr || item->text().isEmpty())
        continue;
      const bool signal = item->data(SIGNAL_CELL_ROLE).isValid();
      const int width = signal ? bold.horizontalAdvance(item->text()) + SIGNAL_BOX_ROOM
                               : plain.horizontalAdvance(item->text());
      widest = std::max(widest, width + CELL_PADDING);
    }
    comparison_widths_[static_cast<std::size_t>(column)] = widest;
  }
  QHeaderView* header = comparison_table_->horizontalHeader();
  for (int column = 1; column < comparison_table_->columnCount(); ++column) {
    header->setSectionResizeMode(column, QHeaderView::Fixed);
    header->resizeSection(column, comparison_widths_[static_cast<std::size_t>(column)]);
  }
  fit_comparison_category_column();
}

void BudgetView::fit_comparison_category_column() {
  if (comparison_widths_.empty())
    return;
  // The category column takes the width the amounts leave; when they leave
  // less than its names need (the monthly view, a narrow window), it keeps
  // its names whole and the table scrolls sideways instead.
  int amounts = 0;
  for (std::size_t column = 1; column < comparison_widths_.size(); ++column)
    amounts += comparison_widths_[column];
  const int names = comparison_widths_.front();
  QHeaderView* header = comparison_table_->horizontalHeader();
  if (comparison_table_->viewport()->width() - amounts >= names) {
    header->setSectionResizeMode(0, QHeaderView::Stretch);
  } else {
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->resizeSection(0, names);
  }
}

void BudgetView::on_export_comparison_excel() {
  const auto budget = command_budget();
  if (!budget)
    return;
  const std::string granularity = current_granularity();
  const QString proposed = qs(analysis::comparison_export_name(
      analysis::PresentationContext::from_db(context_.db), *budget, granularity));
  const QString path =
      context_.seams.file_picker->save_file(this, text("budget.export.dialog.title"), proposed,
                                            text("budget.export.file_filter"), nullptr);
  if (path.isEmpty())
    return;
  const analysis::ExportOutcome outcome = analysis_.export_comparison(
      std::filesystem::path(path.toStdU16String()), budget->id, granularity);
  if (outcome.written)
    notify_info(this, qs(outcome.title), qs(outcome.message));
  else
    notify_error(this, qs(outcome.title), qs(outcome.message));
}

// ------------------------------------------------------- monthly tracking

void BudgetView::on_toggle_monthly_tracking(bool on) {
  if (!on) {
    leave_mode();
    return;
  }
  set_budget_view_mode(Mode::Tracking);
  if (const auto budget = selected_budget())
    set_tracking_year(budget->year);
  refresh_monthly_tracking();
}

std::int64_t BudgetView::tracking_month() const {
  const QVariant month = tracking_month_combo_->currentData();
  return month.isValid() ? month.toLongLong() : default_month_;
}

void BudgetView::refresh_monthly_tracking() {
  if (!tracking_button_->isChecked() || !state_.current_budget_id)
    return;
  const auto budget = command_budget();
  if (!budget)
    return;
  const analysis::TrackingLoad load =
      analysis_.load_tracking(budget->id, tracking_year_spin_->value(), tracking_month());
  if (!load.tracking) {
    state_.current_monthly_tracking.reset();
    tracked_budget_id_.reset();
    tracking_hint_->setText(qs(load.refusal));
    clear_tracking_outputs();
    return;
  }
  populate_monthly_tracking(*load.tracking);
  tracked_budget_id_ = budget->id;
  set_budget_status(text("budget.monthly.loaded", MONTHLY_LOADED_TEXT),
                    QLatin1String(COLOR_LOADED));
}

void BudgetView::clear_tracking_outputs() {
  tracking_table_->setRowCount(0);
  for (CardWidget* card :
       {tracking_assigned_card_, tracking_executed_card_, tracking_available_card_})
    card->set_value(QStringLiteral("0.00"));
  tracking_available_card_->set_color(QLatin1String(COLOR_LOADED));
  {
    const QSignalBlocker source_blocker(reassign_source_);
    reassign_source_->clear();
  }
  reassign_target_->clear();
  reassign_available_->setText(text("budget.reassign.available", AVAILABLE_ZERO_TEXT));
  reassign_button_->setEnabled(false);
}

void BudgetView::populate_monthly_tracking(const db::BudgetTracking& tracking) {
  state_.current_monthly_tracking = tracking;
  const analysis::TrackingView view =
      analysis::tracking_view(tracking, analysis::PresentationContext::from_db(context_.db));
  tracking_assigned_card_->set_value(qs(view.assigned_card));
  tracking_executed_card_->set_value(qs(view.executed_card));
  tracking_available_card_->set_value(qs(view.available_card));
  tracking_available_card_->set_color(qs(view.available_color));
  tracking_hint_->setText(qs(view.hint));

  tracking_table_->setUpdatesEnabled(false);
  tracking_table_->setRowCount(0);
  tracking_table_->setRowCount(static_cast<int>(view.lines.size()));
  for (int row = 0; row < static_cast<int>(view.lines.size()); ++row) {
    const analysis::TrackingLine& line = view.lines[static_cast<std::size_t>(row)];
    tracking_table_->setItem(row, 0, text_item(qs(line.name)));
    const auto amount = [&](int column, const std::string& shown, bool emphasis) {
      auto* item = text_item(qs(shown));
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (emphasis)
        set_demibold(item);
      tracking_table_->setItem(row, column, item);
    };
    amount(1, line.assigned, false);
    amount(2, line.executed, false);
    amount(3, line.available, true);
    auto* status = text_item(qs(line.status.label));
    status->setForeground(readable_text(QColor(qs(line.status.color)), *tracking_table_));
    tracking_table_->setItem(row, 4, status);
  }
  tracking_table_->setUpdatesEnabled(true);
  set_category_column_widths();

  {
    const QSignalBlocker source_blocker(reassign_source_);
    reassign_source_->clear();
    for (const analysis::ReassignEntry& entry : view.sources)
      reassign_source_->addItem(qs(entry.name), QVariant::fromValue<qlonglong>(entry.category_id));
  }
  reassign_target_->clear();
  for (const analysis::ReassignEntry& entry : view.targets)
    reassign_target_->addItem(qs(entry.name), QVariant::fromValue<qlonglong>(entry.category_id));
  on_reassign_source_changed();
  reassign_button_->setEnabled(view.can_reassign);
}

void BudgetView::on_reassign_source_changed() {
  if (!state_.current_budget_id || !state_.current_monthly_tracking)
    return;
  const QVariant source = reassign_source_->currentData();
  reassign_available_->setText(qs(analysis::reassign_available_text(
      analysis::PresentationContext::from_db(context_.db), *state_.current_monthly_tracking,
      source.isValid() ? std::optional<std::int64_t>(source.toLongLong()) : std::nullopt)));
}

void BudgetView::on_apply_reassignment() {
  if (!state_.current_budget_id || reassign_source_->currentIndex() < 0 ||
      reassign_target_->currentIndex() < 0)
    return;
  const auto budget = command_budget();
  // The move acts on the budget whose month the pickers list, which is the
  // selected one.
  if (!budget || tracked_budget_id_ != budget->id)
    return;
  const analysis::ReassignOutcome outcome = analysis_.reassign(
      budget->id, tracking_year_spin_->value(), tracking_month(),
      reassign_source_->currentData().toLongLong(), reassign_target_->currentData().toLongLong(),
      reassign_amount_->text().toStdString());
  if (!outcome.applied) {
    notify_warning(this, title(), qs(outcome.warning));
    return;
  }
  reassign_amount_->clear();
  load_budget();
  refresh_monthly_tracking();
}

// ------------------------------------------------------------- the commands

void BudgetView::open_create_dialog() {
  guarded(this, [&] {
    const std::optional<BudgetDraft> draft = create_form_(context_, this);
    if (!draft)
      return;
    db::BudgetRecord created;
    try {
      created = context_.db.budget.create(draft->code, draft->year, draft->currency);
    } catch (const DuplicateBudgetCodeError&) {
      notify_warning(
          this, title(),
          text("budget.validation.duplicate_code", "Ya existe un presupuesto con ese código."));
      return;
    } catch (const ValueError& error) {
      // A year out of range (a budget validation error) or a blank code.
      notify_warning(this, title(), QString::fromUtf8(error.what()));
      return;
    } catch (const BudgetError& error) {
      notify_exception(this, context_.db, error, title());
      return;
    }
    forget_if_file_changed();
    state_.current_budget_id = created.id;
    state_.budget_list_dirty = true;
    refresh();
    load_budget();
  });
}

std::optional<db::BudgetRecord> BudgetView::command_budget() {
  if (forget_if_file_changed()) {
    refresh();
    return std::nullopt;
  }
  return selected_budget();
}

void BudgetView::on_propose_budget() {
  const auto budget = command_budget();
  if (!budget)
    return;
  if (context_.db.budget.has_values(budget->id) &&
      !context_.seams.message_boxes->ask_yes_no(
          this, title(),
          text("budget.propose.confirm_replace",
               "Este presupuesto ya tiene montos. ¿Deseas reemplazarlos con la propuesta "
               "inicial?")))
    return;
  const db::BudgetProposal proposal = context_.db.budget.propose(budget->id);
  if (!proposal.applied) {
    const QString reason =
        proposal.reason && !core::strip(*proposal.reason).empty()
            ? qs(*proposal.reason)
            : text("budget.propose.failed", "No se pudo proponer un presupuesto.");
    notify_info(this, title(), reason);
    return;
  }
  notify_info(this, title(),
              tr_db(context_.db, "budget.propose.success",
                    "Se cargó una propuesta inicial usando el promedio mensual del año {year}.",
                    {{"year", core::Value(proposal.source_year.value_or(0))}}));
  load_budget();
}

void BudgetView::on_delete_budget() {
  const auto budget = command_budget();
  if (!budget)
    return;
  const QString question =
      tr_db(context_.db, "budget.delete.confirm",
            "¿Eliminar el presupuesto '{code}'?\n\nEsta acción no se puede revertir.",
            {{"code", core::Value(budget->code)}});
  if (!context_.seams.message_boxes->ask_yes_no(this, title(), question))
    return;
  context_.db.budget.remove(budget->id);
  state_.current_budget_id.reset();
  state_.budget_list_dirty = true;
  refresh();
}

void BudgetView::on_set_default_budget() {
  const auto budget = command_budget();
  if (!budget)
    return;
  try {
    context_.db.budget.set_default_for_year(budget->id);
  } catch (const ValueError& error) {
    notify_warning(this, title(), QString::fromUtf8(error.what()));
    return;
  }
  notify_info(this, title(),
              tr_db(context_.db, "budget.set_default.success",
                    "'{code}' quedó como presupuesto predeterminado del año {year}.",
                    {{"code", core::Value(budget->code)}, {"year", core::Value(budget->year)}}));
  state_.budget_list_dirty = true;
  refresh();
}

}  // namespace kelvo::ui
