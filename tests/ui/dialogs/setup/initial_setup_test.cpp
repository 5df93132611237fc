/*
 * Drives the first-run setup wizard through its widgets and checks page layout, validation,
 * language switching, carried-over defaults and what ends up in the database. The tests share a
 * fixture that swaps the fallback message boxes for a recorder, so a warning becomes a string to
 * compare instead of a dialog that waits. Tests on the wizard alone step through its pages with
 * Next and read widgets or the collected data. A second fixture builds a main window whose
 * first-setup hook runs the wizard modally, so the stored settings, accounts and categories can be
 * checked after finishing or cancelling. The page numbers used are 1 for the name, 2 for language,
 * 3 for currency and 4 for accounts, and a name must be entered before Next leaves page 1.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "field_typing.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/dialogs/setup/initial_setup_dialog.hpp"
#include "kelvo/ui/shell/main_window.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "support/database_fixture.hpp"
#include "support/expect_error.hpp"
#include "ui_fakes.hpp"
#include "widget_values.hpp"

namespace kelvo::ui {
namespace {

using fakes::FakePipeline;
using fakes::RecordingBoxes;

using test_widgets::select_data;

// Base fixture on top of the database one. While a test runs, the process-wide fallback message
// boxes are the recorder in `boxes`, and the destructor puts the former ones back.
class InitialSetupTest : public test::DatabaseTest {
 protected:
  // The member initialisers run before this body, so `boxes` already holds the recorder when it is
  // installed. The call hands back the boxes it replaced, which are kept for the destructor.
  InitialSetupTest() { previous_ = set_fallback_message_boxes(boxes); }
  ~InitialSetupTest() override { set_fallback_message_boxes(previous_); }

  // Moves the wizard from the first page to `page_id` with Next.
  static void go_to(InitialSetupDialog& wizard, int page_id) {
    // The wizard must already have been started by `restart()` or by being shown, since
    // `currentId()` is -1 until then. Nothing happens if it is on `page_id` or a later page; this
    // helper does not go back.
    while (wizard.currentId() < page_id) {
      const int before = wizard.currentId();
      wizard.next();
      // A page that refuses Next leaves the id unchanged, which would loop forever. With a blank
      // name, for example, the id stays at 1 and this fails. A failed ASSERT returns from this
      // helper, not from the calling test.
      ASSERT_NE(wizard.currentId(), before) << "stuck on page " << before;
    }
  }

  // Shared so that the fixture can still read the recorded messages after handing the recorder to
  // the code under test.
  std::shared_ptr<RecordingBoxes> boxes = std::make_shared<RecordingBoxes>();
  std::shared_ptr<MessageBoxes> previous_;
};

TEST_F(InitialSetupTest, EveryPageFitsTheWizardSizeInBothLanguages) {
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("es")}) {
    // A fresh wizard per language, so the layout is measured from the first page again.
    InitialSetupDialog wizard(db);
    select_data(wizard.language_page()->language_combo(), language);
    // Filled in beforehand because the name page refuses Next while it is blank, and pages 2 to 4
    // would not be reached.
    wizard.profile_page()->name_edit()->setText(QStringLiteral("Ana"));
    wizard.resize(560, 520);
    wizard.show();
    // Page 0 is where showing the wizard starts it, so the first `go_to` takes no step.
    for (int id = 0; id <= 4; ++id) {
      go_to(wizard, id);
      // Lets pending layout events run, so the geometry read below belongs to the page now shown.
      QApplication::processEvents();
      SCOPED_TRACE(language.toStdString() + " page " + std::to_string(id));
      // A page whose minimum height does not fit would push the window taller than the size asked
      // for.
      EXPECT_EQ(wizard.height(), 520);
      QWizardPage* page = wizard.currentPage();
      std::vector<std::pair<QLabel*, QRect>> shown;
      for (QLabel* label : page->findChildren<QLabel*>()) {
        // Hidden labels and labels with neither text nor picture draw nothing, so their geometry
        // is not held to the rules below.
        if (!label->isVisibleTo(page) || (label->text().isEmpty() && label->pixmap().isNull()))
          continue;
        // Labels may sit in nested containers, so their boxes are mapped to page coordinates
        // before being compared with the page and with one another.
        const QRect box(label->mapTo(page, QPoint(0, 0)), label->size());
        // Nothing is cut: inside the page and at least as tall as its text.
        EXPECT_TRUE(page->rect().contains(box)) << label->text().toStdString();
        // The height a wrapped label needs depends on the width it was given; a single-line label
        // needs its size hint.
        const int needed =
            label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        EXPECT_GE(label->height(), needed) << label->text().toStdString();
        // `shown` holds the labels already visited on this page, so a pair is compared once and a
        // label is not compared with itself.
        for (const auto& [other, other_box] : shown) {
          EXPECT_FALSE(box.intersects(other_box))
              << label->text().toStdString() << " overlaps " << other->text().toStdString();
        }
        shown.emplace_back(label, box);
      }
    }
  }
}

TEST_F(InitialSetupTest, StoredUserNameIsOfferedUnlessItIsTheSeededPlaceholder) {
  // Pairs of stored name and offered text. "Usuario", "user" and a blank name give an empty field,
  // while " Ana " is offered trimmed as "Ana".
  const std::vector<std::pair<std::string, QString>> cases{{"Usuario", QString()},
                                                           {"user", QString()},
                                                           {"  ", QString()},
                                                           {" Ana ", QStringLiteral("Ana")}};
  for (const auto& [stored, offered] : cases) {
    db.setting.set("username", stored);
    // Built after the setting is written and anew in each round, because the name field is checked
    // as the wizard fills it on creation.
    InitialSetupDialog wizard(db);
    EXPECT_EQ(wizard.profile_page()->name_edit()->text(), offered) << stored;
  }
}

TEST_F(InitialSetupTest, ProfileAndSeparatorValidationKeepTheWizardOnThePage) {
  InitialSetupDialog wizard(db);
  // The wizard is not shown here, so it has to be started by hand; before that it has no current
  // page and Next leads nowhere useful.
  wizard.restart();
  wizard.next();
  ASSERT_EQ(wizard.currentId(), 1);
  // Spaces alone count as blank: Next stays on page 1 and one message is recorded.
  wizard.profile_page()->name_edit()->setText(QStringLiteral("   "));
  wizard.next();
  EXPECT_EQ(wizard.currentId(), 1);
  ASSERT_EQ(boxes->shown.size(), 1);
  EXPECT_EQ(boxes->shown[0],
            QStringLiteral("Validation: A username is required. Please enter a name."));

  wizard.profile_page()->name_edit()->setText(QStringLiteral("Ana"));
  go_to(wizard, 3);
  // The English decimal separator is already ".", so this choice makes the two equal and page 3
  // refuses Next.
  select_data(wizard.currency_page()->thousands_combo(), QStringLiteral("."));
  wizard.next();
  EXPECT_EQ(wizard.currentId(), 3);
  // The recorder keeps the earlier name warning, so the separator warning is the second entry, at
  // index 1.
  ASSERT_EQ(boxes->shown.size(), 2);
  EXPECT_EQ(boxes->shown[1],
            QStringLiteral("Settings: Thousands and decimal separators must be different."));
  EXPECT_EQ(boxes->boxes[1].level, MessageLevel::Warning);

  // With "." for thousands and "," for decimals the two differ, and the same Next now reaches page
  // 4.
  select_data(wizard.currency_page()->decimal_combo(), QStringLiteral(","));
  wizard.next();
  EXPECT_EQ(wizard.currentId(), 4);
}

TEST_F(InitialSetupTest, ChoosingSpanishRetextsTheWizardAndEveryPageAtOnce) {
  InitialSetupDialog wizard(db);
  wizard.restart();
  EXPECT_EQ(wizard.windowTitle(), QStringLiteral("KELVO - Initial setup"));
  EXPECT_EQ(wizard.buttonText(QWizard::FinishButton), QStringLiteral("Start"));
  wizard.profile_page()->name_edit()->setText(QStringLiteral("Ana"));
  go_to(wizard, 4);
  // A second card gives the numbered texts, such as "Cuenta 2", something to appear on.
  wizard.accounts_page()->add_card();
  ASSERT_EQ(wizard.accounts_page()->cards().size(), 2U);

  // The language is changed while the last page is open, and the checks follow without processing
  // events, so the retexting has to happen within the selection itself and reach pages that are
  // not showing.
  select_data(wizard.language_page()->language_combo(), QStringLiteral("es"));
  EXPECT_EQ(wizard.wizard_language(), "es");
  EXPECT_EQ(wizard.windowTitle(), QStringLiteral("KELVO - Configuración inicial"));
  EXPECT_EQ(wizard.buttonText(QWizard::NextButton), QStringLiteral("Siguiente ->"));
  EXPECT_EQ(wizard.buttonText(QWizard::BackButton), QStringLiteral("<- Anterior"));
  EXPECT_EQ(wizard.buttonText(QWizard::FinishButton), QStringLiteral("Comenzar"));
  EXPECT_EQ(wizard.buttonText(QWizard::CancelButton), QStringLiteral("Cancelar"));
  EXPECT_EQ(wizard.profile_page()->title(), QStringLiteral("Tu nombre"));
  EXPECT_EQ(wizard.language_page()->title(), QStringLiteral("Idioma y tema"));
  EXPECT_EQ(wizard.currency_page()->title(), QStringLiteral("Moneda y formato de números"));
  EXPECT_EQ(wizard.accounts_page()->title(), QStringLiteral("Tus cuentas"));
  EXPECT_EQ(wizard.accounts_page()->add_button()->text(),
            QStringLiteral("+ Agregar cuenta adicional"));
  const auto& cards = wizard.accounts_page()->cards();
  EXPECT_EQ(cards[1].box->title(), QStringLiteral("Cuenta 2"));
  EXPECT_EQ(cards[1].name->placeholderText(), QStringLiteral("Nombre de la cuenta 2..."));
  // Despite the variable name, these are group boxes; the welcome page is expected to have one.
  const auto labels = wizard.welcome_page()->findChildren<QGroupBox*>();
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0]->title(), QStringLiteral("Lo que configuraremos juntos"));

  // A blank name now warns in Spanish.
  wizard.back();
  // Three steps back lead from page 4 to page 1, where the name is checked.
  wizard.back();
  wizard.back();
  ASSERT_EQ(wizard.currentId(), 1);
  wizard.profile_page()->name_edit()->clear();
  wizard.next();
  ASSERT_FALSE(boxes->shown.isEmpty());
  EXPECT_EQ(boxes->shown.back(),
            QStringLiteral(
                "Validación: El nombre de usuario es requerido. Por favor ingresa un nombre."));
  // With the field empty, the page supplies the Spanish default name, the same word that is
  // treated as a placeholder when found stored.
  EXPECT_EQ(wizard.profile_page()->get_username("es"), "Usuario");
}

TEST_F(InitialSetupTest, TheLanguagesSeparatorsAreOfferedUntilThePersonPicksTheirOwn) {
  InitialSetupDialog wizard(db);
  wizard.restart();
  CurrencyFormatSetupPage* page = wizard.currency_page();
  // Reads the page anew on each call, so the same lambda shows the pair before and after a
  // language change.
  const auto separators = [&] {
    return std::make_pair(page->get_thousands_sep(), page->get_decimal_sep());
  };
  const auto choose_language = [&](const char* language) {
    select_data(wizard.language_page()->language_combo(), QString::fromLatin1(language));
  };
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(separators(), (Pair{",", "."}));
  choose_language("es");
  EXPECT_EQ(separators(), (Pair{".", ","}));
  choose_language("en");
  EXPECT_EQ(separators(), (Pair{",", "."}));

  // A pick of the person's own stays whatever language follows.
  QComboBox* thousands = page->thousands_combo();
  const int space = thousands->findData(QStringLiteral(" "));
  ASSERT_GE(space, 0);
  thousands->setCurrentIndex(space);
  // Qt sends `activated` when a person picks an entry, not when code sets the index. Emitting it
  // by hand makes the change above count as the person's own pick.
  Q_EMIT thousands->activated(space);
  choose_language("es");
  // One pick holds both separators: Spanish would otherwise bring "," for decimals, yet "." stays
  // beside the chosen space.
  EXPECT_EQ(separators(), (Pair{" ", "."}));
  choose_language("en");
  EXPECT_EQ(separators(), (Pair{" ", "."}));
}

TEST_F(InitialSetupTest, ThemeListAndItsFallbackPreselectThePreviewTheme) {
  InitialSetupDialog wizard(db);
  auto* themes = wizard.language_page()->theme_combo();
  EXPECT_EQ(themes->currentData().toString(), QStringLiteral("light_blue.xml"));
  EXPECT_EQ(themes->itemText(themes->findData(QStringLiteral("dark_teal.xml"))),
            QStringLiteral("Dark Teal"));

  // An empty theme list makes the wizard offer two built-in entries, dark at index 0 and light at
  // index 1, with light selected.
  InitialSetupDialog fallback(db, QStringList(), nullptr);
  auto* pair = fallback.language_page()->theme_combo();
  ASSERT_EQ(pair->count(), 2);
  EXPECT_EQ(pair->currentText(), QStringLiteral("Light"));
  EXPECT_EQ(pair->currentData().toString(), QStringLiteral("light_blue.xml"));
  select_data(fallback.language_page()->language_combo(), QStringLiteral("es"));
  // The entries are renamed in place, so the selection stays on the light theme under its Spanish
  // name.
  EXPECT_EQ(pair->currentText(), QStringLiteral("Claro"));
  EXPECT_EQ(pair->itemText(0), QStringLiteral("Oscuro"));
}

// The currency list is named in the language picked in the wizard, and
// again when it changes.
TEST_F(InitialSetupTest, CurrencyNamesFollowTheWizardsLanguage) {
  InitialSetupDialog wizard(db);
  wizard.restart();
  QComboBox* combo = wizard.currency_page()->currency_combo();
  // The row is looked up once and reused after both language changes, so the test also relies on
  // COP keeping its position when the names change.
  const int cop = combo->findData(QStringLiteral("COP"));
  ASSERT_GE(cop, 0);
  select_data(wizard.language_page()->language_combo(), QStringLiteral("es"));
  EXPECT_EQ(combo->itemText(cop), QStringLiteral("COP - Peso colombiano"));
  select_data(wizard.language_page()->language_combo(), QStringLiteral("en"));
  EXPECT_EQ(combo->itemText(cop), QStringLiteral("COP - Colombian Peso"));
}

TEST_F(InitialSetupTest, CardCurrencyFollowsTheCurrencyPageUntilTheUserPicksOne) {
  InitialSetupDialog wizard(db);
  wizard.restart();
  wizard.profile_page()->name_edit()->setText(QStringLiteral("Ana"));
  go_to(wizard, 3);
  select_data(wizard.currency_page()->currency_combo(), QStringLiteral("EUR"));
  EXPECT_EQ(wizard.currency_page()->currency_combo()->currentText(), QStringLiteral("EUR - Euro"));
  wizard.next();
  // A reference to the page's own list: the card added below is read through it as `cards[1]`,
  // without fetching the list again.
  auto& cards = wizard.accounts_page()->cards();
  ASSERT_EQ(cards.size(), 1U);
  EXPECT_TRUE(cards[0].currency->isEditable());
  // EUR is not an entry of the card's list, so the card can show it only because its combo box is
  // editable.
  EXPECT_LT(cards[0].currency->findText(QStringLiteral("EUR")), 0);
  EXPECT_EQ(cards[0].currency->currentText(), QStringLiteral("EUR"));
  wizard.accounts_page()->add_card();
  // Typing a currency here detaches this card from the currency page, while the first card is left
  // untouched.
  cards[1].currency->setCurrentText(QStringLiteral("CAD"));

  wizard.back();
  select_data(wizard.currency_page()->currency_combo(), QStringLiteral("MXN"));
  wizard.next();
  // Re-entering the page keeps the existing cards. The untouched one moves from EUR to MXN, and
  // the edited one keeps CAD.
  ASSERT_EQ(cards.size(), 2U);
  EXPECT_EQ(cards[0].currency->currentText(), QStringLiteral("MXN"));
  EXPECT_EQ(cards[1].currency->currentText(), QStringLiteral("CAD"));
}

TEST_F(InitialSetupTest, BalanceFieldsReadTheSeparatorsChosenInTheWizard) {
  InitialSetupDialog wizard(db);
  wizard.restart();
  wizard.profile_page()->name_edit()->setText(QStringLiteral("Ana"));
  go_to(wizard, 3);
  select_data(wizard.currency_page()->thousands_combo(), QStringLiteral("."));
  select_data(wizard.currency_page()->decimal_combo(), QStringLiteral(","));
  wizard.next();
  auto* balance = wizard.accounts_page()->cards()[0].balance;
  // With "." grouping thousands and "," marking decimals, "1.234,56" reads as 1234.56.
  EXPECT_DOUBLE_EQ(balance->valueFromText(QStringLiteral("1.234,56")), 1234.56);
}

// A balance typed under the separators first chosen, then the wizard taken
// Back to choose others: the balance is the amount typed, never its text
// read again under the new separators as another amount.
TEST_F(InitialSetupTest, ABalanceTypedThenOtherSeparatorsChosenWithBackKeepsItsAmount) {
  InitialSetupDialog wizard(db);
  wizard.restart();
  wizard.profile_page()->name_edit()->setText(QStringLiteral("Ana"));
  go_to(wizard, 3);
  select_data(wizard.currency_page()->thousands_combo(), QStringLiteral("."));
  select_data(wizard.currency_page()->decimal_combo(), QStringLiteral(","));
  wizard.next();
  // The wizard is already on page 4, and showing a started wizard does not restart it, so the page
  // stays.
  wizard.show();
  // This reference is used again after Back and Next, which is fine as long as no card is added in
  // between.
  const auto& card = wizard.accounts_page()->cards()[0];
  card.name->setText(QStringLiteral("Banco"));
  // Under the separators chosen so far, "1.500" means 1500. Read again after "." becomes the
  // decimal separator, the same text would mean 1.5.
  fakes::type_over(*card.balance, QStringLiteral("1.500"));
  wizard.back();
  select_data(wizard.currency_page()->thousands_combo(), QStringLiteral(","));
  select_data(wizard.currency_page()->decimal_combo(), QStringLiteral("."));
  wizard.next();
  QApplication::processEvents();
  // Finish commits the text shown, under the separators now chosen.
  EXPECT_FALSE(card.balance->take_typed_entry().has_value()) << card.balance->text().toStdString();
  EXPECT_DOUBLE_EQ(card.balance->value(), 1500.0) << card.balance->text().toStdString();
}

TEST_F(InitialSetupTest, DataSkipsUnnamedCardsAndFallsBackPerField) {
  InitialSetupDialog wizard(db);
  wizard.restart();
  wizard.profile_page()->name_edit()->setText(QStringLiteral("  Ana  "));
  go_to(wizard, 4);
  auto* page = wizard.accounts_page();
  // The first card stays unnamed and must be left out of the data; the second is the one expected.
  page->add_card();
  const auto& cards = page->cards();
  cards[1].name->setText(QStringLiteral(" Ahorros "));
  select_data(cards[1].type, QStringLiteral("cash"));
  // The expected result is "COP": the code typed on a card is trimmed and put in upper case when
  // the data is collected.
  cards[1].currency->setCurrentText(QStringLiteral(" cop "));
  cards[1].balance->setValue(-12.5);

  const InitialSetupData data = wizard.get_data();
  EXPECT_EQ(data.username, "Ana");
  EXPECT_EQ(data.language, "en");
  EXPECT_EQ(data.theme, "light_blue.xml");
  // No currency was chosen, so this is the wizard's starting value, as are the theme and
  // separators around it.
  EXPECT_EQ(data.default_currency, "USD");
  EXPECT_EQ(data.thousands_sep, ",");
  EXPECT_EQ(data.decimal_sep, ".");
  EXPECT_EQ(data.account_names, std::vector<std::string>{"Ahorros"});
  ASSERT_EQ(data.account_specs.size(), 1U);
  EXPECT_EQ(data.account_specs[0].name, "Ahorros");
  EXPECT_EQ(data.account_specs[0].account_type, "cash");
  EXPECT_EQ(data.account_specs[0].currency, "COP");
}

TEST_F(InitialSetupTest, AccountsPageOpensOnTheFirstNameAndTabWalksTheCardsInOrder) {
  InitialSetupDialog wizard(db);
  wizard.show();
  wizard.activateWindow();
  // Without an active window Qt reports no focus widget, and both the focus check and the Tab walk
  // depend on it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&wizard));
  wizard.profile_page()->name_edit()->setText(QStringLiteral("Ana"));
  go_to(wizard, 4);
  auto* page = wizard.accounts_page();
  EXPECT_EQ(QApplication::focusWidget(), page->cards()[0].name);
  page->add_card();
  QApplication::processEvents();  // the layout shows the new card
  const auto& cards = page->cards();
  ASSERT_EQ(cards.size(), 2U);

  // Each Tab lands in the next field; a field counts once however many
  // inner widgets it has.
  std::vector<QWidget*> expected;
  // Two cards of four fields plus the add button make nine stops, in the order name, type,
  // currency, balance.
  for (const auto& card : cards)
    expected.insert(expected.end(), {card.name, card.type, card.currency, card.balance});
  expected.push_back(page->add_button());
  // Climbs from the focused widget to the expected field that contains it, so an inner editor
  // counts as its field. Returns null if focus is somewhere else.
  const auto owner = [&expected](QWidget* widget) -> QWidget* {
    for (; widget != nullptr; widget = widget->parentWidget()) {
      if (std::find(expected.begin(), expected.end(), widget) != expected.end())
        return widget;
    }
    return nullptr;
  };
  // Starts with the field that already has focus, since no Tab leads to it.
  std::vector<QWidget*> walked{owner(QApplication::focusWidget())};
  // The limit of 20 presses ends the walk if Tab cycles without reaching the button; reaching it
  // ends the walk sooner.
  for (int i = 0; i < 20 && walked.back() != page->add_button(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* reached = owner(QApplication::focusWidget());
    // Focus moving between inner widgets of one field adds nothing. A null owner is recorded, so a
    // stray stop outside the fields shows up as a difference below.
    if (reached != walked.back())
      walked.push_back(reached);
  }
  EXPECT_EQ(walked, expected);
}

TEST_F(InitialSetupTest, AccountsPageWithoutADatabaseRefusesToBuildCards) {
  CurrencyFormatSetupPage currency(db);
  // Building the page without a database is allowed; the error is expected from adding a card,
  // which is why only that call is inside the lambda.
  AccountsSetupPage page(nullptr, currency);
  test::expect_error<std::runtime_error>([&] { page.add_card(); },
                                         "Accounts page requires a database reference");
}

// Runs the setup the way the application starts it, through the constructor of the main window,
// and checks what is stored.
class InitialSetupRunTest : public InitialSetupTest {
 protected:
  // The setup wizard runs inside this construction, so a test must register its `when_shown`
  // callback first; otherwise nothing would end the modal wizard and the call would not return.
  std::unique_ptr<MainWindow> make_window() {
    ShellSeams seams;
    // The same recorder as the fallback one, so messages sent through the window land in the same
    // list.
    seams.message_boxes = boxes;
    seams.run_first_setup = run_initial_setup;
    return std::make_unique<MainWindow>(db, pipeline, std::nullopt, std::move(seams));
  }
  // Runs `drive` on the wizard once it is shown modally.
  static void when_shown(std::function<void(InitialSetupDialog&)> drive) {
    fakes::when_modal_shown<InitialSetupDialog>(std::move(drive));
  }
  // Kept in the fixture so that it outlasts the window, which a test holds as a local.
  FakePipeline pipeline;
};

TEST_F(InitialSetupRunTest, StartStoresTheChoicesSeedsAndMarksOnboardingDone) {
  // Registered before the window is made. The wizard is already shown when this runs, so it needs
  // no `restart()`.
  when_shown([](InitialSetupDialog& wizard) {
    wizard.profile_page()->name_edit()->setText(QStringLiteral(" Ana "));
    // Besides the stored language setting, this choice decides the language of the seeded category
    // names checked at the end.
    select_data(wizard.language_page()->language_combo(), QStringLiteral("es"));
    select_data(wizard.language_page()->theme_combo(), QStringLiteral("dark_teal.xml"));
    go_to(wizard, 3);
    select_data(wizard.currency_page()->currency_combo(), QStringLiteral("EUR"));
    select_data(wizard.currency_page()->thousands_combo(), QStringLiteral("."));
    select_data(wizard.currency_page()->decimal_combo(), QStringLiteral(","));
    wizard.next();
    wizard.accounts_page()->cards()[0].name->setText(QStringLiteral("Banco Uno"));
    wizard.accounts_page()->cards()[0].balance->setValue(150.25);
    // Clicking the real button ends the modal wizard, and `make_window()` below can then return.
    wizard.button(QWizard::FinishButton)->click();
  });
  auto window = make_window();
  EXPECT_FALSE(window->startup_cancelled());

  EXPECT_EQ(db.setting.get("language"), "es");
  EXPECT_EQ(db.setting.get("theme"), "dark_teal.xml");
  EXPECT_EQ(db.setting.get("username"), "Ana");
  EXPECT_EQ(db.setting.get("default_currency"), "EUR");
  EXPECT_EQ(db.setting.get("number_thousands_separator"), ".");
  EXPECT_EQ(db.setting.get("number_decimal_separator"), ",");
  EXPECT_EQ(db.setting.get("onboarding_completed"), "1");
  const auto accounts = db.account.list();
  ASSERT_EQ(accounts.size(), 1U);
  EXPECT_EQ(accounts[0].name, "Banco Uno");
  // The card's currency was not touched, so it carries the EUR chosen on the currency page.
  EXPECT_EQ(accounts[0].currency, "EUR");
  // Balances are compared in whole cents: 150.25 becomes 15025.
  EXPECT_EQ(accounts[0].balance.cents(), 15025);
  const auto categories = db.category.list();
  EXPECT_TRUE(std::any_of(categories.begin(), categories.end(),
                          [](const auto& c) { return c.name == "Sueldo Neto (Nómina)"; }));
  // The English name must be absent too, so the categories are seeded in the chosen language and
  // not in both.
  EXPECT_FALSE(std::any_of(categories.begin(), categories.end(),
                           [](const auto& c) { return c.name == "Net Salary (Payroll)"; }));
}

TEST_F(InitialSetupRunTest, CancelOrCloseStoresNothingAndCancelsStart) {
  // The second round closes the window instead of pressing Cancel; both must count as giving up.
  for (const bool close : {false, true}) {
    // Counted before the window is built, because building it runs the whole wizard. Comparing
    // counts also catches stray rows under keys not checked by name.
    const auto before_settings = count("SELECT COUNT(*) FROM settings");
    const auto before_categories = count("SELECT COUNT(*) FROM categories");
    when_shown([close](InitialSetupDialog& wizard) {
      wizard.profile_page()->name_edit()->setText(QStringLiteral("Ana"));
      wizard.next();
      if (close)
        wizard.close();
      else
        wizard.button(QWizard::CancelButton)->click();
    });
    auto window = make_window();
    EXPECT_TRUE(window->startup_cancelled());
    // Holds whether the setting is absent or has another value; what matters is that setup is not
    // marked as done.
    EXPECT_NE(db.setting.get("onboarding_completed"), "1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), before_settings);
    EXPECT_EQ(count("SELECT COUNT(*) FROM categories"), before_categories);
    EXPECT_NE(db.setting.get("username"), "Ana");
  }
}

TEST_F(InitialSetupRunTest, EqualSeparatorsAtStoreTimeStoreNothing) {
  // Filled by hand to reach the store step directly, since the currency page would already refuse
  // equal separators.
  InitialSetupData data;
  data.username = "Ana";
  data.language = "es";
  data.thousands_sep = ".";
  data.decimal_sep = ".";
  QWidget anchor;
  EXPECT_FALSE(store_initial_setup(db, data, &anchor));
  ASSERT_EQ(boxes->shown.size(), 1);
  // The message is in Spanish because of the language in `data`; nothing has been stored as a
  // setting by this test.
  EXPECT_EQ(boxes->shown[0], QStringLiteral("Ajustes: El separador de miles y el separador "
                                            "decimal deben ser distintos."));
  EXPECT_NE(db.setting.get("onboarding_completed"), "1");
  EXPECT_NE(db.setting.get("username"), "Ana");
}

TEST_F(InitialSetupRunTest, AFailedWriteIsShownAndStoresNothing) {
  // The store refuses the last write of the block: everything before it in
  // the block goes too, and the user is told instead of the start ending
  // without a word.
  sql().exec_script(
      "CREATE TRIGGER refuse_onboarding BEFORE INSERT ON settings "
      "WHEN NEW.key = 'onboarding_completed' BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
  // Taken before the store attempt, so categories seeded and then rolled back leave the count
  // unchanged.
  const auto before_categories = count("SELECT COUNT(*) FROM categories");
  InitialSetupData data;
  data.username = "Ana";
  data.language = "en";
  QWidget anchor;
  // The database error does not escape as an exception: the call returns false and reports it in
  // one message box.
  EXPECT_FALSE(store_initial_setup(db, data, &anchor));
  ASSERT_EQ(boxes->shown.size(), 1);
  // Looks for the trigger's text within the message, so the wording around it is free to change.
  EXPECT_NE(boxes->shown[0].indexOf(QStringLiteral("disk is full")), -1)
      << boxes->shown[0].toStdString();
  EXPECT_NE(db.setting.get("onboarding_completed"), "1");
  // The trigger blocks just the onboarding key, so an unchanged name shows that the other writes
  // were undone with it.
  EXPECT_NE(db.setting.get("username"), "Ana");
  EXPECT_EQ(count("SELECT COUNT(*) FROM categories"), before_categories);
}

TEST_F(InitialSetupTest, TheDialogSeamDrivesTheWizardWithoutAModalLoop) {
  const struct {
    const char* name;
    bool finish;
    WizardOutcome outcome;
  } cases[] = {
      {"cancelled", false, WizardOutcome::Cancelled},
      {"finished", true, WizardOutcome::Completed},
  };
  // Both rounds use one database, so the cancelled case has to come first: a finished run leaves
  // "Bea" and the onboarding mark behind, and the cancelled checks would then fail.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ViewSeams seams;
    seams.message_boxes = boxes;
    int runs = 0;
    const bool finish = c.finish;
    // Takes the place of running the dialog modally. It receives the finished dialog, acts on it
    // directly and returns a result code; `runs` is captured by reference so the calls can be
    // counted outside.
    seams.run_dialog = [&runs, finish](QDialog& dialog) {
      ++runs;
      auto* wizard = qobject_cast<InitialSetupDialog*>(&dialog);
      EXPECT_NE(wizard, nullptr);
      // EXPECT does not stop the function, so a wrong dialog type has to leave here before the
      // pointer is used.
      if (wizard == nullptr)
        return static_cast<int>(QDialog::Rejected);
      // Nothing runs modally: the seam fills the wizard and ends it.
      EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
      EXPECT_FALSE(wizard->isVisible());
      // The wizard has not been shown, so it has no current page until it is started here.
      wizard->restart();
      wizard->profile_page()->name_edit()->setText(QStringLiteral("Bea"));
      go_to(*wizard, 2);
      select_data(wizard->language_page()->language_combo(), QStringLiteral("es"));
      go_to(*wizard, 4);
      wizard->accounts_page()->cards()[0].name->setText(QStringLiteral("Caja"));
      // Both endings go through the real buttons, which set the result that is returned next.
      wizard->button(finish ? QWizard::FinishButton : QWizard::CancelButton)->click();
      return wizard->result();
    };
    AsyncWork async;
    QWidget parent;
    const ViewContext context{db, seams, async};
    const auto accounts_before = count("SELECT COUNT(*) FROM accounts");
    // The dialog's result code comes back as an outcome, completed or cancelled, matching the
    // button pressed.
    EXPECT_EQ(run_initial_setup(context, &parent), c.outcome);
    EXPECT_EQ(runs, 1);
    if (c.finish) {
      EXPECT_EQ(db.setting.get("onboarding_completed"), "1");
      EXPECT_EQ(db.setting.get("username"), "Bea");
      EXPECT_EQ(db.setting.get("language"), "es");
      const auto accounts = db.account.list();
      // Looks for the named account among those present, without requiring it to be the only one.
      EXPECT_TRUE(std::any_of(accounts.begin(), accounts.end(),
                              [](const auto& account) { return account.name == "Caja"; }));
    } else {
      EXPECT_NE(db.setting.get("onboarding_completed"), "1");
      EXPECT_NE(db.setting.get("username"), "Bea");
      EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), accounts_before);
    }
    // Neither ending shows a message: finishing stores without an error, and cancelling asks
    // nothing.
    EXPECT_TRUE(boxes->shown.isEmpty());
  }
}

}  // namespace
}  // namespace kelvo::ui
