/*
 * Drives a filtering combo box through simulated key presses and mouse clicks, then checks what
 * the user would see and what the combo's own state has become. Typed text narrows a proxy filter,
 * and the completer's pop-up lists the remaining rows, while the combo itself keeps its full list
 * and current item until a row is chosen. Most tests share a shown four-item combo and search it
 * after resetting both the text and the filter. The last test builds its own combo, because it
 * depends on which item is added first.
 */
#include "kelvo/ui/widgets/searchable_combo_box.hpp"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTest>

namespace kelvo::ui {
namespace {

class SearchableComboBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order fixes the row numbers used by the tests: Rent 0, Groceries 1, Agronomy 2, Gas 3.
    // Each item's data is its text in lower case, so lookups by text and by data can be told
    // apart.
    for (const char* name : {"Rent", "Groceries", "Agronomy", "Gas"})
      combo.addItem(QString::fromUtf8(name), QString::fromUtf8(name).toLower());
    combo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
  }
  void type(const QString& text) { QTest::keyClicks(combo.lineEdit(), text); }
  QAbstractItemView* popup() { return combo.search_completer()->popup(); }
  // Reads the pop-up's own model rather than the filter model, so the result is what the list
  // would display, in display order.
  QStringList popup_rows() {
    QStringList rows;
    const QAbstractItemModel* model = popup()->model();
    for (int row = 0; row < model->rowCount(); ++row)
      rows << model->index(row, 0).data().toString();
    return rows;
  }
  // Resets text and filter separately, so neither the shown item nor an earlier search affects the
  // next one. An empty fixed string matches every row. The current index is not set here.
  void start_fresh_search() {
    combo.lineEdit()->clear();
    combo.filter_model()->setFilterFixedString(QString());
  }

  SearchableComboBox combo;
};

TEST_F(SearchableComboBoxTest, TypingFiltersByCaseInsensitiveSubstring) {
  start_fresh_search();
  type(QStringLiteral("gRo"));
  EXPECT_EQ(popup_rows(), (QStringList{QStringLiteral("Groceries"), QStringLiteral("Agronomy")}));
  EXPECT_TRUE(popup()->isVisible());
  // Only Groceries begins with the typed text, so it is the highlighted row.
  EXPECT_EQ(popup()->currentIndex().data().toString(), QStringLiteral("Groceries"));
  // The full list stays complete and the current item is untouched.
  EXPECT_EQ(combo.count(), 4);
  EXPECT_EQ(combo.currentIndex(), 0);
  EXPECT_EQ(combo.findText(QStringLiteral("Gas")), 3);
  EXPECT_EQ(combo.findData(QStringLiteral("agronomy")), 2);

  // Deleting the whole text hides the pop-up.
  for (int i = 0; i < 3; ++i)
    QTest::keyClick(combo.lineEdit(), Qt::Key_Backspace);
  EXPECT_FALSE(popup()->isVisible());
}

TEST_F(SearchableComboBoxTest, PatternCharactersMatchLiterally) {
  combo.addItem(QStringLiteral("Fees (bank)"));
  combo.addItem(QStringLiteral("Misc. items"));
  struct Case {
    const char* typed;
    QStringList rows;
  };
  // Read as a regular expression, "s.*" would match "Gas" and others; taken literally it matches
  // nothing. It must stay last, since the checks after the loop expect its text in the field.
  const Case cases[] = {
      {"(", {QStringLiteral("Fees (bank)")}},
      {".", {QStringLiteral("Misc. items")}},
      {"s.*", {}},
  };
  for (const Case& c : cases) {
    start_fresh_search();
    type(QString::fromUtf8(c.typed));
    EXPECT_EQ(combo.filter_model()->rowCount(), c.rows.size()) << c.typed;
    if (!c.rows.isEmpty())
      EXPECT_EQ(popup_rows(), c.rows) << c.typed;
    else
      EXPECT_FALSE(popup()->isVisible()) << c.typed;
  }
  // Text that matches nothing stays in the field and adds no item.
  EXPECT_EQ(combo.lineEdit()->text(), QStringLiteral("s.*"));
  EXPECT_EQ(combo.count(), 6);
  EXPECT_EQ(combo.currentIndex(), 0);
}

TEST_F(SearchableComboBoxTest, CompletionPicksTheChosenRowOfTheFilteredList) {
  start_fresh_search();
  type(QStringLiteral("gro"));
  ASSERT_EQ(popup_rows().size(), 2);
  // Enter on the second filtered row (Agronomy, row 2 of the full list).
  popup()->setCurrentIndex(popup()->model()->index(1, 0));
  // Row 1 of the filtered list has to be mapped back to row 2 of the full list; using the filtered
  // row directly would select Groceries.
  QTest::keyClick(popup(), Qt::Key_Return);
  EXPECT_EQ(combo.currentIndex(), 2);
  EXPECT_EQ(combo.currentData().toString(), QStringLiteral("agronomy"));
  EXPECT_EQ(combo.filter_model()->rowCount(), 4);
  EXPECT_FALSE(popup()->isVisible());

  // A click on a filtered row whose text does not begin with the typed text.
  start_fresh_search();
  // Only Agronomy and Gas contain "a", so Gas is filtered row 1 but row 3 of the full list.
  type(QStringLiteral("a"));
  const QStringList rows = popup_rows();
  const int gas = static_cast<int>(rows.indexOf(QStringLiteral("Gas")));
  ASSERT_GE(gas, 0);
  // The rectangle is in viewport coordinates, which is why the click goes to the viewport and not
  // to the pop-up itself.
  const QRect cell = popup()->visualRect(popup()->model()->index(gas, 0));
  QTest::mouseClick(popup()->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(combo.currentIndex(), 3);
  EXPECT_EQ(combo.filter_model()->rowCount(), 4);
}

TEST_F(SearchableComboBoxTest, TypingOverTheShownItemStartsAFreshSearch) {
  combo.setCurrentIndex(1);
  ASSERT_EQ(combo.lineEdit()->text(), QStringLiteral("Groceries"));
  // Leaves the cursor at the end with nothing selected, so an ordinary edit would give
  // "Groceriesg" instead of "g".
  combo.lineEdit()->deselect();
  combo.lineEdit()->end(false);
  QTest::keyClick(combo.lineEdit(), Qt::Key_G);
  EXPECT_EQ(combo.lineEdit()->text(), QStringLiteral("g"));

  // With part of the text selected the edit is the usual one.
  combo.setCurrentIndex(0);
  // Selects "Re", so typing x replaces just those two letters of "Rent".
  combo.lineEdit()->setSelection(0, 2);
  QTest::keyClick(combo.lineEdit(), Qt::Key_X);
  EXPECT_EQ(combo.lineEdit()->text(), QStringLiteral("xnt"));

  // With Control held nothing is replaced.
  combo.setCurrentIndex(0);
  combo.lineEdit()->deselect();
  combo.lineEdit()->end(false);
  QTest::keyClick(combo.lineEdit(), Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(combo.lineEdit()->text(), QStringLiteral("Rent"));
  EXPECT_FALSE(combo.lineEdit()->hasSelectedText());
}

TEST_F(SearchableComboBoxTest, DropDownAndClearResetTheFilter) {
  start_fresh_search();
  type(QStringLiteral("gas"));
  ASSERT_EQ(combo.filter_model()->rowCount(), 1);
  combo.showPopup();
  EXPECT_EQ(combo.filter_model()->rowCount(), 4);
  // This is the completer's pop-up, which must give way to the combo's own drop-down list.
  EXPECT_FALSE(popup()->isVisible());
  combo.hidePopup();

  type(QStringLiteral("r"));
  combo.clear();
  EXPECT_EQ(combo.count(), 0);
  // Checks the pattern because an emptied combo would have no filtered rows whatever the filter
  // was.
  EXPECT_TRUE(combo.filter_model()->filterRegularExpression().pattern().isEmpty());
  EXPECT_TRUE(combo.lineEdit()->text().isEmpty());
  EXPECT_FALSE(popup()->isVisible());
}

TEST(SearchableComboBox, ABlankFirstItemIsCurrentAndShowsThePlaceholder) {
  SearchableComboBox combo;
  combo.setPlaceholderText(QStringLiteral("Category"));
  combo.addItem(QString());
  combo.addItem(QStringLiteral("Food"), QStringLiteral("Food"));
  EXPECT_EQ(combo.currentIndex(), 0);
  EXPECT_TRUE(combo.lineEdit()->text().isEmpty());
  EXPECT_EQ(combo.lineEdit()->placeholderText(), QStringLiteral("Category"));
  // The qualified call reads the base class's property, showing that the placeholder is held by
  // the line edit alone.
  EXPECT_TRUE(combo.QComboBox::placeholderText().isEmpty());
  // Only items added with a value carry one.
  EXPECT_FALSE(combo.itemData(0).isValid());
  EXPECT_EQ(combo.findData(QStringLiteral("Food")), 1);
}

}  // namespace
}  // namespace kelvo::ui
