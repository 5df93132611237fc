/*
 * Builds one window full of sample widgets and returns it already shown. The section builders each
 * create a box or table under the page passed as parent, so the page owns everything they make.
 * Control runs in a fixed order: tags are written to the database, the sections are built from it,
 * the page is shown, and then the pop-ups are opened and photographed. PopupOwners carries the
 * widgets needed for that last step from choosers to picture_popups.
 */
#include "widget_gallery.hpp"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include "kelvo/database/database.hpp"
#include "kelvo/ui/delegates/cell_delegates.hpp"
#include "kelvo/ui/widgets/card_widget.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"
#include "kelvo/ui/widgets/searchable_combo_box.hpp"
#include "kelvo/ui/widgets/tag_selector.hpp"
#include "support/transaction_facts.hpp"

namespace kelvo::test {
namespace {

using namespace kelvo::ui;

// Widgets whose pop-ups are pictured once the page is on screen.
struct PopupOwners {
  // These pointers own nothing, as the page deletes the widgets through their parents. They stay
  // null until choosers fills them, and picture_popups uses them unchecked, so choosers must run
  // first.
  TagMultiSelectButton* tags = nullptr;
  QLabel* tags_picture = nullptr;
  SearchableComboBox* search = nullptr;
  QLabel* search_picture = nullptr;
};

// The slot starts as an empty dashed frame and gets its pixmap from picture_popups. It stays empty
// when the window is not exposed in time.
QLabel* picture_slot(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setStyleSheet(QStringLiteral("border:1px dashed #888;"));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QWidget* number_fields(db::Database& db, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* form = new QFormLayout(box);
  auto* amount = make_amount_spin(db, box);
  amount->setValue(1234.5);
  form->addRow(QStringLiteral("Amount"), amount);
  auto* formula = make_formula_amount_spin(db, box);
  formula->setPrefix(QStringLiteral("$"));
  formula->setButtonSymbols(QAbstractSpinBox::NoButtons);
  formula->setStyleSheet(hero_amount_spin_style(QStringLiteral("#F48771")));
  formula->setObjectName(QStringLiteral("formula_amount"));
  // QAbstractSpinBox keeps lineEdit() protected, so the inner editor is looked up as a child
  // instead.
  auto* formula_edit = formula->findChild<QLineEdit*>();
  // setText replaces the whole editor text, so the "$" prefix has to be written again before the
  // formula. The product comes first: 10 + (5 * 2) = 20.
  formula_edit->setText(QStringLiteral("$=10+5*2"));
  QTest::keyClick(formula, Qt::Key_Return);  // the formula gives 20.00
  // A Qt spin box selects its text on Return; without this the field would be pictured
  // highlighted.
  formula_edit->deselect();
  form->addRow(QStringLiteral("Formula (=10+5*2)"), formula);
  auto* balance = make_balance_spin(db, box);
  balance->setValue(-250.75);
  form->addRow(QStringLiteral("Balance"), balance);
  form->addRow(QStringLiteral("Date"), make_date_edit(QDate(2025, 3, 9), box));
  // The currency is passed in lower case with spaces around it, so the label shows what
  // format_amount_label makes of such a code.
  form->addRow(QStringLiteral("Amount label"),
               new QLabel(format_amount_label(db, 98765.4, " usd "), box));
  return box;
}

QWidget* choosers(db::Database& db, QWidget* parent, PopupOwners& popups) {
  auto* box = new QWidget(parent);
  auto* grid = new QGridLayout(box);
  // The picture column takes the spare width, so the widgets in the first two columns are not
  // stretched.
  grid->setColumnStretch(2, 1);

  popups.tags = new TagMultiSelectButton(box);
  popups.tags->setObjectName(QStringLiteral("tag_selector"));
  // The ids below are read from the first three options, so the database must hold at least three
  // tags by now. build_widget_gallery creates four before it calls this.
  const std::vector<TagOption> options = tag_options(db.tag.list());
  popups.tags->set_tags(options,
                        std::vector<std::int64_t>{options[0].id, options[1].id, options[2].id});
  popups.tags_picture = picture_slot(box);
  grid->addWidget(new QLabel(QStringLiteral("Tag selector"), box), 0, 0);
  grid->addWidget(popups.tags, 0, 1);
  // A second button without any tags shows the empty state. It is not recorded in popups, so it is
  // never opened.
  grid->addWidget(new TagMultiSelectButton(box), 1, 1);
  // The picture spans rows 0 to 2 and the search picture below spans rows 3 to 5, so the two share
  // the column without overlapping.
  grid->addWidget(popups.tags_picture, 0, 2, 3, 1);

  auto* icons = build_icon_combo(box);
  icons->setObjectName(QStringLiteral("icon_combo"));
  // The same combo appears twice, once as built and once with a value set.
  auto* icon_set = build_icon_combo(box);
  set_icon_combo_value(icon_set, QStringLiteral("\u2B50"));
  grid->addWidget(new QLabel(QStringLiteral("Icon combo"), box), 3, 0);
  grid->addWidget(icons, 3, 1);
  grid->addWidget(icon_set, 4, 1);

  popups.search = new SearchableComboBox(box);
  popups.search->setObjectName(QStringLiteral("searchable_combo"));
  popups.search->setPlaceholderText(QStringLiteral("Category"));
  // Each name is both the shown text and the item data. Of the five, "Groceries" starts with the
  // "gro" typed in picture_popups and "Agronomy" has it in the middle, so the picture tells prefix
  // matching from matching anywhere.
  for (const char* name : {"Rent", "Groceries", "Agronomy", "Gas", "Fees (bank)"})
    popups.search->addItem(QString::fromUtf8(name), QString::fromUtf8(name));
  popups.search_picture = picture_slot(box);
  grid->addWidget(new QLabel(QStringLiteral("Searchable combo"), box), 5, 0);
  grid->addWidget(popups.search, 5, 1);
  grid->addWidget(popups.search_picture, 3, 2, 3, 1);
  return box;
}

// Opens each pop-up over its laid-out widget and keeps a picture of it.
void picture_popups(PopupOwners& popups) {
  // The pop-up is grabbed while open and then hidden, so that it is out of the way before the
  // search box gets its keys.
  QTest::mouseClick(popups.tags, Qt::LeftButton);
  popups.tags_picture->setPixmap(popups.tags->popup()->grab());
  popups.tags->popup()->hide();

  popups.search->lineEdit()->clear();
  // The text is typed key by key because QLineEdit::setText does not emit textEdited, the signal
  // for edits by the user.
  QTest::keyClicks(popups.search->lineEdit(), QStringLiteral("gro"));
  QWidget* completion = popups.search->search_completer()->popup();
  popups.search_picture->setPixmap(completion->grab());
  completion->hide();
}

QWidget* delegate_table(QWidget* parent) {
  struct Row {
    core::TransactionFacts facts;
    const char* amount;
    const char* signal;
  };
  // The rows cover plain income and expense, an expense in a savings category, one without a
  // category, a balance adjustment, and a type and signal ("refund", "up") that no other row uses.
  const Row rows[] = {
      {facts("income", "Salary"), "1,250.00", "positive"},
      {facts("expense", "Food"), "-84.20", "negative"},
      {facts("expense", "Ahorro"), "200.00", "neutral"},
      {facts("expense", {}, 1), "500.00", "neutral"},
      {facts("income", {}, {}, "balance_adjustment"), "12.00", "positive"},
      {facts("refund"), "7.00", "up"},
  };
  // The entry is in lower case while the row says "Ahorro", so that row's badge depends on how
  // make_tx_type_item compares case.
  const std::set<std::string> savings{"ahorro"};
  auto* table = new QTableWidget(static_cast<int>(std::size(rows)), 3, parent);
  table->setObjectName(QStringLiteral("delegate_table"));
  table->setHorizontalHeaderLabels(
      {QStringLiteral("Category"), QStringLiteral("Type"), QStringLiteral("Amount")});
  table->setStyleSheet(QLatin1String(TABLE_STYLE));
  table->verticalHeader()->hide();
  // setItemDelegateForColumn does not take ownership, so the table is also made the delegate's
  // parent.
  table->setItemDelegateForColumn(1, new TypeBadgeDelegate(table));
  table->setItemDelegateForColumn(2, new SignalCellDelegate(table));
  for (int r = 0; r < static_cast<int>(std::size(rows)); ++r) {
    table->setItem(r, 0,
                   new QTableWidgetItem(QString::fromStdString(rows[r].facts.category.to_text())));
    table->setItem(r, 1, make_tx_type_item(rows[r].facts, savings, "en"));
    auto* amount = new QTableWidgetItem(QString::fromUtf8(rows[r].amount));
    amount->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The signal travels in its own item role, apart from the amount text that the cell displays.
    amount->setData(SIGNAL_CELL_ROLE, QString::fromUtf8(rows[r].signal));
    table->setItem(r, 2, amount);
  }
  table->setColumnWidth(1, 150);
  table->setColumnWidth(2, 140);
  // One selected row shows how the delegates paint over a selection.
  table->selectRow(1);
  table->setMinimumHeight(220);
  return table;
}

QWidget* cards_row(QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->addWidget(new CardWidget(QStringLiteral("Income"), QStringLiteral("$4,200.00"),
                                QStringLiteral("#4EC9B0"), box));
  row->addWidget(new CardWidget(QStringLiteral("Expense"), QStringLiteral("$1,830.45"),
                                QStringLiteral("#F48771"), box));
  // The figures agree with the cards before it: 4,200.00 - 1,830.45 = 2,369.55. This is the one
  // card with context lines, and its long title shows the wrapping.
  auto* net = new CardWidget(QStringLiteral("Net balance of a long month title that wraps"),
                             QStringLiteral("$2,369.55"), QStringLiteral("#4EC9B0"), box);
  net->set_context(QStringLiteral("+12.5% vs last month"), QStringLiteral("#4EC9B0"),
                   QStringLiteral("3-month average $2,100.00"));
  row->addWidget(net);
  row->addWidget(new CardWidget(QStringLiteral("Savings"), QStringLiteral("0.00"),
                                QStringLiteral("#CCC"), box));
  return box;
}

QWidget* badges_row(QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->addWidget(make_tag_badge(QStringLiteral("Travel"), QStringLiteral("#7AA2F7"), box));
  // A name with markup in it shows whether the badge displays the tags as typed.
  row->addWidget(make_tag_badge(QStringLiteral("<b>x</b>"), QStringLiteral("#F7C16B"), box));
  // This colour is not a valid one: pasted unchanged into a style sheet, it would close the rule
  // and open another for QWidget.
  row->addWidget(
      make_tag_badge(QStringLiteral("Bad colour"), QStringLiteral("red;}QWidget{"), box));
  row->addWidget(make_toolbar_btn(QStringLiteral("Toolbar button"), box));
  row->addStretch(1);
  return box;
}

}  // namespace

// Adds four tags to `db` and leaves them there. The caller owns the returned page, and deleting it
// deletes all the widgets on it.
std::unique_ptr<QWidget> build_widget_gallery(db::Database& db) {
  db.tag.create({.name = "Home", .icon = "\U0001F3E0"});
  db.tag.create({.name = "Work", .icon = "\U0001F4BC"});
  db.tag.create({.name = "Trip"});
  db.tag.create({.name = "Gift"});
  auto page = std::make_unique<QWidget>();
  page->setObjectName(QStringLiteral("widget_gallery"));
  page->setWindowTitle(QStringLiteral("Widget gallery"));
  auto* layout = new QVBoxLayout(page.get());
  layout->addWidget(section_title(QStringLiteral("Shared widgets"), page.get()));

  PopupOwners popups;
  // These layouts start without a parent; addLayout later hands each one to the layout around it.
  auto* top = new QHBoxLayout();
  auto* left = new QVBoxLayout();
  left->addWidget(sub_title(QStringLiteral("Number fields"), page.get()));
  left->addWidget(number_fields(db, page.get()));
  left->addStretch(1);
  auto* right = new QVBoxLayout();
  right->addWidget(
      sub_title(QStringLiteral("Choosers (pop-ups pictured at the right)"), page.get()));
  right->addWidget(choosers(db, page.get(), popups));
  right->addStretch(1);
  top->addLayout(left, 2);
  top->addLayout(right, 3);
  layout->addLayout(top);

  auto* middle = new QHBoxLayout();
  auto* table_column = new QVBoxLayout();
  table_column->addWidget(sub_title(QStringLiteral("Cell delegates"), page.get()));
  table_column->addWidget(delegate_table(page.get()));
  auto* badge_column = new QVBoxLayout();
  badge_column->addWidget(sub_title(QStringLiteral("Tag badges and toolbar button"), page.get()));
  badge_column->addWidget(badges_row(page.get()));
  badge_column->addStretch(1);
  middle->addLayout(table_column, 1);
  middle->addLayout(badge_column, 1);
  layout->addLayout(middle);

  layout->addWidget(sub_title(QStringLiteral("Value cards"), page.get()));
  layout->addWidget(cards_row(page.get()));
  page->resize(1260, 790);
  page->show();
  // Pop-ups are opened only once the window is on screen and laid out. If the wait times out, the
  // page is still returned, with both picture slots empty.
  if (QTest::qWaitForWindowExposed(page.get()))
    picture_popups(popups);
  return page;
}

}  // namespace kelvo::test
