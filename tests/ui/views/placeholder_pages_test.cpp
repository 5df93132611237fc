/*
 * Checks two placeholder pages built straight from a view context: their title follows the stored
 * language, and they count refreshes and record calls. The fixture supplies the database, seams
 * and services. The tests drive a page through its public methods and then read back its label,
 * counter and call list.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <functional>
#include <memory>

#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/views/categories_view.hpp"
#include "kelvo/ui/views/placeholder_page.hpp"
#include "kelvo/ui/views/settings_view.hpp"
#include "support/database_fixture.hpp"

namespace kelvo::ui {
namespace {

// Pages built from a context alone, without the window or its page stack.
class PlaceholderPagesTest : public test::DatabaseTest {
 protected:
  ViewSeams seams;
  AsyncWork async;
  // Members are initialised in declaration order, so seams and async must stay above the context
  // built from them.
  ViewContext context{db, seams, async};
  app::view_services::CategoriesViewService categories{db};
  app::view_services::SettingsViewService settings{db};
};

TEST_F(PlaceholderPagesTest, EachRefreshShowsTheNameInTheLanguageStoredThen) {
  const struct {
    const char* name;
    // A builder rather than a finished page, so each page is created after its case has stored
    // English.
    std::function<std::unique_ptr<PlaceholderPage>()> build;
    const char* english;
    const char* spanish;
  } cases[] = {
      {"categories",
       [&] {
         return std::make_unique<CategoriesView>(CategoriesViewContext{context, categories});
       },
       "📁  Categories", "📁  Categorías"},
      {"settings",
       [&] {
         return std::make_unique<SettingsView>(SettingsViewContext{context, settings});
       },
       "⚙️   Settings", "⚙️   Ajustes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db.setting.set("language", "en");
    const auto page = c.build();
    auto* title = page->findChild<QLabel*>(QStringLiteral("page_title"));
    ASSERT_NE(title, nullptr);
    page->refresh();
    EXPECT_EQ(title->text(), QString::fromUtf8(c.english));
    db.setting.set("language", "es");
    // The same page is refreshed again, so the title has to be read from the setting each time.
    page->refresh();
    EXPECT_EQ(title->text(), QString::fromUtf8(c.spanish));
    EXPECT_EQ(page->refresh_count(), 2);
    EXPECT_TRUE(page->calls().isEmpty());
  }
}

TEST_F(PlaceholderPagesTest, APageHoldsTheServiceItWasGivenAndRecordsItsEntryPoints) {
  CategoriesView page(CategoriesViewContext{context, categories});
  EXPECT_EQ(&page.service(), &categories);
  page.open_add_income_dialog();
  page.open_add_expense_dialog();
  EXPECT_EQ(page.calls(), (QStringList{QStringLiteral("open_add_income_dialog"),
                                       QStringLiteral("open_add_expense_dialog")}));
  // Neither construction nor the two entry points count as a refresh.
  EXPECT_EQ(page.refresh_count(), 0);
}

}  // namespace
}  // namespace kelvo::ui
