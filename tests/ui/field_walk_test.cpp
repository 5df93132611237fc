// A walk over every typed field (amount, rate, balance, whole number, date)
// of every dialog the record and budget pages open, of the planning and
// analysis pages' own fields and of the three calculators: each field is
// found in the widget tree, each input of a table is typed into it under
// three number settings and committed by each way its window takes it (the
// dialog's button, Enter in the field, Tab then the button; a page's own
// buttons; a calculator's recompute), and the ledger file is read back: the
// input is stored as it was meant, or refused with a message and nothing is
// stored or shown for it. A field or a dialog added to these windows is
// walked without a test of its own.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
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

constexpr std::array<const char*, 6> STORED_TABLES{"transactions",  "accounts",
                                                   "savings_goals", "recurring_transactions",
                                                   "budget_master", "transaction_tags"};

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
    seams.run_dialog = [this](QDialog& dialog) { return on_dialog(dialog); };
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

  // What a dialog needs besides the field walked: a unique name in every
  // blank text field, a number in every other typed field that has none.
  void fill_the_rest(QDialog& dialog, const QAbstractSpinBox* walked) {
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
      if (qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) != nullptr ||
          qobject_cast<QComboBox*>(edit->parentWidget()) != nullptr || edit->isReadOnly() ||
          !edit->text().trimmed().isEmpty())
        continue;
      // Named to sort after the fixture's accounts, which the forms open on.
      edit->setText(QStringLiteral("Zz walk %1").arg(++names_));
    }
    // An everyday amount, so that a figure derived from the walked field
    // (a converted amount, a rate) is one the form can take.
    for (auto* field : dialog.findChildren<NumberMaskedSpinBox*>()) {
      if (field != walked && field->isEnabled())
        field->setValue(std::clamp(100.0, field->minimum(), field->maximum()));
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

  void walk_field(QPushButton& opener, const QString& name, std::size_t setting) {
    // One dialog to learn what kind of field it is and its range.
    QString cls;
    std::vector<Trial> trials;
    seams.run_dialog = [&](QDialog& dialog) {
      cls = class_name(dialog);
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
      return static_cast<int>(QDialog::Rejected);
    };
    opener.click();
    seams.run_dialog = [this](QDialog& dialog) { return on_dialog(dialog); };
    if (trials.empty())  // a date field, walked under the first setting
      return;
    walked_fields.insert(opener.objectName() + QLatin1Char(':') + cls + QLatin1Char('.') + name);
    walked_ = name;
    for (const CommitPath path : COMMIT_PATHS) {
      path_ = path;
      // The button took typed values as they were before these mends; it
      // is walked with the refusals, Enter and Tab with every input.
      std::vector<Trial> queue;
      for (Trial trial : trials) {
        if (path == CommitPath::Button && !trial.expected.refused())
          continue;
        trial.label += std::string(" by ") + path_name(path);
        queue.push_back(std::move(trial));
      }
      trials_ = queue;
      while (!trials_.empty()) {
        const Snapshot before = snapshot();
        const std::size_t left = trials_.size();
        opener.click();
        QApplication::processEvents();
        if (trials_.size() == left)  // the dialog did not open
          break;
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
    db.setting.set("number_thousands_separator", SETTINGS[setting].thousands);
    db.setting.set("number_decimal_separator", SETTINGS[setting].decimal);
  }

  // Walks every button of a page that opens a dialog with typed fields.
  void walk_page(QWidget& page) {
    for (QPushButton* opener : page.findChildren<QPushButton*>()) {
      // A button with a menu opens no form.
      if (!opener->isVisible() || !opener->isEnabled() || opener->menu() != nullptr)
        continue;
      // Which dialog the button opens, and with which fields: as it opens,
      // and with every box ticked (the fields a box turns on).
      for (const bool tick : {false, true}) {
        std::vector<QString> names;
        QString cls;
        seams.run_dialog = [&](QDialog& dialog) {
          cls = class_name(dialog);
          dialog.show();
          const bool form = commit_button(dialog) != nullptr;
          dialog.hide();
          if (!form) {
            // A dialog without a button that takes it records nothing
            // (the reconciliation's range only filters).
            without_button.insert(cls);
            return static_cast<int>(QDialog::Rejected);
          }
          if (tick) {
            for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
              box->setChecked(true);
          }
          for (QAbstractSpinBox* field : typed_fields(dialog))
            names.push_back(field->objectName());
          return static_cast<int>(QDialog::Rejected);
        };
        opener->click();
        for (const QString& name : names) {
          if (name.isEmpty()) {
            ADD_FAILURE() << cls.toStdString() << " has a typed field without a name";
            continue;
          }
          if (walked_fields.count(opener->objectName() + QLatin1Char(':') + cls + QLatin1Char('.') +
                                  name) != 0)
            continue;  // walked as the dialog opens
          tick_boxes_ = tick;
          for (std::size_t setting = 0; setting < SETTINGS.size(); ++setting) {
            use_setting(setting);
            walk_field(*opener, name, setting);
          }
        }
      }
      seams.run_dialog = [this](QDialog& dialog) { return on_dialog(dialog); };
    }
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

  // Work a press started has ended and shown what it found.
  void settle() {
    async.wait_for_all();
    QApplication::processEvents();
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
    seams.run_dialog = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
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
  std::set<QString> without_button;
  int commits = 0;
  int refusals = 0;
  int stores = 0;

 private:
  bool tick_boxes_ = false;
  bool accepted_ = false;
  bool walked_money_ = false;
  QString walked_;
  CommitPath path_ = CommitPath::Button;
  std::vector<Trial> trials_;
  Trial last_;
  int names_ = 0;
};

template <class Page>
void show_page(Page& page) {
  page.resize(1200, 800);
  page.show();
  page.refresh();
}

TEST_F(FieldWalk, EveryTypedFieldOfEveryRecordDialogStoresAsTypedOrRefuses) {
  app::view_services::TransactionsViewService transactions{db};
  app::view_services::RecurringViewService recurring{db};
  app::view_services::SavingsGoalsViewService goals{db};
  AccountsView accounts_page(AccountsViewContext{context(), accounts});
  TransactionsView transactions_page(TransactionsViewContext{context(), transactions});
  RecurringView recurring_page(RecurringViewContext{context(), recurring});
  SavingsGoalsView goals_page(SavingsGoalsViewContext{context(), goals});
  show_page(accounts_page);
  show_page(transactions_page);
  show_page(recurring_page);
  show_page(goals_page);
  for (QWidget* page : std::initializer_list<QWidget*>{&accounts_page, &transactions_page,
                                                       &recurring_page, &goals_page})
    walk_page(*page);

  print_walked("record dialogs");
  // The dialogs the issue names are among those walked.
  for (const char* field :
       {"TransactionDialog.amount_edit", "TransactionDialog.date_edit",
        "TransactionDialog.exchange_rate_spin", "TransferDialog.source_amount_spin",
        "TransferDialog.exchange_rate_spin", "BalanceAdjustmentDialog.adjustment_amount",
        "AccountDialog.account_opening_balance", "RecurringDialog.day_spin",
        "RecurringApplyDialog.apply_year"}) {
    const auto walked =
        std::find_if(walked_fields.begin(), walked_fields.end(), [field](const QString& key) {
          return key.endsWith(QLatin1Char(':') + QString::fromLatin1(field));
        });
    EXPECT_NE(walked, walked_fields.end()) << field;
  }
}

TEST_F(FieldWalk, EveryTypedFieldOfThePlanningAndAnalysisPagesRefusesWhatItCannotRead) {
  // The budget page's own year picker and the dialogs its buttons open, the
  // reports' and the transactions' ranges and the analysis year: what the page runs or updates on
  // reads the field as typed.
  sql().execute(
      "INSERT INTO budget_master (code, year, is_default_year, currency, created_at) VALUES "
      "('Walk plan', 2024, 1, 'USD', '2024-01-01 00:00:00')");
  BudgetView budget_page(context());
  app::view_services::ReportsViewService reports{db};
  ReportsView reports_page(ReportsViewContext{context(), reports});
  app::view_services::KelvoAnalysisService analysis{db};
  KelvoAnalysisView analysis_page(KelvoAnalysisViewContext{context(), analysis});
  app::view_services::TransactionsViewService transactions{db};
  TransactionsView transactions_page(TransactionsViewContext{context(), transactions});
  show_page(budget_page);
  show_page(reports_page);
  show_page(analysis_page);
  show_page(transactions_page);
  walk_page(budget_page);
  // The record pages' dialogs are walked with the ledger; here their own
  // fields (the transactions' range).
  for (QWidget* page : std::initializer_list<QWidget*>{&budget_page, &reports_page, &analysis_page,
                                                       &transactions_page}) {
    // Every mode a page can show: each of its toggles turned on in turn.
    walk_page_fields(*page);
    for (QPushButton* toggle : page->findChildren<QPushButton*>()) {
      if (!toggle->isCheckable() || !toggle->isVisibleTo(page) || !toggle->isEnabled() ||
          toggle->isChecked())
        continue;
      toggle->click();
      settle();
      walk_page_fields(*page);
      if (toggle->isChecked())
        toggle->click();
      settle();
    }
  }
  print_walked("pages");
  for (const char* field :
       {"BudgetCreateDialog.", "page:BudgetView.budget_tracking_year",
        "page:ReportsView.reports_from_date", "page:ReportsView.reports_to_date",
        "page:KelvoAnalysisView.analysis_year_spin"}) {
    const auto walked = std::find_if(
        walked_fields.begin(), walked_fields.end(),
        [field](const QString& key) { return key.contains(QString::fromLatin1(field)); });
    EXPECT_NE(walked, walked_fields.end()) << field;
  }
}

TEST_F(FieldWalk, EveryTypedFieldOfTheCalculatorsShowsNoFigureForARefusedInput) {
  for (std::size_t setting = 0; setting < SETTINGS.size(); ++setting) {
    const core::NumberFormatConfig format{SETTINGS[setting].thousands, SETTINGS[setting].decimal};
    const QString en = QStringLiteral("en");
    const QString usd = QStringLiteral("USD");
    CompoundInterestDialog compound(en, usd, nullptr, format);
    LoanAmortizationDialog loan(en, usd, nullptr, format);
    GoalScenarioDialog goal(en, usd, seams, nullptr, format);
    for (CalculatorDialog* calculator :
         std::initializer_list<CalculatorDialog*>{&compound, &loan, &goal})
      walk_calculator(*calculator, setting);
  }
  print_walked("calculators");
  EXPECT_GE(walked_fields.size(), 9U);
}

}  // namespace
}  // namespace kelvo::ui
