/*
 * Runs the initial set-up wizard and stores its answers. Five pages ask in turn for nothing, the
 * user's name, language and theme, currency and separators, and opening accounts. A language
 * change is sent to the dialog, which retexts every page; the accounts page also reads the
 * currency page directly for its suggested currency and its number format. The pages only read
 * from the ledger: the answers are gathered by get_data and written by store_initial_setup in one
 * atomic step. run_initial_setup ties the two together and reports whether set-up was completed.
 */
#include "kelvo/ui/dialogs/setup/initial_setup_dialog.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QFont>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/number_format.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/common/qt_text.hpp"
#include "kelvo/ui/common/theme.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

constexpr int ICON_SIZE = 75;
constexpr int WIZARD_MAKER_LOGO_HEIGHT = 66;
constexpr int WELCOME_SPACING = 12;
// Bounds an opening balance on both sides, as the card's field takes values from minus this to
// plus this.
constexpr double BALANCE_MAX = AMOUNT_FIELD_MAX;
constexpr const char* TRANSPARENT = "background:transparent;";

// Keeps the page code short by putting the parameters right after the key and passing an empty
// value for the catalog's third argument.
QString t(const std::string& language, const char* key, const i18n::Params& params = {}) {
  return catalog_text(key, language, {}, params);
}

// The fallback covers only a combo with no selection. A selected entry without data gives an empty
// string, which the caller has to handle itself.
std::string combo_value(const QComboBox* combo, const std::string& fallback) {
  if (combo->currentIndex() < 0)
    return fallback;
  return combo->currentData().toString().toStdString();
}

QLabel* wrapped_label(const QString& style, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  label->setStyleSheet(style);
  return label;
}

}  // namespace

// ---------------------------------------------------------------- welcome

WelcomeSetupPage::WelcomeSetupPage(QWidget* parent) : QWizardPage(parent) {
  // This title stays a single space; unlike the other pages, this one sets no title in
  // apply_language.
  setTitle(QStringLiteral(" "));
  // Everything fits the wizard's 560 x 520 in both languages: the blocks sit
  // closer than elsewhere and the four features share two rows.
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(WELCOME_SPACING);
  layout->setContentsMargins(30, 10, 30, 10);

  auto* logo = new QLabel(this);
  logo->setAlignment(Qt::AlignCenter);
  logo->setMinimumSize(ICON_SIZE, ICON_SIZE);
  logo->setStyleSheet(QString::fromLatin1(TRANSPARENT));
  const QPixmap icon(resolve_ui_icon_path(QStringLiteral("256x256.png")));
  // A pixmap that could not be loaded is null. The large bold app name then takes the icon's
  // place, written here once and not touched by apply_language.
  if (!icon.isNull()) {
    logo->setPixmap(
        icon.scaled(ICON_SIZE, ICON_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  } else {
    QFont font = logo->font();
    font.setBold(true);
    font.setPointSize(28);
    logo->setFont(font);
    logo->setText(t("en", "app.name"));
  }
  layout->addWidget(logo);

  tagline_ = new QLabel(this);
  QFont tagline_font = tagline_->font();
  tagline_font.setPointSize(13);
  tagline_->setFont(tagline_font);
  tagline_->setAlignment(Qt::AlignCenter);
  tagline_->setStyleSheet(QString::fromLatin1(TRANSPARENT));
  layout->addWidget(tagline_);

  text_ = wrapped_label(QStringLiteral("font-size:13px;background:transparent;"), this);
  text_->setAlignment(Qt::AlignCenter);
  layout->addWidget(text_);

  features_ = new QGroupBox(this);
  auto* features_layout = new QGridLayout(features_);
  features_layout->setContentsMargins(10, 4, 10, 6);
  features_layout->setHorizontalSpacing(12);
  features_layout->setVerticalSpacing(4);
  // Fills the grid row by row: label 2 lands at row 1, column 0 and label 3 at row 1, column 1.
  // The labels stay empty until apply_language runs.
  for (int i = 0; i < 4; ++i) {
    auto* label = new QLabel(features_);
    label->setStyleSheet(QStringLiteral("font-size:12px;background:transparent;"));
    features_layout->addWidget(label, i / 2, i % 2);
    feature_labels_.push_back(label);
  }
  layout->addWidget(features_);

  layout->addStretch();
  note_ = wrapped_label(QStringLiteral("font-size:11px;background:transparent;"), this);
  note_->setAlignment(Qt::AlignCenter);
  layout->addWidget(note_);

  const QPixmap maker(resolve_ui_icon_path(QStringLiteral("TarselLogoSmall.png")));
  // Without the image no label is added at all, so the layout keeps no empty gap for it.
  if (!maker.isNull()) {
    auto* maker_label = new QLabel(this);
    maker_label->setAlignment(Qt::AlignCenter);
    maker_label->setStyleSheet(QStringLiteral("background:transparent;padding-top:4px;"));
    maker_label->setPixmap(
        maker.scaledToHeight(WIZARD_MAKER_LOGO_HEIGHT, Qt::SmoothTransformation));
    layout->addWidget(maker_label);
  }
}

void WelcomeSetupPage::apply_language(const std::string& language) {
  tagline_->setText(t(language, "setup.page.welcome.tagline"));
  text_->setText(t(language, "setup.page.welcome.text"));
  features_->setTitle(t(language, "setup.page.welcome.features_title"));
  // The order matches the labels made in the constructor, since both are walked with one index.
  // Adding a feature means changing the loop bound there and this list together, or the index runs
  // past the array.
  static constexpr const char* FEATURES[] = {
      "setup.page.welcome.feature.language", "setup.page.welcome.feature.currency",
      "setup.page.welcome.feature.categories", "setup.page.welcome.feature.accounts"};
  for (std::size_t i = 0; i < feature_labels_.size(); ++i)
    feature_labels_[i]->setText(t(language, FEATURES[i]));
  note_->setText(t(language, "setup.page.welcome.note"));
}

// ---------------------------------------------------------------- profile

ProfileSetupPage::ProfileSetupPage(db::Database& db, QWidget* parent) : QWizardPage(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(16);
  layout->setContentsMargins(20, 10, 20, 10);
  intro_ = wrapped_label(QString(), this);
  layout->addWidget(intro_);
  auto* form = new QFormLayout();
  form->setSpacing(12);
  name_label_ = new QLabel(this);
  name_edit_ = new QLineEdit(this);
  form->addRow(name_label_, name_edit_);
  layout->addLayout(form);
  hint_ = wrapped_label(QStringLiteral("font-size:11px;"), this);
  layout->addWidget(hint_);
  layout->addStretch();

  // The seeded placeholder names are not offered as the user's own.
  const std::string stored = core::trimmed(db.setting.get("username").value_or(std::string()));
  // Folding makes the comparison ignore case: a stored " User " is trimmed and folded to "user",
  // so the field stays empty and the placeholder text shows instead.
  const std::string folded = core::casefold(stored);
  if (!stored.empty() && folded != "user" && folded != "usuario")
    name_edit_->setText(QString::fromStdString(stored));
}

void ProfileSetupPage::apply_language(const std::string& language) {
  // Kept because validatePage is called by the wizard without arguments and needs a language for
  // its warning.
  language_ = language;
  setTitle(t(language, "setup.page.profile.title"));
  setSubTitle(t(language, "setup.page.profile.subtitle"));
  intro_->setText(t(language, "setup.page.profile.intro"));
  name_label_->setText(t(language, "setup.page.profile.name_label"));
  name_edit_->setPlaceholderText(t(language, "setup.page.profile.name_placeholder"));
  hint_->setText(t(language, "setup.page.profile.hint"));
}

// Takes the language as an argument so that the default name follows the language finally chosen.
// validatePage refuses an empty name on the way forward, so the default serves callers that read
// the form without passing that check.
std::string ProfileSetupPage::get_username(const std::string& language) const {
  const std::string name = name_edit_->text().trimmed().toStdString();
  if (!name.empty())
    return name;
  return i18n::tr("settings.saved_default_user", language);
}

bool ProfileSetupPage::validatePage() {
  // Blanks alone do not count as a name; the same trimming is used in get_username, so what passes
  // here is returned there.
  if (!name_edit_->text().trimmed().isEmpty())
    return true;
  notify_warning(this, t(language_, "validation.title"),
                 t(language_, "setup.page.profile.validation.required"));
  return false;
}

// ---------------------------------------------------------------- language and theme

LanguageThemeSetupPage::LanguageThemeSetupPage(const QStringList& theme_ids, QWidget* parent)
    : QWizardPage(parent), fallback_themes_(theme_ids.isEmpty()) {
  auto* form = new QFormLayout(this);
  form->setSpacing(12);
  language_label_ = new QLabel(this);
  language_combo_ = new QComboBox(this);
  // The visible text is the language's own name and the data is its code, which is what
  // get_language returns.
  for (const auto& supported : i18n::SUPPORTED_LANGUAGES)
    language_combo_->addItem(qs(supported.name), qs(supported.code));
  // Chosen before the signal is connected further down, so building the page announces no language
  // change.
  language_combo_->setCurrentIndex(language_combo_->findData(QStringLiteral("en")));
  form->addRow(language_label_, language_combo_);

  theme_label_ = new QLabel(this);
  theme_combo_ = new QComboBox(this);
  theme_combo_->setMaxVisibleItems(15);
  // With no theme list given, two built-in entries stand in. Dark must stay at index 0 and light
  // at index 1, because apply_language renames them by position.
  if (fallback_themes_) {
    theme_combo_->addItem(t("en", "settings.theme.dark"), QStringLiteral("dark_teal.xml"));
    theme_combo_->addItem(t("en", "settings.theme.light"), QStringLiteral("light_blue.xml"));
  } else {
    for (const QString& id : theme_ids)
      theme_combo_->addItem(theme::theme_label(id), id);
  }
  // When the set-up theme is not in the list, findData gives -1 and the first entry stays
  // selected. Passing -1 on would clear the selection instead.
  const int preview = theme_combo_->findData(QString::fromLatin1(INITIAL_SETUP_THEME));
  if (preview >= 0)
    theme_combo_->setCurrentIndex(preview);
  form->addRow(theme_label_, theme_combo_);

  // The page retexts itself first and then tells the dialog, whose slot retexts all pages, this
  // one included. That does not loop, because apply_language never changes the language combo's
  // selection.
  connect(language_combo_, &QComboBox::currentIndexChanged, this, [this](int) {
    const std::string language = get_language();
    apply_language(language);
    Q_EMIT language_changed(QString::fromStdString(language));
  });
}

void LanguageThemeSetupPage::apply_language(const std::string& language) {
  setTitle(t(language, "setup.page.language.title"));
  setSubTitle(t(language, "setup.page.language.subtitle"));
  language_label_->setText(t(language, "setup.page.language.language_label"));
  theme_label_->setText(t(language, "setup.page.language.theme_label"));
  if (fallback_themes_) {
    theme_combo_->setItemText(0, t(language, "settings.theme.dark"));
    theme_combo_->setItemText(1, t(language, "settings.theme.light"));
  }
}

std::string LanguageThemeSetupPage::get_language() const {
  return combo_value(language_combo_, "en");
}

std::string LanguageThemeSetupPage::get_theme() const {
  return combo_value(theme_combo_, INITIAL_SETUP_THEME);
}

// ---------------------------------------------------------------- currency and format

CurrencyFormatSetupPage::CurrencyFormatSetupPage(db::Database& db, QWidget* parent)
    : QWizardPage(parent) {
  auto* form = new QFormLayout(this);
  form->setSpacing(12);
  currency_label_ = new QLabel(this);
  currency_combo_ = new QComboBox(this);
  currency_combo_->setMaxVisibleItems(15);
  // The ledger's currencies come first, with their names. Codes are stripped and upper-cased, so "
  // usd" is listed and looked up as "USD", and an entry without a code is passed over.
  for (const auto& currency : db.setting.list_currencies(std::nullopt)) {
    const std::string code = core::upper(core::strip(currency.code));
    if (code.empty())
      continue;
    currency_combo_->addItem(QString::fromStdString(code + " - " + currency.name),
                             QString::fromStdString(code));
    // Holds the name as stored, so that each language change starts from it and not from an
    // already translated label.
    currency_names_.emplace_back(code, currency.name);
  }
  // Adds the known codes the ledger did not list, as bare codes. The lookup avoids a second entry
  // for a code already present; these entries have no stored name and so are not relabelled later.
  for (const auto code : db::CURRENCY_CODES) {
    if (currency_combo_->findData(qs(code)) < 0)
      currency_combo_->addItem(qs(code), qs(code));
  }
  // Normalised in the same way as the combo's data, since findData would otherwise miss a code
  // stored in lower case.
  std::string stored = core::upper(core::strip(db.setting.get("default_currency").value_or("")));
  if (stored.empty())
    stored = "USD";
  // A stored code that is not in the list leaves the first entry selected.
  const int stored_index = currency_combo_->findData(QString::fromStdString(stored));
  if (stored_index >= 0)
    currency_combo_->setCurrentIndex(stored_index);
  form->addRow(currency_label_, currency_combo_);

  thousands_label_ = new QLabel(this);
  thousands_combo_ = new QComboBox(this);
  decimal_label_ = new QLabel(this);
  decimal_combo_ = new QComboBox(this);
  // Pairs of shown label and stored value. They differ only for the space, which would be
  // invisible in the list and is therefore shown as a word.
  static constexpr std::pair<const char*, const char*> SEPARATORS[] = {
      {",", ","}, {".", "."}, {"_", "_"}, {"space", " "}, {"'", "'"}};
  for (const auto& [label, value] : SEPARATORS) {
    thousands_combo_->addItem(QString::fromLatin1(label), QString::fromLatin1(value));
    decimal_combo_->addItem(QString::fromLatin1(label), QString::fromLatin1(value));
  }
  // Starts from comma for thousands and point for decimals, two different entries; leaving both
  // combos at index 0 would make the separators equal, which validatePage refuses.
  thousands_combo_->setCurrentIndex(0);
  decimal_combo_->setCurrentIndex(1);
  // Only the person's own pick counts, not a language's default.
  for (QComboBox* combo : {thousands_combo_, decimal_combo_})
    connect(combo, &QComboBox::activated, this, [this] { separators_picked_ = true; });
  form->addRow(thousands_label_, thousands_combo_);
  form->addRow(decimal_label_, decimal_combo_);

  hint_ = wrapped_label(QStringLiteral("font-size:11px;"), this);
  form->addRow(hint_);
}

void CurrencyFormatSetupPage::apply_language(const std::string& language) {
  language_ = language;
  setTitle(t(language, "setup.page.currency.title"));
  setSubTitle(t(language, "setup.page.currency.subtitle"));
  currency_label_->setText(t(language, "setup.page.currency.currency_label"));
  thousands_label_->setText(t(language, "setup.page.currency.thousands_label"));
  decimal_label_->setText(t(language, "setup.page.currency.decimal_label"));
  hint_->setText(t(language, "setup.page.currency.hint"));
  // Entries are found by code and not by position, because skipped or added codes mean the two
  // lists need not line up.
  for (const auto& [code, name] : currency_names_) {
    const int index = currency_combo_->findData(QString::fromStdString(code));
    if (index >= 0)
      currency_combo_->setItemText(
          index, QString::fromStdString(code + " - ") + currency_name(code, name, language));
  }
  // The flag is set from Qt's activated signal, which follows a user's choice and not
  // setCurrentIndex, so these calls leave it alone. Spanish gives "." and ",", other languages ","
  // and ".". Picking either separator by hand stops both from following the language.
  if (!separators_picked_) {
    const bool spanish = language == "es";
    const QString dot = QStringLiteral(".");
    const QString comma = QStringLiteral(",");
    thousands_combo_->setCurrentIndex(thousands_combo_->findData(spanish ? dot : comma));
    decimal_combo_->setCurrentIndex(decimal_combo_->findData(spanish ? comma : dot));
  }
}

std::string CurrencyFormatSetupPage::get_currency() const {
  return combo_value(currency_combo_, "USD");
}
std::string CurrencyFormatSetupPage::get_thousands_sep() const {
  return combo_value(thousands_combo_, ",");
}
std::string CurrencyFormatSetupPage::get_decimal_sep() const {
  return combo_value(decimal_combo_, ".");
}

bool CurrencyFormatSetupPage::validatePage() {
  // The validator reports a bad pair by throwing, and false keeps the wizard on this page.
  // store_initial_setup repeats the check for data that did not come through here.
  try {
    core::validate_number_format_config(get_thousands_sep(), get_decimal_sep());
  } catch (const kelvo::ValueError&) {
    show_user_message(this, t(language_, "settings.title"),
                      t(language_, "settings.validation.number_separators_distinct"),
                      MessageLevel::Warning);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- accounts

AccountsSetupPage::AccountsSetupPage(db::Database* db, const CurrencyFormatSetupPage& currency_page,
                                     QWidget* parent)
    : QWizardPage(parent), db_(db), currency_page_(currency_page) {
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(10);
  layout->setContentsMargins(20, 10, 20, 10);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setStyleSheet(QStringLiteral("QScrollArea{border-radius:4px;}"));
  // The page opens with the first card's name field focused, not the frame
  // around the cards.
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* content = new QWidget(scroll);
  content->setStyleSheet(QString::fromLatin1(TRANSPARENT));
  cards_layout_ = new QVBoxLayout(content);
  cards_layout_->setSpacing(8);
  cards_layout_->setContentsMargins(10, 10, 10, 10);
  // The stretch stays the last item and pushes the cards to the top; add_card relies on it being
  // there when it works out where to insert.
  cards_layout_->addStretch();
  scroll->setWidget(content);
  layout->addWidget(scroll, 1);
  add_button_ = new QPushButton(this);
  connect(add_button_, &QPushButton::clicked, this, &AccountsSetupPage::add_card);
  layout->addWidget(add_button_);
}

// Runs for the first card from initializePage and after that from the add button. The constructor
// accepts a null database, so the need for one is enforced here, before any widget is made.
void AccountsSetupPage::add_card() {
  if (db_ == nullptr)
    throw std::runtime_error("Accounts page requires a database reference");
  Card card;
  card.box = new QGroupBox(this);
  card.box->setStyleSheet(QStringLiteral("QGroupBox{margin-top:6px;}"));
  auto* form = new QFormLayout(card.box);
  form->setSpacing(8);
  card.name = new QLineEdit(card.box);
  form->addRow(t(language_, "setup.page.accounts.row.name_label"), card.name);
  card.type = new QComboBox(card.box);
  // The data are fixed keys that get_account_specs passes on, so the translated labels never reach
  // the stored account type.
  card.type->addItem(t(language_, "setup.page.accounts.row.type.bank"), QStringLiteral("bank"));
  card.type->addItem(t(language_, "setup.page.accounts.row.type.cash"), QStringLiteral("cash"));
  card.type->addItem(t(language_, "setup.page.accounts.row.type.credit"), QStringLiteral("credit"));
  form->addRow(t(language_, "setup.page.accounts.row.type_label"), card.type);
  card.currency = new QComboBox(card.box);
  // Editable, so a code outside the listed region can be typed; the suggested currency can be
  // shown even when the list lacks it.
  card.currency->setEditable(true);
  for (const auto& currency : db_->setting.list_currencies("americas"))
    card.currency->addItem(QString::fromStdString(currency.code));
  const QString suggested = QString::fromStdString(currency_page_.get_currency());
  card.currency->setCurrentText(suggested);
  // Remembered so that initializePage can later tell an untouched suggestion from the user's own
  // entry.
  card.suggested_currency = suggested;
  form->addRow(t(language_, "setup.page.accounts.row.currency_label"), card.currency);
  // The balance is typed in the separators just chosen on the currency page,
  // which are not stored yet.
  const CurrencyFormatSetupPage* format_page = &currency_page_;
  db::Database* db = db_;
  // Captures pointers and not the separators themselves, so each query sees the currency page's
  // present choice. Both the page and the database must outlive the balance field. Any other key
  // falls through to the stored settings.
  SettingsSource source = [format_page, db](std::string_view key) -> std::optional<std::string> {
    if (key == "number_thousands_separator")
      return format_page->get_thousands_sep();
    if (key == "number_decimal_separator")
      return format_page->get_decimal_sep();
    return db->setting.get(std::string(key));
  };
  card.balance = new NumberMaskedSpinBox(std::move(source), card.box);
  // The card is not yet in the list, so the first one gets number 1 and the numbers match those in
  // the card titles.
  card.balance->setObjectName(QStringLiteral("setup_account_balance_%1").arg(cards_.size() + 1));
  card.balance->setDecimals(2);
  card.balance->setRange(-BALANCE_MAX, BALANCE_MAX);
  card.balance->setValue(0.0);
  form->addRow(t(language_, "setup.page.accounts.row.balance_label"), card.balance);
  // Inserts just before the stretch: with no cards the count is 1 and the index 0, with one card
  // the index is 1, so cards stay in the order added.
  cards_layout_->insertWidget(cards_layout_->count() - 1, card.box);
  // Tab walks the cards in order and reaches the add button after the last.
  QWidget* previous = cards_.empty() ? nullptr : cards_.back().balance;
  // For the first card the chain starts at its name field. For later ones it starts from the
  // previous card's balance, which until then led to the add button, and ends at the button again.
  for (QWidget* next : {static_cast<QWidget*>(card.name), static_cast<QWidget*>(card.type),
                        static_cast<QWidget*>(card.currency), static_cast<QWidget*>(card.balance),
                        static_cast<QWidget*>(add_button_)}) {
    if (previous != nullptr)
      QWidget::setTabOrder(previous, next);
    previous = next;
  }
  // The stored copy shares the same widgets, since a card holds only pointers to them; Qt's parent
  // widgets own them. It is added before the retexting so that the size gives its number, counted
  // from 1.
  cards_.push_back(card);
  retext_card(cards_.back(), static_cast<int>(cards_.size()));
}

void AccountsSetupPage::retext_card(const Card& card, int idx) const {
  const i18n::Params params{{"idx", core::Value(static_cast<long long>(idx))}};
  card.box->setTitle(t(language_, "setup.page.accounts.row.title", params));
  card.name->setPlaceholderText(t(language_, "setup.page.accounts.row.name_placeholder", params));
}

// The wizard calls this each time the page is reached by going forward. Waiting for the first
// visit to make the first card means the language and currency have already been chosen by then.
void AccountsSetupPage::initializePage() {
  if (!initialized_) {
    initialized_ = true;
    add_card();
    return;
  }
  const QString chosen = QString::fromStdString(currency_page_.get_currency());
  // Only a blank or untouched currency follows a new choice. With USD suggested and MXN now
  // chosen, a card still showing USD changes to MXN, while one set to EUR keeps it.
  for (Card& card : cards_) {
    const QString current = card.currency->currentText().trimmed();
    if (current.isEmpty() || current == card.suggested_currency)
      card.currency->setCurrentText(chosen);
    // Updated for kept cards as well, so the next visit compares against the latest suggestion and
    // not against an outdated one.
    card.suggested_currency = chosen;
  }
}

void AccountsSetupPage::apply_language(const std::string& language) {
  language_ = language;
  setTitle(t(language, "setup.page.accounts.title"));
  setSubTitle(t(language, "setup.page.accounts.subtitle"));
  add_button_->setText(t(language, "setup.page.accounts.btn_add"));
  // Before the first visit there are no cards and the loop does nothing; later it renews the
  // numbered texts, with the index shifted to start at 1.
  for (std::size_t i = 0; i < cards_.size(); ++i)
    retext_card(cards_[i], static_cast<int>(i + 1));
}

bool AccountsSetupPage::validatePage() {
  // Looks at every card, including those without a name that get_account_specs will leave out, and
  // stops at the first balance with a message.
  for (const Card& card : cards_) {
    if (const std::optional<QString> typed = amount_entry_message(*card.balance, language_, {})) {
      notify_warning(this, t(language_, "validation.title"), *typed);
      return false;
    }
  }
  return true;
}

// Cards without a name are skipped, so finishing with the first card left blank gives an empty
// list and no error.
std::vector<db::AccountSpec> AccountsSetupPage::get_account_specs() const {
  std::vector<db::AccountSpec> specs;
  for (const Card& card : cards_) {
    const std::string name = card.name->text().trimmed().toStdString();
    if (name.empty())
      continue;
    db::AccountSpec spec;
    spec.name = name;
    const std::string type = card.type->currentData().toString().toStdString();
    spec.account_type = type.empty() ? "bank" : type;
    // Typed codes are trimmed and upper-cased, so "eur " becomes "EUR". An emptied field falls
    // back to the currency page's choice at the moment of reading.
    std::string currency = card.currency->currentText().trimmed().toUpper().toStdString();
    if (currency.empty())
      currency = currency_page_.get_currency();
    spec.currency = currency;
    spec.opening_balance = core::MoneyLike(card.balance->value());
    specs.push_back(std::move(spec));
  }
  return specs;
}

// Derived from the specs, so the same cards are skipped and both lists have the same order.
std::vector<std::string> AccountsSetupPage::get_account_names() const {
  std::vector<std::string> names;
  for (const auto& spec : get_account_specs())
    names.push_back(spec.name);
  return names;
}

// ---------------------------------------------------------------- wizard

InitialSetupDialog::InitialSetupDialog(db::Database& db, QWidget* parent)
    : InitialSetupDialog(db, theme::available_themes(), parent) {}

// Taking the theme list as an argument lets a caller supply its own; the shorter constructor
// passes the themes found to be available.
InitialSetupDialog::InitialSetupDialog(db::Database& db, const QStringList& theme_ids,
                                       QWidget* parent)
    : QWizard(parent) {
  setMinimumSize(560, 520);
  setWizardStyle(QWizard::ModernStyle);
  setOption(QWizard::NoBackButtonOnStartPage);
  welcome_ = new WelcomeSetupPage(this);
  profile_ = new ProfileSetupPage(db, this);
  language_page_ = new LanguageThemeSetupPage(theme_ids, this);
  // Created before the accounts page, which keeps a reference to it for currency and separators.
  // The order of the addPage calls below is the order in which the user meets the pages.
  currency_page_ = new CurrencyFormatSetupPage(db, this);
  accounts_ = new AccountsSetupPage(&db, *currency_page_, this);
  addPage(welcome_);
  addPage(profile_);
  addPage(language_page_);
  addPage(currency_page_);
  addPage(accounts_);
  connect(language_page_, &LanguageThemeSetupPage::language_changed, this,
          &InitialSetupDialog::apply_language);
  // The pages are built with mostly empty labels, so this first call is what gives them their
  // texts. It also sets the language that their warnings use.
  apply_language(QString::fromStdString(language_page_->get_language()));
}

void InitialSetupDialog::apply_language(const QString& language) {
  const std::string code = language.toStdString();
  // Normalised once here, so the buttons and all five pages receive the same code.
  wizard_language_ = std::string(i18n::normalize_language(std::string_view(code)));
  const std::string& lang = wizard_language_;
  setWindowTitle(t(lang, "setup.wizard.title"));
  setButtonText(QWizard::NextButton, t(lang, "setup.wizard.btn.next"));
  setButtonText(QWizard::BackButton, t(lang, "setup.wizard.btn.back"));
  setButtonText(QWizard::FinishButton, t(lang, "setup.wizard.btn.finish"));
  setButtonText(QWizard::CancelButton, t(lang, "setup.wizard.btn.cancel"));
  welcome_->apply_language(lang);
  profile_->apply_language(lang);
  language_page_->apply_language(lang);
  currency_page_->apply_language(lang);
  accounts_->apply_language(lang);
}

InitialSetupData InitialSetupDialog::get_data() const {
  InitialSetupData result;
  // Read first because the default user name depends on it.
  result.language = language_page_->get_language();
  result.username = profile_->get_username(result.language);
  result.theme = language_page_->get_theme();
  result.default_currency = currency_page_->get_currency();
  result.decimal_sep = currency_page_->get_decimal_sep();
  result.thousands_sep = currency_page_->get_thousands_sep();
  result.account_specs = accounts_->get_account_specs();
  // The names repeat those in the specs, one for one and in the same order, as the seeding step
  // takes both lists.
  for (const auto& spec : result.account_specs)
    result.account_names.push_back(spec.name);
  return result;
}

// Checks and normalises everything before the first write. It returns false when the separators
// are refused or the writing fails, in both cases after telling the user, and true once everything
// is stored.
bool store_initial_setup(db::Database& db, const InitialSetupData& data, QWidget* anchor) {
  const std::string language(i18n::normalize_language(std::string_view(data.language)));
  core::NumberFormatConfig format;
  try {
    format = core::validate_number_format_config(data.thousands_sep, data.decimal_sep);
  } catch (const kelvo::ValueError&) {
    show_user_message(anchor, t(language, "settings.title"),
                      t(language, "settings.validation.number_separators_distinct"),
                      MessageLevel::Warning);
    return false;
  }
  const QString theme_id = theme::normalize_theme(QString::fromStdString(data.theme));
  // The defaults are applied again here, so data filled in by a caller without the wizard still
  // gives a non-empty name and currency.
  std::string username = core::trimmed(data.username);
  if (username.empty())
    username = i18n::tr("settings.saved_default_user", language);
  std::string currency = core::upper(core::strip(data.default_currency));
  if (currency.empty())
    currency = "USD";

  // All or nothing: a failure part-way leaves the set-up to run again, and
  // is shown before the start ends.
  return guarded(anchor, [&] {
    // The atomic step sits inside the guarded one, so an error first leaves the atomic block,
    // undoing its writes, and only then is turned into a message and a false result.
    db.atomic([&] {
      db.setting.set("language", language);
      db.setting.set("theme", theme_id.toStdString());
      db.setting.set("username", username);
      db.setting.set("default_currency", currency);
      db.setting.set("number_decimal_separator", format.decimal_sep);
      db.setting.set("number_thousands_separator", format.thousands_sep);

      // The seeding gets the normalised language, the same code that is stored as the setting, and
      // runs in the same atomic step as the settings above.
      db::InitialSeedOptions options;
      options.include_default_categories = true;
      options.account_names = data.account_names;
      options.account_specs = data.account_specs;
      options.language = language;
      db.setting.seed_initial_data(options);
      // Written last and in the same step, so the mark cannot remain behind when the settings or
      // the seeding fail.
      db.setting.set("onboarding_completed", "1");
    });
  });
}

WizardOutcome run_initial_setup(const ViewContext& context, QWidget* parent) {
  InitialSetupDialog dialog(context.db, parent);
  // The dialog is run through the context's seam, so a caller can supply another way of running
  // it. Anything but acceptance ends here with nothing written.
  if (context.seams.run_dialog(dialog) != QDialog::Accepted)
    return WizardOutcome::Cancelled;
  // A failed store is reported as a cancelled wizard, so callers have a single outcome for set-up
  // that did not finish. The dialog is still alive here, which get_data needs to read its fields.
  if (!store_initial_setup(context.db, dialog.get_data(), parent))
    return WizardOutcome::Cancelled;
  return WizardOutcome::Completed;
}

}  // namespace kelvo::ui
