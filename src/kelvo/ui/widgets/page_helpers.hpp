#pragma once

#include <QBoxLayout>
#include <QColor>
#include <QDate>
#include <QPoint>
#include <QPushButton>
#include <QString>
#include <chrono>
#include <set>
#include <string>
#include <string_view>

#include "kelvo/core/transaction_kinds.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/item_roles.hpp"
#include "kelvo/ui/common/notifications.hpp"

class QChartView;
class QComboBox;
class QLabel;
class QScrollArea;
class QTableWidget;
class QTableWidgetItem;
class QVBoxLayout;
class QWidget;

namespace kelvo::db {
class Database;
struct TagRecord;
}  // namespace kelvo::db

// Small functions and constants that every page uses, so that all pages look
// alike and say things the same way. Nothing is cached: the language and the
// number format are read from storage on every call, so a change saved on the
// settings page shows in each page at its next refresh.
namespace kelvo::ui {

// Shared style sheets.
inline constexpr const char* TABLE_STYLE =
    "QTableWidget{border:1px solid palette(mid);}"
    "QHeaderView::section{padding:6px 8px;border:none;border-bottom:1px solid palette(mid);}"
    "QTableWidget::item{padding:4px 8px;border:none;}";
inline constexpr const char* BTN_STYLE =
    "QPushButton{border:1px solid palette(mid);border-radius:4px;padding:4px 10px;"
    "font-size:12px;}";
inline constexpr const char* COMBO_STYLE =
    "QComboBox{border:1px solid palette(mid);border-radius:3px;padding:3px 8px;}";
inline constexpr const char* DATE_STYLE =
    "QDateEdit{border:1px solid palette(mid);border-radius:3px;padding:3px 6px;}";
inline constexpr const char* INPUT_STYLE =
    "QLineEdit{border:1px solid palette(mid);border-radius:3px;padding:3px 8px;}";

// Texts.
// The `language` setting reduced to "es" or "en".
std::string ui_lang(db::Database& db);
// The catalog text of `key` in the UI language (else the default, else the
// key); parameters are filled in only when given.
QString tr_db(db::Database& db, std::string_view key, std::string_view default_text = {},
              const i18n::Params& params = {});
// "bank" (also for an empty type), "cash" and "credit" (also "card") get
// their labels; any other type comes back trimmed and lower-cased.
QString account_type_label(db::Database& db, std::string_view account_type);

// Messages.
// A message of the level anchored on `widget`, through show_user_message (a
// blank text shows nothing). The form with a second widget keeps `widget` as
// the anchor; the second one is ignored. Dialogs use the same functions.
void notify_info(QWidget* widget, const QString& title, const QString& text);
void notify_info(QWidget* widget, QWidget* ignored, const QString& title, const QString& text);
void notify_warning(QWidget* widget, const QString& title, const QString& text);
void notify_warning(QWidget* widget, QWidget* ignored, const QString& title, const QString& text);
void notify_error(QWidget* widget, const QString& title, const QString& text);
void notify_error(QWidget* widget, QWidget* ignored, const QString& title, const QString& text);
// `describe` of the error in the language of ui_lang.
ErrorDescriptor describe_exception(db::Database& db, const std::exception& error);
// The descriptor's message at its level, anchored on `widget`, under the
// given title, or the descriptor's title when the given one is empty.
void notify_exception(QWidget* widget, db::Database& db, const std::exception& error,
                      const QString& title = {});

// Formatting with the number-format settings read now.
QString fmt_amount(db::Database& db, double amount, int decimals = 2);
// The trimmed, upper-cased currency code and a blank before the amount; an
// empty code gives the bare amount.
QString fmt_amount_with_currency(db::Database& db, double amount, std::string_view currency,
                                 int decimals = 2);
QDate date_to_qdate(const std::chrono::year_month_day& date);

// Widgets.
QLabel* section_title(const QString& text, QWidget* parent = nullptr);
QLabel* sub_title(const QString& text, QWidget* parent = nullptr);
// A label that shows `text` as plain text, never as rich text.
QLabel* plain_label(const QString& text, QWidget* parent = nullptr);
QPushButton* make_toolbar_btn(const QString& label, QWidget* parent = nullptr);
// A combo of record texts (names, codes) is as wide as its longest entry
// where its row has room and shrinks to `minimum_width` where it has not,
// so that a long name never makes the page, and the window, wider.
inline constexpr int RECORD_COMBO_MIN_WIDTH = 150;
void let_combo_shrink(QComboBox* combo, int minimum_width = RECORD_COMBO_MIN_WIDTH);

// A toolbar button named `object_name` at the end of `row` that runs `action`
// on `page` when pressed; its text comes from the page's translation pass.
template <class P>
QPushButton* add_toolbar_action(QLayout* row, QWidget* parent, const char* object_name, P* page,
                                void (P::*action)()) {
  QPushButton* button = make_toolbar_btn(QString(), parent);
  button->setObjectName(QString::fromLatin1(object_name));
  QObject::connect(button, &QPushButton::clicked, page, [page, action] { (page->*action)(); });
  row->addWidget(button);
  return button;
}

struct ScrollableContainer {
  QScrollArea* scroll = nullptr;
  QWidget* content = nullptr;
  QVBoxLayout* layout = nullptr;
};
// A frameless scroll area (child of `parent`) with resizable content, no
// horizontal scroll bar, and a vertical layout of margins 0 and spacing 10.
ScrollableContainer build_scrollable_container(QWidget* parent);
// Antialiased, at least `minimum_height` high, and until its first figures
// an empty chart of the pages' style (`make_base_chart`: no background).
void configure_chart_view(QChartView* view, int minimum_height = 360);
// Makes the item under `pos` current and selects its row; false (and
// nothing changed) over empty space.
bool select_row_at_pos(QTableWidget* table, const QPoint& pos);
// A tag's name on the tag's colour (an invalid colour shows as #888888).
QLabel* make_tag_badge(const QString& name, const QString& color, QWidget* parent = nullptr);
QLabel* make_tag_badge(const db::TagRecord& tag, QWidget* parent = nullptr);

// Transaction kinds.
// The trimmed, case-folded names of the expense categories flagged savings;
// pages compute it once per refresh.
std::set<std::string> savings_category_names(db::Database& db);

struct TxTypeIndicator {
  QString text;
  QColor color;
  QString badge;  // the value of TYPE_BADGE_ROLE
};
// The kind of a transaction row, tested in order: balance adjustment,
// transfer, income, expense on a savings category, expense, anything else.
// The texts are in `language` ("+ income", "- gasto"); a kind outside these
// shows its folded type text.
TxTypeIndicator tx_type_indicator(const core::TransactionFacts& row,
                                  const std::set<std::string>& savings_names,
                                  std::string_view language);
// The Type column's item: the indicator's text and colour, the badge kind
// under TYPE_BADGE_ROLE.
QTableWidgetItem* make_tx_type_item(const core::TransactionFacts& row,
                                    const std::set<std::string>& savings_names,
                                    std::string_view language);

}  // namespace kelvo::ui
