#include "kelvo/ui/widgets/number_spin.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "field_typing.hpp"
#include "kelvo/core/money.hpp"

namespace kelvo::ui {
namespace {

// The number-format settings as a plain map the tests can change.
struct FakeSettings {
  std::map<std::string, std::string> values;
  SettingsSource source() {
    return [this](std::string_view key) -> std::optional<std::string> {
      const auto it = values.find(std::string(key));
      if (it == values.end())
        return std::nullopt;
      return it->second;
    };
  }
  void use(const std::string& thousands, const std::string& decimal) {
    values["number_thousands_separator"] = thousands;
    values["number_decimal_separator"] = decimal;
  }
};

template <class Spin>
std::unique_ptr<Spin> amount_field(FakeSettings& settings, double value = 0.01) {
  auto spin = std::make_unique<Spin>(settings.source());
  spin->setDecimals(2);
  spin->setRange(0.01, 9999999.99);
  spin->setValue(value);
  return spin;
}

QLineEdit* edit_of(QAbstractSpinBox& spin) {
  return spin.findChild<QLineEdit*>();
}

// Replaces the field's text by typing, as a user would.
void type_into(QAbstractSpinBox& spin, const QString& text) {
  edit_of(spin)->selectAll();
  QTest::keyClick(&spin, Qt::Key_Delete);
  fakes::key_clicks(&spin, text);
}

void commit(QAbstractSpinBox& spin) {
  QTest::keyClick(&spin, Qt::Key_Return);
}

TEST(NumberMaskedSpinBox, ShowsAndReadsTheConfiguredSeparators) {
  struct Case {
    const char* thousands;
    const char* decimal;
    const char* typed;
    double value;
    const char* shown;
  };
  const Case cases[] = {
      {",", ".", "1,234.5", 1234.5, "1,234.50"},
      {".", ",", "1.234,5", 1234.5, "1.234,50"},
      {" ", ",", "12 345,75", 12345.75, "12 345,75"},
      {"'", ".", "9'876.1", 9876.1, "9'876.10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    FakeSettings settings;
    settings.use(c.thousands, c.decimal);
    auto spin = amount_field<NumberMaskedSpinBox>(settings);
    type_into(*spin, QString::fromUtf8(c.typed));
    EXPECT_DOUBLE_EQ(spin->value(), c.value);  // taken while typing
    commit(*spin);
    EXPECT_EQ(edit_of(*spin)->text(), QString::fromUtf8(c.shown));
  }
}

TEST(NumberMaskedSpinBox, DecimalsPastTheFieldsAreRefusedNeverRounded) {
  // Rounding "12,345" to the 12,35 the field keeps would store a number
  // nobody typed; zeros past the field's decimals change nothing.
  struct Case {
    const char* thousands;
    const char* decimal;
    const char* typed;
    std::optional<AmountEntryProblem> problem;
    const char* shown;  // after Enter
  };
  const Case cases[] = {
      {",", ".", "0.125", AmountEntryProblem::TooManyDecimals, "0.125"},
      {",", ".", "2.675", AmountEntryProblem::TooManyDecimals, "2.675"},
      {",", ".", "1,234.565", AmountEntryProblem::TooManyDecimals, "1,234.565"},
      {".", ",", "12,345", AmountEntryProblem::TooManyDecimals, "12,345"},
      {",", ".", "12,345", std::nullopt, "12,345.00"},
      {",", ".", "7.100", std::nullopt, "7.10"},
      {",", ".", "7.1", std::nullopt, "7.10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.thousands) + c.decimal + " " + c.typed);
    FakeSettings settings;
    settings.use(c.thousands, c.decimal);
    auto spin = amount_field<NumberMaskedSpinBox>(settings, 3.0);
    type_into(*spin, QString::fromUtf8(c.typed));
    commit(*spin);
    EXPECT_EQ(edit_of(*spin)->text(), QString::fromUtf8(c.shown));
    EXPECT_EQ(spin->take_typed_entry(), c.problem);
    if (c.problem) {
      EXPECT_EQ(spin->typed_value(), std::nullopt);
    }
  }
}

TEST(NumberMaskedSpinBox, NoWayOfCommittingPutsTheLastValueOverRefusedText) {
  // Enter made the stock field report its last value as chosen (and forget
  // the refusal), leaving the field, hiding it, a step or the window losing
  // the focus put that value's text back.
  struct Commit {
    const char* name;
    std::function<void(NumberMaskedSpinBox&)> run;
  };
  const Commit paths[] = {
      {"Enter", [](NumberMaskedSpinBox& spin) { commit(spin); }},
      {"Return on the keypad",
       [](NumberMaskedSpinBox& spin) { QTest::keyClick(&spin, Qt::Key_Enter); }},
      {"leaving the field",
       [](NumberMaskedSpinBox& spin) {
         QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
         QApplication::sendEvent(&spin, &out);
       }},
      {"hiding and showing",
       [](NumberMaskedSpinBox& spin) {
         spin.hide();
         spin.show();
       }},
      {"a step", [](NumberMaskedSpinBox& spin) { QTest::keyClick(&spin, Qt::Key_Up); }},
      {"the window going inactive",
       [](NumberMaskedSpinBox& spin) {
         QEvent change(QEvent::ActivationChange);
         QApplication::sendEvent(&spin, &change);
       }},
  };
  const char* typed[] = {"12,50", "0", "", "   ", "1e3", "--5", "12.345", "99999999999"};
  for (const Commit& path : paths) {
    for (const char* text : typed) {
      SCOPED_TRACE(std::string(path.name) + " \"" + text + "\"");
      FakeSettings settings;
      auto spin = amount_field<NumberMaskedSpinBox>(settings, 3.0);
      spin->show();
      type_into(*spin, QStringLiteral("12"));  // a value taken while typing
      type_into(*spin, QString::fromUtf8(text));
      const double before = spin->value();  // what a part of the text read as
      int changes = 0;
      QObject::connect(spin.get(), qOverload<double>(&QDoubleSpinBox::valueChanged),
                       [&changes] { ++changes; });
      path.run(*spin);
      EXPECT_EQ(edit_of(*spin)->text(), QString::fromUtf8(text));
      EXPECT_TRUE(spin->entry_problem().has_value());
      EXPECT_TRUE(spin->take_typed_entry().has_value());
      EXPECT_EQ(spin->typed_value(), std::nullopt);
      EXPECT_EQ(changes, 0);
      EXPECT_DOUBLE_EQ(spin->value(), before);
    }
  }
}

TEST(NumberMaskedSpinBox, CodeThatCommitsOrChangesTheLimitsKeepsRefusedText) {
  // The stock field's own commit and its limit setters put the last value's
  // text over refused text when code calls them (a form narrowing a
  // balance's range as its type changes, a re-rounding): the text typed
  // stays, still refused, whatever the value becomes.
  struct Call {
    const char* name;
    std::function<void(NumberMaskedSpinBox&)> run;
  };
  const Call amount_calls[] = {
      {"interpretText", [](NumberMaskedSpinBox& spin) { spin.interpretText(); }},
      {"a range that clamps", [](NumberMaskedSpinBox& spin) { spin.setRange(0.01, 5.0); }},
      {"a minimum over the value", [](NumberMaskedSpinBox& spin) { spin.setMinimum(20.0); }},
      {"a maximum under the value", [](NumberMaskedSpinBox& spin) { spin.setMaximum(5.0); }},
      {"more decimals", [](NumberMaskedSpinBox& spin) { spin.setDecimals(4); }},
  };
  for (const Call& call : amount_calls) {
    for (const char* text : {"12,50", "1e3", ""}) {
      SCOPED_TRACE(std::string(call.name) + " \"" + text + "\"");
      FakeSettings settings;
      auto spin = amount_field<NumberMaskedSpinBox>(settings, 3.0);
      spin->show();
      type_into(*spin, QStringLiteral("12"));
      type_into(*spin, QString::fromUtf8(text));
      call.run(*spin);
      EXPECT_EQ(edit_of(*spin)->text(), QString::fromUtf8(text));
      EXPECT_TRUE(spin->take_typed_entry().has_value());
      EXPECT_EQ(spin->typed_value(), std::nullopt);
    }
  }
  struct WholeCall {
    const char* name;
    std::function<void(IntegerEntrySpinBox&)> run;
  };
  const WholeCall whole_calls[] = {
      {"interpretText", [](IntegerEntrySpinBox& spin) { spin.interpretText(); }},
      {"a range that clamps", [](IntegerEntrySpinBox& spin) { spin.setRange(5, 28); }},
      {"a minimum over the value", [](IntegerEntrySpinBox& spin) { spin.setMinimum(5); }},
      {"a maximum under the value", [](IntegerEntrySpinBox& spin) { spin.setMaximum(1); }},
  };
  for (const WholeCall& call : whole_calls) {
    for (const char* text : {"2O", "29", "\u0661\u0665"}) {
      SCOPED_TRACE(std::string(call.name) + " \"" + text + "\"");
      IntegerEntrySpinBox spin;
      spin.setRange(1, 28);
      spin.setValue(1);
      spin.show();
      type_into(spin, QStringLiteral("2"));
      type_into(spin, QString::fromUtf8(text));
      call.run(spin);
      EXPECT_EQ(edit_of(spin)->text(), QString::fromUtf8(text));
      EXPECT_TRUE(spin.take_typed_entry().has_value());
    }
  }
}

TEST(IntegerEntrySpinBox, TakesDigitsInItsRangeAndKeepsEveryOtherText) {
  struct Case {
    const char* typed;
    std::optional<AmountEntryProblem> problem;
  };
  // A day of the month, 1 to 28: the stock picker stored "29" as 2, "31"
  // as 3, "0" and "-1" as 1 and dropped digits of other scripts.
  const Case cases[] = {
      {"15", std::nullopt},
      {"+7", std::nullopt},
      {"28", std::nullopt},
      {"29", AmountEntryProblem::AboveMaximum},
      {"31", AmountEntryProblem::AboveMaximum},
      {"0", AmountEntryProblem::BelowMinimum},
      {"-1", AmountEntryProblem::BelowMinimum},
      {"\u0661\u0665", AmountEntryProblem::Unreadable},
      {"1 5", AmountEntryProblem::Unreadable},
      {"1O", AmountEntryProblem::Unreadable},
      {"1.5", AmountEntryProblem::Unreadable},
      {"", AmountEntryProblem::Unreadable},
      {"1234567890123", AmountEntryProblem::Unreadable},
  };
  for (const char* key : {"Enter", "Tab"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(key) + " \"" + c.typed + "\"");
      IntegerEntrySpinBox spin;
      spin.setRange(1, 28);
      spin.setValue(1);
      spin.show();
      type_into(spin, QStringLiteral("2"));
      type_into(spin, QString::fromUtf8(c.typed));
      const int typed = spin.value();  // what a part of the text read as
      if (std::string(key) == "Enter") {
        commit(spin);
      } else {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(&spin, &out);
      }
      EXPECT_EQ(spin.take_typed_entry(), c.problem);
      if (c.problem) {
        EXPECT_EQ(edit_of(spin)->text(), QString::fromUtf8(c.typed));
        EXPECT_EQ(spin.value(), typed);
        EXPECT_EQ(spin.entry_message("en"), QStringLiteral("Enter a number between 1 and 28."));
      } else {
        EXPECT_EQ(spin.value(), QString::fromUtf8(c.typed).toInt());
      }
    }
  }
}

TEST(NumberMaskedSpinBox, ValidatesAgainstTheCurrentSeparators) {
  FakeSettings settings;
  settings.use(",", ".");
  NumberMaskedSpinBox spin(settings.source());
  spin.setRange(-1e12, 1e12);
  struct Case {
    const char* text;
    QValidator::State state;
  };
  // Text that is no number in the separators stays on screen, to be
  // refused with a reason; a number outside the range waits, as in a stock
  // spin box, instead of being clamped.
  const Case cases[] = {
      {"", QValidator::Intermediate},           {"+", QValidator::Intermediate},
      {" - ", QValidator::Intermediate},        {"1-2", QValidator::Intermediate},
      {"12a", QValidator::Intermediate},        {"1e5", QValidator::Intermediate},
      {"5*2", QValidator::Intermediate},        {"1_000", QValidator::Intermediate},
      {"1,2,3", QValidator::Intermediate},      {"12,50", QValidator::Intermediate},
      {"1\u00A0234", QValidator::Intermediate}, {"1,234", QValidator::Acceptable},
      {"-1,234.5", QValidator::Acceptable},     {".5", QValidator::Acceptable},
      {"99999999999", QValidator::Acceptable},  {"1000000000001", QValidator::Intermediate},
  };
  for (const Case& c : cases) {
    QString text = QString::fromUtf8(c.text);
    int pos = 0;
    EXPECT_EQ(spin.validate(text, pos), c.state) << c.text;
  }
  // The separators are read at every call: "_" becomes allowed at once.
  settings.use("_", ",");
  QString text = QStringLiteral("1_000,5");
  int pos = 0;
  EXPECT_EQ(spin.validate(text, pos), QValidator::Acceptable);
  EXPECT_DOUBLE_EQ(spin.valueFromText(text), 1000.5);
  EXPECT_EQ(spin.textFromValue(1234.5), QStringLiteral("1_234,50"));
}

TEST(NumberMaskedSpinBox, KeepsEveryKeystrokeAndRefusesTheTextWhenCommitted) {
  struct Case {
    const char* thousands;
    const char* decimal;
    const char* typed;
  };
  // Dropping the keys the format does not know would join the rest into
  // another number: "12.50" into 1250 under a blank thousands separator,
  // "1.5k" into 15.
  const Case cases[] = {
      {" ", ",", "12.50"}, {".", ",", "1_500.50"}, {",", ".", "1.5k"},
      {".", ",", "1.5k"},  {",", ".", "4e*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.thousands) + c.decimal + " " + c.typed);
    FakeSettings settings;
    settings.use(c.thousands, c.decimal);
    auto spin = amount_field<NumberMaskedSpinBox>(settings, 3.0);
    type_into(*spin, QString::fromUtf8(c.typed));
    EXPECT_EQ(edit_of(*spin)->text(), QString::fromUtf8(c.typed));
    EXPECT_EQ(spin->entry_problem(), AmountEntryProblem::Unreadable);
    EXPECT_EQ(spin->take_typed_entry(), AmountEntryProblem::Unreadable);
    EXPECT_EQ(edit_of(*spin)->text(), QString::fromUtf8(c.typed));
    // The value is the last number the text read as, never the joined one.
    EXPECT_LT(spin->value(), 100.0);
  }
}

TEST(NumberMaskedSpinBox, ReadsPastThePrefixAndNeverClampsToTheRange) {
  FakeSettings settings;
  settings.use(".", ",");
  auto spin = amount_field<NumberMaskedSpinBox>(settings);
  spin->setPrefix(QStringLiteral("$"));
  EXPECT_DOUBLE_EQ(spin->valueFromText(QStringLiteral("$ 12,50")), 12.5);
  EXPECT_DOUBLE_EQ(spin->valueFromText(QStringLiteral("not a number")), spin->value());

  type_into(*spin, QStringLiteral("123456789"));
  EXPECT_EQ(spin->take_typed_entry(), AmountEntryProblem::AboveMaximum);
  // The value is the last number typed that the field could take.
  EXPECT_DOUBLE_EQ(spin->value(), 1234567.0);
}

TEST(FormulaAmountEdit, EvaluatesFormulasWhenCommitted) {
  struct Case {
    const char* decimal;
    const char* typed;
    double value;
    const char* shown;
  };
  const Case cases[] = {
      {".", "=10+5*2", 20.0, "20.00"},
      {",", "=(1,5+1,5)*2", 6.0, "6,00"},
      {".", "=100/3", 33.33, "33.33"},
      // Failures, and results the field cannot take (0.00 is under its
      // minimum), keep the previous value and stay on screen; the dialog
      // refuses to save.
      {".", "=1/300", 7.5, "=1/300"},
      {".", "=10/0", 7.5, "=10/0"},
      {".", "=5-10", 7.5, "=5-10"},
      {".", "=0", 7.5, "=0"},
      {".", "=abc", 7.5, "=abc"},
      {".", "=", 7.5, "="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    FakeSettings settings;
    settings.use(std::string(c.decimal) == "," ? "." : ",", c.decimal);
    auto spin = amount_field<FormulaAmountEdit>(settings, 7.5);
    type_into(*spin, QString::fromUtf8(c.typed));
    // No keystroke is refused after "=", and the value waits for the commit.
    EXPECT_EQ(edit_of(*spin)->text(), QString::fromUtf8(c.typed));
    EXPECT_DOUBLE_EQ(spin->value(), 7.5);
    commit(*spin);
    EXPECT_DOUBLE_EQ(spin->value(), c.value);
    EXPECT_EQ(edit_of(*spin)->text(), QString::fromUtf8(c.shown));
  }
}

TEST(FormulaAmountEdit, WithoutTheEqualsSignIsAPlainNumberField) {
  FakeSettings settings;
  auto spin = amount_field<FormulaAmountEdit>(settings, 1.0);
  type_into(*spin, QStringLiteral("5*"));
  EXPECT_EQ(edit_of(*spin)->text(), QStringLiteral("5*"));
  EXPECT_EQ(spin->take_typed_entry(), AmountEntryProblem::Unreadable);
  EXPECT_DOUBLE_EQ(spin->value(), 5.0);
  type_into(*spin, QStringLiteral("6"));
  commit(*spin);
  EXPECT_DOUBLE_EQ(spin->value(), 6.0);
}

}  // namespace
}  // namespace kelvo::ui
