#pragma once

#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QString>
#include <QValidator>
#include <optional>
#include <string_view>

#include "kelvo/core/number_format.hpp"

namespace kelvo::db {
class SettingFacade;
}

// Amount, balance and rate fields that show and read numbers with the
// user's own thousands and decimal separators (the settings, not the
// operating system's locale). The separators are read from the settings on
// every call, so a format saved on the settings page applies to every open
// field at its next repaint or keystroke.
namespace kelvo::ui {

// The number-format operations, offered to pages and dialogs from here.
using core::format_number;
using core::get_number_format_config;
using core::NumberFormatConfig;
using core::parse_number;
using core::separator_options;
using core::validate_number_format_config;

// The settings source of the fields: key to stored text or nothing.
using SettingsSource = core::SettingsGetter;
// The `setting` facade as a settings source; the facade must outlive it.
SettingsSource settings_source(db::SettingFacade& settings);
// A settings source that answers the two separators of `format`.
SettingsSource fixed_settings_source(const core::NumberFormatConfig& format);

// Why a field could not take the text it was left with.
enum class AmountEntryProblem {
  Unreadable,       // not a number in the user's format (an exponent, blank text)
  BelowMinimum,     // a number under the field's minimum ("0", "-50")
  AboveMaximum,     // a number over the field's maximum
  TooManyDecimals,  // more decimals than the field keeps ("12,345" for cents)
};

// A field whose text is read as typed, or refused: the text on screen is
// the entry. No stock fix-up, clamp, rounding or revert replaces it with
// another number, on any path that commits it (Enter, leaving the field,
// hiding it, a step); a value set by the program replaces it.
class NumberMaskedSpinBox : public QDoubleSpinBox {
  Q_OBJECT
 public:
  explicit NumberMaskedSpinBox(SettingsSource settings, QWidget* parent = nullptr);

  QString textFromValue(double value) const override;
  // The current value when the text cannot be read (never thrown into Qt).
  double valueFromText(const QString& text) const override;
  // Text the field refuses is intermediate: the field never clamps it or
  // drops a character of it.
  QValidator::State validate(QString& text, int& pos) const override;
  // Leaves the text as it is.
  void fixup(QString& text) const override;
  // A step from text the field refuses would start from the last value.
  void stepBy(int steps) override;

  // The stock field's commit and its limits, called by code rather than by
  // a key: each would put the last value's text over text the field
  // refuses. That text stays on screen instead and is read again under the
  // new limits at the next commit; the value and the limits still change.
  void interpretText();
  void setRange(double minimum, double maximum);
  void setMinimum(double minimum);
  void setMaximum(double maximum);
  void setDecimals(int decimals);

  // Commits the text on screen. When the field refuses it, gives the reason
  // and leaves the text and the value as they are.
  std::optional<AmountEntryProblem> take_typed_entry();

  // Why the text on screen cannot be taken, without committing it; nothing
  // when it can (a formula is evaluated to tell).
  std::optional<AmountEntryProblem> entry_problem() const;
  // The number the text on screen gives, or nothing when it is refused: the
  // value a derived figure is made from.
  std::optional<double> typed_value() const;

  // The form's own text for a number under a minimum above zero ("Amount
  // must be greater than zero."); empty for the catalog's range text.
  void set_below_minimum_message(const QString& message) { below_minimum_message_ = message; }
  const QString& below_minimum_message() const { return below_minimum_message_; }

  // Shows no number: a derived figure with nothing to be made from. The
  // empty text is refused as an entry until a value is set or typed.
  void show_no_value();
  // Shows a figure derived from other fields as it is: one outside the
  // range is shown, and refused as an entry, never clamped to an end.
  void show_figure(double value);
  // Shows the amount after `unit` (a currency code) and a blank; the text
  // typed stays, also text the field refuses (a stock prefix change would
  // put the last value in its place).
  void set_unit(const QString& unit);

  // The format as the settings hold it now.
  core::NumberFormatConfig number_format() const;
  // The text without blanks at the ends, the prefix and the suffix.
  QString bare_text(const QString& text) const;

 Q_SIGNALS:
  // The person changed the text, also to one the field cannot take (which
  // changes no value, so valueChanged does not tell).
  void text_edited();

 protected:
  // The reason the bare text cannot be taken as a number, or nothing.
  std::optional<AmountEntryProblem> problem_of(const QString& bare) const;
  // The reason the bare text cannot be taken as an entry; a formula field
  // evaluates formulas here.
  virtual std::optional<AmountEntryProblem> entry_problem_of(const QString& bare) const;

  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  template <class Handler>
  void keeping_refused_text(Handler&& handler);

  SettingsSource settings_;
  QString below_minimum_message_;
};

// An amount field that also takes a formula after "=" ("=10+5*2"), in the
// budget cells' formula language. A formula is evaluated when the entry is
// committed and its result replaces it; one that fails, or whose result
// the field cannot take, stays on screen and is refused.
class FormulaAmountEdit : public NumberMaskedSpinBox {
  Q_OBJECT
 public:
  explicit FormulaAmountEdit(SettingsSource settings, QWidget* parent = nullptr);

  QValidator::State validate(QString& text, int& pos) const override;
  void fixup(QString& text) const override;

 protected:
  std::optional<AmountEntryProblem> entry_problem_of(const QString& bare) const override;

 private:
  // The result of a formula as the field shows it, or the problem.
  std::optional<QString> evaluated(const QString& bare,
                                   std::optional<AmountEntryProblem>& problem) const;
};

// A whole-number picker (a day of the month, a month, a year) with the same
// rule: an optional sign and ASCII digits, in its range, or refused with the
// range message; the text typed stays on screen.
class IntegerEntrySpinBox : public QSpinBox {
  Q_OBJECT
 public:
  explicit IntegerEntrySpinBox(QWidget* parent = nullptr);

  QValidator::State validate(QString& text, int& pos) const override;
  void fixup(QString& text) const override;
  int valueFromText(const QString& text) const override;
  void stepBy(int steps) override;

  // As in the amount fields: refused text stays through these.
  void interpretText();
  void setRange(int minimum, int maximum);
  void setMinimum(int minimum);
  void setMaximum(int maximum);

  // Commits the text on screen; the reason it is refused, or nothing.
  std::optional<AmountEntryProblem> take_typed_entry();
  std::optional<AmountEntryProblem> entry_problem() const;
  // The catalog's message for the text on screen, or nothing when it reads.
  std::optional<QString> entry_message(std::string_view language) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  std::optional<int> read(const QString& text) const;
  template <class Handler>
  void keeping_refused_text(Handler&& handler);
};

}  // namespace kelvo::ui
