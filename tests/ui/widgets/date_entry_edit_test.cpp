#include "kelvo/ui/widgets/date_entry_edit.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>

#include "field_typing.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"

namespace kelvo::ui {
namespace {

using fakes::type_over;

const QDate SHOWN(2026, 12, 17);

QLineEdit* edit_of(QDateEdit& field) {
  return field.findChild<QLineEdit*>();
}

std::unique_ptr<QDateEdit> field_in(const char* language) {
  std::unique_ptr<QDateEdit> field(make_date_edit(SHOWN, nullptr, language));
  field->show();
  field->setFocus();
  return field;
}

void paste_over(QDateEdit& field, const QString& text) {
  QApplication::clipboard()->setText(text);
  edit_of(field)->selectAll();
  edit_of(field)->paste();
}

TEST(DateEntryEdit, ATypedOrPastedDateIsReadWholeOrRefused) {
  struct Case {
    const char* language;
    const char* text;
    std::optional<QDate> read;  // nothing: refused, the shown date stays
  };
  const Case cases[] = {
      // A stock date field walks the sections and keeps the old year.
      {"en", "2025-12-20", QDate(2025, 12, 20)},
      {"es", "2025-12-20", QDate(2025, 12, 20)},
      {"es", "18/11/2026", QDate(2026, 11, 18)},
      {"es", "8/1/2027", QDate(2027, 1, 8)},
      // Day first is the Spanish order only: in English it is ambiguous.
      {"en", "18/11/2026", std::nullopt},
      // Impossible days never become another date.
      {"en", "2026-02-31", std::nullopt},
      {"es", "31/02/2026", std::nullopt},
      {"es", "29/02/2025", std::nullopt},
      {"en", "2026-13-01", std::nullopt},
      {"en", "2026-1-5", std::nullopt},
      // Letters were dropped as typed, leaving the last date to be saved.
      {"es", "ayer", std::nullopt},
      {"en", "today", std::nullopt},
      {"en", "2O26-03-04", std::nullopt},
  };
  for (const Case& c : cases) {
    for (const bool paste : {false, true}) {
      SCOPED_TRACE(std::string(c.language) + " " + c.text + (paste ? " pasted" : " typed"));
      auto field = field_in(c.language);
      if (paste)
        paste_over(*field, QString::fromLatin1(c.text));
      else
        type_over(*field, QString::fromLatin1(c.text));
      const std::optional<QString> message = date_entry_message(*field, c.language);
      if (c.read) {
        EXPECT_FALSE(message.has_value());
        EXPECT_EQ(field->date(), *c.read);
        EXPECT_EQ(edit_of(*field)->text(), c.read->toString(QStringLiteral("yyyy-MM-dd")));
      } else {
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(*message, std::string(c.language) == "es"
                                ? QStringLiteral("Ingresa una fecha válida como aaaa-mm-dd o "
                                                 "dd/mm/aaaa.")
                                : QStringLiteral("Enter a valid date as yyyy-mm-dd."));
        EXPECT_EQ(field->date(), SHOWN);
        // What was refused stays in view beside the message.
        EXPECT_EQ(edit_of(*field)->text(), QString::fromLatin1(c.text));
      }
    }
  }
}

// The refusal names the forms the field takes, whatever language it is
// said in.
TEST(DateEntryEdit, TheRefusalNamesTheFormsTheFieldTakes) {
  const struct {
    const char* rules;
    const char* words;
    const char* message;
  } cases[] = {
      {"es", "en", "Enter a valid date as yyyy-mm-dd or dd/mm/yyyy."},
      {"es", "es", "Ingresa una fecha válida como aaaa-mm-dd o dd/mm/aaaa."},
      {"en", "es", "Ingresa una fecha válida como aaaa-mm-dd."},
      {"en", "en", "Enter a valid date as yyyy-mm-dd."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rules) + " field, " + c.words + " words");
    auto field = field_in(c.rules);
    type_over(*field, QStringLiteral("32/13/2026"));
    EXPECT_EQ(date_entry_message(*field, c.words), QString::fromUtf8(c.message));
  }
}

TEST(DateEntryEdit, AStrayKeyAfterAWholeDateIsKeptAndRefused) {
  // The key was dropped in silence and the date before it saved.
  struct Case {
    const char* language;
    const char* text;
  };
  const Case cases[] = {
      {"en", "2026-03-04x"}, {"es", "04/03/2026."}, {"en", "2026-03-04 5"}, {"es", "2026-03-041"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.text);
    auto field = field_in(c.language);
    type_over(*field, QString::fromLatin1(c.text));
    QTest::keyClick(field.get(), Qt::Key_Return);
    EXPECT_EQ(edit_of(*field)->text(), QString::fromLatin1(c.text));
    EXPECT_TRUE(date_entry_message(*field, c.language).has_value());
    EXPECT_EQ(edit_of(*field)->text(), QString::fromLatin1(c.text));
  }
}

TEST(DateEntryEdit, ARefusedDateIsForgottenOnceADateIsChosen) {
  auto field = field_in("en");
  type_over(*field, QStringLiteral("2026-02-31"));
  ASSERT_TRUE(date_entry_message(*field, "en").has_value());
  // Still refused when asked again without a change.
  EXPECT_TRUE(date_entry_message(*field, "en").has_value());
  field->setDate(QDate(2026, 3, 1));
  EXPECT_FALSE(date_entry_message(*field, "en").has_value());
  EXPECT_EQ(field->date(), QDate(2026, 3, 1));

  type_over(*field, QStringLiteral("2026-02-31"));
  ASSERT_TRUE(date_entry_message(*field, "en").has_value());
  type_over(*field, QStringLiteral("2026-02-28"));
  EXPECT_FALSE(date_entry_message(*field, "en").has_value());
  EXPECT_EQ(field->date(), QDate(2026, 2, 28));

  // Also the date it held before, set again (a filter bar put back to its
  // defaults).
  type_over(*field, QStringLiteral("2026-02-31"));
  ASSERT_TRUE(date_entry_message(*field, "en").has_value());
  field->setDate(QDate(2026, 2, 28));
  EXPECT_FALSE(date_entry_message(*field, "en").has_value());
  EXPECT_EQ(edit_of(*field)->text(), QStringLiteral("2026-02-28"));
}

TEST(DateEntryEdit, UnreadableTextStaysInViewUntilItIsEditedOrADateIsPicked) {
  QWidget window;
  auto* other = new QLineEdit(&window);
  QDateEdit* field = make_date_edit(SHOWN, &window, "en");
  field->move(0, 40);
  window.resize(300, 100);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QLineEdit* shown = edit_of(*field);
  const QString typed = QStringLiteral("11/20/2026");
  const auto expect_kept = [&](const char* after) {
    SCOPED_TRACE(after);
    EXPECT_EQ(shown->text(), typed);
    EXPECT_EQ(field->date(), SHOWN);
  };
  field->setFocus();
  type_over(*field, typed);

  // Enter goes on to the form, and the date is not reported as changed.
  int changes = 0;
  QObject::connect(field, &QDateEdit::dateChanged, field, [&] { ++changes; });
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(field, &enter);
  EXPECT_FALSE(enter.isAccepted());
  EXPECT_EQ(changes, 0);
  expect_kept("Enter");
  other->setFocus();
  expect_kept("leaving the field");
  field->setFocus();
  expect_kept("coming back");
  window.hide();
  window.show();
  expect_kept("hidden and shown");

  // The calendar closed without a pick leaves the text too.
  QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 4, field->height() / 2));
  QWidget* popup = field->calendarWidget()->window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
  popup->close();
  QTest::qWait(0);
  expect_kept("the calendar closed");
  ASSERT_TRUE(date_entry_message(*field, "en").has_value());
  expect_kept("refused");

  // A day picked in the calendar, the same as before, replaces it.
  QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 4, field->height() / 2));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
  Q_EMIT field->calendarWidget()->clicked(SHOWN);
  QTest::qWait(0);
  EXPECT_EQ(shown->text(), QStringLiteral("2026-12-17"));
  EXPECT_FALSE(date_entry_message(*field, "en").has_value());
}

TEST(DateEntryEdit, CodeThatCommitsOrChangesTheLimitsKeepsUnreadableText) {
  // The stock commit and the limit setters, called by code, put the last
  // date's text back over text the field cannot read.
  struct Call {
    const char* name;
    std::function<void(DateEntryEdit&)> run;
  };
  const Call calls[] = {
      {"interpretText", [](DateEntryEdit& field) { field.interpretText(); }},
      {"a range that clamps",
       [](DateEntryEdit& field) { field.setDateRange(QDate(2027, 1, 1), QDate(2027, 12, 31)); }},
      {"a minimum after the date",
       [](DateEntryEdit& field) { field.setMinimumDate(QDate(2027, 1, 1)); }},
      {"a maximum before the date",
       [](DateEntryEdit& field) { field.setMaximumDate(QDate(2026, 1, 1)); }},
  };
  for (const Call& call : calls) {
    for (const char* text : {"ayer", "2026-03-04x", "2026-02-31"}) {
      SCOPED_TRACE(std::string(call.name) + " \"" + text + "\"");
      DateEntryEdit field("en");
      field.setDate(SHOWN);
      field.show();
      field.setFocus();
      type_over(field, QString::fromUtf8(text));
      call.run(field);
      EXPECT_EQ(edit_of(field)->text(), QString::fromUtf8(text));
      EXPECT_TRUE(field.take_typed_entry());
    }
  }
}

TEST(DateEntryEdit, ReachedByTabTheYearOrTheWholeDateCanBeTyped) {
  struct Case {
    const char* language;
    const char* typed;  // over the year, which Tab selects
    std::optional<QDate> read;
  };
  const Case cases[] = {
      {"en", "2027", QDate(2027, 12, 17)},
      {"en", "2025-12-20", QDate(2025, 12, 20)},
      {"es", "18/11/2026", QDate(2026, 11, 18)},
      // Never the typed year with the old month and day.
      {"en", "2025-02-31", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.typed);
    QWidget window;
    auto* before = new QLineEdit(&window);
    QDateEdit* field = make_date_edit(SHOWN, &window, c.language);
    window.setTabOrder(before, field);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClicks(field, QString::fromLatin1(c.typed));
    const bool refused = date_entry_message(*field, c.language).has_value();
    EXPECT_EQ(refused, !c.read.has_value());
    if (c.read) {
      EXPECT_EQ(field->date(), *c.read);
    }
  }
}

TEST(DateEntryEdit, ArrowsStillStepTheSectionAtTheCursor) {
  auto field = field_in("en");
  edit_of(*field)->setCursorPosition(9);
  QTest::keyClick(field.get(), Qt::Key_Up);
  EXPECT_EQ(field->date(), SHOWN.addDays(1));
}

}  // namespace
}  // namespace kelvo::ui
