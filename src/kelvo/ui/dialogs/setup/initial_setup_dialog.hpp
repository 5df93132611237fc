#pragma once

#include <QString>
#include <QWizard>
#include <QWizardPage>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/db/records/seed.hpp"
#include "kelvo/ui/common/seams.hpp"
#include "kelvo/ui/common/view_context.hpp"

namespace kelvo::db {
class Database;
}

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The five-page wizard a new user goes through before the main window is
// first shown. It writes nothing itself: the window reads `get_data` after
// acceptance and stores the choices (see `store_initial_setup`).
namespace kelvo::ui {

class NumberMaskedSpinBox;

// What the wizard hands back once accepted.
struct InitialSetupData {
  std::string username;
  std::string language = "en";
  std::string theme = "light_blue.xml";
  std::string default_currency = "USD";
  std::string decimal_sep = ".";
  std::string thousands_sep = ",";
  std::vector<std::string> account_names;
  std::vector<db::AccountSpec> account_specs;
};

class WelcomeSetupPage : public QWizardPage {
  Q_OBJECT
 public:
  explicit WelcomeSetupPage(QWidget* parent = nullptr);
  void apply_language(const std::string& language);

 private:
  QLabel* tagline_ = nullptr;
  QLabel* text_ = nullptr;
  QGroupBox* features_ = nullptr;
  std::vector<QLabel*> feature_labels_;
  QLabel* note_ = nullptr;
};

class ProfileSetupPage : public QWizardPage {
  Q_OBJECT
 public:
  explicit ProfileSetupPage(db::Database& db, QWidget* parent = nullptr);
  void apply_language(const std::string& language);
  // The trimmed name, or the default user name of `language` when blank.
  std::string get_username(const std::string& language) const;
  bool validatePage() override;
  QLineEdit* name_edit() const { return name_edit_; }

 private:
  std::string language_ = "en";
  QLabel* intro_ = nullptr;
  QLabel* name_label_ = nullptr;
  QLineEdit* name_edit_ = nullptr;
  QLabel* hint_ = nullptr;
};

class LanguageThemeSetupPage : public QWizardPage {
  Q_OBJECT
 public:
  // `theme_ids` empty builds the two-item fallback list (dark and light).
  explicit LanguageThemeSetupPage(const QStringList& theme_ids, QWidget* parent = nullptr);
  void apply_language(const std::string& language);
  std::string get_language() const;
  std::string get_theme() const;
  QComboBox* language_combo() const { return language_combo_; }
  QComboBox* theme_combo() const { return theme_combo_; }

 Q_SIGNALS:
  void language_changed(const QString& language);

 private:
  bool fallback_themes_ = false;
  QLabel* language_label_ = nullptr;
  QComboBox* language_combo_ = nullptr;
  QLabel* theme_label_ = nullptr;
  QComboBox* theme_combo_ = nullptr;
};

class CurrencyFormatSetupPage : public QWizardPage {
  Q_OBJECT
 public:
  explicit CurrencyFormatSetupPage(db::Database& db, QWidget* parent = nullptr);
  // The texts; and, until the person picks a separator, the pair written in
  // that language: "," and "." in English, "." and "," in Spanish.
  void apply_language(const std::string& language);
  std::string get_currency() const;
  std::string get_thousands_sep() const;
  std::string get_decimal_sep() const;
  bool validatePage() override;
  QComboBox* currency_combo() const { return currency_combo_; }
  QComboBox* thousands_combo() const { return thousands_combo_; }
  QComboBox* decimal_combo() const { return decimal_combo_; }

 private:
  std::string language_ = "en";
  QLabel* currency_label_ = nullptr;
  QComboBox* currency_combo_ = nullptr;
  // The listed currencies' codes and stored names, named anew in each language.
  std::vector<std::pair<std::string, std::string>> currency_names_;
  QLabel* thousands_label_ = nullptr;
  QComboBox* thousands_combo_ = nullptr;
  QLabel* decimal_label_ = nullptr;
  QComboBox* decimal_combo_ = nullptr;
  QLabel* hint_ = nullptr;
  // Set once the person has picked either separator.
  bool separators_picked_ = false;
};

class AccountsSetupPage : public QWizardPage {
  Q_OBJECT
 public:
  // The currency page gives each card its suggested currency and the
  // separators its balance field reads.
  AccountsSetupPage(db::Database* db, const CurrencyFormatSetupPage& currency_page,
                    QWidget* parent = nullptr);
  void apply_language(const std::string& language);
  void initializePage() override;
  // A balance typed in a form the field cannot take keeps the page open.
  bool validatePage() override;
  void add_card();
  std::vector<std::string> get_account_names() const;
  std::vector<db::AccountSpec> get_account_specs() const;

  struct Card {
    QGroupBox* box = nullptr;
    QLineEdit* name = nullptr;
    QComboBox* type = nullptr;
    QComboBox* currency = nullptr;
    NumberMaskedSpinBox* balance = nullptr;
    QString suggested_currency;
  };
  const std::vector<Card>& cards() const { return cards_; }
  QPushButton* add_button() const { return add_button_; }

 private:
  void retext_card(const Card& card, int idx) const;

  db::Database* db_;
  const CurrencyFormatSetupPage& currency_page_;
  std::string language_ = "en";
  bool initialized_ = false;
  QVBoxLayout* cards_layout_ = nullptr;
  QPushButton* add_button_ = nullptr;
  std::vector<Card> cards_;
};

class InitialSetupDialog : public QWizard {
  Q_OBJECT
 public:
  // `theme_ids` defaults to the program's own themes.
  InitialSetupDialog(db::Database& db, QWidget* parent = nullptr);
  InitialSetupDialog(db::Database& db, const QStringList& theme_ids, QWidget* parent);

  InitialSetupData get_data() const;
  const std::string& wizard_language() const { return wizard_language_; }

  WelcomeSetupPage* welcome_page() const { return welcome_; }
  ProfileSetupPage* profile_page() const { return profile_; }
  LanguageThemeSetupPage* language_page() const { return language_page_; }
  CurrencyFormatSetupPage* currency_page() const { return currency_page_; }
  AccountsSetupPage* accounts_page() const { return accounts_; }

 private:
  void apply_language(const QString& language);

  std::string wizard_language_ = "en";
  WelcomeSetupPage* welcome_ = nullptr;
  ProfileSetupPage* profile_ = nullptr;
  LanguageThemeSetupPage* language_page_ = nullptr;
  CurrencyFormatSetupPage* currency_page_ = nullptr;
  AccountsSetupPage* accounts_ = nullptr;
};

// Stores the accepted wizard's choices in their fixed order (language, theme,
// user name, default currency, decimal and thousands separators), runs the
// first-run seed and marks the onboarding done, all in one atomic block.
// Equal separators, or a failed write, store nothing: the warning or the
// error is shown at `anchor` and false comes back.
bool store_initial_setup(db::Database& db, const InitialSetupData& data, QWidget* anchor);

// Runs the wizard over `parent` through the context's dialog seam (modally
// by default) and stores what was accepted. Cancelled, closed or refused,
// nothing is stored.
WizardOutcome run_initial_setup(const ViewContext& context, QWidget* parent);

}  // namespace kelvo::ui
