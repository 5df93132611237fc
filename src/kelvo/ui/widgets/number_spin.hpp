#pragma once

#include <QDoubleSpinBox>
#include <QString>
#include <QValidator>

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

class NumberMaskedSpinBox : public QDoubleSpinBox {
  Q_OBJECT
 public:
  explicit NumberMaskedSpinBox(SettingsSource settings, QWidget* parent = nullptr);

  QString textFromValue(double value) const override;
  // The current value when the text cannot be read (never thrown into Qt).
  double valueFromText(const QString& text) const override;
  QValidator::State validate(QString& text, int& pos) const override;

  // The format as the settings hold it now.
  core::NumberFormatConfig number_format() const;
  // The text without blanks at the ends, the prefix and the suffix.
  QString bare_text(const QString& text) const;

 protected:
  QValidator::State validate_bare(const QString& bare) const;

 private:
  SettingsSource settings_;
};

// An amount field that also takes a formula after "=" ("=10+5*2"), in the
// budget cells' formula language. A formula is evaluated when the entry is
// committed; one that fails or gives zero or less puts the last value back
// without a message.
class FormulaAmountEdit : public NumberMaskedSpinBox {
  Q_OBJECT
 public:
  explicit FormulaAmountEdit(SettingsSource settings, QWidget* parent = nullptr);

  QValidator::State validate(QString& text, int& pos) const override;
  void fixup(QString& text) const override;
};

}  // namespace kelvo::ui
