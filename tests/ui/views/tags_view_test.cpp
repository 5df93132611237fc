/*
 * Tests the tags page against real rows in the fixture's database, with its forms, questions and
 * menus answered by the test. A test prepares tags through the database, builds the page, then
 * acts on it by button, mouse or direct call. It checks the stored names separately from the
 * table's rows, so a change that is stored but not shown, or shown but not stored, is caught.
 * Answers to a form or a question must be set before the action, because the action runs the
 * dialog before it returns.
 */
#include "kelvo/ui/views/tags_view.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "kelvo/ui/dialogs/tag_dialog.hpp"
#include "page_fixture.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::ui {
namespace {

// Adds to the page fixture what the tags page needs: its service, a builder for accounts and
// movements, and helpers that find widgets by object name.
class TagsViewTest : public page_test::PageTest {
 protected:
  // The page gets a fixed size and is shown, because the mouse clicks and the painted colours
  // below need rows with a real place on the screen.
  std::unique_ptr<TagsView> make_page() {
    auto page = std::make_unique<TagsView>(TagsViewContext{context(), service});
    page->resize(800, 500);
    page->show();
    return page;
  }
  // Writes the tag straight to the database, so a page that is already open does not show it until
  // its next refresh.
  std::int64_t tag(const std::string& name, const std::string& color = "#888888",
                   const std::string& icon = "") {
    return db.tag.create({.name = name, .color = color, .icon = icon}).id;
  }
  // A function that returns a value cannot use ASSERT, so a missing button is recorded as a
  // failure and null is returned.
  QPushButton* button(TagsView& page, const char* name) {
    auto* found = page.findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  static void select(TagsView& page, int row) {
    page.table()->setCurrentCell(row, 0);
    page.table()->selectRow(row);
  }
  // A form answer that types the name and keeps everything else.
  static std::function<int(QDialog&)> name_as(const QString& name) {
    // The name is captured by value because the answer runs later, when the page opens its form,
    // and the argument may be gone by then. The cast to a reference throws if another kind of
    // dialog turns up.
    return [name](QDialog& dialog) {
      dynamic_cast<TagDialog&>(dialog).name_edit()->setText(name);
      return press_ok(dialog);
    };
  }
  // Reads the database and not the table, so it tells what was really stored.
  QStringList stored_names() {
    QStringList names;
    for (const auto& t : db.tag.list())
      names.push_back(QString::fromStdString(t.name));
    return names;
  }

  app::view_services::TagsViewService service{db};
  test::LedgerBuilder ledger{db};
};

TEST_F(TagsViewTest, RowsShowIconNameMonthCountAndColour) {
  const std::int64_t account = ledger.account("Bank", "100");
  const std::int64_t trip = tag("Trip", "#3366CC", "✈️");
  tag("Work", "#00aa00");
  // The last day of May lies just outside the month and the first of June just inside, so of the
  // three tagged expenses two are counted.
  const std::int64_t earlier = ledger.expense(account, "5", "2024-05-31");
  const std::int64_t now_a = ledger.expense(account, "5", "2024-06-01");
  const std::int64_t now_b = ledger.expense(account, "5", "2024-06-14");
  db.tag.set_for_transaction(earlier, {trip});
  db.tag.set_for_transaction(now_a, {trip});
  db.tag.set_for_transaction(now_b, {trip});

  // The constructor fills the table once.
  const auto page = make_page();
  EXPECT_EQ(headers(page->table()), (QStringList{"Tag", "Txns (month)", "Color"}));
  // Each row is joined with " | ". The last cell has no text, since its colour is painted and
  // carried in the item's data instead.
  EXPECT_EQ(rows(page->table()), (QStringList{"✈️ Trip | 2 | ", "Work | 0 | "}));
  EXPECT_EQ(page->table()->item(0, 0)->data(Qt::UserRole).toLongLong(), trip);
  EXPECT_EQ(page->table()->item(0, 1)->textAlignment(),
            static_cast<int>(Qt::AlignRight | Qt::AlignVCenter));
  EXPECT_FALSE(page->table()->item(0, 2)->flags() & Qt::ItemIsSelectable);
  // The tooltip shows the colour in capitals while the painting role holds it in lower case, the
  // form QColor::name() gives.
  EXPECT_EQ(page->table()->item(0, 2)->toolTip(), QStringLiteral("#3366CC"));
  EXPECT_EQ(page->table()->item(0, 2)->data(TAG_SWATCH_COLOR_ROLE).toString(),
            QStringLiteral("#3366cc"));

  set_language("es");
  page->refresh();
  EXPECT_EQ(headers(page->table()), (QStringList{"Etiqueta", "Movs. (mes)", "Color"}));
  EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("page_title"))->text(),
            QStringLiteral("Etiquetas"));
}

TEST_F(TagsViewTest, AnUnreadableColourIsPaintedGreyAndNeverEntersTheStyleSheet) {
  const struct {
    std::string stored;
    QString shown;
  } cases[] = {
      {"red;background-image:url(/etc/passwd)", "#888888"},
      {"#fff}QWidget{color:red", "#888888"},
      {"", "#888888"},
      {"not a colour", "#888888"},
      {"teal", "#008080"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Leaves a single tag in each pass, so row 0 is always the one under test.
    sql().execute("DELETE FROM tags");
    // Created with a valid colour and changed by SQL afterwards, so the odd text reaches the page
    // without passing through the normal way of creating a tag.
    const std::int64_t id = tag("Odd");
    // Stored the way a phone's catalog push could leave it.
    sql().execute("UPDATE tags SET color = ? WHERE id = ?", {c.stored, id});
    const auto page = make_page();
    const QTableWidgetItem* cell = page->table()->item(0, 2);
    EXPECT_EQ(cell->toolTip(), c.shown.toUpper());
    EXPECT_EQ(cell->data(TAG_SWATCH_COLOR_ROLE).toString(), c.shown);
    // What is painted: the centre of the cell, inside the square's border.
    const QRect rect = page->table()->visualItemRect(cell);
    // The picture is measured in device pixels while the cell's rectangle is in logical ones,
    // hence the ratio: at a ratio of 2, a centre of (100, 15) is read at (200, 30).
    const QImage picture = page->table()->viewport()->grab().toImage();
    const qreal ratio = picture.devicePixelRatio();
    EXPECT_EQ(picture
                  .pixelColor(QPoint(static_cast<int>(rect.center().x() * ratio),
                                     static_cast<int>(rect.center().y() * ratio)))
                  .name(),
              c.shown);
  }
}

TEST_F(TagsViewTest, AddEditAndDeleteStoreAndRefresh) {
  tag("Alpha");
  const auto page = make_page();
  on_dialog = name_as(QStringLiteral("Beta"));
  button(*page, "tags_add_button")->click();
  EXPECT_EQ(stored_names(), (QStringList{"Alpha", "Beta"}));
  EXPECT_EQ(page->table()->rowCount(), 2);

  select(*page, 1);
  on_dialog = name_as(QStringLiteral("Gamma"));
  // An item view reports a double click only on the item pressed before it, so a plain click on
  // the same row comes first.
  QTest::mouseClick(page->table()->viewport(), Qt::LeftButton, {}, cell_point(page->table(), 1));
  QTest::mouseDClick(page->table()->viewport(), Qt::LeftButton, {}, cell_point(page->table(), 1));
  EXPECT_EQ(stored_names(), (QStringList{"Alpha", "Gamma"}));
  EXPECT_EQ(page->table()->item(1, 0)->text(), QStringLiteral("Gamma"));

  select(*page, 0);
  // One answer for each question, used in order: the first click is declined and keeps the tag,
  // the second is confirmed and removes it.
  boxes->answers = {false, true};
  button(*page, "tags_delete_button")->click();
  EXPECT_EQ(stored_names(), (QStringList{"Alpha", "Gamma"}));
  button(*page, "tags_delete_button")->click();
  EXPECT_EQ(boxes->questions,
            QStringList(2, "Delete Tag: Delete tag 'Alpha'?\n\nThis action cannot be undone."));
  EXPECT_EQ(stored_names(), QStringList{"Gamma"});
  EXPECT_EQ(rows(page->table()), QStringList{"Gamma | 0 | "});
  // Only the add and the edit open a form; the two delete clicks ask a question and add nothing
  // here.
  EXPECT_EQ(dialogs, (QStringList{"kelvo::ui::TagDialog", "kelvo::ui::TagDialog"}));
}

TEST_F(TagsViewTest, ATakenNameWarnsAndLeavesTheTableAlone) {
  set_language("es");
  tag("Trip");
  tag("Work");
  const auto page = make_page();
  const QStringList before = rows(page->table());
  const struct {
    const char* name;
    std::function<void()> act;
    QString warning;
  } cases[] = {
      {"add a taken name",
       [&] {
         on_dialog = name_as(QStringLiteral("Trip"));
         page->open_add_dialog();
       },
       "Validación: La etiqueta ya existe."},
      {"rename onto another tag",
       [&] {
         // Row 1 is "Work", so this tries to give a second tag the name "Trip".
         select(*page, 1);
         on_dialog = name_as(QStringLiteral("Trip"));
         page->open_edit_dialog();
       },
       "Validación: La etiqueta ya existe."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the warning of the case before, so each case has to produce exactly one of its own.
    boxes->clear();
    c.act();
    EXPECT_EQ(boxes->shown(), QStringList{c.warning});
    EXPECT_EQ(boxes->boxes.at(0).level, MessageLevel::Warning);
    EXPECT_EQ(stored_names(), (QStringList{"Trip", "Work"}));
    EXPECT_EQ(rows(page->table()), before);
  }
}

TEST_F(TagsViewTest, NothingSelectedDoesNothingAndTheMenuRunsItsEntry) {
  tag("Alpha");
  tag("Beta");
  const auto page = make_page();
  // Clears the current cell, as nothing chosen is the case to test here; both commands must then
  // return without a form or a question.
  page->table()->setCurrentCell(-1, -1);
  page->open_edit_dialog();
  page->delete_selected();
  EXPECT_TRUE(dialogs.isEmpty());
  EXPECT_TRUE(boxes->questions.isEmpty());

  QStringList seen;
  // Stands in for showing the menu, which would wait for a person. It notes the entries and
  // returns the delete action as the one chosen.
  page->set_context_menu_runner([&seen](QMenu& menu, const QPoint&) {
    seen = entries(menu);
    return menu.findChild<QAction*>(QStringLiteral("tags_menu_delete"));
  });
  // Below the rows: no menu.
  page->open_context_menu(cell_point(page->table(), 1) + QPoint(0, 200));
  // The runner was never called, so no menu was offered there.
  EXPECT_TRUE(seen.isEmpty());
  boxes->answers = {true};
  // No row is selected at this point, yet the delete hits "Beta". The menu must therefore select
  // the row under the pointer before its command runs.
  page->open_context_menu(cell_point(page->table(), 1));
  EXPECT_EQ(seen, (QStringList{"✏ Edit", "🗑 Delete"}));
  EXPECT_EQ(stored_names(), QStringList{"Alpha"});
}

}  // namespace
}  // namespace kelvo::ui
