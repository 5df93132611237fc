/*
 * Checks the helpers pages share for texts, amounts, transaction kinds, small widgets and notices.
 * The PageHelpersTest cases write settings or categories into the fixture's database and call a
 * helper straight after, so an answer kept from an earlier call would show as a wrong text. The
 * PageWidgets cases need no database and look at the widgets built or changed. The notification
 * test swaps the process's message boxes for a recorder, which has to be put back before the test
 * ends.
 */
#include "kelvo/ui/widgets/page_helpers.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtCharts/QChartView>

#include "kelvo/core/errors.hpp"
#include "kelvo/database/database.hpp"
#include "support/database_fixture.hpp"
#include "support/transaction_facts.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui {
namespace {

class PageHelpersTest : public test::DatabaseTest {};

// The rows share one database and run in order, so the language goes es, en, en, es and the last
// row proves that a switch back is noticed. "ES" matches whatever its case, while an unknown "fr"
// and an empty setting both give English.
TEST_F(PageHelpersTest, TextsFollowTheStoredLanguageAtEveryCall) {
  struct Case {
    std::optional<std::string> stored;
    const char* lang;
    const char* credit;
  };
  const Case cases[] = {
      {"ES", "es", "Tarjeta de crédito"},
      {"fr", "en", "Credit card"},
      {"", "en", "Credit card"},
      {"es", "es", "Tarjeta de crédito"},
  };
  for (const Case& c : cases) {
    db.setting.set("language", *c.stored);
    EXPECT_EQ(ui_lang(db), c.lang);
    EXPECT_EQ(account_type_label(db, "credit"), QString::fromUtf8(c.credit));
  }
  db.setting.set("language", "en");
  // Without arguments the fallback comes back with its braces untouched; with n = 3 the same
  // fallback has its placeholder filled.
  EXPECT_EQ(tr_db(db, "no.such.key", "Fallback {n}"), QStringLiteral("Fallback {n}"));
  EXPECT_EQ(tr_db(db, "no.such.key", "Fallback {n}", {{"n", 3}}), QStringLiteral("Fallback 3"));
}

// Case and outer spaces don't matter, as " CREDIT " shows, and an empty type counts as a bank
// account. A type with no label of its own is shown in lower case: "Savings" gives "savings".
TEST_F(PageHelpersTest, AccountTypeLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"card", "Credit card"}, {" CREDIT ", "Credit card"}, {"", "Bank"}, {"Cash", "Cash"},
      {"bank", "Bank"},        {"Savings", "savings"},
  };
  for (const auto& [type, label] : cases)
    EXPECT_EQ(account_type_label(db, type), QString::fromUtf8(label)) << type;
}

TEST_F(PageHelpersTest, AmountsUseTheSeparatorsStoredNow) {
  // Nothing is stored yet, so this pins the default separators; the same amount is formatted again
  // once they are swapped.
  EXPECT_EQ(fmt_amount(db, -1234.5), QStringLiteral("-1,234.50"));
  db.setting.set("number_thousands_separator", ".");
  db.setting.set("number_decimal_separator", ",");
  EXPECT_EQ(fmt_amount(db, -1234.5), QStringLiteral("-1.234,50"));
  // With no decimals the amount is rounded, not cut: 1234.56 gives 1235, and the dot in the result
  // is the thousands separator.
  EXPECT_EQ(fmt_amount(db, 1234.56, 0), QStringLiteral("1.235"));
  // The currency code is trimmed and put in upper case. An empty code leaves out the space after
  // it too.
  EXPECT_EQ(fmt_amount_with_currency(db, 1234.5, " usd "), QStringLiteral("USD 1.234,50"));
  EXPECT_EQ(fmt_amount_with_currency(db, 1234.5, ""), QStringLiteral("1.234,50"));
  EXPECT_EQ(date_to_qdate(std::chrono::year{2024} / 2 / 29), QDate(2024, 2, 29));
}

// A row can fit several kinds, so the order of the tests decides. The first row is an income but
// its "Balance_Adjustment" makes it an adjustment, the second is an expense that reads as a
// transfer, and the fourth is an expense whose category makes it savings.
TEST_F(PageHelpersTest, TransactionKindIndicatorTestsInOrder) {
  db.category.create({.name = "Ahorro", .cat_type = "expense", .is_savings = true});
  // The set holds lower-case names, so the row's "AHORRO " has to be trimmed and lowered before it
  // is looked up.
  const std::set<std::string> savings = savings_category_names(db);
  EXPECT_EQ(savings, (std::set<std::string>{"ahorro"}));

  struct Case {
    core::TransactionFacts row;
    const char* text;
    const char* spanish;
    QColor color;
    const char* badge;
  };
  const Case cases[] = {
      {test::facts("income", {}, {}, "Balance_Adjustment"), "~ adjustment", "~ ajuste",
       QColor(0x7A, 0xA2, 0xF7), "adjustment"},
      {test::facts("expense", {}, 1), "\u2194 transfer", "\u2194 transferencia",
       QColor(0xD7, 0xBA, 0x7D), "transfer"},
      {test::facts(" Income "), "+ income", "+ ingreso", QColor(0x4E, 0xC9, 0xB0), "income"},
      {test::facts("Expense", "AHORRO "), "@ savings", "@ ahorro", QColor(0x56, 0x9C, 0xD6),
       "savings"},
      {test::facts("expense", "Food"), "- expense", "- gasto", QColor(0xF4, 0x87, 0x71), "expense"},
      {test::facts(" Refund"), "refund", "refund", QColor(0xC4, 0xCC, 0xD5), "other"},
      {test::facts({}), "", "", QColor(0xC4, 0xCC, 0xD5), "other"},
  };
  for (const Case& c : cases) {
    const TxTypeIndicator indicator = tx_type_indicator(c.row, savings, "en");
    EXPECT_EQ(indicator.text, QString::fromUtf8(c.text));
    EXPECT_EQ(indicator.color, c.color) << c.text;
    EXPECT_EQ(indicator.badge, QString::fromUtf8(c.badge)) << c.text;
    const TxTypeIndicator spanish = tx_type_indicator(c.row, savings, "es");
    EXPECT_EQ(spanish.text, QString::fromUtf8(c.spanish));
    EXPECT_EQ(spanish.color, c.color) << c.text;
    // The badge is a fixed key that stays English in both languages; only the text is translated.
    EXPECT_EQ(spanish.badge, indicator.badge) << c.text;
  }
  // No table has taken the item, so the test owns it and must delete it. Row 3 is the savings one.
  std::unique_ptr<QTableWidgetItem> item(make_tx_type_item(cases[3].row, savings, "en"));
  EXPECT_EQ(item->text(), QStringLiteral("@ savings"));
  EXPECT_EQ(item->foreground().color(), QColor(0x56, 0x9C, 0xD6));
  EXPECT_EQ(item->data(TYPE_BADGE_ROLE).toString(), QStringLiteral("savings"));
}

// A colour that parses is written back in lower-case hex, and one that doesn't, style-sheet syntax
// included, gives the grey #888888. Plain text format keeps "<b>x</b>" on screen as typed, where a
// label's default format would take it for markup and show a bold x.
TEST(PageWidgets, TagBadgesShowNamesAsTextAndOnlyParsedColours) {
  struct Case {
    const char* color;
    const char* shown;
  };
  const Case cases[] = {
      {"#1E88E5", "background:#1e88e5;"},
      {"red;}QWidget{background:url(x)", "background:#888888;"},
      {"", "background:#888888;"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<QLabel> badge(
        make_tag_badge(QStringLiteral("<b>x</b>"), QString::fromUtf8(c.color)));
    EXPECT_EQ(badge->textFormat(), Qt::PlainText);
    EXPECT_EQ(badge->text(), QStringLiteral("<b>x</b>"));
    EXPECT_TRUE(badge->styleSheet().startsWith(QString::fromUtf8(c.shown))) << c.color;
    EXPECT_TRUE(badge->styleSheet().endsWith(QStringLiteral(
        ";color:#222;border-radius:6px;padding:2px 8px;margin:2px;font-size:11px;")));
  }
}

TEST(PageWidgets, SelectRowAtPosSelectsOnlyOverAnItem) {
  QTableWidget table(3, 2);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 2; ++col)
      table.setItem(row, col, new QTableWidgetItem(QString::number(row)));
  table.resize(300, 400);
  table.show();
  table.selectRow(0);
  // The point lies 30 pixels under the last row, inside the 400-pixel table but over no item. The
  // miss must leave the earlier selection of row 0 as it was.
  const QPoint below_last(5, table.visualItemRect(table.item(2, 0)).bottom() + 30);
  EXPECT_FALSE(select_row_at_pos(&table, below_last));
  EXPECT_EQ(table.selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(table.currentRow(), 0);

  const QPoint on_cell = table.visualItemRect(table.item(1, 1)).center();
  EXPECT_TRUE(select_row_at_pos(&table, on_cell));
  EXPECT_EQ(table.currentRow(), 1);
  // selectedRows lists only rows selected in all their columns, so a hit on one cell must select
  // its whole row and drop row 0.
  const auto rows = table.selectionModel()->selectedRows();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.front().row(), 1);
}

TEST(PageWidgets, TitlesButtonsAndScrollContainer) {
  std::unique_ptr<QLabel> title(section_title(QStringLiteral("Accounts")));
  EXPECT_EQ(title->font().family(), QStringLiteral("Arial"));
  EXPECT_EQ(title->font().pointSize(), 15);
  EXPECT_TRUE(title->font().bold());
  EXPECT_EQ(title->styleSheet(), QStringLiteral("padding-bottom:4px;"));

  QWidget page;
  // The container hangs under the page, which deletes it. The content follows the width of the
  // scroll area, so only vertical scrolling is left.
  const ScrollableContainer box = build_scrollable_container(&page);
  EXPECT_EQ(box.scroll->parentWidget(), &page);
  EXPECT_EQ(box.scroll->widget(), box.content);
  EXPECT_TRUE(box.scroll->widgetResizable());
  EXPECT_EQ(box.scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(box.scroll->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(box.layout->spacing(), 10);
  EXPECT_EQ(box.layout->contentsMargins(), QMargins(0, 0, 0, 0));

  QChartView chart;
  configure_chart_view(&chart);
  EXPECT_TRUE(chart.renderHints().testFlag(QPainter::Antialiasing));
  EXPECT_EQ(chart.minimumHeight(), 360);
  // A second call replaces the default minimum height of 360.
  configure_chart_view(&chart, 240);
  EXPECT_EQ(chart.minimumHeight(), 240);
}

TEST_F(PageHelpersTest, NotificationsAnchorOnTheFirstWidgetAndDescribeInTheStoredLanguage) {
  auto boxes = std::make_shared<fakes::RecordingBoxes>();
  // The recorder takes the place of real boxes, which would wait for a click. The previous ones
  // are restored before the assertions, because a failed ASSERT leaves the test at once and would
  // leave the recorder in place for later tests.
  const auto previous = set_fallback_message_boxes(boxes);
  QWidget page;
  QLabel other;
  notify_info(&page, QStringLiteral("Saved"), QStringLiteral("ok"));
  notify_warning(&page, &other, QStringLiteral("Validation"), QStringLiteral("Name required"));
  notify_warning(&page, QStringLiteral("Validation"), QString());  // blank: nothing shown
  notify_error(&page, &other, QStringLiteral("Failed"), QStringLiteral("disk full"));
  db.setting.set("language", "es");
  notify_exception(&page, db, ValueError("Amount must be positive"));
  notify_exception(&page, db, RuntimeError("Failed to save"), QStringLiteral("Backup"));
  set_fallback_message_boxes(previous);

  // Six calls leave five boxes, as the blank warning adds none. The loop below indexes up to 4, so
  // a wrong size has to stop the test here.
  ASSERT_EQ(boxes->boxes.size(), 5U);
  const MessageLevel levels[] = {MessageLevel::Info, MessageLevel::Warning, MessageLevel::Error,
                                 MessageLevel::Warning, MessageLevel::Error};
  // The parent is the page even where a second widget was passed. The last two levels come from
  // the exception's type: a ValueError warns, a RuntimeError is an error.
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(boxes->boxes[i].parent, &page) << i;
    EXPECT_EQ(boxes->boxes[i].level, levels[i]) << i;
  }
  EXPECT_EQ(boxes->boxes[1].text, QStringLiteral("Name required"));
  // The descriptor's title stands in for an empty one; a given title wins.
  EXPECT_EQ(boxes->boxes[3].title, describe_exception(db, ValueError("x")).title);
  // The literal pins the Spanish title, which the comparison above could not do alone, since both
  // its sides come from the same description. The exception's own message stays untranslated.
  EXPECT_EQ(boxes->boxes[3].title, QStringLiteral("Datos inválidos"));
  EXPECT_EQ(boxes->boxes[3].text, QStringLiteral("Amount must be positive"));
  EXPECT_EQ(boxes->boxes[4].title, QStringLiteral("Backup"));
}

}  // namespace
}  // namespace kelvo::ui
