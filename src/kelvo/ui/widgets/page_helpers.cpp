/*
 * Turns stored settings, records and errors into the texts, messages and small widgets that pages
 * show. Catalog texts go from ui_lang through tr_db, and amounts take their separators from the
 * same settings store. Messages end in show_user_message; an exception is first described as a
 * title, a message and a level. Labels are set to plain text, so markup inside a record's name is
 * shown as characters. A transaction row is classified in tx_type_indicator, where the order of
 * the tests decides the kind, and make_tx_type_item puts the outcome into a table cell.
 */
#include "kelvo/ui/widgets/page_helpers.hpp"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtCharts/QChartView>

#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/core/number_format.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/qt_text.hpp"
#include "kelvo/ui/widgets/chart_builders.hpp"

namespace kelvo::ui {

// The view passed on points into `stored`, so the result is copied into its own string before
// `stored` goes away. A missing setting is passed as nothing, and normalize_language picks the
// language for it.
std::string ui_lang(db::Database& db) {
  const auto stored = db.setting.get("language");
  return std::string(
      i18n::normalize_language(stored ? std::optional<std::string_view>(*stored) : std::nullopt));
}

QString tr_db(db::Database& db, std::string_view key, std::string_view default_text,
              const i18n::Params& params) {
  return catalog_text(key, ui_lang(db), default_text, params);
}

void notify_info(QWidget* widget, const QString& title, const QString& text) {
  show_user_message(widget, title, text, MessageLevel::Info);
}

void notify_info(QWidget* widget, QWidget* /*ignored*/, const QString& title, const QString& text) {
  notify_info(widget, title, text);
}

void notify_warning(QWidget* widget, const QString& title, const QString& text) {
  show_user_message(widget, title, text, MessageLevel::Warning);
}

void notify_warning(QWidget* widget, QWidget* /*ignored*/, const QString& title,
                    const QString& text) {
  notify_warning(widget, title, text);
}

void notify_error(QWidget* widget, const QString& title, const QString& text) {
  show_user_message(widget, title, text, MessageLevel::Error);
}

void notify_error(QWidget* widget, QWidget* /*ignored*/, const QString& title,
                  const QString& text) {
  notify_error(widget, title, text);
}

ErrorDescriptor describe_exception(db::Database& db, const std::exception& error) {
  return describe(error, QString::fromStdString(ui_lang(db)));
}

void notify_exception(QWidget* widget, db::Database& db, const std::exception& error,
                      const QString& title) {
  const ErrorDescriptor d = describe_exception(db, error);
  show_user_message(widget, title.isEmpty() ? d.title : title, d.message, d.level);
}

QString account_type_label(db::Database& db, std::string_view account_type) {
  // Spelling is evened out and aliases are replaced before any label is looked up, so " Card "
  // becomes "card", then "credit", and gets the credit card label.
  std::string type = core::lower(core::strip(account_type));
  if (type.empty())
    type = "bank";
  else if (type == "card")
    type = "credit";
  if (type == "bank")
    return tr_db(db, "accounts.type.bank", "Bank");
  if (type == "cash")
    return tr_db(db, "accounts.type.cash", "Cash");
  if (type == "credit")
    return tr_db(db, "accounts.type.credit", "Credit card");
  // A type without a catalog entry is shown as its own text, untranslated.
  return QString::fromStdString(type);
}

// Makes the same format_number call as the amount fields, so a page and a field show a number
// alike when their decimals and settings agree.
QString fmt_amount(db::Database& db, double amount, int decimals) {
  const auto format = core::get_number_format_config(
      [&db](std::string_view key) { return db.setting.get(std::string(key)); });
  return QString::fromStdString(core::format_number(amount, format, decimals, true));
}

QString fmt_amount_with_currency(db::Database& db, double amount, std::string_view currency,
                                 int decimals) {
  const QString text = fmt_amount(db, amount, decimals);
  // With a decimal ",", " eur " and 12.5 give "EUR 12,50"; a code of blanks only counts as empty
  // and adds no leading blank.
  const std::string code = core::upper(core::strip(currency));
  if (code.empty())
    return text;
  return QString::fromStdString(code) + QLatin1Char(' ') + text;
}

// chrono converts month and day to unsigned only, hence the double casts. A date that does not
// exist, such as 31 February, gives an invalid QDate, so callers with unchecked dates should test
// isValid.
QDate date_to_qdate(const std::chrono::year_month_day& date) {
  return QDate(static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
               static_cast<int>(static_cast<unsigned>(date.day())));
}

QLabel* section_title(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // The default text format guesses whether a text is rich text; fixing it to plain keeps a title
  // with tags in it literal.
  label->setTextFormat(Qt::PlainText);
  QFont font(QStringLiteral("Arial"), 15);
  font.setBold(true);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("padding-bottom:4px;"));
  return label;
}

QLabel* sub_title(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QStringLiteral("font-weight:bold;font-size:12px;padding:4px 0 2px 0;"));
  return label;
}

QLabel* plain_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QPushButton* make_toolbar_btn(const QString& label, QWidget* parent) {
  auto* button = new QPushButton(label, parent);
  button->setStyleSheet(QLatin1String(BTN_STYLE));
  return button;
}

void let_combo_shrink(QComboBox* combo, int minimum_width) {
  // The size hint follows the longest entry, also when entries are added later; it is the
  // preferred width, not the least one.
  combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // A minimum width of its own stands for the combo's minimum in every
  // layout, where its contents' width would otherwise be.
  combo->setMinimumWidth(minimum_width);
}

ScrollableContainer build_scrollable_container(QWidget* parent) {
  ScrollableContainer out;
  out.scroll = new QScrollArea(parent);
  // The content follows the viewport's width, which is what lets the horizontal scroll bar stay
  // off.
  out.scroll->setWidgetResizable(true);
  out.scroll->setFrameShape(QFrame::NoFrame);
  out.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  out.scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  out.scroll->setStyleSheet(QStringLiteral("QScrollArea{border:none;background:transparent;}"));
  // Created without a parent because setWidget below hands it to the scroll area, which then
  // deletes it.
  out.content = new QWidget();
  out.layout = new QVBoxLayout(out.content);
  out.layout->setContentsMargins(0, 0, 0, 0);
  out.layout->setSpacing(10);
  // The layout has to be on the content before this call: Qt does not show a content widget whose
  // layout is added afterwards.
  out.scroll->setWidget(out.content);
  return out;
}

void configure_chart_view(QChartView* view, int minimum_height) {
  // Until its first figures the view shows a chart of the page's own style,
  // not the toolkit's white one.
  replace_chart(view, make_base_chart(QString(), view->palette()));
  view->setRenderHint(QPainter::Antialiasing);
  view->setMinimumHeight(minimum_height);
}

bool select_row_at_pos(QTableWidget* table, const QPoint& pos) {
  // itemAt also gives null for a cell that has no item, so such a cell counts as empty space.
  QTableWidgetItem* item = table->itemAt(pos);
  if (item == nullptr)
    return false;
  // The current cell is set first, since doing so may select that cell alone; selectRow then
  // widens the selection to the row.
  table->setCurrentCell(item->row(), item->column());
  table->selectRow(item->row());
  return true;
}

QLabel* make_tag_badge(const QString& name, const QString& color, QWidget* parent) {
  // Tag colours can come from a phone: only a parsed colour enters the sheet.
  const QColor parsed(color);
  // name() writes the colour as "#rrggbb", so a stored "red" enters the sheet as "#ff0000".
  const QString shown = parsed.isValid() ? parsed.name() : QStringLiteral("#888888");
  auto* label = new QLabel(name, parent);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QStringLiteral("background:") + shown +
                       QStringLiteral(";color:#222;border-radius:6px;padding:2px 8px;margin:2px;"
                                      "font-size:11px;"));
  return label;
}

QLabel* make_tag_badge(const db::TagRecord& tag, QWidget* parent) {
  return make_tag_badge(QString::fromStdString(tag.name), QString::fromStdString(tag.color),
                        parent);
}

std::set<std::string> savings_category_names(db::Database& db) {
  return db.category.savings_lookup().names;
}

// The first match wins, so a balance adjustment is shown as one even when its row is also flagged
// as a transfer or typed as an expense. `savings_names` must hold folded names, because the row's
// category is folded before the lookup.
TxTypeIndicator tx_type_indicator(const core::TransactionFacts& row,
                                  const std::set<std::string>& savings_names,
                                  std::string_view language) {
  // One kind string serves both as the key for the label and as the badge value, so the two cannot
  // drift apart.
  const auto badge = [language](const char* kind, QColor color) {
    return TxTypeIndicator{qs(app::view_services::transaction_kind_label(kind, language)), color,
                           QString::fromLatin1(kind)};
  };
  if (core::is_balance_adjustment_payment_method(row.payment_method))
    return badge("adjustment", QColor(0x7A, 0xA2, 0xF7));
  // A missing or unreadable flag counts as 0. The test comes before the type, so a transfer typed
  // "expense" is not shown as spending.
  if (core::to_int(row.is_transfer).value_or(0) == 1)
    return badge("transfer", QColor(0xD7, 0xBA, 0x7D));
  const std::string type = core::fold_name(row.type.to_text());
  if (type == "income")
    return badge("income", QColor(0x4E, 0xC9, 0xB0));
  if (type == "expense") {
    // Savings is looked up for expenses only; income in a category of the same name stays income.
    if (savings_names.contains(core::fold_name(row.category.to_text())))
      return badge("savings", QColor(0x56, 0x9C, 0xD6));
    return badge("expense", QColor(0xF4, 0x87, 0x71));
  }
  // The folded type is shown as it is, without the catalog, and may be empty.
  return {QString::fromStdString(type), QColor(0xC4, 0xCC, 0xD5), QStringLiteral("other")};
}

// The item belongs to no table yet; the caller owns it until a table takes it with setItem.
QTableWidgetItem* make_tx_type_item(const core::TransactionFacts& row,
                                    const std::set<std::string>& savings_names,
                                    std::string_view language) {
  const TxTypeIndicator indicator = tx_type_indicator(row, savings_names, language);
  auto* item = new QTableWidgetItem(indicator.text);
  item->setForeground(QBrush(indicator.color));
  // The badge kind does not depend on the language, so code that reads this role need not compare
  // the translated text.
  item->setData(TYPE_BADGE_ROLE, indicator.badge);
  return item;
}

}  // namespace kelvo::ui
