/*
 * Drives the budget page through its named widgets on a test database and compares what the screen
 * says with what storage holds. Amounts go in through `db.budget`, `refresh()` fills the picker
 * and selects a budget, and the Load button reads that budget into the grid. Edits then start from
 * a cell's text, an open editor or the clipboard and are checked by reading the amount back from
 * storage. Message boxes, the current date and the new-budget form are replaced by the fixture's
 * fields, which a test sets before it acts. Separators and language are put in the settings before
 * the page is built.
 */
#include "kelvo/ui/views/budget/budget_view.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

#include "kelvo/core/money.hpp"
#include "kelvo/db/backup.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/views/budget/budget_table_items.hpp"
#include "kelvo/ui/widgets/card_widget.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui {
namespace {

// The page's exact English sentences. They match only while the language setting is "en", which
// SetUp chooses; tests that switch language spell out their own texts.
const QString LOAD_HINT = QStringLiteral(
    "The page is ready. Press 'Load budget' to see the annual plan of the selected budget.");
const QString STATUS_PENDING = QStringLiteral(
    "The page is ready. Load the budget only when you want to read it from the database.");
const QString STATUS_LOADED = QStringLiteral(
    "Budget loaded. You can now review the comparison or the tracking without slowing down the "
    "page.");
const QString STATUS_EMPTY = QStringLiteral("Create a budget to get started.");

// Records every box; questions get the answer the test chose.
class BudgetAnsweringBoxes final : public MessageBoxes {
 public:
  // The parent widget is dropped, so a test can check level, title and text but not which window
  // the box belonged to.
  void show(QWidget*, MessageLevel level, const QString& title, const QString& text) override {
    shown.push_back({nullptr, level, title, text});
  }
  // Title and text are joined as "title: text" so that one comparison covers both. The call
  // returns at once, which keeps a click that asks a question from blocking the test.
  bool ask_yes_no(QWidget*, const QString& title, const QString& text) override {
    questions.push_back(title + QStringLiteral(": ") + text);
    return answer;
  }
  // No by default: a test that forgets to choose an answer sees the command declined, not carried
  // out. The deletion test relies on this for its first click.
  bool answer = false;
  // Grows for the whole test. Tests that count boxes after an earlier step may have shown some
  // clear it first.
  std::vector<fakes::ShownBox> shown;
  QStringList questions;
};

// Fixture for a page built on the test database `db`. Pages are held by the test body, so they are
// destroyed before TearDown runs and before the seams and the async worker declared here go away.
class BudgetViewTest : public test::DatabaseTest {
 protected:
  // The recording boxes are installed twice, as the page's own seam and as the fallback, so a
  // message is recorded by whichever way it is raised. The categories give one income row and two
  // expense rows; "Piggy bank", created with its last argument true, is absent from the grid rows
  // the tests expect.
  void SetUp() override {
    previous_boxes_ = set_fallback_message_boxes(boxes);
    seams.message_boxes = boxes;
    // Reads the `today` field at the time of the call, so a test can move the date between two
    // pages without touching the seams again.
    seams.today = [this] { return today; };
    db.setting.set("language", "en");
    salary = ledger.category("Salary", "income");
    rent = ledger.category("Rent");
    food = ledger.category("Food");
    ledger.category("Piggy bank", "expense", std::nullopt, true);
  }
  // Puts back what SetUp replaced; otherwise later tests would go on reporting into this test's
  // recorder.
  void TearDown() override { set_fallback_message_boxes(previous_boxes_); }

  // The page comes back unrefreshed and not shown. A test calls `refresh()` to fill the picker and
  // `show()` when it needs focus, an editor or real layout.
  std::unique_ptr<BudgetView> make_page() {
    BudgetViewContext context{{db, seams, async}, [this](const ViewContext&, QWidget*) {
                                // Counts the form being opened even when `draft` is empty, so a
                                // cancelled form can be told from one that was not opened.
                                ++forms_opened;
                                return draft;
                              }};
    auto page = std::make_unique<BudgetView>(context);
    page->resize(1400, 900);
    return page;
  }
  // A wrong name is reported with EXPECT because ASSERT cannot be used in a function that returns
  // a value. Callers use the result directly, so the name must exist with exactly this widget type
  // or a base of it.
  template <class T>
  T* find(BudgetView& page, const char* name) {
    auto* widget = page.findChild<T*>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // The editable plan, not the placeholder table that stands in its place before a load. It exists
  // in both states and has no rows while nothing is loaded.
  QTableWidget* grid(BudgetView& page) { return find<QTableWidget>(page, "budget_plan_table"); }
  QString status(BudgetView& page) { return find<QLabel>(page, "budget_status")->text(); }
  QString card(BudgetView& page, const char* name) {
    return find<CardWidget>(page, name)->value_label()->text();
  }
  // The grid row whose first column reads `name`.
  int row_of(BudgetView& page, const QString& name) {
    // Section titles, subtotals and the balance stand in the same column as categories, so
    // "Balance" or "Expense subtotal" can be asked for as well. The first match wins and the text
    // must match exactly, in the page's language.
    QTableWidget* table = grid(page);
    for (int row = 0; row < table->rowCount(); ++row)
      if (table->item(row, 0) && table->item(row, 0)->text() == name)
        return row;
    ADD_FAILURE() << "no row " << name.toStdString();
    return -1;
  }
  // Column 0 is the name, 1 to 12 are January to December and 13 is the year's total. The named
  // row must be in the grid.
  QString cell(BudgetView& page, const QString& row, int column) {
    return grid(page)->item(row_of(page, row), column)->text();
  }
  // Setting the item's text raises the table's change signal just as a committed editor does, so
  // the page's own handling runs. The row is looked up on each call because a refusal reloads the
  // grid, after which an item pointer kept from before may be stale.
  void type_into(BudgetView& page, const QString& row, int column, const QString& text) {
    grid(page)->item(row_of(page, row), column)->setText(text);
    // A refused or failed edit is answered once the cell signal returned.
    QCoreApplication::processEvents();
  }
  // Opens the cell's editor as a double click does; its line edit.
  QLineEdit* open_editor(BudgetView& page, int row, int column) {
    // The page must have been shown: a child of a hidden window is not visible, and the search
    // below would then return null. Visibility also passes over an editor that was closed but not
    // yet deleted.
    QTableWidget* table = grid(page);
    QTableWidgetItem* item = table->item(row, column);
    table->setCurrentItem(item);
    table->editItem(item);
    QLineEdit* editor = nullptr;
    for (auto* candidate : table->viewport()->findChildren<QLineEdit*>())
      if (candidate->isVisible())
        editor = candidate;
    return editor;
  }
  // The whole row order in one list, so a test can check at once which rows exist, in what order,
  // and that there are no others.
  QStringList first_column(BudgetView& page) {
    QStringList names;
    for (int row = 0; row < grid(page)->rowCount(); ++row)
      names << grid(page)->item(row, 0)->text();
    return names;
  }
  QStringList picker_entries(BudgetView& page) {
    auto* picker = find<QComboBox>(page, "budget_picker");
    QStringList entries;
    for (int i = 0; i < picker->count(); ++i)
      entries << picker->itemText(i);
    return entries;
  }
  // Reads the amount from storage, not from the grid, as text with two decimals. `month` runs from
  // 1 to 12 and is shifted to the zero-based array, so March reads index 2. A category without a
  // row gives "missing", which fails any comparison with an amount.
  std::string stored(std::int64_t budget_id, std::int64_t category_id, int month) {
    for (const auto& row : db.budget.get_matrix(budget_id).rows)
      if (row.category_id == category_id)
        return row.months[static_cast<std::size_t>(month - 1)].to_string();
    return "missing";
  }
  // SQLite's running count of rows inserted, updated or deleted on this connection. Only the
  // difference between two readings means anything: equal readings show that nothing was written
  // in between.
  std::int64_t writes() { return sql().scalar("SELECT total_changes()")->as_int(); }
  // A USD budget of 2025 with a few amounts, loaded on a fresh page.
  std::unique_ptr<BudgetView> loaded_page() {
    // The code "plan" must be free, so a loop that calls this on every pass removes `plan_id` at
    // the end of the pass. The amounts give income 3,000.00, expenses 100.00 + 1,200.00 = 1,300.00
    // and a balance of 1,700.00, all in January, which later figures build on.
    plan_id = db.budget.create("plan", 2025, "USD").id;
    db.budget.upsert_amount(plan_id, salary, 2025, 1, "3000");
    db.budget.upsert_amount(plan_id, food, 2025, 1, "100");
    db.budget.upsert_amount(plan_id, rent, 2025, 1, "1200");
    auto page = make_page();
    // Both steps are needed: the refresh fills the picker and selects this budget as the default
    // of the year in `today`, and the click then reads its plan into the grid.
    page->refresh();
    find<QPushButton>(*page, "budget_load")->click();
    return page;
  }

  // Shared with the seams and the fallback slot, so all of them record into the one object the
  // test inspects.
  std::shared_ptr<BudgetAnsweringBoxes> boxes = std::make_shared<BudgetAnsweringBoxes>();
  std::shared_ptr<MessageBoxes> previous_boxes_;
  ViewSeams seams;
  AsyncWork async;
  // Lies in 2025 so that the budget made by `loaded_page()` is the one a first visit selects, even
  // beside a budget of another year.
  QDate today{2025, 6, 15};
  test::LedgerBuilder ledger{db};
  std::int64_t salary = 0;
  std::int64_t rent = 0;
  std::int64_t food = 0;
  // Set by `loaded_page()`; 0 until then, unless a test assigns it.
  std::int64_t plan_id = 0;
  // What the new-budget form returns. Empty stands for a form that was closed without being
  // accepted.
  std::optional<BudgetDraft> draft;
  int forms_opened = 0;
};

// ------------------------------------------------------------- selection

TEST_F(BudgetViewTest, AFirstVisitSelectsTheYearsDefaultThenTheActiveCodeThenTheFirst) {
  // The first budget of a year becomes its default. C is created before B so that the default of
  // 2025 is not also the one that comes first by code.
  db.budget.create("A", 2024, "USD");  // default of 2024
  db.budget.create("C", 2025, "USD");  // default of 2025
  db.budget.create("B", 2025, "USD");
  struct Case {
    int year;
    const char* active;
    const char* selected;
  };
  // Each row removes one reason to choose. In 2025 the default C wins over the active B; in 2026
  // no budget matches the year, so B wins by its code; with an empty or unknown code only the list
  // order is left, and that starts with C.
  const Case cases[] = {
      {2025, "B", "C"},  // this year's default beats the active code
      {2026, "B", "B"},  // no budget of 2026: the active code
      {2026, "", "C"},   // else the first in list order
      {2026, "nope", "C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.active);
    today = QDate(c.year, 3, 1);
    // Written on each pass because the page stores its own choice in this setting, as checked
    // below, and would otherwise leave the previous pass's result behind.
    db.setting.set("active_budget_code", c.active);
    auto page = make_page();
    page->refresh();
    // Newest year first, and within 2025 the starred default before B. The third and fourth cases
    // take their answer from this order.
    EXPECT_EQ(picker_entries(*page),
              (QStringList{QStringLiteral("★ C | 2025 | USD"), QStringLiteral("B | 2025 | USD"),
                           QStringLiteral("★ A | 2024 | USD")}));
    EXPECT_EQ(page->state().current_budget_id, db.budget.find_by_code(c.selected)->id);
    // The text is matched from the code onwards, so "C | 202" is found with or without the star
    // before it.
    EXPECT_TRUE(find<QComboBox>(*page, "budget_picker")
                    ->currentText()
                    .contains(QString::fromLatin1(c.selected) + QStringLiteral(" | 202")));
    EXPECT_EQ(db.setting.get("active_budget_code"), std::string(c.selected));
    // Selected, not loaded: nothing of the plan was read.
    EXPECT_EQ(status(*page), STATUS_PENDING);
    EXPECT_EQ(find<QLabel>(*page, "budget_placeholder_hint")->text(), LOAD_HINT);
    EXPECT_EQ(find<QStackedWidget>(*page, "budget_plan_stack")->currentWidget()->objectName(),
              QStringLiteral("budget_placeholder"));
    // The placeholder being in front is not enough: the grid behind it must be empty too, or old
    // amounts could still be edited there.
    EXPECT_EQ(grid(*page)->rowCount(), 0);
  }
}

// With nothing to select, every command that acts on a budget has to be off. Asking for plain
// QWidget lets one loop cover the picker and the buttons.
TEST_F(BudgetViewTest, WithoutBudgetsOnlyNewBudgetIsEnabled) {
  auto page = make_page();
  page->refresh();
  EXPECT_EQ(status(*page), STATUS_EMPTY);
  EXPECT_EQ(find<QLabel>(*page, "budget_placeholder_hint")->text(),
            QString::fromStdString(i18n::tr("budget.placeholder.hint", "en")));
  for (const char* name : {"budget_picker", "budget_load", "budget_delete", "budget_set_default",
                           "budget_propose", "budget_compare", "budget_tracking"})
    EXPECT_FALSE(find<QWidget>(*page, name)->isEnabled()) << name;
  EXPECT_TRUE(find<QPushButton>(*page, "budget_new")->isEnabled());
  // `isHidden()` is used because this page is never shown: `isVisible()` would be false for every
  // widget and prove nothing.
  EXPECT_TRUE(find<QLabel>(*page, "budget_warning")->isHidden());
}

// Every text of the page's widgets, shown or not: labels, buttons, picker
// entries, table headers and cells.
QStringList budget_page_texts(QWidget& page) {
  // `findChildren` descends through all levels and into stack pages that are not in front, so text
  // on a hidden panel counts as well. Placeholder text of line edits and tooltips are not
  // collected.
  QStringList texts;
  for (const QLabel* label : page.findChildren<QLabel*>())
    texts << label->text();
  for (const QAbstractButton* button : page.findChildren<QAbstractButton*>())
    texts << button->text();
  for (const QComboBox* combo : page.findChildren<QComboBox*>())
    for (int i = 0; i < combo->count(); ++i)
      texts << combo->itemText(i);
  for (const QTableWidget* table : page.findChildren<QTableWidget*>()) {
    // A column without a header item, or a cell without an item, gives a null pointer and is
    // passed over.
    for (int column = 0; column < table->columnCount(); ++column)
      if (const QTableWidgetItem* header = table->horizontalHeaderItem(column))
        texts << header->text();
    for (int row = 0; row < table->rowCount(); ++row)
      for (int column = 0; column < table->columnCount(); ++column)
        if (const QTableWidgetItem* item = table->item(row, column))
          texts << item->text();
  }
  return texts;
}

TEST_F(BudgetViewTest, EveryTextAlongThePagesPathsIsInTheChosenLanguage) {
  // In Spanish, word for word the texts the page has always shown.
  struct Text {
    const char* en;
    const char* es;
  };
  // The two 'Run' hints share one English sentence but differ in Spanish, with and without the
  // accent, and both spellings must turn up. A pair with the same text in both languages cannot be
  // listed here: the English pass would demand that it is seen and also that it is not.
  const Text expected[] = {
      {"Create a budget to get started.", "Crea un presupuesto para comenzar."},
      {"Load budget", "Cargar presupuesto"},
      {"Monthly budget tracking", "Seguimiento mensual presupuestario"},
      {"Hide monthly tracking", "Ocultar seguimiento mensual"},
      {"The page is ready. Load the budget only when you want to read it from the database.",
       "La pantalla ya esta visible. Carga el presupuesto solo cuando quieras consultar la base "
       "de datos."},
      {"The page is ready. Press 'Load budget' to see the annual plan of the selected budget.",
       "La vista ya esta lista. Pulsa 'Cargar presupuesto' para consultar la matriz anual del "
       "presupuesto seleccionado."},
      {"Press 'Compare with actuals' to see the comparison of the selected budget.",
       "Pulsa 'Comparar con real' para consultar el comparativo del presupuesto seleccionado."},
      {"Press 'Run' to see the monthly spending of the selected budget.",
       "Pulsa 'Ejecutar' para consultar la ejecucion mensual del presupuesto seleccionado."},
      {"Press 'Run' to see the monthly spending of the selected budget.",
       "Pulsa 'Ejecutar' para consultar la ejecución mensual del presupuesto seleccionado."},
      {"Budget loaded. You can now review the comparison or the tracking without slowing down "
       "the page.",
       "Presupuesto cargado. Ahora puedes consultar comparativos o seguimiento sin bloquear la "
       "navegación al entrar."},
      {"Showing the last budget loaded. Load it again only if you need to read new data.",
       "Mostrando el último presupuesto cargado. Recarga solo si necesitas consultar nuevos "
       "datos."},
      {"Showing the last budget loaded. Use the buttons to review the comparison or the "
       "tracking.",
       "Mostrando el último presupuesto cargado. Usa los botones para consultar comparativos o "
       "seguimiento."},
      {"Comparison loaded for the selected budget.",
       "Comparativo cargado para el presupuesto seleccionado."},
      {"Q1 Actual", "T1 Real"},
      {"Q4 Budget", "T4 PPTO"},
      {"Monthly tracking loaded for the selected budget.",
       "Seguimiento mensual cargado para el presupuesto seleccionado."},
      {"Month", "Mes"},
      {"Year", "Año"},
      {"Run", "Ejecutar"},
      {"Total assigned", "Total asignado"},
      {"Total spent", "Total ejecutado"},
      {"Total available", "Total disponible"},
      {"Status", "Estado"},
      {"Overspent", "Sobregiro"},
      {"Spent exactly", "Ejecutado exacto"},
      {"Balance available", "Saldo disponible"},
      {"The monthly budget is incomplete. Categories with an assignment or spending are shown.",
       "El presupuesto mensual está incompleto. Se muestran categorías con asignación y/o "
       "ejecución."},
      {"No monthly budget is assigned to expense categories in the selected period.",
       "No existe presupuesto mensual asignado para categorías de gasto en el período "
       "seleccionado."},
      {"Source category", "Categoría origen"},
      {"Target category", "Categoría destino"},
      {"Amount", "Asignación"},
      {"Reassign", "Reasignar"},
      {"Available: 0.00", "Disponible: 0.00"},
      {"Available: USD 100.00", "Disponible: USD 100.00"},
  };
  // Gifts gets no amount in the plan. Its 5 of spending is what makes June's budget "incomplete"
  // and calls up that message.
  const std::int64_t travel = ledger.category("Travel");
  ledger.category("Gifts");
  const std::int64_t usd = ledger.account("Checking", "0", "bank", "USD");
  // June: one category overspent, one spent exactly, one with 100.00 left
  // and one spent without a plan.
  for (const auto& [date, amount, category] :
       {std::tuple{"2025-06-02", "120", "Rent"}, std::tuple{"2025-06-03", "50", "Food"},
        std::tuple{"2025-06-04", "100", "Travel"}, std::tuple{"2025-06-05", "5", "Gifts"}})
    ledger.expense(usd, amount, date, category);

  for (const char* language : {"en", "es"}) {
    SCOPED_TRACE(language);
    db.setting.set("language", language);
    // Takes the page back to its empty state for the second language, and frees the codes "plan"
    // and "other", which are created again below.
    for (const auto& budget : db.budget.list())
      db.budget.remove(budget.id);
    auto page = make_page();
    // The page along its paths: empty, pending, loaded, refreshed, tracking
    // (a month with a plan and one without), comparison, the loaded budget
    // picked again.
    page->refresh();
    // Taken while no budget exists, the one moment when the "create a budget" text can be seen.
    QStringList seen = budget_page_texts(*page);
    const std::int64_t plan = db.budget.create("plan", 2025, "USD").id;
    const std::int64_t other = db.budget.create("other", 2025, "USD").id;
    db.budget.upsert_amount(plan, rent, 2025, 6, "100");
    db.budget.upsert_amount(plan, food, 2025, 6, "50");
    db.budget.upsert_amount(plan, travel, 2025, 6, "200");
    auto* picker = find<QComboBox>(*page, "budget_picker");
    // The two budgets were created behind the page while its list was empty. This refresh has to
    // bring them into the picker, or the picks below would find nothing.
    page->refresh();
    picker->setCurrentIndex(picker->findData(QVariant::fromValue(plan)));
    seen << budget_page_texts(*page);
    find<QPushButton>(*page, "budget_load")->click();
    seen << budget_page_texts(*page);
    // A second refresh with the plan already loaded, which changes the status to the "load it
    // again only if" sentence.
    page->refresh();
    seen << budget_page_texts(*page);
    find<QPushButton>(*page, "budget_tracking")->click();
    auto* source = find<QComboBox>(*page, "budget_reassign_source");
    // Travel is chosen because its plan of 200.00 less 100.00 spent leaves exactly the "USD
    // 100.00" that the table of texts expects.
    source->setCurrentIndex(source->findData(QVariant::fromValue(travel)));
    seen << budget_page_texts(*page);
    auto* month = find<QComboBox>(*page, "budget_tracking_month");
    // July has no amounts in this plan, so running it gives the "no monthly budget is assigned"
    // message that June cannot.
    month->setCurrentIndex(month->findData(QVariant::fromValue<qlonglong>(7)));
    find<QPushButton>(*page, "budget_tracking_run")->click();
    seen << budget_page_texts(*page);
    find<QPushButton>(*page, "budget_compare")->click();
    seen << budget_page_texts(*page);
    // Going to the other budget and back while the comparison is on keeps the loaded plan, and
    // that produces the "use the buttons" status. In the editor the same two picks would unload
    // it.
    picker->setCurrentIndex(picker->findData(QVariant::fromValue(other)));
    picker->setCurrentIndex(picker->findData(QVariant::fromValue(plan)));
    seen << budget_page_texts(*page);

    // Compared as a string view, since comparing the two `const char*` values would compare
    // addresses.
    const bool english = std::string_view(language) == "en";
    for (const Text& text : expected) {
      // The Spanish texts hold accented letters in UTF-8; reading them as Latin-1 would garble
      // them and no text would match.
      const QString shown = QString::fromUtf8(english ? text.en : text.es);
      EXPECT_TRUE(seen.contains(shown)) << shown.toStdString();
      // The reverse check is made for English only: it catches a Spanish text left in place after
      // the language was chosen.
      if (english) {
        EXPECT_FALSE(seen.contains(QString::fromUtf8(text.es))) << text.es;
      }
    }
  }
}

// What picking does depends on the mode. In the editor it unloads the plan, even when the first
// budget is picked again; in the comparison it leaves the loaded plan alone.
TEST_F(BudgetViewTest, PickingAnotherBudgetMakesItPendingUntilLoaded) {
  auto page = loaded_page();
  const std::int64_t other = db.budget.create("other", 2026, "EUR").id;
  // The create above marks nothing on the page: its list is read again only
  // when one of its own commands marks it stale.
  page->refresh();
  EXPECT_EQ(picker_entries(*page).size(), 1);
  EXPECT_EQ(status(*page), QStringLiteral("Showing the last budget loaded. Load it again only if "
                                          "you need to read new data."));

  // A new page reads the list afresh and so knows both budgets. It still selects "plan", because
  // "other" belongs to 2026 and today is in 2025.
  auto fresh = make_page();
  fresh->refresh();
  auto* picker = find<QComboBox>(*fresh, "budget_picker");
  find<QPushButton>(*fresh, "budget_load")->click();
  ASSERT_EQ(fresh->state().loaded_budget_id, plan_id);
  picker->setCurrentIndex(picker->findData(QVariant::fromValue(other)));
  EXPECT_EQ(status(*fresh), STATUS_PENDING);
  EXPECT_EQ(grid(*fresh)->rowCount(), 0);
  // The cards must lose the old budget's figures at the same moment as the grid, so that nothing
  // under the new name shows the amounts of the old one.
  EXPECT_EQ(card(*fresh, "budget_income_card"), budget::NO_FIGURE);
  // A pick is stored as the active code straight away, without waiting for a load.
  EXPECT_EQ(db.setting.get("active_budget_code"), std::string("other"));
  // In the editor mode the loaded plan is forgotten.
  picker->setCurrentIndex(picker->findData(QVariant::fromValue(plan_id)));
  EXPECT_EQ(status(*fresh), STATUS_PENDING);
  find<QPushButton>(*fresh, "budget_load")->click();
  EXPECT_EQ(status(*fresh), STATUS_LOADED);

  // In the comparison mode the loaded plan stays loaded.
  find<QPushButton>(*fresh, "budget_compare")->click();
  // The picked budget and the loaded one now differ on purpose. Returning to the loaded one below
  // needs no second load.
  picker->setCurrentIndex(picker->findData(QVariant::fromValue(other)));
  EXPECT_EQ(fresh->state().loaded_budget_id, plan_id);
  picker->setCurrentIndex(picker->findData(QVariant::fromValue(plan_id)));
  EXPECT_EQ(status(*fresh), QStringLiteral("Showing the last budget loaded. Use the buttons to "
                                           "review the comparison or the tracking."));
}

TEST_F(BudgetViewTest, TheModeButtonsSwitchPanelsAndAtMostOneIsOn) {
  auto page = loaded_page();
  auto* compare = find<QPushButton>(*page, "budget_compare");
  auto* tracking = find<QPushButton>(*page, "budget_tracking");
  auto* stack = find<QStackedWidget>(*page, "budget_content_stack");
  auto* granularity = find<QComboBox>(*page, "budget_granularity");
  auto* export_button = find<QPushButton>(*page, "budget_export");
  EXPECT_EQ(stack->currentWidget()->objectName(), QStringLiteral("budget_editor_panel"));
  // As the page is never shown, `isHidden()` is the call that tells a control hidden on purpose
  // from one that merely has no visible window.
  EXPECT_TRUE(granularity->isHidden());
  EXPECT_TRUE(export_button->isHidden());

  compare->click();
  EXPECT_EQ(page->mode(), BudgetView::Mode::Comparison);
  EXPECT_EQ(stack->currentWidget()->objectName(), QStringLiteral("budget_comparison_panel"));
  EXPECT_EQ(compare->text(), QStringLiteral("Hide comparison"));
  EXPECT_FALSE(granularity->isHidden());
  EXPECT_TRUE(granularity->isEnabled());
  EXPECT_TRUE(export_button->isEnabled());
  EXPECT_EQ(granularity->itemText(0), QStringLiteral("Quarterly"));
  // The visible text is translated, so the language-independent value is checked through the
  // item's data.
  EXPECT_EQ(granularity->itemData(3).toString(), QStringLiteral("monthly"));

  // Pressed while the comparison is still on: the page has to switch the other button off and give
  // it back its first caption, without passing through the editor.
  tracking->click();
  EXPECT_EQ(stack->currentWidget()->objectName(), QStringLiteral("budget_tracking_panel"));
  EXPECT_FALSE(compare->isChecked());
  EXPECT_EQ(compare->text(), QStringLiteral("Compare with actuals"));
  EXPECT_EQ(tracking->text(), QStringLiteral("Hide monthly tracking"));
  EXPECT_TRUE(granularity->isHidden());

  // A second press of the active button leaves the mode and returns to the editor.
  tracking->click();
  EXPECT_EQ(page->mode(), BudgetView::Mode::Editor);
  EXPECT_EQ(stack->currentWidget()->objectName(), QStringLiteral("budget_editor_panel"));
  EXPECT_EQ(tracking->text(), QStringLiteral("Monthly budget tracking"));
}

// ----------------------------------------------------------------- the grid

TEST_F(BudgetViewTest, LoadingShowsSectionsCategoriesSubtotalsAndBalanceWithCards) {
  auto page = loaded_page();
  // Food stands before Rent although Rent was created first, so the rows do not follow the order
  // of creation.
  EXPECT_EQ(first_column(*page), (QStringList{"Income", "Salary", "Income subtotal", "Expenses",
                                              "Food", "Rent", "Expense subtotal", "Balance"}));
  // A load writes bare amounts into the grid, while the cards carry the currency. Tests further
  // down use this difference to tell a loaded total from one recomputed after an edit.
  EXPECT_EQ(cell(*page, "Salary", 1), QStringLiteral("3,000.00"));
  EXPECT_EQ(cell(*page, "Salary", 13), QStringLiteral("3,000.00"));
  EXPECT_EQ(cell(*page, "Expense subtotal", 1), QStringLiteral("1,300.00"));
  EXPECT_EQ(cell(*page, "Balance", 13), QStringLiteral("1,700.00"));
  EXPECT_EQ(card(*page, "budget_income_card"), QStringLiteral("USD 3,000.00"));
  EXPECT_EQ(card(*page, "budget_expense_card"), QStringLiteral("USD 1,300.00"));
  EXPECT_EQ(card(*page, "budget_balance_card"), QStringLiteral("USD 1,700.00"));
  EXPECT_TRUE(find<QLabel>(*page, "budget_warning")->text().isEmpty());
  EXPECT_EQ(status(*page), STATUS_LOADED);
  EXPECT_EQ(find<QLabel>(*page, "budget_comparison_hint")->text(),
            QStringLiteral("Press 'Compare with actuals' to see the comparison of the selected "
                           "budget."));
  EXPECT_EQ(find<QLabel>(*page, "budget_tracking_hint")->text(),
            QStringLiteral("Press 'Run' to see the monthly spending of the selected budget."));

  // Only the twelve month cells of category rows can be edited.
  QTableWidget* table = grid(*page);
  for (int row = 0; row < table->rowCount(); ++row) {
    // A category row is recognised by the data stored on its first cell; titles, subtotals and the
    // balance have none. This makes the check hold for every row without naming them.
    const bool category = table->item(row, 0)->data(Qt::UserRole).isValid();
    for (int column = 0; column < table->columnCount(); ++column) {
      const bool editable = table->item(row, column)->flags().testFlag(Qt::ItemIsEditable);
      EXPECT_EQ(editable, category && column >= 1 && column <= 12) << row << "," << column;
    }
  }
  EXPECT_TRUE(table->item(row_of(*page, "Income subtotal"), 1)->font().weight() == QFont::DemiBold);
  EXPECT_FALSE(table->item(row_of(*page, "Food"), 1)->font().weight() == QFont::DemiBold);
}

// Before "Load" the page shows no figure it has not read: no zero on the
// cards or in the grid while the stored plan holds amounts; what it shows
// of numbers follows the book's separators; the plan's own figures once
// loaded.
TEST_F(BudgetViewTest, BeforeLoadingNoFigureStandsInForThePlan) {
  // Separators unlike the usual English ones are chosen so that a figure built with a fixed format
  // would stand out as "0.00".
  db.setting.set("language", "es");
  db.setting.set("number_thousands_separator", ".");
  db.setting.set("number_decimal_separator", ",");
  plan_id = db.budget.create("plan", 2025, "USD").id;
  db.budget.upsert_amount(plan_id, salary, 2025, 1, "1500.50");
  db.budget.upsert_amount(plan_id, food, 2025, 1, "800");
  auto page = make_page();
  page->refresh();
  ASSERT_FALSE(page->state().loaded_budget_id.has_value());
  const char* cards[] = {"budget_income_card",
                         "budget_expense_card",
                         "budget_balance_card",
                         "budget_tracking_assigned_card",
                         "budget_tracking_executed_card",
                         "budget_tracking_available_card"};
  // Matches a bare zero with optional text before it, such as "0,00" or "USD 0.00". The anchor at
  // the start allows no other digit before the zero, so "10,00" does not match.
  const auto zero_like = [](const QString& shown) {
    return shown.contains(QRegularExpression(QStringLiteral("^(\\D*)0[.,]00$")));
  };
  // Captures `page` by reference, so the second call checks whichever page the pointer holds by
  // then.
  const auto check_no_figures = [&](const char* where) {
    SCOPED_TRACE(where);
    for (const char* name : cards)
      EXPECT_FALSE(zero_like(card(*page, name))) << name << ": " << card(*page, name).toStdString();
    auto* placeholder = find<QTableWidget>(*page, "budget_placeholder_table");
    // Column 0 is left out of the scan because it holds row names, not amounts.
    for (int row = 0; row < placeholder->rowCount(); ++row)
      for (int column = 1; column < placeholder->columnCount(); ++column)
        EXPECT_FALSE(zero_like(placeholder->item(row, column)->text())) << row << "," << column;
    // The hint says what to do to see the plan.
    EXPECT_EQ(find<QLabel>(*page, "budget_placeholder_hint")->text(),
              QStringLiteral("La vista ya esta lista. Pulsa 'Cargar presupuesto' para consultar la "
                             "matriz anual del presupuesto seleccionado."));
    // Nothing to move yet, said in the book's format.
    EXPECT_EQ(find<QLabel>(*page, "budget_reassign_available")->text(),
              QStringLiteral("Disponible: 0,00"));
    EXPECT_EQ(find<QLineEdit>(*page, "budget_reassign_amount")->placeholderText(),
              QStringLiteral("0,00"));
  };
  check_no_figures("first visit");
  find<QPushButton>(*page, "budget_load")->click();
  // 1,500.50 of income less 800.00 leaves 700.50, written with a dot for thousands and a comma for
  // decimals.
  EXPECT_EQ(card(*page, "budget_income_card"), QStringLiteral("USD 1.500,50"));
  EXPECT_EQ(card(*page, "budget_expense_card"), QStringLiteral("USD 800,00"));
  EXPECT_EQ(card(*page, "budget_balance_card"), QStringLiteral("USD 700,50"));
  // Another budget picked in the editor: pending again, with no figures.
  const std::int64_t other = db.budget.create("other", 2025, "EUR").id;
  page->refresh();
  auto fresh = make_page();
  fresh->refresh();
  find<QPushButton>(*fresh, "budget_load")->click();
  auto* picker = find<QComboBox>(*fresh, "budget_picker");
  picker->setCurrentIndex(picker->findData(QVariant::fromValue(other)));
  // The earlier page is destroyed here, and the check that follows looks at the one whose budget
  // was just changed.
  page = std::move(fresh);
  check_no_figures("another budget picked");
}

// The boundary lies at equality: expenses of 3000.01 against income of 3000 are a deficit by one
// cent, while 3000 against 3000 is not and takes the good colour.
TEST_F(BudgetViewTest, TheDeficitWarningAndBalanceColourFollowThePlan) {
  struct Case {
    const char* expense;
    bool warning;
    const char* balance_colour;
  };
  const Case cases[] = {{"3000.01", true, "#F48771"}, {"3000", false, "#4EC9B0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expense);
    const std::int64_t id = db.budget.create(std::string("deficit ") + c.expense, 2025, "USD").id;
    db.budget.upsert_amount(id, salary, 2025, 3, "3000");
    db.budget.upsert_amount(id, rent, 2025, 3, c.expense);
    // The new budget is both the active code and, since the previous pass removed its own, the
    // only budget of 2025. The assertion after the refresh confirms that it was selected before
    // anything is loaded.
    db.setting.set("active_budget_code", std::string("deficit ") + c.expense);
    auto page = make_page();
    page->refresh();
    ASSERT_EQ(page->state().current_budget_id, id);
    find<QPushButton>(*page, "budget_load")->click();
    EXPECT_EQ(find<QLabel>(*page, "budget_warning")->text().isEmpty(), !c.warning);
    EXPECT_TRUE(find<CardWidget>(*page, "budget_balance_card")
                    ->value_label()
                    ->styleSheet()
                    .contains(QLatin1String(c.balance_colour)));
    db.budget.remove(id);
  }
}

TEST_F(BudgetViewTest, ATypedAmountOrFormulaIsStoredAndTotalsFollowAtOnce) {
  struct Case {
    const char* thousands;
    const char* decimal;
    const char* typed;
    const char* stored;
    const char* shown;
  };
  // Besides the separators, the rows fix some edges: a currency code is ignored in upper or lower
  // case, a code alone or an empty cell counts as 0.00, and ten billion is still accepted. "=10/3"
  // is cut to 3.33 both in storage and on screen.
  const Case cases[] = {
      {".", ",", "1.500,50", "1500.50", "1.500,50"},
      {".", ",", "=1000+500,5", "1500.50", "1.500,50"},
      {",", ".", "1,500.5", "1500.50", "1,500.50"},
      {" ", ",", "1 500,5", "1500.50", "1 500,50"},
      {"_", ".", "1_500.5", "1500.50", "1_500.50"},
      {",", ".", "10,000,000,000", "10000000000.00", "10,000,000,000.00"},
      {",", ".", "usd 250", "250.00", "250.00"},
      {",", ".", "USD", "0.00", "0.00"},
      {",", ".", "", "0.00", "0.00"},
      // The grid keeps what storage keeps: cents.
      {",", ".", "=10/3", "3.33", "3.33"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Set before the page is created, so that the load and the typed text are both read with the
    // same separators.
    db.setting.set("number_thousands_separator", c.thousands);
    db.setting.set("number_decimal_separator", c.decimal);
    auto page = loaded_page();
    type_into(*page, QStringLiteral("Food"), 1, QString::fromUtf8(c.typed));
    EXPECT_EQ(stored(plan_id, food, 1), c.stored);
    EXPECT_EQ(cell(*page, "Food", 1), QString::fromLatin1(c.shown));
    // Row total, subtotal, balance and cards from the grid's own amounts.
    const core::Money food_jan = core::money_to_decimal(c.stored);
    const core::Money expense = food_jan + core::money_to_decimal("1200");
    const core::Money balance = core::money_to_decimal("3000") - expense;
    const core::NumberFormatConfig format{c.thousands, c.decimal};
    const auto usd = [&](core::Money m) {
      // An edit rewrites the affected totals with the currency in front, unlike a load, so the
      // prefix shows that these cells were recomputed in place.
      return QStringLiteral("USD ") +
             QString::fromStdString(core::format_number(m.to_double(), format));
    };
    EXPECT_EQ(cell(*page, "Food", 13), usd(food_jan));
    EXPECT_EQ(cell(*page, "Expense subtotal", 1), usd(expense));
    EXPECT_EQ(cell(*page, "Expense subtotal", 13), usd(expense));
    EXPECT_EQ(cell(*page, "Balance", 1), usd(balance));
    // Income is untouched by an edit of Food, yet its January subtotal is rewritten too and now
    // carries the currency.
    EXPECT_EQ(cell(*page, "Income subtotal", 1), usd(core::money_to_decimal("3000")));
    EXPECT_EQ(card(*page, "budget_expense_card"), usd(expense));
    EXPECT_EQ(card(*page, "budget_balance_card"), usd(balance));
    // The rows not edited keep the bare amounts of the load.
    EXPECT_FALSE(cell(*page, "Rent", 13).startsWith(QStringLiteral("USD")));
    // Frees the code "plan" for the next case.
    db.budget.remove(plan_id);
  }
}

// Amounts such as 0.10 and 0.20 have no exact binary form, so sums kept as floating point could
// drift. The page's running totals have to agree with storage to the cent.
TEST_F(BudgetViewTest, SeveralEditsAddUpToTheCentAndADeficitShowsAtOnce) {
  auto page = loaded_page();
  type_into(*page, QStringLiteral("Rent"), 2, QStringLiteral("0.10"));
  type_into(*page, QStringLiteral("Food"), 2, QStringLiteral("0.20"));
  EXPECT_EQ(cell(*page, "Expense subtotal", 2), QStringLiteral("USD 0.30"));
  EXPECT_EQ(cell(*page, "Balance", 2), QStringLiteral("USD -0.30"));
  // February alone is 0.30 short, but the year still has a surplus of 1,699.70. The warning
  // follows the annual balance, not a single month.
  EXPECT_TRUE(find<QLabel>(*page, "budget_warning")->text().isEmpty());
  // Rent becomes 1200 + 0.10 + 1700.01 = 2900.11 and Food is 100.20, together 3000.31 against 3000
  // of income. The last edit alone tips the year into a deficit of 0.31.
  type_into(*page, QStringLiteral("Rent"), 12, QStringLiteral("=1700+0.01"));
  EXPECT_EQ(card(*page, "budget_expense_card"), QStringLiteral("USD 3,000.31"));
  EXPECT_EQ(card(*page, "budget_balance_card"), QStringLiteral("USD -0.31"));
  EXPECT_EQ(find<QLabel>(*page, "budget_warning")->text(),
            QString::fromStdString(i18n::tr("budget.warning.deficit", "en")));
  // What the page added matches what storage adds on the next load.
  const db::BudgetMatrix matrix = db.budget.get_matrix(plan_id);
  EXPECT_EQ(matrix.totals.expense_annual.to_string(), "3000.31");
  find<QPushButton>(*page, "budget_load")->click();
  // The bare amount without "USD" shows that the grid was filled again from storage and not left
  // as the edits had it.
  EXPECT_EQ(cell(*page, "Expense subtotal", 13), QStringLiteral("3,000.31"));
}

// Each refusal has to do four things: show one warning, write nothing, bring back the stored
// amount, and leave the reason on the cell and in the status.
TEST_F(BudgetViewTest, ARefusedValueIsReportedAndTheStoredValueComesBack) {
  struct Case {
    const char* thousands;
    const char* decimal;
    const char* typed;
    const char* says;  // what the warning holds
    const char* language = "en";
  };
  // Dropping separators blindly would turn "12,50" into 1250 where the comma marks thousands; it
  // must be refused instead. The upper limit is tested one cent past ten billion, the largest
  // amount the accepted cases allow, and a formula's result is held to the same limit.
  const Case cases[] = {
      {",", ".", "-5", "Only positive values are allowed in budget cells."},
      {",", ".", "abc",
       "'abc' is not a number in the format set in Settings (as in 1,234.56), nor a "
       "formula starting with '='."},
      {",", ".", "100+50", "Formulas must start with '='."},
      {",", ".", "=10/0", "Division by zero is not allowed in budget formulas."},
      // Text the separators do not read is never another number, and the
      // refusal says how the book writes one.
      {",", ".", "12,50",
       "'12,50' is not a number in the format set in Settings (as in "
       "1,234.56)"},
      {",", ".", "1e15", "'1e15' is not a number"},
      {".", ",", "12.50",
       "'12.50' is not a number in the format set in Settings (as in "
       "1.234,56)"},
      {".", ",", "1,234.56", "(as in 1.234,56)"},
      {" ", ",", "12.50", "'12.50' is not a number"},
      {"_", ".", "1,500", "'1,500' is not a number"},
      // In the window's language, whatever the reason.
      {".", ",", "12.50",
       "'12.50' no es un número en el formato elegido en Ajustes (como 1.234,56) ni una "
       "fórmula que empiece con '='.",
       "es"},
      {".", ",", "-5", "Las celdas del presupuesto solo admiten valores positivos.", "es"},
      {".", ",", "=2^3", "Operación no permitida: '^'.", "es"},
      {".", ",", "=(1", "Fórmula no válida.", "es"},
      // Past what every other amount field takes.
      {",", ".", "10000000000.01", "Enter a number between 0.00 and 10,000,000,000.00."},
      {".", ",", "=1000000*1000000", "Enter a number between 0,00 and 10.000.000.000,00."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    db.setting.set("language", c.language);
    db.setting.set("number_thousands_separator", c.thousands);
    db.setting.set("number_decimal_separator", c.decimal);
    auto page = loaded_page();
    boxes->shown.clear();
    // Read after the page has been set up, so the amounts stored by `loaded_page()` do not count.
    const std::int64_t before = writes();
    type_into(*page, QStringLiteral("Food"), 1, QString::fromLatin1(c.typed));
    ASSERT_EQ(boxes->shown.size(), 1u);
    const fakes::ShownBox& box = boxes->shown.front();
    EXPECT_EQ(box.level, MessageLevel::Warning);
    EXPECT_EQ(box.title, QString::fromStdString(i18n::tr("budget.title", c.language)));
    // Only a part of the text is required, since some cases give just the telling piece of a
    // longer message.
    EXPECT_TRUE(box.text.contains(QString::fromUtf8(c.says))) << box.text.toStdString();
    // One language only.
    EXPECT_FALSE(box.text.contains(QStringLiteral("Invalid value"))) << box.text.toStdString();
    EXPECT_EQ(writes(), before);
    EXPECT_EQ(stored(plan_id, food, 1), "100.00");
    // Reloaded from storage, with the message on the cell and the status.
    QTableWidget* table = grid(*page);
    // Looked up after the refusal, because the reload may have replaced the item that was typed
    // into.
    QTableWidgetItem* item = table->item(row_of(*page, "Food"), 1);
    EXPECT_EQ(item->text(),
              QString::fromStdString(core::format_number(100.0, {c.thousands, c.decimal})));
    EXPECT_EQ(item->toolTip(), box.text);
    // The reload must not lose the user's place: the refused cell is still the current one, ready
    // for another try.
    EXPECT_EQ(table->currentItem(), item);
    EXPECT_EQ(status(*page), box.text);
    EXPECT_TRUE(find<QLabel>(*page, "budget_status")->styleSheet().contains("#f7c16b"));
    // A good value afterwards clears the tooltip.
    type_into(*page, QStringLiteral("Food"), 1, QStringLiteral("120"));
    // The row is searched again for the same reason as before, and the tooltip must not outlive
    // the value it complained about.
    EXPECT_TRUE(table->item(row_of(*page, "Food"), 1)->toolTip().isEmpty());
    db.budget.remove(plan_id);
  }
}

TEST_F(BudgetViewTest, ReTypingTheStoredAmountWritesAndRecomputesNothing) {
  auto page = loaded_page();
  // The count stays the same although the text changes from "100.00" to "100": the page compares
  // amounts, not text, and then puts the usual format back.
  const std::int64_t before = writes();
  type_into(*page, QStringLiteral("Food"), 1, QStringLiteral("100"));
  EXPECT_EQ(writes(), before);
  EXPECT_EQ(cell(*page, "Food", 1), QStringLiteral("100.00"));
  EXPECT_EQ(cell(*page, "Food", 13), QStringLiteral("100.00"));  // no recompute: no currency
  EXPECT_TRUE(boxes->shown.empty());
}

// Goes through real key presses, which the other edit tests skip by setting the item's text. This
// covers the editor being opened, committed and closed around a store and around a refusal.
TEST_F(BudgetViewTest, EditingThroughTheCellEditorStoresOnceAndSurvivesARefusal) {
  auto page = loaded_page();
  // Without this no editor becomes visible and `open_editor()` returns null.
  page->show();
  const auto edit = [&](const QString& text) {
    QLineEdit* editor = open_editor(*page, row_of(*page, "Rent"), 3);
    ASSERT_NE(editor, nullptr);
    // The editor opens with the present amount in it; selecting everything makes the typed text
    // replace it, not join it.
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
  };
  const std::int64_t before = writes();
  edit(QStringLiteral("=2*(100+50)"));
  // Exactly one row changed, so the Return key and the closing of the editor do not each cause a
  // store.
  EXPECT_EQ(writes(), before + 1);
  EXPECT_EQ(stored(plan_id, rent, 3), "300.00");
  EXPECT_EQ(cell(*page, "Rent", 3), QStringLiteral("300.00"));
  // An unfinished formula. The 300.00 from the first edit has to survive, and a single box shows
  // that the refusal is not repeated when the editor closes.
  edit(QStringLiteral("=2*"));
  QCoreApplication::processEvents();
  EXPECT_EQ(stored(plan_id, rent, 3), "300.00");
  EXPECT_EQ(cell(*page, "Rent", 3), QStringLiteral("300.00"));
  EXPECT_EQ(boxes->shown.size(), 1u);
}

// Ctrl+V on a selected cell with no editor open: one value is read as if
// typed there; a block fills the month cells from there in one write, or is
// refused whole with the reason, the cells as stored.
TEST_F(BudgetViewTest, APasteIntoTheSelectedCellIsStoredAsReadOrRefusedWithAMessage) {
  auto page = loaded_page();
  page->show();
  QTableWidget* table = grid(*page);
  // Rent and Food stand in adjacent rows, in one order or the other.
  const int first = std::min(row_of(*page, "Rent"), row_of(*page, "Food"));
  ASSERT_EQ(std::abs(row_of(*page, "Rent") - row_of(*page, "Food")), 1);
  const std::int64_t first_id = first == row_of(*page, "Rent") ? rent : food;
  const std::int64_t second_id = first_id == rent ? food : rent;
  // Focus must be on the table and not in an editor, so that Ctrl+V reaches the page's own paste.
  // The boxes are cleared first, so they describe this paste alone.
  const auto paste = [&](int row, int column, const QString& text) {
    boxes->shown.clear();
    table->setFocus();
    table->setCurrentCell(row, column);
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(table, Qt::Key_V, Qt::ControlModifier);
    QCoreApplication::processEvents();
  };
  // Returns an AssertionResult so that a failure prints the number of boxes or the text actually
  // shown, not just "false".
  const auto refused_with = [&](const QString& says) {
    if (boxes->shown.size() != 1u)
      return ::testing::AssertionFailure() << boxes->shown.size() << " boxes";
    if (!boxes->shown.front().text.contains(says))
      return ::testing::AssertionFailure() << boxes->shown.front().text.toStdString();
    return ::testing::AssertionSuccess();
  };

  // A single pasted value may be a formula, as if typed: 2 * 125 is stored as 250.00.
  paste(first, 2, QStringLiteral("=2*125"));
  EXPECT_TRUE(boxes->shown.empty());
  EXPECT_EQ(stored(plan_id, first_id, 2), "250.00");
  paste(first, 2, QStringLiteral("12,50"));
  EXPECT_TRUE(refused_with(QStringLiteral("'12,50' is not a number")));
  EXPECT_EQ(stored(plan_id, first_id, 2), "250.00");

  // A block as a spreadsheet copies it, rows ended by line breaks.
  paste(first, 4, QStringLiteral("10\t20.5\r\n30\t\n"));
  // Tabs separate months and line breaks separate rows. The break at the end adds no third row,
  // which would otherwise have landed on the subtotal and refused the block.
  EXPECT_TRUE(boxes->shown.empty());
  EXPECT_EQ(stored(plan_id, first_id, 4), "10.00");
  EXPECT_EQ(stored(plan_id, first_id, 5), "20.50");
  EXPECT_EQ(stored(plan_id, second_id, 4), "30.00");
  EXPECT_EQ(stored(plan_id, second_id, 5), "0.00");  // an empty cell of the block is 0
  // The row total carries the currency, so the totals were recomputed after the block was stored.
  EXPECT_TRUE(cell(*page, "Rent", 13).startsWith(QStringLiteral("USD ")));

  // Into the open editor: its text is the cell's entry, read the same way.
  const auto paste_in_editor = [&](int row, int column, const QString& text) {
    boxes->shown.clear();
    QLineEdit* editor = open_editor(*page, row, column);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QGuiApplication::clipboard()->setText(text);
    editor->paste();
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor's text is committed once the key has returned, and a
    // refusal answered after that.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  };
  paste_in_editor(first, 3, QStringLiteral("77.5"));
  EXPECT_TRUE(boxes->shown.empty());
  EXPECT_EQ(stored(plan_id, first_id, 3), "77.50");
  // In an open editor a tab does not split the text into cells: "1", tab, "2" is one entry, not a
  // number, and is refused. The same text pasted on a selected cell would fill two months.
  paste_in_editor(first, 3, QStringLiteral("1\t2"));
  EXPECT_EQ(boxes->shown.size(), 1u);
  EXPECT_EQ(stored(plan_id, first_id, 3), "77.50");

  // One reading serves all the refusals below, since none of them may change a row.
  const std::int64_t before = writes();
  struct Refusal {
    const char* name;
    int row;
    int column;
    QString text;
    QString says;
  };
  const QString outside = QStringLiteral("every value must land on a month cell of a category");
  // In the first two cases some values of the block are good, and they must not be stored either.
  // Column 12 is December, so a second value would fall on the year's total in column 13. `first +
  // 1` is the last expense category, so a second row would fall on the subtotal.
  const std::vector<Refusal> refusals{
      {"one value of a block unreadable", first, 6, QStringLiteral("1\t2\n3\tabc"),
       QStringLiteral("'abc' is not a number")},
      {"more decimals than cents", first, 6, QStringLiteral("1\t2.125"),
       QStringLiteral("Enter at most 2 decimals.")},
      {"past the year's last month", first, 12, QStringLiteral("1\t2"), outside},
      {"over a subtotal row", first + 1, 6, QStringLiteral("1\n2"), outside},
      {"into the row total", first, 13, QStringLiteral("5"), outside},
      {"an empty clipboard", first, 6, QString(), QStringLiteral("There is no value to paste")},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    paste(r.row, r.column, r.text);
    EXPECT_TRUE(refused_with(r.says));
    EXPECT_EQ(writes(), before);
    // June and July are where the readable values of the blocks would have gone; both must still
    // be zero after every refusal.
    EXPECT_EQ(stored(plan_id, first_id, 6), "0.00");
    EXPECT_EQ(stored(plan_id, first_id, 7), "0.00");
    EXPECT_TRUE(status(*page).contains(r.says)) << status(*page).toStdString();
  }
  // A refusal's message goes once a later paste, or a typed value, is stored.
  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed);
    // A value pasted on the row total is refused each time, which puts a message in the status for
    // the next step to clear. The assertion makes sure that there was one.
    paste(first, 13, QStringLiteral("5"));
    ASSERT_TRUE(status(*page).contains(outside));
    if (typed)
      type_into(*page, QStringLiteral("Food"), 8, QStringLiteral("45"));
    else
      paste(first, 8, QStringLiteral("40\t41"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(status(*page).contains(outside)) << status(*page).toStdString();
  }
}

// The typed value is valid here and the failure comes from storage, whose category is gone. The
// page has to answer with a box and show the plan as it now is, without the Food row.
TEST_F(BudgetViewTest, AFailedStoreIsReportedAndThePlanReloaded) {
  auto page = loaded_page();
  // Deleted on another page while this grid still shows it.
  db.category.remove(food);
  type_into(*page, QStringLiteral("Food"), 1, QStringLiteral("55"));
  ASSERT_EQ(boxes->shown.size(), 1u);
  EXPECT_EQ(boxes->shown.front().title, QStringLiteral("Budgets"));
  EXPECT_EQ(first_column(*page), (QStringList{"Income", "Salary", "Income subtotal", "Expenses",
                                              "Rent", "Expense subtotal", "Balance"}));
}

// --------------------------------------------------------------- commands

TEST_F(BudgetViewTest, CreateSelectsAndLoadsTheNewBudgetOrReportsWhyNot) {
  // The one budget present at the start. It supplies the duplicate code and is the selection each
  // failed creation must leave in place.
  db.budget.create("taken", 2024, "USD");
  struct Case {
    const char* name;
    BudgetDraft draft;
    const char* warning;  // nothing for a success
  };
  // A text means that exact warning, null means a warning with some text, and an empty string
  // means success. The successful case comes last because the failing ones also check that just
  // one budget exists.
  const Case cases[] = {
      {"duplicate code", {"taken", 2026, "USD"}, "A budget with that code already exists."},
      {"year out of range", {"old", 1800, "USD"}, nullptr},
      {"blank code", {"   ", 2026, "USD"}, nullptr},
      {"created", {"holidays", 2026, "EUR"}, ""},
  };
  auto page = make_page();
  page->refresh();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes->shown.clear();
    draft = c.draft;
    // Taken before the form opens, to show that a failure changes neither the selection nor the
    // list.
    const auto selected_before = page->state().current_budget_id;
    page->open_create_dialog();
    if (c.warning != nullptr && *c.warning == '\0') {
      EXPECT_TRUE(boxes->shown.empty());
      auto* picker = find<QComboBox>(*page, "budget_picker");
      EXPECT_EQ(picker->currentText(), QStringLiteral("★ holidays | 2026 | EUR"));
      // A new budget is selected and loaded in one go, unlike a picked one, which stays pending
      // until Load is pressed.
      EXPECT_EQ(page->state().loaded_budget_id, page->state().current_budget_id);
      // All eight rows appear although the budget has no amounts: categories are listed at zero
      // and not left out.
      EXPECT_EQ(first_column(*page).size(), 8);
      EXPECT_EQ(status(*page), STATUS_LOADED);
      EXPECT_EQ(db.setting.get("active_budget_code"), std::string("holidays"));
      continue;
    }
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown.front().level, MessageLevel::Warning);
    EXPECT_EQ(boxes->shown.front().title, QStringLiteral("Budgets"));
    if (c.warning != nullptr)
      EXPECT_EQ(boxes->shown.front().text, QString::fromLatin1(c.warning));
    else
      EXPECT_FALSE(boxes->shown.front().text.isEmpty());
    EXPECT_EQ(page->state().current_budget_id, selected_before);
    EXPECT_EQ(db.budget.list().size(), 1u);
  }
  // A form that is not accepted does nothing at all.
  draft.reset();
  boxes->shown.clear();
  page->open_create_dialog();
  EXPECT_TRUE(boxes->shown.empty());
  EXPECT_EQ(db.budget.list().size(), 2u);
  // Four cases and the cancelled form: the form was opened each time, whatever came of it.
  EXPECT_EQ(forms_opened, 5);
}

TEST_F(BudgetViewTest, ProposeAsksBeforeReplacingAndLoadsTheProposal) {
  auto page = loaded_page();
  // No history before 2025 yet: declined with the storage's reason.
  boxes->answer = true;
  // The question comes before the history is looked at, so the answer is yes here and the proposal
  // still fails. The amounts must stay as they were.
  find<QPushButton>(*page, "budget_propose")->click();
  ASSERT_EQ(boxes->questions.size(), 1u);
  EXPECT_EQ(boxes->questions.front(),
            QStringLiteral("Budgets: This budget already has amounts. Do you want to replace them "
                           "with the initial proposal?"));
  ASSERT_EQ(boxes->shown.size(), 1u);
  EXPECT_EQ(boxes->shown.front().level, MessageLevel::Info);
  EXPECT_FALSE(boxes->shown.front().text.isEmpty());
  EXPECT_EQ(stored(plan_id, food, 1), "100.00");

  const std::int64_t account = ledger.account("Bank", "10000");
  // Three months of history in 2024 are spread over twelve: Food 3 * 120 / 12 = 30.00 and Salary 3
  // * 1200 / 12 = 300.00 a month.
  for (const char* date : {"2024-01-10", "2024-02-10", "2024-03-10"}) {
    ledger.expense(account, "120", date, "Food");
    ledger.income(account, "1200", date, "Salary");
  }
  boxes->shown.clear();
  // Answering no must leave the amounts alone and show nothing more, even though a proposal could
  // now be made.
  boxes->answer = false;
  find<QPushButton>(*page, "budget_propose")->click();
  EXPECT_TRUE(boxes->shown.empty());
  EXPECT_EQ(stored(plan_id, food, 1), "100.00");

  boxes->answer = true;
  find<QPushButton>(*page, "budget_propose")->click();
  ASSERT_EQ(boxes->shown.size(), 1u);
  EXPECT_EQ(boxes->shown.front().text,
            QStringLiteral("An initial proposal was loaded using the monthly average from year "
                           "2024."));
  EXPECT_EQ(stored(plan_id, food, 1), "30.00");
  EXPECT_EQ(cell(*page, "Food", 1), QStringLiteral("30.00"));
  // July had no income in 2024, so its 300.00 shows that the average is laid over the whole year
  // and not just the months with history.
  EXPECT_EQ(cell(*page, "Salary", 7), QStringLiteral("300.00"));
  EXPECT_EQ(status(*page), STATUS_LOADED);
}

TEST_F(BudgetViewTest, DeleteAsksThenMovesTheSelectionOrEmptiesThePage) {
  // Created before the page, so that it is in the picker when the selection has to move to it. It
  // belongs to 2024 and is therefore not chosen first.
  const std::int64_t keep = db.budget.create("keep", 2024, "USD").id;
  auto page = loaded_page();
  ASSERT_EQ(page->state().current_budget_id, plan_id);

  // `answer` is still false here: the question is asked and recorded, and both budgets remain.
  find<QPushButton>(*page, "budget_delete")->click();
  ASSERT_EQ(boxes->questions.size(), 1u);
  EXPECT_EQ(boxes->questions.front(),
            QStringLiteral("Budgets: Delete budget 'plan'?\n\nThis action cannot be undone."));
  EXPECT_EQ(db.budget.list().size(), 2u);

  boxes->answer = true;
  find<QPushButton>(*page, "budget_delete")->click();
  EXPECT_EQ(db.budget.list().size(), 1u);
  EXPECT_EQ(page->state().current_budget_id, keep);
  EXPECT_EQ(picker_entries(*page), QStringList{QStringLiteral("★ keep | 2024 | USD")});
  // The budget that takes over is selected but not loaded, and the deleted plan's rows are gone
  // from the grid.
  EXPECT_EQ(status(*page), STATUS_PENDING);
  EXPECT_EQ(grid(*page)->rowCount(), 0);

  // Deleting the last budget takes the page back to its empty state, where only creating one is
  // possible.
  find<QPushButton>(*page, "budget_delete")->click();
  EXPECT_TRUE(db.budget.list().empty());
  EXPECT_EQ(status(*page), STATUS_EMPTY);
  EXPECT_TRUE(picker_entries(*page).isEmpty());
  EXPECT_FALSE(find<QPushButton>(*page, "budget_delete")->isEnabled());
  EXPECT_TRUE(find<QPushButton>(*page, "budget_new")->isEnabled());
}

TEST_F(BudgetViewTest, SetAsDefaultMovesTheStarAndSaysSo) {
  db.budget.create("first", 2025, "USD");
  const std::int64_t second = db.budget.create("second", 2025, "USD").id;
  auto page = make_page();
  page->refresh();
  auto* picker = find<QComboBox>(*page, "budget_picker");
  picker->setCurrentIndex(picker->findData(QVariant::fromValue(second)));
  // The second round repeats the command on a budget that is already the default, which must give
  // the same message and the same list.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    boxes->shown.clear();
    find<QPushButton>(*page, "budget_set_default")->click();
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown.front().text,
              QStringLiteral("'second' is now the default budget for year 2025."));
    EXPECT_EQ(picker_entries(*page), (QStringList{QStringLiteral("★ second | 2025 | USD"),
                                                  QStringLiteral("first | 2025 | USD")}));
    // The list is reordered when the star moves, from second place to first, and the selection has
    // to follow the budget and not its position.
    EXPECT_EQ(page->state().current_budget_id, second);
  }
}

// ---------------------------------------------------------------- restore

TEST_F(BudgetViewTest, AfterARestoreThePageStartsOverAndNeverWritesIntoAnotherBudget) {
  // The backup holds "other" under the id the page's budget gets later.
  const std::int64_t other = db.budget.create("other", 2025, "USD").id;
  // Taken while "other" still exists, so restoring it brings that budget back under its old id.
  const auto backup = db.backup.create(dir / "before.db");
  db.budget.remove(other);
  auto page = loaded_page();
  // After the removal SQLite may hand out the same id again. A page that checked only the id would
  // then take the restored budget for the one it had loaded.
  ASSERT_EQ(plan_id, other) << "the ids must collide for this test to mean anything";

  db.backup.restore(backup);
  // Edited before the window got round to a refresh.
  type_into(*page, QStringLiteral("Food"), 1, QStringLiteral("999"));
  // The 999 typed into the old grid must reach no budget. "0.00" and not "missing" shows that the
  // category is still in the restored plan, without an amount.
  EXPECT_EQ(stored(other, food, 1), "0.00");
  EXPECT_EQ(db.budget.get(other)->code, "other");
  // The page drops its loaded plan as soon as the edit reveals the restore, selects from the
  // restored list and waits for Load again.
  EXPECT_EQ(page->state().loaded_budget_id, std::nullopt);
  EXPECT_EQ(page->state().current_budget_id, other);
  EXPECT_EQ(picker_entries(*page), QStringList{QStringLiteral("★ other | 2025 | USD")});
  EXPECT_EQ(status(*page), STATUS_PENDING);
  EXPECT_EQ(grid(*page)->rowCount(), 0);

  // A refresh after a restore also reads the list of the restored file.
  db.budget.create("later", 2026, "USD");
  // "later" was created without the page being told. Finding two entries after the refresh shows
  // that a restore alone makes the page read its list again.
  const auto second_backup = db.backup.create(dir / "second.db");
  db.backup.restore(second_backup);
  page->refresh();
  EXPECT_EQ(picker_entries(*page).size(), 2);
}

TEST_F(BudgetViewTest, TheCategoryColumnTakesAFifthOfTheWidthButNeverLessThanTheMinimum) {
  auto page = loaded_page();
  page->show();
  // One width well below and one above the usual 1400 used by `make_page()`, so both a narrow and
  // a wide grid are measured.
  for (int width : {600, 1800}) {
    SCOPED_TRACE(width);
    page->resize(width, 900);
    // Lets the resize reach the table and its header before they are measured.
    QCoreApplication::processEvents();
    // The fifth is taken from the viewport, which leaves out the frame and scroll bars, so it is
    // read after the layout and not derived from `width`. The fraction is cut, not rounded: a
    // fifth of 1,004 would be 200.
    const int viewport = grid(*page)->viewport()->width();
    EXPECT_EQ(grid(*page)->columnWidth(0),
              std::max(CATEGORY_COLUMN_MIN_WIDTH, static_cast<int>(0.2 * viewport)));
  }
}

}  // namespace
}  // namespace kelvo::ui
