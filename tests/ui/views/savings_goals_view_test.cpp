/*
 * Drives a savings goals page over a test database and checks what it displays and what it stores.
 * Tests seed goals through the service, build a page, then click its buttons or cards. Dialogs the
 * page opens go to the fixture's answer callback and message boxes go to the inherited boxes
 * recorder, so no test waits for a user. Results are read back from widgets found by object name,
 * from the service and from the database. Selecting or refreshing replaces the cards, so tests
 * look cards up again afterwards and flush deferred deletes by hand.
 */
#include "kelvo/ui/views/savings_goals_view.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "dialogs/dialog_fixture.hpp"
#include "kelvo/ui/dialogs/contribute_goal_dialog.hpp"
#include "kelvo/ui/dialogs/financial/goal_scenario_dialog.hpp"
#include "kelvo/ui/dialogs/savings_goal_dialog.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::ui {
namespace {

QString label(QWidget* card, const char* name) {
  auto* found = card->findChild<QLabel*>(QLatin1String(name));
  return found ? found->text() : QStringLiteral("<none>");
}

// The colour the bar's filled part is painted in, read from the picture.
QColor chunk_color(QWidget* card) {
  auto* bar = card->findChild<QProgressBar*>();
  const QImage image = bar->grab().toImage();
  // Two pixels in from the left, at mid-height, lies in the filled part only when the value is
  // well above zero. The callers use bars at 99 and 100; a nearly empty bar would give the
  // background colour instead.
  return image.pixelColor(2, image.height() / 2);
}

// Objects released with deleteLater() stay alive until an event loop handles the request, and the
// tests run no loop of their own. The null receiver delivers the pending deletes of every object,
// so card pointers taken before a rebuild must not be used after this call.
void drop_deleted() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class SavingsGoalsViewTest : public dialog_test::DialogTest {
 protected:
  SavingsGoalsViewTest() {
    set_language("en");
    seams.run_dialog = [this](QDialog& dialog) {
      dialogs << QString::fromLatin1(dialog.metaObject()->className());
      // With no answer set, the dialog is still logged by class name but counts as cancelled.
      if (!answer)
        return static_cast<int>(QDialog::Rejected);
      answer(dialog);
      // The dialog is not executed, so its result is whatever answer left there. A QDialog starts
      // out as rejected, so an answer that returns without calling accept() acts as a cancel.
      return dialog.result();
    };
  }
  // Amounts are decimal text, such as "999.99". A null saved records no contribution at all. The
  // create must succeed, because its selected_id is dereferenced directly.
  std::int64_t goal(const char* name, const char* target, const char* saved = nullptr,
                    std::optional<std::string> date = std::nullopt) {
    const std::int64_t id =
        *service.create({.name = name, .target_amount = target, .target_date = date}).selected_id;
    if (saved)
      service.contribute(id, saved);
    return id;
  }
  // Goals must be seeded before this call to be on the cards, since the refresh here is what loads
  // them. A later change made behind the page needs another refresh().
  std::unique_ptr<SavingsGoalsView> make_page() {
    auto page = std::make_unique<SavingsGoalsView>(SavingsGoalsViewContext{context(), service});
    page->resize(800, 600);
    page->show();
    page->refresh();
    return page;
  }
  // The name of each card and whether it carries the selection border.
  static QStringList card_names(const SavingsGoalsView& page) {
    // A selected card named Laptop becomes "Laptop *", so one list comparison checks order, names
    // and selection together.
    QStringList names;
    for (GoalCard* card : page.cards())
      names << label(card, "goal_name") +
                   (card->property("selected").toBool() ? QStringLiteral(" *") : QString());
    return names;
  }
  // Returns null when no card has the id. The pointer is good only until the cards are rebuilt and
  // the old ones deleted, so fetch it anew after each action.
  static GoalCard* card_of(const SavingsGoalsView& page, std::int64_t id) {
    for (GoalCard* card : page.cards())
      if (card->goal_id() == id)
        return card;
    return nullptr;
  }

  app::view_services::SavingsGoalsViewService service{db};
  // Test lambdas capture locals by reference, so those locals must still be in scope whenever the
  // page opens a dialog.
  std::function<void(QDialog&)> answer;
  QStringList dialogs;
};

TEST_F(SavingsGoalsViewTest, WithoutGoalsOnlyTheEmptyLabelAndEveryActionAsksForAGoal) {
  auto page = make_page();
  EXPECT_TRUE(page->cards().empty());
  auto* empty = page->findChild<QLabel*>(QStringLiteral("goals_empty"));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->text(),
            QStringLiteral("No savings goals yet. Click '+ Add Goal' to get started."));
  for (const char* button : {"goals_edit", "goals_delete", "goals_contribute"})
    page->findChild<QPushButton*>(QLatin1String(button))->click();
  EXPECT_EQ(boxes->shown(),
            (QStringList{"Edit Goal: Select a goal first.", "Delete Goal: Select a goal first.",
                         "Contribute: Select a goal first."}));
  EXPECT_TRUE(dialogs.isEmpty());
}

TEST_F(SavingsGoalsViewTest, CardsShowTruncatedPercentAchievementColoursAmountsAndDate) {
  // 999.99 of 1000 is 99.999 percent. It must show as 99, not round up to 100, so that a goal one
  // cent short does not look achieved.
  goal("Laptop", "1000", "999.99");
  goal("Bike", "1000", "1000", "2025-06-30");
  auto page = make_page();
  EXPECT_EQ(card_names(*page), (QStringList{"Bike", "Laptop"}));  // newest first
  GoalCard* bike = page->cards()[0];
  GoalCard* laptop = page->cards()[1];
  EXPECT_EQ(label(bike, "goal_status"), QStringLiteral("Achieved"));
  EXPECT_EQ(bike->findChild<QProgressBar*>()->value(), 100);
  EXPECT_EQ(chunk_color(bike), QColor(QStringLiteral("#4EC9B0")));
  EXPECT_EQ(label(bike, "goal_target_date"), QStringLiteral("Target date: 2025-06-30"));
  EXPECT_EQ(label(laptop, "goal_status"), QStringLiteral("99%"));
  EXPECT_EQ(laptop->findChild<QProgressBar*>()->value(), 99);
  EXPECT_EQ(chunk_color(laptop), QColor(QStringLiteral("#0078D4")));
  EXPECT_EQ(label(laptop, "goal_saved"), QStringLiteral("Saved: USD 999.99"));
  EXPECT_EQ(label(laptop, "goal_target"), QStringLiteral("Target: USD 1,000.00"));
  EXPECT_EQ(label(laptop, "goal_remaining"), QStringLiteral("Remaining: USD 0.01"));
  EXPECT_EQ(label(laptop, "goal_target_date"), QStringLiteral("<none>"));
  // The user's separators, read at the refresh.
  db.setting.set("number_thousands_separator", ".");
  db.setting.set("number_decimal_separator", ",");
  page->refresh();
  EXPECT_EQ(label(page->cards()[1], "goal_target"), QStringLiteral("Target: USD 1.000,00"));
}

// Each amount names the goal's own currency, which need not be the book's.
TEST_F(SavingsGoalsViewTest, AmountsNameTheGoalsCurrency) {
  const std::int64_t trip = goal("Trip", "2500", "100");
  // The goal helper takes no currency, so it is changed directly in the table before the page
  // loads it.
  sql().execute("UPDATE savings_goals SET currency = 'EUR' WHERE id = ?", {core::Value(trip)});
  db.setting.set("language", "es");
  db.setting.set("number_thousands_separator", ".");
  db.setting.set("number_decimal_separator", ",");
  auto page = make_page();
  ASSERT_EQ(page->cards().size(), 1u);
  EXPECT_EQ(label(page->cards()[0], "goal_saved"), QStringLiteral("Ahorrado: EUR 100,00"));
  EXPECT_EQ(label(page->cards()[0], "goal_target"), QStringLiteral("Meta: EUR 2.500,00"));
  EXPECT_EQ(label(page->cards()[0], "goal_remaining"), QStringLiteral("Restante: EUR 2.400,00"));
}

TEST_F(SavingsGoalsViewTest, AGoalNameIsShownAsPlainText) {
  goal("<b>Trip</b>", "500");
  auto page = make_page();
  auto* name = page->cards()[0]->findChild<QLabel*>(QStringLiteral("goal_name"));
  EXPECT_EQ(name->text(), QStringLiteral("<b>Trip</b>"));
  // text() returns the raw string whatever the format, so this check is the one that proves the
  // markup is not rendered. QLabel's default format would detect the tags and show bold text.
  EXPECT_EQ(name->textFormat(), Qt::PlainText);
}

TEST_F(SavingsGoalsViewTest, APressSelectsFromTheCardsOwnSignalWithoutACrash) {
  const std::int64_t laptop = goal("Laptop", "1000");
  goal("Bike", "500");
  auto page = make_page();
  // The press rebuilds every card while the pressed card's handler runs.
  QTest::mouseClick(card_of(*page, laptop), Qt::LeftButton);
  EXPECT_EQ(page->selected_goal_id(), laptop);
  // The replaced cards are destroyed only here, after the click handler has returned. A card freed
  // too early, or still listed by the page, would show up around this point.
  drop_deleted();
  EXPECT_EQ(card_names(*page), (QStringList{"Bike", "Laptop *"}));
  QTest::mouseClick(card_of(*page, laptop), Qt::RightButton);
  drop_deleted();
  EXPECT_EQ(card_names(*page), (QStringList{"Bike", "Laptop *"}));
  // The selection outlives refreshes.
  page->refresh();
  EXPECT_EQ(page->selected_goal_id(), laptop);
}

TEST_F(SavingsGoalsViewTest, ARightClickMovesTheBorderBeforeTheMenuOpens) {
  goal("Laptop", "1000");
  const std::int64_t bike = goal("Bike", "500");
  auto page = make_page();
  QStringList names_while_open;
  QStringList entries;
  // The zero timer is queued first because sending the context menu event returns only once the
  // menu has closed. It fires inside the menu's own event loop, while the popup is open.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    names_while_open = card_names(*page);
    for (QAction* action : menu->actions())
      entries << action->text();
    // Closing without choosing an entry ends the menu's loop and opens no dialog.
    menu->close();
  });
  GoalCard* card = card_of(*page, bike);
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), card->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(card, &event);
  EXPECT_TRUE(event.isAccepted());
  EXPECT_EQ(names_while_open, (QStringList{"Bike *", "Laptop"}));
  EXPECT_EQ(entries, (QStringList{"💰 Contribute", "✏ Edit", "🗑 Delete"}));
  EXPECT_TRUE(dialogs.isEmpty());
}

TEST_F(SavingsGoalsViewTest, ContributeOffersTheSelectedOrTheNewestGoalAndRecordsTheAmount) {
  const std::int64_t laptop = goal("Laptop", "1000");
  const std::int64_t bike = goal("Bike", "500");
  auto page = make_page();
  QVariant offered;
  answer = [&](QDialog& dialog) {
    offered = dialog.findChild<QComboBox*>(QStringLiteral("goal_combo"))->currentData();
    dialog.findChild<QDoubleSpinBox*>(QStringLiteral("amount_spin"))->setValue(25.5);
    dialog.accept();
  };
  page->open_contribute_dialog();
  // Nothing is selected yet, so the newest goal is offered. Contributing 25.50 stores 2550 cents
  // and leaves the selection empty.
  EXPECT_EQ(offered.toLongLong(), bike);
  EXPECT_EQ(db.savings_goal.get(bike).current_amount, core::Money::from_cents(2550));
  EXPECT_FALSE(page->selected_goal_id());
  // A double-click selects the card and contributes to it.
  QTest::mouseDClick(card_of(*page, laptop), Qt::LeftButton);
  EXPECT_EQ(offered.toLongLong(), laptop);
  EXPECT_EQ(db.savings_goal.get(laptop).current_amount, core::Money::from_cents(2550));
  EXPECT_EQ(page->selected_goal_id(), laptop);
  // The first press of the double-click already rebuilds the cards, so the old Laptop card has to
  // outlive the rest of the gesture. Flushing is right only after it.
  drop_deleted();
  EXPECT_EQ(label(card_of(*page, laptop), "goal_saved"), QStringLiteral("Saved: USD 25.50"));
  EXPECT_EQ(dialogs,
            (QStringList{"kelvo::ui::ContributeGoalDialog", "kelvo::ui::ContributeGoalDialog"}));
}

TEST_F(SavingsGoalsViewTest, AddTakesTheSimulatorsPrefillAndSelectsTheNewGoal) {
  goal("Laptop", "1000");
  auto page = make_page();
  QString prefilled_date;
  double prefilled_amount = 0;
  answer = [&](QDialog& dialog) {
    // The prefilled values are read before anything is typed, and only the name is then filled in.
    // The stored amount and date therefore come from the prefill.
    prefilled_amount =
        dialog.findChild<QDoubleSpinBox*>(QStringLiteral("target_amount_spin"))->value();
    prefilled_date = dialog.findChild<QDateEdit*>(QStringLiteral("target_date_edit"))
                         ->date()
                         .toString(Qt::ISODate);
    dialog.findChild<QLineEdit*>(QStringLiteral("name_edit"))->setText(QStringLiteral("House"));
    dialog.accept();
  };
  page->open_add_dialog(
      QVariantMap{{QString::fromLatin1(GOAL_PREFILL_TARGET_AMOUNT), 25000.0},
                  {QString::fromLatin1(GOAL_PREFILL_TARGET_DATE), QStringLiteral("2027-01-31")}});
  EXPECT_DOUBLE_EQ(prefilled_amount, 25000.0);
  EXPECT_EQ(prefilled_date, QStringLiteral("2027-01-31"));
  const auto goals = service.load_state().goals;
  ASSERT_EQ(goals.size(), 2U);
  // Goals load newest first, so the added one is at index 0. Its 25000.00 target is stored as
  // 2500000 cents.
  EXPECT_EQ(goals[0].name, "House");
  EXPECT_EQ(goals[0].target_amount, core::Money::from_cents(2500000));
  EXPECT_EQ(goals[0].target_date, "2027-01-31");
  EXPECT_EQ(page->selected_goal_id(), goals[0].id);
  EXPECT_EQ(card_names(*page), (QStringList{"House *", "Laptop"}));
}

TEST_F(SavingsGoalsViewTest, ARefusedAddWarnsAndKeepsTheCards) {
  // An income category named Salary already exists, and that is what makes the goal of the same
  // name below be refused.
  test::LedgerBuilder(db).category("Salary", "income");
  const std::int64_t laptop = goal("Laptop", "1000");
  auto page = make_page();
  QTest::mouseClick(card_of(*page, laptop), Qt::LeftButton);
  drop_deleted();
  answer = [](QDialog& dialog) {
    dialog.findChild<QLineEdit*>(QStringLiteral("name_edit"))->setText(QStringLiteral("Salary"));
    dialog.findChild<QDoubleSpinBox*>(QStringLiteral("target_amount_spin"))->setValue(10);
    dialog.accept();
  };
  page->findChild<QPushButton*>(QStringLiteral("goals_add"))->click();
  ASSERT_EQ(boxes->boxes.size(), 1U);
  EXPECT_EQ(boxes->boxes[0].level, MessageLevel::Warning);
  EXPECT_EQ(boxes->boxes[0].title, QStringLiteral("Validation"));
  EXPECT_EQ(service.load_state().goals.size(), 1U);
  EXPECT_EQ(page->selected_goal_id(), laptop);
  EXPECT_EQ(card_names(*page), QStringList{"Laptop *"});
}

TEST_F(SavingsGoalsViewTest, EditChangesTheSelectedGoal) {
  const std::int64_t laptop = goal("Laptop", "1000", nullptr, "2025-01-01");
  auto page = make_page();
  QTest::mouseClick(card_of(*page, laptop), Qt::LeftButton);
  // Only the target is changed, and the name check shows that the dialog was opened on the
  // selected goal.
  answer = [](QDialog& dialog) {
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("name_edit"))->text(),
              QStringLiteral("Laptop"));
    dialog.findChild<QDoubleSpinBox*>(QStringLiteral("target_amount_spin"))->setValue(1500);
    dialog.accept();
  };
  page->findChild<QPushButton*>(QStringLiteral("goals_edit"))->click();
  EXPECT_EQ(db.savings_goal.get(laptop).target_amount, core::Money::from_cents(150000));
  EXPECT_EQ(page->selected_goal_id(), laptop);
  drop_deleted();
  EXPECT_EQ(label(card_of(*page, laptop), "goal_target"), QStringLiteral("Target: USD 1,500.00"));
}

TEST_F(SavingsGoalsViewTest, DeleteAsksNamingTheGoalAndClearsTheSelection) {
  const std::int64_t laptop = goal("Laptop", "1000");
  goal("Bike", "500");
  auto page = make_page();
  QTest::mouseClick(card_of(*page, laptop), Qt::LeftButton);
  auto* remove = page->findChild<QPushButton*>(QStringLiteral("goals_delete"));
  // The answers are used in order: the first click is declined and leaves both goals, the second
  // is confirmed and deletes one. Both clicks must ask the same question.
  boxes->answers = {false, true};
  remove->click();
  EXPECT_EQ(service.load_state().goals.size(), 2U);
  remove->click();
  EXPECT_EQ(boxes->questions,
            (QStringList{"Delete Goal: Delete savings goal 'Laptop'?\n\nThis action cannot be "
                         "undone.",
                         "Delete Goal: Delete savings goal 'Laptop'?\n\nThis action cannot be "
                         "undone."}));
  EXPECT_EQ(service.load_state().goals.size(), 1U);
  EXPECT_FALSE(page->selected_goal_id());
  drop_deleted();
  EXPECT_EQ(card_names(*page), QStringList{"Bike"});
}

TEST_F(SavingsGoalsViewTest, AGoalWhoseCategoryHasTransactionsIsKeptWithAWarning) {
  const std::int64_t laptop = goal("Laptop", "1000");
  test::LedgerBuilder ledger(db);
  // The expense is filed under Laptop, the goal's own name, which gives the goal's category a
  // transaction.
  ledger.expense(ledger.account("Main", "500"), "100", "2024-06-01", "Laptop");
  auto page = make_page();
  QTest::mouseClick(card_of(*page, laptop), Qt::LeftButton);
  // The question is confirmed, so the goal survives because the delete is refused, not because the
  // user backed out. The selection stays on it too.
  boxes->answers = {true};
  page->findChild<QPushButton*>(QStringLiteral("goals_delete"))->click();
  ASSERT_EQ(boxes->boxes.size(), 1U);
  EXPECT_EQ(boxes->boxes[0].title, QStringLiteral("Validation"));
  EXPECT_EQ(service.load_state().goals.size(), 1U);
  EXPECT_EQ(page->selected_goal_id(), laptop);
}

}  // namespace
}  // namespace kelvo::ui
