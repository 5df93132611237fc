// A walk over every typed field (amount, rate, balance, whole number, date)
// of every window reachable from the main window: its pages (each shown from
// the page stack, in each mode its toggles give), every dialog a page's
// button or a menu entry opens (caught at the dialog seam), the calculators,
// the first-run wizard and the budget grid's plan cells. Each field is found
// in the widget tree, each input of a table is typed into it under three
// number settings and committed by each way its window takes it (the
// dialog's button, Enter in the field, Tab then the button; a page's own
// buttons; a calculator's recompute; a cell's Enter, Tab and focus change),
// also the windows a window's own buttons open (the simulator's Create
// goal, a dialog's sub-dialog) and those the entries of every right-click
// menu of a page open,
// and the ledger file is read back: the input is stored as it was meant, or
// refused with a message and nothing is stored or shown for it. A field, a
// dialog, a menu entry or a page added later is walked without a test of
// its own.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWizard>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/dialog_fixture.hpp"
#include "field_typing.hpp"
#include "kelvo/app/view_services/accounts_view_service.hpp"
#include "kelvo/app/view_services/recurring_view_service.hpp"
#include "kelvo/app/view_services/savings_goals_view_service.hpp"
#include "kelvo/app/view_services/transactions_view_service.hpp"
#include "kelvo/db/sqlite.hpp"
#include "kelvo/ui/dialogs/financial/compound_interest_dialog.hpp"
#include "kelvo/ui/dialogs/financial/goal_scenario_dialog.hpp"
#include "kelvo/ui/dialogs/financial/loan_amortization_dialog.hpp"
#include "kelvo/ui/dialogs/setup/initial_setup_dialog.hpp"
#include "kelvo/ui/shell/main_window.hpp"
#include "kelvo/ui/shell/model_download_flow.hpp"
#include "kelvo/ui/views/accounts_view.hpp"
#include "kelvo/ui/views/analysis/kelvo_analysis_view.hpp"
#include "kelvo/ui/views/budget/budget_view.hpp"
#include "kelvo/ui/views/recurring_view.hpp"
#include "kelvo/ui/views/reports/reports_view.hpp"
#include "kelvo/ui/views/savings_goals_view.hpp"
#include "kelvo/ui/views/transactions_view.hpp"
#include "kelvo/ui/widgets/date_entry_edit.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "support/ledger_builder.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui {
namespace {

// The number settings walked: thousands and decimal separator.
struct NumberSetting {
  const char* thousands;
  const char* decimal;
};
constexpr std::array<NumberSetting, 3> SETTINGS{{{",", "."}, {".", ","}, {" ", ","}}};

// Which fields a row is typed into: every number field, the decimal ones
// (amounts, balances, rates) or the whole-number pickers.
enum class Fields { Every, Decimal, Whole };

// A typed text and the number it means under each setting (nullptr: none).
struct NumberInput {
  Fields fields;
  const char* kind;
  const char* typed;
  std::array<const char*, SETTINGS.size()> meant;
};
constexpr Fields EVERY = Fields::Every;
constexpr Fields DECIMAL = Fields::Decimal;
constexpr Fields WHOLE = Fields::Whole;
// clang-format off
const NumberInput NUMBER_INPUTS[] = {
    {EVERY, "other-separator habit", "12,50", {nullptr, "12.5", "12.5"}},
    {EVERY, "other-separator habit", "12.50", {"12.5", nullptr, nullptr}},
    {DECIMAL, "grouping", "1,234.56", {"1234.56", nullptr, nullptr}},
    {DECIMAL, "grouping", "1.234,56", {nullptr, "1234.56", nullptr}},
    {DECIMAL, "blank grouping", "1 234,56", {nullptr, nullptr, "1234.56"}},
    {DECIMAL, "no-break space grouping", "1\u00A0234,56", {nullptr, nullptr, "1234.56"}},
    {DECIMAL, "wrong grouping", "1,5,0", {nullptr, nullptr, nullptr}},
    {DECIMAL, "wrong grouping", "12.5.2026", {nullptr, nullptr, nullptr}},
    {DECIMAL, "three decimals", "12,345", {"12345", "12.345", "12.345"}},
    {DECIMAL, "three decimals", "0.125", {"0.125", nullptr, nullptr}},
    {DECIMAL, "decimals past a rate's", "0,0000001", {nullptr, "0.0000001", "0.0000001"}},
    {EVERY, "sign", "-50", {"-50", "-50", "-50"}},
    {EVERY, "sign", "+7", {"7", "7", "7"}},
    {EVERY, "second sign", "--5", {nullptr, nullptr, nullptr}},
    {EVERY, "exponent", "1e3", {nullptr, nullptr, nullptr}},
    {EVERY, "letters", "12a", {nullptr, nullptr, nullptr}},
    {WHOLE, "letter O for zero", "2O27", {nullptr, nullptr, nullptr}},
    {WHOLE, "blank inside", "1 5", {nullptr, nullptr, nullptr}},
    {EVERY, "empty", "", {nullptr, nullptr, nullptr}},
    {EVERY, "blanks", "   ", {nullptr, nullptr, nullptr}},
    {EVERY, "other digit script", "\u0661\u0665", {nullptr, nullptr, nullptr}},
    {EVERY, "zero", "0", {"0", "0", "0"}},
    {DECIMAL, "out of range", "10000000000.01", {"10000000000.01", nullptr, nullptr}},
    {EVERY, "out of range", "99999999999", {"99999999999", "99999999999", "99999999999"}},
    {WHOLE, "in range", "15", {"15", "15", "15"}},
    {WHOLE, "past a day", "29", {"29", "29", "29"}},
    {WHOLE, "before the years", "1899", {"1899", "1899", "1899"}},
    {WHOLE, "a year", "2027", {"2027", "2027", "2027"}},
    {WHOLE, "past the years", "10000", {"10000", "10000", "10000"}},
};
// clang-format on

// A typed date and the day it means ("": none), in an English book.
struct DateInput {
  const char* kind;
  const char* typed;
  const char* meant;
};
const DateInput DATE_INPUTS[] = {
    {"whole date", "2026-03-04", "2026-03-04"},
    {"a word", "ayer", ""},
    {"stray key", "2026-03-04x", ""},
    {"impossible day", "2026-02-31", ""},
    {"day first in English", "04/03/2026", ""},
    {"short parts", "2026-3-4", ""},
    {"empty", "", ""},
};

enum class CommitPath { Button, Enter, TabThenButton };
constexpr std::array<CommitPath, 3> COMMIT_PATHS{CommitPath::Button, CommitPath::Enter,
                                                 CommitPath::TabThenButton};
const char* path_name(CommitPath path) {
  switch (path) {
    case CommitPath::Button:
      return "button";
    case CommitPath::Enter:
      return "Enter";
    case CommitPath::TabThenButton:
      return "Tab then button";
  }
  return "";
}

// What a field must do with an input: take this value, or refuse.
struct Expectation {
  std::optional<double> number;  // a number field's value
  QString date;                  // a date field's day
  bool refused() const { return !number && date.isEmpty(); }
};

int decimals_of(const QString& plain) {
  const qsizetype dot = plain.indexOf(QLatin1Char('.'));
  return dot < 0 ? 0 : static_cast<int>(plain.size() - dot - 1);
}

// The rules a field states of itself (its range and decimals) applied to
// the number meant, independently of the field's reader.
Expectation expect_number(const QAbstractSpinBox& field, const NumberInput& input,
                          std::size_t setting) {
  const char* meant = input.meant[setting];
  if (meant == nullptr)
    return {};
  const QString plain = QString::fromUtf8(meant);
  const double value = plain.toDouble();
  if (const auto* whole = qobject_cast<const QSpinBox*>(&field)) {
    // A whole-number picker takes digits alone, with a sign at most.
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (!digits.match(QString::fromUtf8(input.typed)).hasMatch())
      return {};
    if (value < whole->minimum() || value > whole->maximum())
      return {};
    return {value, {}};
  }
  const auto& spin = static_cast<const QDoubleSpinBox&>(field);
  if (decimals_of(plain) > spin.decimals())
    return {};
  if (value < spin.minimum() - 1e-9 || value > spin.maximum() + 1e-9)
    return {};
  return {value, {}};
}

// How many refused kinds a calculator's field is given under one setting.
constexpr std::size_t CALCULATOR_KINDS = 6;

// The rows of the tables a dialog writes: table and id to the row's cells,
// each "column=value".
using Snapshot = std::map<std::string, std::vector<std::string>>;

// Forms that choose what to do rather than record a value: the month to
// apply the recurring rules to (with no rules, nothing is written).
const std::set<QString> NO_STORE{QStringLiteral("RecurringApplyDialog")};

constexpr std::array<const char*, 7> STORED_TABLES{
    "transactions",  "accounts",      "savings_goals",   "recurring_transactions",
    "budget_master", "budget_detail", "transaction_tags"};

// Refuses the window's close, so that the File menu's exit leaves it open.
class KeepOpen final : public QObject {
 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() != QEvent::Close)
      return false;
    event->ignore();
    return true;
  }
};

// What a plan cell must do with an input: an amount in cents from 0 up to
// what a transaction holds, an empty cell being 0.
Expectation expect_cell(const NumberInput& input, std::size_t setting) {
  if (QString::fromUtf8(input.typed).trimmed().isEmpty())
    return {0.0, {}};
  const char* meant = input.meant[setting];
  if (meant == nullptr)
    return {};
  const QString plain = QString::fromUtf8(meant);
  const double value = plain.toDouble();
  if (value < 0 || value > AMOUNT_FIELD_MAX + 1e-9 || decimals_of(plain) > 2)
    return {};
  return {value, {}};
}

// Answers the right-click menus a page runs (they block in their own event
// loop): `on_show` is given each menu as it shows, and may pick one of its
// entries or close it.
class MenuCatcher final : public QObject {
 public:
  std::function<void(QMenu&)> on_show;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && on_show) {
      if (auto* menu = qobject_cast<QMenu*>(watched))
        on_show(*menu);
    }
    return false;
  }
};

// The entries of a menu a person can choose: enabled, no separator, no
// sub-menu and no toggle.
QList<QAction*> menu_entries_of(const QMenu& menu) {
  QList<QAction*> entries;
  for (QAction* action : menu.actions()) {
    if (action->isEnabled() && action->isVisible() && !action->isSeparator() &&
        action->menu() == nullptr && !action->isCheckable())
      entries.push_back(action);
  }
  return entries;
}

class FieldWalk : public dialog_test::DialogTest {
 protected:
  FieldWalk() {
    sql().execute("DELETE FROM accounts");
    bank_ = ledger.account("Walk bank", "100", "bank");
    ledger.account("Walk euros", "100", "bank", std::string("EUR"));
    ledger.account("Walk card", "0", "credit");
    accounts.set_default(bank_);
    sql().execute(
        "INSERT INTO savings_goals (name, target_amount_cents, current_amount_cents, currency, "
        "created_at) VALUES ('Walk goal', 100000, 0, 'USD', '2024-01-01 00:00:00')");
    sql().execute(
        "INSERT INTO budget_master (code, year, is_default_year, currency, created_at) VALUES "
        "('Walk plan', 2024, 1, 'USD', '2024-01-01 00:00:00')");
    ledger.category("Walk rent");
    // A stored row, so that the pages' edit buttons open their forms on it.
    ledger.expense(bank_, "12.34", "2024-06-10");
    db.setting.set("onboarding_completed", "1");
    // A handler may put another in its place while it runs: each call runs
    // a copy.
    seams.run_dialog = [this](QDialog& dialog) {
      // A window on the way to another is passed through by its button.
      for (Route& route : routes_) {
        if (!route.used && class_name(dialog) == route.cls) {
          route.used = true;
          return press_through(dialog, route.button);
        }
      }
      const std::function<int(QDialog&)> handler = handler_;
      return handler(dialog);
    };
    qApp->installEventFilter(&menus_);
    handler_ = [this](QDialog& dialog) { return on_dialog(dialog); };
  }

  ~FieldWalk() override {
    qApp->removeEventFilter(&menus_);
    if (previous_style_)
      qApp->setStyleSheet(*previous_style_);
  }

  // The program's window over the fixture's file, every seam answered here:
  // dialogs reach the walk's handler, message boxes are recorded and
  // questions answered No, file pickers cancel, nothing reaches a browser
  // or the network, and the first-run set-up is the wizard itself.
  std::unique_ptr<MainWindow> make_window() {
    ShellSeams shell;
    shell.message_boxes = boxes;
    shell.file_picker = picker;
    shell.today = seams.today;
    shell.run_dialog = [this](QDialog& dialog) { return seams.run_dialog(dialog); };
    shell.pick_color = [](QWidget*, const QColor&, const QString&) { return QColor(); };
    shell.icons_folder = QStringLiteral(KELVO_SOURCE_ICONS);
    shell.run_first_setup = run_initial_setup;
    shell.open_url = [](const QUrl&) { return true; };
    shell.daily_message_delay = std::chrono::hours(24);
    shell.model_download_source = []() -> ModelDownloadSource {
      throw std::runtime_error("no download in the walk");
    };
    previous_style_ = qApp->styleSheet();
    auto window = std::make_unique<MainWindow>(db, pipeline_, std::nullopt, std::move(shell));
    window_async_ = &window->pages().context().async;
    // The walk reads values, not looks: the theme's style sheet would only
    // make each of its thousands of dialogs slower to build.
    qApp->setStyleSheet(QString());
    // The File menu's exit closes nothing here.
    window->installEventFilter(&keep_open_);
    window->resize(1280, 800);
    window->show();
    settle();
    return window;
  }

  // Every row of the stored tables.
  Snapshot snapshot() {
    Snapshot rows;
    for (const char* table : STORED_TABLES) {
      db::Statement statement(sql(), std::string("SELECT rowid, * FROM ") + table);
      while (statement.step()) {
        std::vector<std::string> cells;
        for (int column = 1; column < statement.column_count(); ++column) {
          cells.push_back(
              statement.column_name(column) + "=" +
              (statement.is_null(column) ? std::string("NULL") : statement.text(column)));
        }
        rows[std::string(table) + "#" + statement.text(0)] = std::move(cells);
      }
    }
    return rows;
  }

  // Rows written through the ledger's connection so far.
  int written() { return sqlite3_total_changes(sql().handle()); }

  // The rows that are new or changed, for a failure's message.
  static std::string changes(const Snapshot& before, const Snapshot& after) {
    std::string out;
    for (const auto& [key, cells] : after) {
      const auto old = before.find(key);
      if (old != before.end() && old->second == cells)
        continue;
      out += "\n  " + key + ":";
      for (const std::string& cell : cells)
        out += " " + cell;
    }
    return out;
  }

  // The typed fields a dialog takes input from as it stands.
  static std::vector<QAbstractSpinBox*> typed_fields(QDialog& dialog) {
    std::vector<QAbstractSpinBox*> fields;
    for (QAbstractSpinBox* field : dialog.findChildren<QAbstractSpinBox*>()) {
      if (field->isEnabled() && field->isVisibleTo(&dialog) && !field->isReadOnly())
        fields.push_back(field);
    }
    return fields;
  }

  static QString class_name(const QDialog& dialog) {
    return QString::fromLatin1(dialog.metaObject()->className()).section(QStringLiteral("::"), -1);
  }

  static QPushButton* commit_button(QDialog& dialog) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
      if (button->isDefault() && button->isVisible())
        return button;
    }
    return nullptr;
  }

  // The buttons of a window that may open another: every visible, enabled
  // push button but the one that takes the window, those of its button box
  // (OK, Cancel, Close), toggles and menu buttons; named by their object
  // name, or "#n" (their place among the window's buttons) without one.
  static QStringList inner_buttons(QDialog& dialog) {
    QStringList names;
    const QPushButton* commit = commit_button(dialog);
    // A wizard's own Back, Next and Finish move between its pages.
    std::set<const QAbstractButton*> own;
    if (const auto* wizard = qobject_cast<const QWizard*>(&dialog)) {
      for (const QWizard::WizardButton which :
           {QWizard::BackButton, QWizard::NextButton, QWizard::CommitButton, QWizard::FinishButton,
            QWizard::CancelButton, QWizard::HelpButton})
        own.insert(wizard->button(which));
    }
    const QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
    for (qsizetype i = 0; i < buttons.size(); ++i) {
      QPushButton* button = buttons[i];
      if (button == commit || own.count(button) != 0 || !button->isVisibleTo(&dialog) ||
          !button->isEnabled() || button->isCheckable() || button->menu() != nullptr ||
          qobject_cast<QDialogButtonBox*>(button->parentWidget()) != nullptr)
        continue;
      names << (button->objectName().isEmpty() ? QStringLiteral("#%1").arg(i)
                                               : button->objectName());
    }
    return names;
  }

  static QPushButton* inner_button(QDialog& dialog, const QString& name) {
    if (name.startsWith(QLatin1Char('#'))) {
      const QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
      const qsizetype index = name.mid(1).toLongLong();
      return index < buttons.size() ? buttons[index] : nullptr;
    }
    return dialog.findChild<QPushButton*>(name);
  }

  // Shows the window on the way and presses its button; the window it
  // opens reaches the walk's handler.
  int press_through(QDialog& dialog, const QString& button) {
    opened.insert(class_name(dialog));
    dialog.show();
    prepare(dialog);
    if (QPushButton* target = inner_button(dialog, button))
      target->click();
    QApplication::processEvents();
    const int result = dialog.result();
    dialog.hide();
    return result;
  }

  // What a dialog needs besides the field walked: a unique name in every
  // blank text field, a number in every other typed field that has none.
  void fill_the_rest(QDialog& dialog, const QAbstractSpinBox* walked) {
    name_blank_texts(dialog);
    // An everyday amount, so that a figure derived from the walked field
    // (a converted amount, a rate) is one the form can take; a rate (more
    // decimals than cents) of 1, so that an amount it converts is stored as
    // typed.
    for (auto* field : dialog.findChildren<NumberMaskedSpinBox*>()) {
      if (field != walked && field->isEnabled())
        field->setValue(
            std::clamp(field->decimals() > 2 ? 1.0 : 100.0, field->minimum(), field->maximum()));
    }
  }

  void name_blank_texts(QDialog& dialog) {
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
      if (qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) != nullptr ||
          qobject_cast<QComboBox*>(edit->parentWidget()) != nullptr || edit->isReadOnly() ||
          !edit->text().trimmed().isEmpty())
        continue;
      // Named to sort after the fixture's accounts, which the forms open on.
      edit->setText(QStringLiteral("Zz walk %1").arg(++names_));
    }
  }

  // A wizard is walked on its last page, in the separators of the setting
  // walked (the first-run wizard reads its own choice, not the stored one).
  void prepare(QDialog& dialog) {
    if (auto* setup = qobject_cast<InitialSetupDialog*>(&dialog)) {
      QComboBox* thousands = setup->currency_page()->thousands_combo();
      QComboBox* decimal = setup->currency_page()->decimal_combo();
      thousands->setCurrentIndex(
          thousands->findData(QString::fromUtf8(SETTINGS[setting_].thousands)));
      decimal->setCurrentIndex(decimal->findData(QString::fromUtf8(SETTINGS[setting_].decimal)));
    }
    if (auto* wizard = qobject_cast<QWizard*>(&dialog)) {
      name_blank_texts(dialog);
      while (wizard->nextId() != -1) {
        const int at = wizard->currentId();
        wizard->next();
        if (wizard->currentId() == at)
          break;  // a page refused to go on
      }
    }
  }

  static void type_into(QAbstractSpinBox& field, const QString& text) {
    field.setFocus(Qt::OtherFocusReason);
    QLineEdit* edit = field.findChild<QLineEdit*>();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    if (!edit->text().isEmpty())  // a prefix the selection kept
      edit->clear();
    fakes::key_clicks(&field, text);
  }

  static void leave(QAbstractSpinBox& field) {
    QTest::keyClick(&field, Qt::Key_Tab);
    if (field.hasFocus() || QApplication::focusWidget() == field.findChild<QLineEdit*>()) {
      QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
      QApplication::sendEvent(&field, &out);
    }
  }

  // One trial: the input typed into the field and committed by the path.
  struct Trial {
    QString typed;
    Expectation expected;
    std::string label;
  };

  // Runs the queued trials on an open dialog until one is accepted; every
  // refused one is checked at once.
  int on_dialog(QDialog& dialog) {
    opened.insert(class_name(dialog));
    accepted_ = false;
    dialog.show();
    prepare(dialog);
    if (tick_boxes_) {
      for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
        box->setChecked(true);
    }
    auto* field = dialog.findChild<QAbstractSpinBox*>(walked_);
    if (field == nullptr) {
      ADD_FAILURE() << "field " << walked_.toStdString() << " is gone";
      trials_.clear();
      return QDialog::Rejected;
    }
    fill_the_rest(dialog, field);
    // An amount field keeps cents, stored in a "_cents" column.
    const auto* amount = qobject_cast<NumberMaskedSpinBox*>(field);
    walked_money_ = amount != nullptr && amount->decimals() == 2;
    QPushButton* button = commit_button(dialog);
    while (!trials_.empty()) {
      const Trial trial = trials_.front();
      trials_.erase(trials_.begin());
      last_ = trial;
      SCOPED_TRACE(trial.label);
      const int writes = written();
      const std::size_t messages = boxes->boxes.size();
      type_into(*field, trial.typed);
      if (path_ == CommitPath::Enter) {
        QTest::keyClick(field, Qt::Key_Return);
      } else {
        if (path_ == CommitPath::TabThenButton)
          leave(*field);
        if (button == nullptr) {
          ADD_FAILURE() << "no button commits the dialog";
          return QDialog::Rejected;
        }
        button->click();
      }
      ++commits;
      if (dialog.result() == QDialog::Accepted) {
        // The field holds what was meant, whatever the dialog stores.
        EXPECT_FALSE(trial.expected.refused()) << "accepted text the field must refuse";
        if (auto* date = qobject_cast<QDateEdit*>(field); date && !trial.expected.date.isEmpty()) {
          EXPECT_EQ(date->date().toString(QStringLiteral("yyyy-MM-dd")), trial.expected.date);
        }
        if (auto* spin = qobject_cast<QDoubleSpinBox*>(field); spin && trial.expected.number) {
          EXPECT_NEAR(spin->value(), *trial.expected.number, 1e-9);
        }
        if (auto* whole = qobject_cast<QSpinBox*>(field); whole && trial.expected.number) {
          EXPECT_EQ(whole->value(), static_cast<int>(*trial.expected.number));
        }
        accepted_ = true;
        return QDialog::Accepted;
      }
      // Refused: with a message, the text typed still on screen, nothing
      // stored.
      EXPECT_GT(boxes->boxes.size(), messages) << "refused without a message";
      EXPECT_TRUE(field->findChild<QLineEdit*>()->text().contains(trial.typed.trimmed()))
          << "shows " << field->findChild<QLineEdit*>()->text().toStdString();
      EXPECT_EQ(written(), writes) << "a refused entry wrote to the file";
      const bool own_rule = boxes->boxes.size() > messages && trial.expected.number &&
                            std::fabs(*trial.expected.number) < 1e-9;
      EXPECT_TRUE(trial.expected.refused() || own_rule)
          << "a number the field takes was refused: "
          << (boxes->boxes.empty() ? std::string() : boxes->boxes.back().text.toStdString());
      ++refusals;
    }
    dialog.hide();
    return QDialog::Rejected;
  }

  // Walks one field of the dialog `open` opens under one setting: every
  // input by each commit path, one dialog per run of refused inputs (fewer
  // `again`).
  void walk_field(const std::function<void()>& open, const QString& opener, const QString& name,
                  std::size_t setting, bool again) {
    // One dialog to learn what kind of field it is and its range.
    QString cls;
    std::vector<Trial> trials;
    handler_ = [&](QDialog& dialog) {
      cls = class_name(dialog);
      dialog.show();
      prepare(dialog);
      if (tick_boxes_) {
        for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
          box->setChecked(true);
      }
      auto* field = dialog.findChild<QAbstractSpinBox*>(name);
      if (field == nullptr)
        return static_cast<int>(QDialog::Rejected);
      const std::string where = cls.toStdString() + "." + name.toStdString() + " under \"" +
                                SETTINGS[setting].thousands + "\" \"" + SETTINGS[setting].decimal +
                                "\"";
      if (qobject_cast<QDateEdit*>(field) != nullptr) {
        // Dates do not depend on the number settings.
        if (setting != 0)
          return static_cast<int>(QDialog::Rejected);
        for (const DateInput& input : DATE_INPUTS) {
          trials.push_back({QString::fromUtf8(input.typed),
                            {std::nullopt, QString::fromUtf8(input.meant)},
                            where + ": " + input.kind + " \"" + input.typed + "\""});
        }
      } else {
        const bool whole = qobject_cast<QSpinBox*>(field) != nullptr;
        for (const NumberInput& input : NUMBER_INPUTS) {
          if (input.fields == (whole ? Fields::Decimal : Fields::Whole))
            continue;
          trials.push_back({QString::fromUtf8(input.typed), expect_number(*field, input, setting),
                            where + ": " + input.kind + " \"" + input.typed + "\""});
        }
      }
      dialog.hide();
      return static_cast<int>(QDialog::Rejected);
    };
    open();
    handler_ = [this](QDialog& dialog) { return on_dialog(dialog); };
    if (trials.empty())  // a date field, walked under the first setting
      return;
    walked_fields.insert(opener + QLatin1Char(':') + cls + QLatin1Char('.') + name);
    walked_ = name;
    const int commits_before = commits;
    for (const CommitPath path : COMMIT_PATHS) {
      // Met again through another way in: the refusals by the button and
      // Enter, and one input it takes by Enter.
      if (again && path == CommitPath::TabThenButton)
        continue;
      path_ = path;
      // The button took typed values as they were before these mends; it
      // is walked with the refusals, Enter and Tab with every input.
      std::vector<Trial> queue;
      bool one_taken = false;
      for (Trial trial : trials) {
        if (path == CommitPath::Button && !trial.expected.refused())
          continue;
        if (again && !trial.expected.refused() && std::exchange(one_taken, true))
          continue;
        trial.label += std::string(" by ") + path_name(path);
        queue.push_back(std::move(trial));
      }
      trials_ = queue;
      while (!trials_.empty()) {
        const Snapshot before = snapshot();
        const std::size_t left = trials_.size();
        open();
        QApplication::processEvents();
        if (trials_.size() == left) {
          ADD_FAILURE() << cls.toStdString() << "." << name.toStdString() << " by "
                        << path_name(path) << ": the dialog did not open again";
          trials_.clear();
          break;
        }
        const Snapshot after = snapshot();
        if (!accepted_) {
          EXPECT_EQ(after, before) << "a dialog closed without taking its values wrote to the file";
          continue;
        }
        SCOPED_TRACE(last_.label);
        if (after == before) {
          // Only the forms that choose rather than record store nothing,
          // and an edit that leaves the stored value as it was.
          EXPECT_TRUE(NO_STORE.count(cls) == 1U ||
                      stored_value({}, after, last_.expected, walked_money_))
              << "accepted, and nothing stored";
          continue;
        }
        if (NO_STORE.count(cls) != 0)
          continue;  // what it writes is no field's value (checked in the form)
        EXPECT_TRUE(stored_value(before, after, last_.expected, walked_money_))
            << "stored another number or day:" << changes(before, after);
        ++stores;
      }
    }
    EXPECT_GT(commits, commits_before)
        << cls.toStdString() << "." << name.toStdString() << ": no input was committed";
  }

  // True when a new row holds the value meant, or a changed row moved by it
  // (a contribution adds to what a goal holds): amounts in a "_cents"
  // column, other numbers and days in any other column.
  static bool stored_value(const Snapshot& before, const Snapshot& after,
                           const Expectation& expected, bool money) {
    for (const auto& [key, cells] : after) {
      const auto old = before.find(key);
      if (old != before.end() && old->second == cells)
        continue;
      for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::size_t eq = cells[i].find('=');
        const std::string column = cells[i].substr(0, eq);
        const QString value = QString::fromStdString(cells[i].substr(eq + 1));
        if (!expected.date.isEmpty()) {
          if (value == expected.date)
            return true;
          continue;
        }
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (!ok || column == "id" || money != column.ends_with("_cents"))
          continue;
        const auto matches = [&](double stored) {
          return money ? std::llround(std::fabs(stored)) ==
                             std::llround(std::fabs(*expected.number) * 100)
                       : std::fabs(stored - *expected.number) < 1e-9;
        };
        if (matches(number))
          return true;
        if (old != before.end() && money) {
          const std::string& was = old->second[i];
          if (matches(number - QString::fromStdString(was.substr(was.find('=') + 1)).toDouble()))
            return true;
        }
      }
    }
    return false;
  }

  void use_setting(std::size_t setting) {
    setting_ = setting;
    db.setting.set("number_thousands_separator", SETTINGS[setting].thousands);
    db.setting.set("number_decimal_separator", SETTINGS[setting].decimal);
  }

  // Walks every button of a page that may open a window.
  void walk_page(QWidget& page) {
    for (QPushButton* button : page.findChildren<QPushButton*>()) {
      // A button with a menu opens no form; a toggle changes the page's
      // mode (walked with the page's own fields).
      if (!button->isVisible() || !button->isEnabled() || button->menu() != nullptr ||
          button->isCheckable())
        continue;
      const QPointer<QPushButton> kept(button);
      walk_opener(
          [kept, &page] {
            if (!kept)
              return;
            // A row chosen in each list, for the buttons that act on one
            // (a store before may have reloaded the list).
            for (QAbstractItemView* list : page.findChildren<QAbstractItemView*>()) {
              if (list->isVisibleTo(&page) && list->model() != nullptr &&
                  list->model()->rowCount() > 0 && !list->currentIndex().isValid())
                list->setCurrentIndex(list->model()->index(0, 0));
            }
            kept->click();
          },
          button->objectName());
    }
  }

  // Walks every entry of the window's menus and tool bars. The entries that open no
  // window of typed fields are not told apart by name: a toggle is left
  // alone, the exit's close is refused by the window's filter, file pickers
  // cancel, questions are answered No and a browser is never reached.
  void walk_menus(QMainWindow& window) {
    std::vector<QPointer<QAction>> entries;
    for (QAction* menu : window.menuBar()->actions()) {
      if (menu->menu() == nullptr)
        continue;
      for (QAction* action : menu->menu()->actions())
        entries.emplace_back(action);
    }
    for (QToolBar* bar : window.findChildren<QToolBar*>()) {
      for (QAction* action : bar->actions())
        entries.emplace_back(action);
    }
    std::erase_if(entries, [](const QPointer<QAction>& action) {
      return action->isSeparator() || action->menu() != nullptr || action->isCheckable();
    });
    for (const QPointer<QAction>& entry : entries) {
      if (!entry || !entry->isEnabled())
        continue;  // gone with a rebuild of the menus
      ++menu_entries;
      walk_opener(
          [entry] {
            if (entry)
              entry->trigger();
          },
          entry->objectName());
    }
  }

  // Walks the windows one way in opens (a button, a menu entry, the
  // first-run set-up): a form's typed fields by each commit path, a
  // calculator's by its recompute, those of a window without a button
  // that takes it as a page's. A field met before through another way in
  // is walked again under one setting, with its refusals by the button and
  // Enter and one input it takes, so that each way in is walked without
  // paying the whole table again.
  void walk_opener(const std::function<void()>& open, const QString& opener, int depth = 0) {
    QString first_cls;
    QStringList inner;
    // Which window it opens, and with which fields: as it opens, and with
    // every box ticked (the fields a box turns on).
    for (const bool tick : {false, true}) {
      std::vector<std::pair<QString, bool>> fields;  // name, a date field
      QString cls;
      bool calculator = false;
      bool has_boxes = false;
      handler_ = [&](QDialog& dialog) {
        cls = class_name(dialog);
        opened.insert(cls);
        if (!tick) {
          dialog.show();
          prepare(dialog);
          first_cls = cls;
          inner = inner_buttons(dialog);
        }
        if (qobject_cast<CalculatorDialog*>(&dialog) != nullptr) {
          calculator = true;
          dialog.hide();
          return static_cast<int>(QDialog::Rejected);
        }
        dialog.show();
        prepare(dialog);
        if (commit_button(dialog) == nullptr) {
          // A window that takes no values, only shows what its fields
          // select (the reconciliation's range): its fields refuse as a
          // page's do.
          without_button.insert(cls);
          if (!tick)
            walk_page_fields(dialog);
          dialog.hide();
          return static_cast<int>(QDialog::Rejected);
        }
        has_boxes = !dialog.findChildren<QCheckBox*>().isEmpty();
        if (tick) {
          for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
            box->setChecked(true);
        }
        for (QAbstractSpinBox* field : typed_fields(dialog))
          fields.emplace_back(field->objectName(), qobject_cast<QDateEdit*>(field) != nullptr);
        dialog.hide();
        return static_cast<int>(QDialog::Rejected);
      };
      open();
      settle();
      handler_ = [this](QDialog& dialog) { return on_dialog(dialog); };
      if (calculator) {
        walk_calculators(open, cls);
        walk_inner(open, opener, first_cls, inner, depth);
        return;
      }
      for (const auto& [name, date] : fields) {
        if (name.isEmpty()) {
          ADD_FAILURE() << cls.toStdString() << " has a typed field without a name";
          continue;
        }
        if (walked_fields.count(opener + QLatin1Char(':') + cls + QLatin1Char('.') + name) != 0)
          continue;  // walked as the dialog opens
        tick_boxes_ = tick;
        if (walked_forms_.insert(cls + QLatin1Char('.') + name).second) {
          for (std::size_t setting = 0; setting < SETTINGS.size(); ++setting) {
            use_setting(setting);
            walk_field(open, opener, name, setting, false);
          }
        } else {
          // Dates are walked under the first setting, numbers under each
          // in turn.
          const std::size_t setting = date ? 0 : ++again_ % SETTINGS.size();
          use_setting(setting);
          walk_field(open, opener, name, setting, true);
        }
      }
      if (!has_boxes)
        break;  // no box to tick: the second look would find the same
    }
    tick_boxes_ = false;
    walk_inner(open, opener, first_cls, inner, depth);
  }

  // Walks the windows the buttons of a window open (its sub-dialogs, the
  // simulator's Create goal), each as a way in of its own: the window is
  // opened as before and its button pressed. A window's buttons are
  // followed once, two windows deep.
  void walk_inner(const std::function<void()>& open, const QString& opener, const QString& cls,
                  const QStringList& buttons, int depth) {
    if (cls.isEmpty() || depth >= 2 || !inner_explored_.insert(cls).second)
      return;
    for (const QString& button : buttons) {
      walk_opener(
          [this, open, cls, button] {
            routes_.push_back({cls, button, false});
            open();
            routes_.pop_back();
          },
          opener + QLatin1Char('>') + cls + QLatin1Char('.') + button, depth + 1);
    }
  }

  // Asks for the right-click menu of `target` at `at` and takes its entry
  // `pick` (none for a pick outside the menu), after writing the texts of
  // its entries into `seen` when given.
  void pick_menu_entry(QWidget& target, QPoint at, int pick, QStringList* seen) {
    menus_.on_show = [pick, seen](QMenu& menu) {
      if (seen != nullptr) {
        for (const QAction* action : menu_entries_of(menu))
          *seen << action->text();
      }
      QTimer::singleShot(0, &menu, [&menu, pick] {
        const QList<QAction*> offered = menu_entries_of(menu);
        if (pick < 0 || pick >= offered.size()) {
          menu.close();
          return;
        }
        menu.setActiveAction(offered[pick]);
        QTest::keyClick(&menu, Qt::Key_Return);
      });
    };
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target.mapToGlobal(at));
    QApplication::sendEvent(&target, &event);
    menus_.on_show = nullptr;
    QApplication::processEvents();
  }

  // Walks the windows every entry of a page's right-click menus opens: a
  // menu is asked for over the first row of each list of the page and over
  // one widget of each of the program's own kinds (a goal's card), and each
  // entry it offers is a way in of its own.
  void walk_context_menus(QWidget& page) {
    // Where to ask, found again at each request: a menu's entry may rebuild
    // what it was asked over (a goal's cards).
    using Target = std::function<std::pair<QWidget*, QPoint>()>;
    std::vector<Target> targets;
    const QList<QAbstractItemView*> views = page.findChildren<QAbstractItemView*>();
    for (qsizetype i = 0; i < views.size(); ++i) {
      QAbstractItemView* view = views[i];
      if (!view->isVisibleTo(&page) || view->model() == nullptr || view->model()->rowCount() == 0)
        continue;
      const QPointer<QAbstractItemView> kept(view);
      targets.emplace_back([kept]() -> std::pair<QWidget*, QPoint> {
        if (!kept || kept->model() == nullptr || kept->model()->rowCount() == 0)
          return {nullptr, {}};
        return {kept->viewport(), kept->visualRect(kept->model()->index(0, 0)).center()};
      });
    }
    std::set<QString> kinds;
    for (QWidget* widget : page.findChildren<QWidget*>()) {
      const QString kind = QString::fromLatin1(widget->metaObject()->className());
      // Typed fields offer the toolkit's own edit menu.
      if (!widget->isVisibleTo(&page) || !kind.startsWith(QLatin1String("kelvo::")) ||
          qobject_cast<QAbstractItemView*>(widget) != nullptr ||
          qobject_cast<QAbstractSpinBox*>(widget) != nullptr || !kinds.insert(kind).second)
        continue;
      const QPointer<QWidget> root(&page);
      targets.emplace_back([root, kind]() -> std::pair<QWidget*, QPoint> {
        if (!root)
          return {nullptr, {}};
        for (QWidget* found : root->findChildren<QWidget*>()) {
          if (found->isVisibleTo(root) &&
              QString::fromLatin1(found->metaObject()->className()) == kind)
            return {found, found->rect().center()};
        }
        return {nullptr, {}};
      });
    }
    const auto ask = [this](const Target& where, int pick, QStringList* seen = nullptr) {
      const auto [target, at] = where();
      if (target != nullptr)
        pick_menu_entry(*target, at, pick, seen);
    };
    const QString page_name =
        QString::fromLatin1(page.metaObject()->className()).section(QStringLiteral("::"), -1);
    for (const Target& target : targets) {
      // The entries the menu offers, then each in turn.
      QStringList entries;
      ask(target, -1, &entries);
      for (int pick = 0; pick < entries.size(); ++pick) {
        ++context_entries;
        walk_opener([ask, target, pick] { ask(target, pick); },
                    QStringLiteral("menu:") + page_name + QLatin1Char('.') + entries[pick]);
      }
    }
  }

  // Walks a calculator once, under each setting (it reads the separators
  // as it opens).
  void walk_calculators(const std::function<void()>& open, const QString& cls) {
    if (!walked_forms_.insert(cls).second)
      return;
    for (std::size_t setting = 0; setting < SETTINGS.size(); ++setting) {
      use_setting(setting);
      handler_ = [this, setting](QDialog& dialog) {
        if (auto* calculator = qobject_cast<CalculatorDialog*>(&dialog))
          walk_calculator(*calculator, setting);
        return static_cast<int>(QDialog::Rejected);
      };
      open();
    }
    handler_ = [this](QDialog& dialog) { return on_dialog(dialog); };
  }

  // The inputs a field must refuse under a setting, one per kind, for the
  // windows whose refusal is checked on screen rather than in the file.
  static std::vector<NumberInput> refused_inputs(const QAbstractSpinBox& field,
                                                 std::size_t setting) {
    const bool whole = qobject_cast<const QSpinBox*>(&field) != nullptr;
    std::vector<NumberInput> inputs;
    std::set<std::string> kinds;
    for (const NumberInput& input : NUMBER_INPUTS) {
      if (input.fields == (whole ? Fields::Decimal : Fields::Whole))
        continue;
      if (expect_number(field, input, setting).refused() && kinds.insert(input.kind).second)
        inputs.push_back(input);
    }
    return inputs;
  }

  // The ledger's rows and the accounts' balances, as text.
  std::vector<std::string> money_rows() {
    std::vector<std::string> rows;
    db::Statement statement(
        sql(),
        "SELECT 'tx ' || id || ' ' || IFNULL(account_id, 'none') || ' ' || IFNULL(currency, "
        "'none') || ' ' || type || ' ' || amount_cents FROM transactions UNION ALL SELECT "
        "'account ' || id || ' ' || currency || ' ' || balance_cents FROM accounts");
    while (statement.step())
      rows.push_back(statement.text(0));
    return rows;
  }

  // Walks every way a page offers to act on a stored row (its buttons, the
  // entries of its right-click menu) with the row `description` selected in
  // each list that shows it: each window it opens is taken untouched, by its
  // own button. The ledger and the balances must then be as they were, but
  // for copies of the row, which keep its account (`account`, "none" for a
  // row whose account is gone) and its currency.
  void walk_untouched_on_row(QWidget& page, const QString& description, const std::string& account,
                             const std::string& currency) {
    const QString page_name =
        QString::fromLatin1(page.metaObject()->className()).section(QStringLiteral("::"), -1);
    const auto row_in = [&description](QAbstractItemView* view) -> QModelIndex {
      QAbstractItemModel* model = view->model();
      if (model == nullptr)
        return {};
      for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
          if (model->index(row, column).data().toString() == description)
            return model->index(row, 0);
        }
      }
      return {};
    };
    std::vector<QPointer<QAbstractItemView>> views;
    for (QAbstractItemView* view : page.findChildren<QAbstractItemView*>()) {
      if (view->isVisibleTo(&page) && row_in(view).isValid())
        views.emplace_back(view);
    }
    if (views.empty())
      return;
    const auto select = [&] {
      for (const QPointer<QAbstractItemView>& view : views) {
        if (!view)
          continue;
        const QModelIndex at = row_in(view);
        if (!at.isValid())
          continue;
        view->setCurrentIndex(at);
        if (view->selectionModel() != nullptr)
          view->selectionModel()->select(
              at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      }
    };
    QString taken;
    handler_ = [this, &taken](QDialog& dialog) {
      taken = class_name(dialog);
      opened.insert(taken);
      dialog.show();
      if (QPushButton* button = commit_button(dialog))
        button->click();
      QApplication::processEvents();
      const int result = dialog.result();
      dialog.hide();
      return result;
    };
    const auto check = [&](const std::function<void()>& press, const QString& way) {
      SCOPED_TRACE(page_name.toStdString() + " " + way.toStdString());
      const std::vector<std::string> before = money_rows();
      taken.clear();
      select();
      press();
      settle();
      if (taken.isEmpty())
        return;
      untouched_forms.insert(page_name + QLatin1Char('/') + way + QLatin1Char(':') + taken);
      const std::vector<std::string> after = money_rows();
      for (const std::string& row : before) {
        EXPECT_NE(std::find(after.begin(), after.end(), row), after.end())
            << taken.toStdString() << " taken untouched changed " << row;
      }
      for (const std::string& row : after) {
        if (std::find(before.begin(), before.end(), row) != before.end())
          continue;
        const std::string kept = " " + account + " " + currency + " ";
        EXPECT_TRUE(row.starts_with("tx ") && row.find(kept) != std::string::npos)
            << taken.toStdString() << " taken untouched stored " << row;
      }
    };
    for (QPushButton* button : page.findChildren<QPushButton*>()) {
      if (!button->isVisible() || !button->isEnabled() || button->menu() != nullptr ||
          button->isCheckable())
        continue;
      const QPointer<QPushButton> kept(button);
      check(
          [kept] {
            if (kept)
              kept->click();
          },
          button->objectName());
    }
    // The entries of the right-click menu over the row, each in turn.
    const auto ask = [&](int pick, QStringList* seen) {
      for (const QPointer<QAbstractItemView>& view : views) {
        if (!view)
          continue;
        const QModelIndex at = row_in(view);
        if (!at.isValid())
          continue;
        pick_menu_entry(*view->viewport(), view->visualRect(at).center(), pick, seen);
        return;
      }
    };
    QStringList entries;
    select();
    ask(-1, &entries);
    for (int pick = 0; pick < entries.size(); ++pick)
      check([&ask, pick] { ask(pick, nullptr); }, QStringLiteral("menu:") + entries[pick]);
    handler_ = [this](QDialog& dialog) { return on_dialog(dialog); };
  }

  // Work a press started has ended and shown what it found.
  void settle() {
    async.wait_for_all();
    if (window_async_ != nullptr)
      window_async_->wait_for_all();
    QApplication::processEvents();
    // A save on the settings page applies the theme again.
    if (previous_style_ && !qApp->styleSheet().isEmpty())
      qApp->setStyleSheet(QString());
  }

  static bool shows_text(QWidget& window, const QString& text) {
    for (QLabel* label : window.findChildren<QLabel*>()) {
      if (label->isVisibleTo(&window) && label->text().contains(text))
        return true;
    }
    return false;
  }

  // Walks the typed fields a page holds itself (a year picker, a date
  // range): each refused input is committed by Enter in the field and by
  // every button beside it (its Run or Update), and must stay on screen,
  // with the field's refusal shown on the page and nothing written.
  void walk_page_fields(QWidget& page) {
    const std::function<int(QDialog&)> outer = handler_;
    handler_ = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
    const QString page_name =
        QString::fromLatin1(page.metaObject()->className()).section(QStringLiteral("::"), -1);
    opened.insert(page_name);
    for (QAbstractSpinBox* field : page.findChildren<QAbstractSpinBox*>()) {
      if (!field->isVisibleTo(&page) || !field->isEnabled() || field->isReadOnly())
        continue;
      if (field->objectName().isEmpty()) {
        ADD_FAILURE() << page_name.toStdString() << " has a typed field without a name";
        continue;
      }
      const QString key =
          QStringLiteral("page:") + page_name + QLatin1Char('.') + field->objectName();
      if (!walked_fields.insert(key).second)
        continue;  // walked with another panel shown
      const bool date = qobject_cast<QDateEdit*>(field) != nullptr;
      std::vector<std::pair<QString, std::string>> trials;
      for (std::size_t setting = 0; setting < (date ? 1U : SETTINGS.size()); ++setting) {
        const std::string where =
            page_name.toStdString() + "." + field->objectName().toStdString() + " under \"" +
            SETTINGS[setting].thousands + "\" \"" + SETTINGS[setting].decimal + "\"";
        if (date) {
          for (const DateInput& input : DATE_INPUTS) {
            if (*input.meant == '\0')
              trials.emplace_back(QString::fromUtf8(input.typed),
                                  where + ": " + input.kind + " \"" + input.typed + "\"");
          }
          continue;
        }
        for (const NumberInput& input : refused_inputs(*field, setting))
          trials.emplace_back(QString::fromUtf8(input.typed),
                              where + ": " + input.kind + " \"" + input.typed + "\"");
      }
      // The buttons beside the field that may run on it: with a value the
      // field takes, a press leaves its text as it is (a button that puts a
      // range back or picks a period does not run on what was typed). Each
      // keeps a refused text and writes nothing; one at least says why.
      // (Neither today nor the fixture's year, which a reset would put back.)
      const QString takes = date ? QStringLiteral("2024-03-09") : QStringLiteral("2023");
      std::vector<QPushButton*> beside;
      for (QPushButton* button :
           field->parentWidget()->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
        if (!button->isVisibleTo(&page) || !button->isEnabled() || button->menu() != nullptr ||
            button->isCheckable())
          continue;
        type_into(*field, takes);
        const QString before = field->findChild<QLineEdit*>()->text();
        button->click();
        settle();
        if (field->findChild<QLineEdit*>()->text() == before)
          beside.push_back(button);
      }
      EXPECT_FALSE(beside.empty())
          << page_name.toStdString() << "." << field->objectName().toStdString()
          << ": no button beside the field takes it";
      for (const auto& [typed, label] : trials) {
        SCOPED_TRACE(label);
        const int writes = written();
        bool said = false;
        for (std::size_t way = 0; way <= beside.size(); ++way) {
          type_into(*field, typed);
          const std::size_t messages = boxes->boxes.size();
          if (way == 0)
            QTest::keyClick(field, Qt::Key_Return);
          else
            beside[way - 1]->click();
          settle();
          ++commits;
          if (!field->isEnabled() || !field->isVisibleTo(&page))
            break;  // the press took the field out of the form (a preset range)
          const QString shown = field->findChild<QLineEdit*>()->text();
          EXPECT_TRUE(shown.contains(typed.trimmed()))
              << "shows " << shown.toStdString() << " after "
              << (way == 0 ? std::string("Enter") : beside[way - 1]->objectName().toStdString());
          const std::optional<QString> refusal = typed_entry_message(*field, "en");
          EXPECT_TRUE(refusal.has_value()) << "the field takes text it must refuse";
          if (!refusal)
            continue;
          // On the page, or in a warning over it.
          const bool says =
              shows_text(page, *refusal) ||
              std::any_of(boxes->boxes.begin() + static_cast<std::ptrdiff_t>(messages),
                          boxes->boxes.end(),
                          [&](const auto& box) { return box.text == *refusal; });
          said = said || says;
          ++refusals;
        }
        EXPECT_TRUE(said || beside.empty()) << "no press said why the field refused";
        EXPECT_EQ(written(), writes) << "a refused entry wrote to the file";
      }
      type_into(*field, takes);  // back to a value the page takes
    }
    handler_ = outer;
  }

  // Walks a page in every mode it can show: its own fields, then each of
  // its toggles turned on in turn.
  void walk_page_modes(QWidget& page) {
    walk_page_fields(page);
    for (QPushButton* toggle : page.findChildren<QPushButton*>()) {
      if (!toggle->isCheckable() || !toggle->isVisibleTo(&page) || !toggle->isEnabled() ||
          toggle->isChecked())
        continue;
      toggle->click();
      settle();
      walk_page_fields(page);
      if (toggle->isChecked())
        toggle->click();
      settle();
    }
  }

  // Walks every typed field of a calculator: each refused input, committed
  // by Tab, by Enter or by a change to another input, leaves its text on
  // screen, its field named in the message and no figure shown. Before
  // each, the field's first value is put back and must show figures.
  void walk_calculator(CalculatorDialog& dialog, std::size_t setting) {
    const QString cls = class_name(dialog);
    opened.insert(cls);
    dialog.show();
    const std::vector<QAbstractSpinBox*> fields = typed_fields(dialog);
    EXPECT_FALSE(fields.empty()) << cls.toStdString();
    const auto figures_shown = [&dialog] {
      return !dialog.summary_label()->text().isEmpty() || dialog.schedule_model()->rowCount() > 0;
    };
    for (QAbstractSpinBox* field : fields) {
      QAbstractSpinBox* other = field == fields.front() ? fields.back() : fields.front();
      const QString first = static_cast<QDoubleSpinBox*>(field)->cleanText();
      const QString other_first = static_cast<QDoubleSpinBox*>(other)->cleanText();
      walked_fields.insert(QStringLiteral("calculator:") + cls + QLatin1Char('.') +
                           field->objectName());
      // Within the budget: six kinds per setting, each committed one way,
      // the kinds and ways turning with the setting so that all are met.
      const std::vector<NumberInput> inputs = refused_inputs(*field, setting);
      for (std::size_t n = 0; n < std::min<std::size_t>(inputs.size(), CALCULATOR_KINDS); ++n) {
        const NumberInput& input = inputs[(n + setting * CALCULATOR_KINDS) % inputs.size()];
        {
          const auto next = static_cast<int>((n + setting) % 3);
          SCOPED_TRACE(cls.toStdString() + "." + field->objectName().toStdString() + " under \"" +
                       SETTINGS[setting].thousands + "\" \"" + SETTINGS[setting].decimal +
                       "\": " + input.kind + " \"" + input.typed + "\" then " +
                       (next == 0   ? "Tab"
                        : next == 1 ? "Enter"
                                    : "another input"));
          type_into(*other, other_first);
          type_into(*field, first);
          ASSERT_TRUE(figures_shown()) << "its first values show no figures";
          const QString typed = QString::fromUtf8(input.typed);
          type_into(*field, typed);
          if (next == 0) {
            leave(*field);
          } else if (next == 1) {
            QTest::keyClick(field, Qt::Key_Return);
          } else {
            type_into(*other, QStringLiteral("3"));
            leave(*other);
          }
          ++commits;
          ++refusals;
          EXPECT_TRUE(field->findChild<QLineEdit*>()->text().contains(typed.trimmed()))
              << "shows " << field->findChild<QLineEdit*>()->text().toStdString();
          EXPECT_FALSE(dialog.message_label()->text().isEmpty()) << "refused without a message";
          EXPECT_TRUE(dialog.summary_label()->text().isEmpty())
              << "shows " << dialog.summary_label()->text().toStdString();
          EXPECT_EQ(dialog.schedule_model()->rowCount(), 0);
        }
      }
      type_into(*other, other_first);
      type_into(*field, first);
    }
    dialog.hide();
  }

  // Walks the editable cells of every table a page shows (the budget
  // grid's months): each input is typed into a cell's editor and committed
  // by Enter, Tab or the focus moving on, and the file must hold the amount
  // meant, or the cell be put back with a warning and nothing written.
  void walk_cells(QWidget& page) {
    const QString page_name =
        QString::fromLatin1(page.metaObject()->className()).section(QStringLiteral("::"), -1);
    for (QTableWidget* table : page.findChildren<QTableWidget*>()) {
      if (!table->isVisibleTo(&page) || table->editTriggers() == QAbstractItemView::NoEditTriggers)
        continue;
      std::optional<std::pair<int, int>> at;
      for (int row = 0; row < table->rowCount() && !at; ++row) {
        for (int column = 0; column < table->columnCount() && !at; ++column) {
          const QTableWidgetItem* item = table->item(row, column);
          if (item != nullptr && (item->flags() & Qt::ItemIsEditable))
            at = std::pair(row, column);
        }
      }
      if (!at)
        continue;
      walked_fields.insert(QStringLiteral("cell:") + page_name + QLatin1Char('.') +
                           table->objectName());
      const auto [row, column] = *at;
      const auto editor = [table] {
        QLineEdit* open = nullptr;
        for (auto* candidate : table->viewport()->findChildren<QLineEdit*>())
          if (candidate->isVisible())
            open = candidate;
        return open;
      };
      constexpr std::array<const char*, 3> CELL_PATHS{"Enter", "Tab", "focus moving on"};
      std::size_t n = 0;
      for (std::size_t setting = 0; setting < SETTINGS.size(); ++setting) {
        use_setting(setting);
        for (const NumberInput& input : NUMBER_INPUTS) {
          if (input.fields == Fields::Whole)
            continue;
          const Expectation expected = expect_cell(input, setting);
          // Each path with every input under the first setting, in turn
          // under the others.
          for (std::size_t way = 0; way < CELL_PATHS.size(); ++way) {
            if (setting != 0 && way != n % CELL_PATHS.size())
              continue;
            SCOPED_TRACE(page_name.toStdString() + "." + table->objectName().toStdString() +
                         " under \"" + SETTINGS[setting].thousands + "\" \"" +
                         SETTINGS[setting].decimal + "\": " + input.kind + " \"" + input.typed +
                         "\" by " + CELL_PATHS[way]);
            // A value no input means, so that a store shows.
            table->item(row, column)->setText(QStringLiteral("3"));
            settle();
            const Snapshot before = snapshot();
            const int writes = written();
            const std::size_t messages = boxes->boxes.size();
            const QString shown = table->item(row, column)->text();
            table->setCurrentCell(row, column);
            table->editItem(table->item(row, column));
            QPointer<QLineEdit> edit = editor();
            ASSERT_NE(edit, nullptr) << "no editor opens on the cell";
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            fakes::key_clicks(edit, QString::fromUtf8(input.typed));
            if (way == 0) {
              QTest::keyClick(edit, Qt::Key_Return);
            } else if (way == 1) {
              QTest::keyClick(edit, Qt::Key_Tab);
            } else {
              table->setFocus(Qt::OtherFocusReason);
              if (edit && edit->isVisible()) {
                edit->clearFocus();
                QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
                QApplication::sendEvent(edit, &out);
              }
            }
            // Enter commits through a queued call, and a refusal is answered
            // once the cell's signal has returned.
            settle();
            settle();
            ++commits;
            const Snapshot after = snapshot();
            if (expected.refused()) {
              ++refusals;
              EXPECT_EQ(written(), writes)
                  << "a refused entry wrote to the file:" << changes(before, after);
              EXPECT_GT(boxes->boxes.size(), messages) << "refused without a message";
              EXPECT_EQ(table->item(row, column)->text(), shown) << "the cell is not put back";
            } else {
              ++stores;
              EXPECT_TRUE(stored_value(before, after, expected, true))
                  << "stored another number:" << changes(before, after)
                  << (boxes->boxes.size() > messages
                          ? " refused: " + boxes->boxes.back().text.toStdString()
                          : std::string());
            }
          }
          ++n;
        }
      }
    }
  }

  // How many fields a walk covered, and which.
  void print_walked(const char* what) const {
    std::printf(
        "[ field walk ] %s: %zu fields of %zu windows, %d commits: %d refused, %d stored; %zu "
        "dialogs without a commit button\n",
        what, walked_fields.size(), opened.size(), commits, refusals, stores,
        without_button.size());
    for (const QString& field : walked_fields)
      std::printf("[ field walk ]   %s\n", field.toStdString().c_str());
  }

  test::LedgerBuilder ledger{db};
  app::view_services::AccountsViewService accounts{db};
  std::int64_t bank_ = 0;
  std::set<QString> opened;
  std::set<QString> walked_fields;
  // The windows taken untouched on a stored row, as "way:Class".
  std::set<QString> untouched_forms;
  std::set<QString> without_button;
  int commits = 0;
  int refusals = 0;
  int stores = 0;
  int menu_entries = 0;
  int context_entries = 0;

 private:
  bool tick_boxes_ = false;
  bool accepted_ = false;
  bool walked_money_ = false;
  QString walked_;
  CommitPath path_ = CommitPath::Button;
  std::vector<Trial> trials_;
  Trial last_;
  int names_ = 0;
  std::size_t setting_ = 0;
  // The fields walked with the whole table, as "Class.field", and how many
  // were walked again through another way in.
  std::set<QString> walked_forms_;
  std::size_t again_ = 0;
  std::function<int(QDialog&)> handler_;
  // The windows on the way to the one walked, each passed through by one
  // of its buttons; and the windows whose buttons have been followed.
  struct Route {
    QString cls;
    QString button;
    bool used = false;
  };
  std::vector<Route> routes_;
  std::set<QString> inner_explored_;
  MenuCatcher menus_;
  fakes::FakePipeline pipeline_;
  KeepOpen keep_open_;
  AsyncWork* window_async_ = nullptr;
  std::optional<QString> previous_style_;
};

TEST_F(FieldWalk, EveryTypedFieldOfEveryWindowReachableFromTheMainWindowStoresAsTypedOrRefuses) {
  std::unique_ptr<MainWindow> window = make_window();
  // Every page of the stack as the sidebar shows it: the windows its
  // buttons open, its own fields in each of its modes, its editable cells.
  for (int id = 0; id < PAGE_COUNT; ++id) {
    window->navigate(id);
    settle();
    Page* page = window->page(id);
    ASSERT_NE(page, nullptr);
    opened.insert(
        QString::fromLatin1(page->metaObject()->className()).section(QStringLiteral("::"), -1));
    walk_page(*page);
    walk_context_menus(*page);
    walk_page_modes(*page);
    // A grid shows its cells once its data is loaded.
    for (QPushButton* load : page->findChildren<QPushButton*>(QStringLiteral("budget_load"))) {
      load->click();
      settle();
    }
    walk_cells(*page);
  }
  // Every entry of the menus, and the first-run set-up the window runs
  // over itself on a new file.
  walk_menus(*window);
  MainWindow* shell = window.get();
  walk_opener([shell] { shell->seams().run_first_setup(shell->pages().context(), shell); },
              QStringLiteral("first_run"));

  print_walked("main window");
  std::printf("[ field walk ] %d menu entries, %d right-click entries\n", menu_entries,
              context_entries);
  // The fields the earlier faults were found in are among those walked.
  for (const char* field :
       {":TransactionDialog.amount_edit", ":TransactionDialog.date_edit",
        ":TransactionDialog.exchange_rate_spin", ":TransferDialog.source_amount_spin",
        ":TransferDialog.exchange_rate_spin", ":BalanceAdjustmentDialog.adjustment_amount",
        ":AccountDialog.account_opening_balance", ":RecurringDialog.day_spin",
        ":RecurringApplyDialog.apply_year", ":BudgetCreateDialog.year_spin",
        ":SavingsGoalDialog.target_amount_spin", ":ContributeGoalDialog.amount_spin",
        "first_run:InitialSetupDialog.", "page:BudgetView.budget_tracking_year",
        "page:ReportsView.reports_from_date", "page:ReportsView.reports_to_date",
        "page:KelvoAnalysisView.analysis_year_spin",
        "page:TransactionsView.transactions_filter_from",
        "calculator:CompoundInterestDialog.annual_rate", "calculator:LoanAmortizationDialog.years",
        "calculator:GoalScenarioDialog.target_amount", "cell:BudgetView.budget_plan_table",
        // Reached only through another window, or a
        // right-click entry.
        ">GoalScenarioDialog.create_goal_button:SavingsGoalDialog."
        "target_amount_spin",
        "menu:TransactionsView.", "menu:AccountsView.", "menu:SavingsGoalsView."}) {
    const auto walked = std::find_if(
        walked_fields.begin(), walked_fields.end(),
        [field](const QString& key) { return key.contains(QString::fromLatin1(field)); });
    EXPECT_NE(walked, walked_fields.end()) << field;
  }
}

// A row whose account is gone, acted on every way the pages offer (edit,
// duplicate, change account, a new form opened beside it, ...), each window
// taken untouched: nothing moves it into another account or currency, no
// balance changes, and a copy keeps no account and the row's currency.
TEST_F(FieldWalk, EveryFormOnARowOfADeletedAccountTakenUntouchedMovesNoMoney) {
  const std::int64_t gone = ledger.account("Walk gone euros", "0", "bank", std::string("EUR"));
  // Dated today, so that every page listing recent rows (the dashboard's
  // too) lists it.
  const std::int64_t row = ledger.expense(
      gone, "323.30", seams.today().toString(QStringLiteral("yyyy-MM-dd")).toStdString());
  sql().execute("UPDATE transactions SET description = 'Walk gone row' WHERE id = " +
                std::to_string(row));
  db.account.remove(gone);
  std::unique_ptr<MainWindow> window = make_window();
  for (int id = 0; id < PAGE_COUNT; ++id) {
    window->navigate(id);
    settle();
    Page* page = window->page(id);
    ASSERT_NE(page, nullptr);
    walk_untouched_on_row(*page, QStringLiteral("Walk gone row"), "none", "EUR");
  }
  for (const QString& form : untouched_forms)
    std::printf("[ field walk ] taken untouched: %s\n", form.toStdString().c_str());
  // The edit and the duplicate of the transactions page, and the
  // dashboard's edit, are among them.
  for (const char* form : {"TransactionsView/transactions_edit:TransactionDialog",
                           "TransactionsView/transactions_duplicate:TransactionDialog",
                           "DashboardView/menu:\u270F Edit:TransactionDialog"})
    EXPECT_EQ(untouched_forms.count(QString::fromUtf8(form)), 1U) << form;
}

}  // namespace
}  // namespace kelvo::ui
