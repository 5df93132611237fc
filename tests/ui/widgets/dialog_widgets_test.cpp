#include "kelvo/ui/widgets/dialog_widgets.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <array>
#include <optional>

#include "kelvo/core/clock.hpp"
#include "kelvo/db/repositories/transaction_repository.hpp"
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
  // Every amount a transaction stores fits, so a dialog shows it unchanged.
  EXPECT_DOUBLE_EQ(amount->maximum(), static_cast<double>(db::MAX_TRANSACTION_AMOUNT));
  EXPECT_EQ(amount->decimals(), 2);

  std::unique_ptr<FormulaAmountEdit> formula(make_formula_amount_spin(db));
  EXPECT_DOUBLE_EQ(formula->value(), 0.01);

  std::unique_ptr<NumberMaskedSpinBox> balance(make_balance_spin(db));
  EXPECT_DOUBLE_EQ(balance->value(), 0.0);
  balance->setValue(-1e11);
  EXPECT_DOUBLE_EQ(balance->value(), -static_cast<double>(db::MAX_TRANSACTION_AMOUNT));

  // The fields read the stored separators at every use.
  db.setting.set("number_thousands_separator", ".");
  db.setting.set("number_decimal_separator", ",");
  EXPECT_EQ(balance->textFromValue(-1234.5), QStringLiteral("-1.234,50"));
  EXPECT_EQ(format_amount_label(db, 1234.5, " usd "), QStringLiteral("USD 1.234,50"));
  EXPECT_EQ(format_amount_label(db, 1234.5), QStringLiteral("1.234,50"));
}

TEST_F(DialogFieldsTest, TextAnAmountFieldCannotTakeIsRefusedWithAMessageNeverReplaced) {
  const QString not_positive = QStringLiteral("Amount must be greater than zero.");
  struct Case {
    const char* thousands;
    const char* decimal;
    bool balance;
    const char* typed;
    const char* message;  // nothing: taken, the value is `value`
    double value;
  };
  // A refused text leaves the field at the last number typed that it could
  // take; the dialog does not save it.
  const Case cases[] = {
      {",", ".", false, "1e15", "Enter a valid amount.", 0},
      {",", ".", false, "1E2", "Enter a valid amount.", 0},
      {",", ".", false, "0", "Amount must be greater than zero.", 0},
      {",", ".", false, "-50", "Amount must be greater than zero.", 0},
      // More decimals than the field keeps: refused, never rounded to 0.00.
      {",", ".", false, "0.001", "Enter at most 2 decimals.", 0},
      {".", ",", false, "12,345", "Enter at most 2 decimals.", 0},
      {",", ".", false, "10,000,000,000.01", "Enter a number between 0.01 and 10,000,000,000.00.",
       0},
      {".", ",", false, "20.000.000.000", "Enter a number between 0,01 and 10.000.000.000,00.", 0},
      {",", ".", true, "-10000000001",
       "Enter a number between -10,000,000,000.00 and 10,000,000,000.00.", 0},
      {",", ".", false, "1-2", "Enter a valid amount.", 0},
      // Taken as typed.
      {",", ".", false, "9,999,999,999.00", nullptr, 9999999999.0},
      {".", ",", false, "1.234,56", nullptr, 1234.56},
      {",", ".", true, "-50", nullptr, -50.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.balance ? " balance" : " amount"));
    db.setting.set("number_thousands_separator", c.thousands);
    db.setting.set("number_decimal_separator", c.decimal);
    std::unique_ptr<NumberMaskedSpinBox> field(c.balance ? make_balance_spin(db)
                                                         : make_amount_spin(db));
    field->show();
    auto* edit = field->findChild<QLineEdit*>();
    edit->selectAll();
    QTest::keyClicks(field.get(), QString::fromLatin1(c.typed));
    // Every key is kept: "1e15" is never 115.
    EXPECT_EQ(edit->text(), QString::fromLatin1(c.typed));
    const std::optional<QString> message = amount_entry_message(*field, "en", not_positive);
    if (c.message == nullptr) {
      EXPECT_FALSE(message.has_value());
      EXPECT_DOUBLE_EQ(field->value(), c.value);
      continue;
    }
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message, QString::fromUtf8(c.message));
    EXPECT_EQ(edit->text(), QString::fromLatin1(c.typed));
    // Asked again, the refusal holds until the person types.
    EXPECT_EQ(amount_entry_message(*field, "en", not_positive), message);
    edit->selectAll();
    QTest::keyClicks(field.get(), QStringLiteral("5"));
    EXPECT_FALSE(amount_entry_message(*field, "en", not_positive).has_value());
    EXPECT_DOUBLE_EQ(field->value(), 5.0);
  }
}

TEST_F(DialogFieldsTest, AnAmountIsTakenOnlyAsWrittenInTheBooksSeparators) {
  struct Book {
    const char* thousands;
    const char* decimal;
  };
  const Book books[] = {{",", "."}, {".", ","}, {" ", ","}, {"_", "."}};
  const std::optional<double> refused;
  struct Case {
    const char* typed;
    std::array<std::optional<double>, 4> value;  // per book; nothing: refused
  };
  const Case cases[] = {
      {"1,500", {1500.0, 1.5, 1.5, refused}},
      {"1.500", {1.5, 1500.0, refused, 1.5}},
      {"12,50", {refused, 12.5, 12.5, refused}},
      {"12.50", {12.5, refused, refused, 12.5}},
      {"1,2", {refused, 1.2, 1.2, refused}},
      {"1.234,56", {refused, 1234.56, refused, refused}},
      {"1,234.56", {1234.56, refused, refused, refused}},
      {"1,500.5", {1500.5, refused, refused, refused}},
      {"1 500", {refused, refused, 1500.0, refused}},
      {"1_500.50", {refused, refused, refused, 1500.5}},
      {"12.5.2026", {refused, refused, refused, refused}},
      {"1,5,0", {refused, refused, refused, refused}},
      {"1.5k", {refused, refused, refused, refused}},
      {".50", {0.5, refused, refused, 0.5}},
      {",50", {refused, 0.5, 0.5, refused}},
  };
  for (std::size_t b = 0; b < std::size(books); ++b) {
    db.setting.set("number_thousands_separator", books[b].thousands);
    db.setting.set("number_decimal_separator", books[b].decimal);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.typed) + " in the book of '" + books[b].thousands + "' and '" +
                   books[b].decimal + "'");
      std::unique_ptr<NumberMaskedSpinBox> field(make_amount_spin(db));
      field->setValue(7.0);
      field->show();
      field->findChild<QLineEdit*>()->selectAll();
      QTest::keyClicks(field.get(), QString::fromUtf8(c.typed));
      const std::optional<QString> message =
          amount_entry_message(*field, "en", QStringLiteral("Amount must be greater than zero."));
      if (c.value[b]) {
        EXPECT_FALSE(message.has_value()) << message.value_or(QString()).toStdString();
        EXPECT_DOUBLE_EQ(field->value(), *c.value[b]);
      } else {
        // (With how the book writes numbers when the text is one in the
        // other separator habit.)
        EXPECT_TRUE(message && message->startsWith(QStringLiteral("Enter a valid amount.")))
            << message.value_or(QString()).toStdString();
        EXPECT_EQ(field->findChild<QLineEdit*>()->text(), QString::fromUtf8(c.typed));
      }
    }
  }
}

TEST_F(DialogFieldsTest, AFormulaWhoseResultTheFieldCannotTakeIsRefused) {
  struct Case {
    const char* typed;
    const char* message;  // nothing: taken, the value is `value`
    double value;
  };
  // A formula is read only when committed, so a refused one keeps the
  // field's first value.
  const Case cases[] = {
      {"=10+5*2", nullptr, 20.0},
      {"=1/300", "Amount must be greater than zero.", 0.01},
      {"=0", "Amount must be greater than zero.", 0.01},
      // The formula language refuses a result below zero.
      {"=5-10", "Enter a valid amount.", 0.01},
      {"=10/0", "Enter a valid amount.", 0.01},
      {"=abc", "Enter a valid amount.", 0.01},
      {"=20000000000", "Enter a number between 0.01 and 10,000,000,000.00.", 0.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::unique_ptr<FormulaAmountEdit> field(make_formula_amount_spin(db));
    field->show();
    auto* edit = field->findChild<QLineEdit*>();
    edit->selectAll();
    QTest::keyClicks(field.get(), QString::fromLatin1(c.typed));
    const std::optional<QString> message =
        amount_entry_message(*field, "en", QStringLiteral("Amount must be greater than zero."));
    EXPECT_DOUBLE_EQ(field->value(), c.value);
    if (c.message == nullptr) {
      EXPECT_FALSE(message.has_value());
    } else {
      EXPECT_EQ(message, QString::fromLatin1(c.message));
    }
  }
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
