#include "kelvo/ui/widgets/dialog_widgets.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QSignalSpy>
#include <QTest>

#include "kelvo/core/clock.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "kelvo/ui/widgets/tag_selector.hpp"
#include "support/database_fixture.hpp"

namespace kelvo::ui {
namespace {

std::vector<TagOption> options(int count) {
  const QStringList names{QStringLiteral("Home"), QStringLiteral("Work"), QStringLiteral("Trip"),
                          QStringLiteral("Gift")};
  std::vector<TagOption> out;
  for (int i = 0; i < count; ++i) {
    const QString name = i < names.size() ? names[i] : QStringLiteral("Tag %1").arg(i + 1);
    out.push_back({i + 1, name, i == 0 ? QStringLiteral("\U0001F3E0") : QString()});
  }
  return out;
}

void click_row(TagMultiSelectButton& button, int row) {
  QListWidget* list = button.popup_list();
  const QRect rect = list->visualItemRect(list->item(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

TEST(TagMultiSelectButton, CaptionFollowsTheSelectionInOptionOrder) {
  TagMultiSelectButton button;
  EXPECT_EQ(button.text(), QStringLiteral("Tags (no options)"));
  EXPECT_FALSE(button.isEnabled());

  struct Case {
    std::vector<std::int64_t> selected;
    const char* caption;
  };
  const Case cases[] = {
      {{}, "Tags (select)"},
      {{2}, "Work"},
      {{2, 1}, "\U0001F3E0 Home, Work"},
      {{4, 3, 2, 1}, "\U0001F3E0 Home, Work +2"},
  };
  for (const Case& c : cases) {
    button.set_tags(options(4), c.selected);
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.text(), QString::fromUtf8(c.caption));
    EXPECT_EQ(button.selected_ids(), c.selected);  // the given order is kept
  }

  TagMultiSelectButton spanish(nullptr, "ES");
  EXPECT_EQ(spanish.text(), QStringLiteral("Etiquetas (sin opciones)"));
  spanish.set_tags(options(1));
  EXPECT_EQ(spanish.text(), QStringLiteral("Etiquetas (seleccionar)"));
}

TEST(TagMultiSelectButton, ProgrammaticChangesKeepOnlyOptionsAndEmitNothing) {
  TagMultiSelectButton button;
  QSignalSpy spy(&button, &TagMultiSelectButton::selection_changed);
  button.set_tags(options(4), std::vector<std::int64_t>{3, 99, 1});
  EXPECT_EQ(button.selected_ids(), (std::vector<std::int64_t>{3, 1}));

  // Without ids the surviving part of the selection stays.
  button.set_tags(options(2));
  EXPECT_EQ(button.selected_ids(), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(button.option_ids(), (std::vector<std::int64_t>{1, 2}));

  button.set_selected_ids({2, 7, 1});
  EXPECT_EQ(button.selected_ids(), (std::vector<std::int64_t>{2, 1}));
  EXPECT_EQ(spy.count(), 0);

  // No options: one inert row in the list.
  button.set_tags({});
  ASSERT_EQ(button.popup_list()->count(), 1);
  EXPECT_EQ(button.popup_list()->item(0)->text(), QStringLiteral("No tags available"));
  EXPECT_EQ(button.popup_list()->item(0)->flags(), Qt::NoItemFlags);
  EXPECT_TRUE(button.selected_ids().empty());
}

TEST(TagMultiSelectButton, ClicksToggleRowsAndKeepOptionOrder) {
  TagMultiSelectButton button;
  button.set_tags(options(3));
  button.show();
  QSignalSpy spy(&button, &TagMultiSelectButton::selection_changed);
  QTest::mouseClick(&button, Qt::LeftButton);
  ASSERT_TRUE(button.popup()->isVisible());
  EXPECT_EQ(button.popup_list()->item(0)->text(), QStringLiteral("\U0001F3E0 Home"));

  click_row(button, 2);
  click_row(button, 0);
  EXPECT_EQ(button.selected_ids(), (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(spy.count(), 2);
  EXPECT_EQ(button.text(), QStringLiteral("\U0001F3E0 Home, Trip"));

  click_row(button, 0);  // a second click on the row unticks it
  EXPECT_EQ(button.selected_ids(), (std::vector<std::int64_t>{3}));
  EXPECT_EQ(spy.count(), 3);

  // A second click on the button closes the pop-up.
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_FALSE(button.popup()->isVisible());
}

TEST(TagMultiSelectButton, PopUpIsOneToEightRowsHighAndAtLeast260Wide) {
  for (const int count : {1, 20}) {
    SCOPED_TRACE(count);
    TagMultiSelectButton button;
    button.set_tags(options(count));
    button.resize(120, 30);
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QListWidget* list = button.popup_list();
    const int row_height = std::max(list->sizeHintForRow(0), 28);
    EXPECT_EQ(list->minimumHeight(), std::min(count, 8) * row_height + 8);
    EXPECT_EQ(list->height(), list->minimumHeight());
    EXPECT_EQ(list->minimumWidth(), 260 - 12);
    EXPECT_EQ(button.popup()->width(), 260);
    // At the button's bottom-left corner (the platform may add a frame).
    const QPoint corner = button.mapToGlobal(button.rect().bottomLeft());
    EXPECT_LE((button.popup()->geometry().topLeft() - corner).manhattanLength(), 6);
    button.popup()->hide();
  }
}

TEST(IconCombo, StartsWithThePlaceholderAndKeepsUnknownValues) {
  std::unique_ptr<QComboBox> combo(build_icon_combo(nullptr, "es"));
  ASSERT_EQ(combo->count(), 15);
  EXPECT_EQ(combo->currentIndex(), -1);
  EXPECT_EQ(combo->placeholderText(), QStringLiteral("Selecciona un icono"));
  EXPECT_EQ(combo->itemText(0), QStringLiteral("Sin icono"));
  EXPECT_EQ(combo->itemText(13), QStringLiteral("\U0001F4B0 Ahorro"));

  struct Case {
    QString value;
    int index;
    int count;
  };
  const Case cases[] = {
      {QStringLiteral("  \u2B50 "), 2, 15},
      {QString(), 0, 15},
      {QStringLiteral("\u2708\uFE0F"), 7, 15},
      // A listed emoji without its variation selector is a value of its own.
      {QStringLiteral("\u2708"), 15, 16},
      {QStringLiteral("\U0001F984"), 16, 17},
  };
  for (const Case& c : cases) {
    set_icon_combo_value(combo.get(), c.value);
    EXPECT_EQ(combo->currentIndex(), c.index) << c.value.toStdString();
    EXPECT_EQ(combo->count(), c.count);
    EXPECT_EQ(combo->currentData().toString(), c.value.trimmed());
  }
  EXPECT_EQ(combo->itemText(16), QStringLiteral("\U0001F984"));
}

class DialogFieldsTest : public test::DatabaseTest {};

TEST_F(DialogFieldsTest, AmountAndBalanceFieldsStartInRange) {
  std::unique_ptr<NumberMaskedSpinBox> amount(make_amount_spin(db));
  EXPECT_DOUBLE_EQ(amount->value(), 0.01);
  EXPECT_DOUBLE_EQ(amount->minimum(), 0.01);
  EXPECT_DOUBLE_EQ(amount->maximum(), 9999999.99);
  EXPECT_EQ(amount->decimals(), 2);

  std::unique_ptr<FormulaAmountEdit> formula(make_formula_amount_spin(db));
  EXPECT_DOUBLE_EQ(formula->value(), 0.01);

  std::unique_ptr<NumberMaskedSpinBox> balance(make_balance_spin(db));
  EXPECT_DOUBLE_EQ(balance->value(), 0.0);
  balance->setValue(-1e9);
  EXPECT_DOUBLE_EQ(balance->value(), -9999999.99);

  // The fields read the stored separators at every use.
  db.setting.set("number_thousands_separator", ".");
  db.setting.set("number_decimal_separator", ",");
  EXPECT_EQ(balance->textFromValue(-1234.5), QStringLiteral("-1.234,50"));
  EXPECT_EQ(format_amount_label(db, 1234.5, " usd "), QStringLiteral("USD 1.234,50"));
  EXPECT_EQ(format_amount_label(db, 1234.5), QStringLiteral("1.234,50"));
}

TEST_F(DialogFieldsTest, DateFieldShowsIsoDatesAndDefaultsToToday) {
  // Noon UTC is 9 March in every time zone between -11 and +11 hours.
  const core::ScopedClock clock(std::chrono::sys_days{std::chrono::year{2025} / 3 / 9} +
                                std::chrono::hours{12});
  std::unique_ptr<QDateEdit> today(make_date_edit());
  EXPECT_EQ(today->date(), QDate(2025, 3, 9));
  EXPECT_TRUE(today->calendarPopup());
  std::unique_ptr<QDateEdit> given(make_date_edit(QDate(2024, 12, 31)));
  EXPECT_EQ(given->text(), QStringLiteral("2024-12-31"));
}

TEST_F(DialogFieldsTest, IconPathsPreferTheUiFolder) {
  const QString ui = QString::fromStdString((dir / "ui" / "icons").string());
  const QString dialogs = QString::fromStdString((dir / "ui" / "dialogs" / "icons").string());
  QDir().mkpath(ui);
  QDir().mkpath(dialogs);
  const auto touch = [](const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  };
  touch(dialogs + QStringLiteral("/only-dialogs.png"));
  touch(dialogs + QStringLiteral("/both.png"));
  touch(ui + QStringLiteral("/both.png"));

  EXPECT_EQ(resolve_ui_icon_path(QStringLiteral("both.png"), ui), ui + QStringLiteral("/both.png"));
  EXPECT_EQ(resolve_ui_icon_path(QStringLiteral("only-dialogs.png"), ui),
            dialogs + QStringLiteral("/only-dialogs.png"));
  EXPECT_EQ(resolve_ui_icon_path(QStringLiteral("missing.png"), ui),
            ui + QStringLiteral("/missing.png"));
}

}  // namespace
}  // namespace kelvo::ui
