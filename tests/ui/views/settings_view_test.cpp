/*
 * Drives the settings page through its widgets and compares three outcomes: what the fields show,
 * what lands in the fixture's database, and which signals go out. Values are stored before the
 * page is built, since the page reads them on construction and again on refresh. A test then edits
 * the fields, saves, and reads the keys back through stored(). Signals are gathered in one list,
 * so their order is checked along with their values. The local model runtime is replaced by a
 * fake, which lets the model controls be tested with no llama.cpp and no model files.
 */
#include "kelvo/ui/views/settings_view.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <memory>

#include "dialogs/dialog_fixture.hpp"
#include "kelvo/database/database.hpp"
#include "widget_values.hpp"

namespace kelvo::ui {
namespace {

// Answers with the two values it was built with, so a test decides both whether the runtime is
// there and which models it finds.
class FakeRuntime final : public SettingsRuntime {
 public:
  // The two values are independent on purpose: one test passes false together with a model name,
  // to show that availability decides and not the list.
  FakeRuntime(bool available, QStringList models)
      : available_(available), models_(std::move(models)) {}
  bool is_llama_cpp_available() const override { return available_; }
  QStringList discover_models() const override { return models_; }

 private:
  bool available_;
  QStringList models_;
};

using test_widgets::combo_texts;

// Picks an entry by its item data, not its label, so the same call works whatever language the
// page is in. findData gives -1 for a missing value, and the ASSERT then leaves this helper only;
// the calling test goes on with the combo unchanged.
void select(QComboBox* combo, const QString& data) {
  const int index = combo->findData(data);
  ASSERT_GE(index, 0) << data.toStdString();
  combo->setCurrentIndex(index);
}

class SettingsViewTest : public dialog_test::DialogTest {
 protected:
  // Fixes the language before any page exists, because the expected labels and messages are
  // compared word for word.
  SettingsViewTest() { set_language("en"); }

  // Builds a page and shows it, since isVisible() is false for each child of a window that was not
  // shown. The handlers are connected after construction, so the list holds only what is emitted
  // from then on. They capture the fixture, so the page must not outlive it; the tests keep it in
  // a local variable.
  std::unique_ptr<SettingsView> make_page(
      std::shared_ptr<const SettingsRuntime> runtime = nullptr) {
    auto page = std::make_unique<SettingsView>(SettingsViewContext{context(), service}, nullptr,
                                               std::move(runtime));
    page->resize(900, 900);
    page->show();
    // "signal:value" of each signal, in the order emitted.
    QObject::connect(page.get(), &SettingsView::settings_saved,
                     [this](const QString& v) { emitted << "settings_saved:" + v; });
    QObject::connect(page.get(), &SettingsView::language_changed,
                     [this](const QString& v) { emitted << "language_changed:" + v; });
    QObject::connect(page.get(), &SettingsView::theme_changed,
                     [this](const QString& v) { emitted << "theme_changed:" + v; });
    return page;
  }
  // A runtime that is present and finds exactly these models; an empty list stands for an
  // installation without models.
  static std::shared_ptr<const SettingsRuntime> runtime(QStringList models) {
    return std::make_shared<FakeRuntime>(true, std::move(models));
  }
  std::string stored(const char* key) { return db.setting.get(key).value_or("<none>"); }

  app::view_services::SettingsViewService service{db};
  // Grows across all pages a test builds, so a test that makes several clears it between them.
  QStringList emitted;
};

TEST_F(SettingsViewTest, SavingWithoutAnyChangeStillEmitsTheThreeSignalsInOrder) {
  db.setting.set("username", "Ana");
  db.setting.set("theme", "light_blue.xml");
  auto page = make_page();
  EXPECT_EQ(page->username_edit()->text(), QStringLiteral("Ana"));
  EXPECT_EQ(page->theme_combo()->currentData().toString(), QStringLiteral("light_blue.xml"));
  // Clicks the button here, where other tests call save() directly, so the button's own connection
  // is covered as well.
  page->save_button()->click();
  EXPECT_EQ(emitted, (QStringList{"settings_saved:Ana", "language_changed:en",
                                  "theme_changed:light_blue.xml"}));
  EXPECT_EQ(stored("username"), "Ana");
  EXPECT_EQ(stored("theme"), "light_blue.xml");
  EXPECT_TRUE(boxes->boxes.empty());
}

TEST_F(SettingsViewTest, TheChosenValuesAreStoredAndSentOut) {
  auto page = make_page();
  // The spaces around the name are dropped before it is stored and sent: "  Luis  " becomes "Luis"
  // in both places.
  page->username_edit()->setText(QStringLiteral("  Luis  "));
  select(page->language_combo(), QStringLiteral("es"));
  select(page->theme_combo(), QStringLiteral("dark_pink.xml"));
  select(page->currency_combo(), QStringLiteral("EUR"));
  select(page->thousands_combo(), QStringLiteral("."));
  select(page->decimal_combo(), QStringLiteral(","));
  page->save();
  EXPECT_EQ(emitted, (QStringList{"settings_saved:Luis", "language_changed:es",
                                  "theme_changed:dark_pink.xml"}));
  EXPECT_EQ(stored("username"), "Luis");
  EXPECT_EQ(stored("language"), "es");
  EXPECT_EQ(stored("default_currency"), "EUR");
  EXPECT_EQ(stored("number_thousands_separator"), ".");
  EXPECT_EQ(stored("number_decimal_separator"), ",");
}

TEST_F(SettingsViewTest, EqualSeparatorsWarnInTheNewlyChosenLanguageAndChangeNothing) {
  db.setting.set("username", "Ana");
  auto page = make_page();
  page->username_edit()->setText(QStringLiteral("Other"));
  // The name and the language are changed too, so that a save which stored some fields before
  // refusing the separators would show up below. The warning must already be in Spanish although
  // the stored language is still "en".
  select(page->language_combo(), QStringLiteral("es"));
  select(page->thousands_combo(), QStringLiteral("."));
  select(page->decimal_combo(), QStringLiteral("."));
  page->save_button()->click();
  ASSERT_EQ(boxes->boxes.size(), 1U);
  EXPECT_EQ(boxes->boxes[0].level, MessageLevel::Warning);
  EXPECT_EQ(boxes->shown(),
            QStringList{"Ajustes: El separador de miles y el separador decimal deben ser "
                        "distintos."});
  EXPECT_TRUE(emitted.isEmpty());
  EXPECT_EQ(stored("username"), "Ana");
  EXPECT_EQ(stored("language"), "en");
}

TEST_F(SettingsViewTest, AnEmptyUserNameIsSavedAsUserInThePageLanguage) {
  // The default name depends on the language, so each pass sets the language first and builds a
  // new page under it.
  for (const auto& [language, expected] : {std::pair{"en", "User"}, std::pair{"es", "Usuario"}}) {
    SCOPED_TRACE(language);
    set_language(language);
    db.setting.set("username", "");
    emitted.clear();
    auto page = make_page();
    EXPECT_EQ(page->username_edit()->text(), QString::fromUtf8(expected));
    // Spaces alone count as empty. This is the second route to the default name: the first is the
    // empty stored value shown on loading, this one is a blank field on saving.
    page->username_edit()->setText(QStringLiteral("   "));
    page->save();
    EXPECT_EQ(stored("username"), expected);
    ASSERT_FALSE(emitted.isEmpty());
    EXPECT_EQ(emitted[0], QStringLiteral("settings_saved:") + QString::fromUtf8(expected));
  }
}

TEST_F(SettingsViewTest, WithoutTheRuntimeTheModelControlsHideAndASaveStoresAssistant) {
  db.setting.set("preferred_model", "tiny.gguf");
  db.setting.set("llm_interaction_mode", "chat");
  // The fake reports a model although it is unavailable, so an empty list of checkboxes can only
  // come from the availability check.
  auto page = make_page(std::make_shared<FakeRuntime>(false, QStringList{"tiny.gguf"}));
  auto* note = page->findChild<QLabel*>(QStringLiteral("settings_runtime_note"));
  auto* area = page->findChild<QWidget*>(QStringLiteral("settings_model_area"));
  ASSERT_TRUE(note && area);
  EXPECT_TRUE(note->isVisible());
  EXPECT_FALSE(area->isVisible());
  EXPECT_FALSE(page->mode_combo()->isVisible());
  EXPECT_EQ(combo_texts(page->mode_combo()), QStringList{"Assistant mode"});
  EXPECT_TRUE(page->model_boxes().empty());
  // Both keys held other values before ("tiny.gguf" and "chat"), so the save has to overwrite
  // them, not just leave them out.
  page->save();
  EXPECT_EQ(stored("preferred_model"), "");
  EXPECT_EQ(stored("llm_interaction_mode"), "assistant");
}

TEST_F(SettingsViewTest, WithTheRuntimeAndNoModelsTheDownloadButtonAsksOnce) {
  auto page = make_page(runtime({}));
  EXPECT_FALSE(page->findChild<QLabel*>(QStringLiteral("settings_runtime_note"))->isVisible());
  EXPECT_TRUE(page->mode_combo()->isVisible());
  EXPECT_EQ(combo_texts(page->mode_combo()), (QStringList{"Assistant mode", "Chat mode"}));
  auto* none = page->findChild<QLabel*>(QStringLiteral("settings_models_none"));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->text(),
            QStringLiteral("No GGUF models found in the configured model directories"));
  EXPECT_TRUE(page->download_button()->isVisible());
  // The spy records only from its creation on, so it has to exist before the click.
  QSignalSpy asked(page.get(), &SettingsView::download_default_model_requested);
  page->download_button()->click();
  EXPECT_EQ(asked.count(), 1);
  // A refresh rebuilds the area without losing the button.
  page->refresh();
  EXPECT_TRUE(page->download_button()->isVisible());
  // A widget released with deleteLater() remains a child until its DeferredDelete event is
  // delivered. Delivering those events here makes the count below cover only the labels that are
  // meant to stay.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(page->findChildren<QLabel*>(QStringLiteral("settings_models_none")).size(), 1);
}

TEST_F(SettingsViewTest, AtMostOneModelIsTickedAndNoneIsAllowed) {
  db.setting.set("preferred_model", "alpha.gguf");
  db.setting.set("llm_interaction_mode", "chat");
  auto page = make_page(runtime({"alpha.gguf", "beta.gguf"}));
  ASSERT_EQ(page->model_boxes().size(), 2U);
  QCheckBox* alpha = page->model_boxes()[0];
  QCheckBox* beta = page->model_boxes()[1];
  EXPECT_TRUE(alpha->isChecked());
  EXPECT_FALSE(page->download_button()->isVisible());
  EXPECT_EQ(page->mode_combo()->currentData().toString(), QStringLiteral("chat"));
  // Ticking the second box must untick the first, as radio buttons do.
  beta->click();
  EXPECT_FALSE(alpha->isChecked());
  EXPECT_TRUE(beta->isChecked());
  page->save();
  EXPECT_EQ(stored("preferred_model"), "beta.gguf");
  EXPECT_EQ(stored("llm_interaction_mode"), "chat");
  // Unlike a radio button, a ticked box can be clicked off again, leaving no model chosen. The
  // boxes are fetched anew after the save instead of reusing alpha and beta, so the test does not
  // depend on the old widgets still being in place.
  page->model_boxes()[1]->click();
  EXPECT_FALSE(page->model_boxes()[0]->isChecked());
  page->save();
  EXPECT_EQ(stored("preferred_model"), "");
}

TEST_F(SettingsViewTest, TheListsAndTheirLabels) {
  // With the table empty, the combo can only show the codes the page adds by itself. There are 30
  // of them, each labelled with the bare code since no name is stored.
  sql().execute("DELETE FROM currencies", {});
  db.setting.set("default_currency", "ZZZ");  // not offered: the combo keeps its entry
  auto page = make_page();
  EXPECT_EQ(combo_texts(page->language_combo()), (QStringList{"Español", "English"}));
  EXPECT_EQ(combo_texts(page->thousands_combo()),
            (QStringList{"Comma (,)", "Dot (.)", "Underscore (_)", "Space", "Apostrophe (')"}));
  // Entry 3 is the one labelled "Space": its data is the real character, which could not be read
  // in a list.
  EXPECT_EQ(page->thousands_combo()->itemData(3).toString(), QStringLiteral(" "));
  const int teal = page->theme_combo()->findData(QStringLiteral("dark_teal.xml"));
  ASSERT_GE(teal, 0);
  // The label comes from the file name: "dark_teal.xml" is shown as "Dark Teal".
  EXPECT_EQ(page->theme_combo()->itemText(teal), QStringLiteral("Dark Teal"));
  EXPECT_EQ(page->currency_combo()->count(), 30);
  EXPECT_EQ(page->currency_combo()->currentIndex(), 0);
  EXPECT_EQ(page->currency_combo()->itemText(0), page->currency_combo()->itemData(0).toString());
  EXPECT_EQ(page->engine_label()->text(),
            QStringLiteral("Engine: deterministic assistant parser (no GGUF model loaded)"));
  // The engine in a person's words, never the program's class names, in the
  // page's language (again after a refresh in another one).
  page->set_engine({.chat_ready = true, .model = QStringLiteral("tiny.gguf")});
  EXPECT_EQ(page->engine_label()->text(),
            QStringLiteral("Engine: deterministic assistant parser and the local chat model "
                           "tiny.gguf"));
  db.setting.set("language", "es");
  page->refresh();
  EXPECT_EQ(page->engine_label()->text(),
            QStringLiteral("Motor: parser determinista del asistente y el modelo de chat local "
                           "tiny.gguf"));
  page->set_engine({.chat_ready = false});
  EXPECT_EQ(page->engine_label()->text(),
            QStringLiteral("Motor: parser determinista del asistente (sin modelo GGUF cargado)"));
  EXPECT_FALSE(page->engine_label()->text().contains(QStringLiteral("Engine")));
}

TEST_F(SettingsViewTest, CurrenciesShowCodeAndNameBeforeTheMissingCodes) {
  auto page = make_page();
  const int usd = page->currency_combo()->findData(QStringLiteral("USD"));
  ASSERT_GE(usd, 0);
  EXPECT_EQ(page->currency_combo()->itemText(usd), QStringLiteral("USD  -  US Dollar"));
  // No default currency is set in this test, so USD is what the page falls back on here.
  EXPECT_EQ(page->currency_combo()->currentIndex(), usd);
  EXPECT_EQ(page->currency_combo()->maxVisibleItems(), 15);
}

// The currencies every book holds are named in the page's language.
TEST_F(SettingsViewTest, CurrencyNamesInThePageLanguage) {
  db.setting.set("language", "es");
  auto page = make_page();
  const QComboBox* combo = page->currency_combo();
  // A code missing from the combo gives index -1 and so an empty text, which fails the comparison
  // instead of crashing.
  EXPECT_EQ(combo->itemText(combo->findData(QStringLiteral("COP"))),
            QStringLiteral("COP  -  Peso colombiano"));
  EXPECT_EQ(combo->itemText(combo->findData(QStringLiteral("USD"))),
            QStringLiteral("USD  -  Dólar estadounidense"));
  EXPECT_EQ(combo->itemText(combo->findData(QStringLiteral("EUR"))),
            QStringLiteral("EUR  -  Euro"));
}

}  // namespace
}  // namespace kelvo::ui
