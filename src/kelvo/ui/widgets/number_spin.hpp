#pragma once

#include <QDoubleSpinBox>
#include <QString>
#include <QValidator>
#include <optional>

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
  Unreadable,    // not a number in the user's format (an exponent included)
  BelowMinimum,  // a number under the field's minimum ("0", "-50")
  AboveMaximum,  // a number over the field's maximum
};

class NumberMaskedSpinBox : public QDoubleSpinBox {
  Q_OBJECT
 public:
  explicit NumberMaskedSpinBox(SettingsSource settings, QWidget* parent = nullptr);

  QString textFromValue(double value) const override;
  // The current value when the text cannot be read (never thrown into Qt).
  double valueFromText(const QString& text) const override;
  // Text that is not a number in the user's format, or a number outside the
  // range, is intermediate: the field never clamps it or drops a character
  // of it.
  QValidator::State validate(QString& text, int& pos) const override;
  // Text that is not acceptable is left as it is (Qt then keeps the last
  // value) and remembered as the rejected entry.
  void fixup(QString& text) const override;

  // Commits the text being typed. When the field could not take the text
  // it was last left with, gives the reason and shows that text again, so
  // the person sees what was refused; the value stays the last one taken.
  // Typing, or a value set afterwards, forgets the rejected entry.
  std::optional<AmountEntryProblem> take_typed_entry();

  // Why the text on screen cannot be taken, without committing it; nothing
  // when it can. A formula is judged when it is committed.
  std::optional<AmountEntryProblem> entry_problem() const;

  // The format as the settings hold it now.
  core::NumberFormatConfig number_format() const;
  // The text without blanks at the ends, the prefix and the suffix.
  QString bare_text(const QString& text) const;

 Q_SIGNALS:
  // The person changed the text, also to one the field cannot take (which
  // changes no value, so valueChanged does not tell).
  void text_edited();

 protected:
  QValidator::State validate_bare(const QString& bare) const;
  // The reason the bare text cannot be taken, or nothing when it can.
  std::optional<AmountEntryProblem> problem_of(const QString& bare) const;
  void remember_rejected(const QString& text, AmountEntryProblem problem) const;

 private:
  struct Rejected {
    QString text;
    AmountEntryProblem problem;
  };
  SettingsSource settings_;
  // Set from fixup, which Qt declares const.
  mutable std::optional<Rejected> rejected_;
};

// An amount field that also takes a formula after "=" ("=10+5*2"), in the
// budget cells' formula language. A formula is evaluated when the entry is
// committed; one that fails, or whose result the field cannot take, keeps
// the last value and is the rejected entry.
class FormulaAmountEdit : public NumberMaskedSpinBox {
  Q_OBJECT
 public:
  explicit FormulaAmountEdit(SettingsSource settings, QWidget* parent = nullptr);

  QValidator::State validate(QString& text, int& pos) const override;
  void fixup(QString& text) const override;
};

}  // namespace kelvo::ui
