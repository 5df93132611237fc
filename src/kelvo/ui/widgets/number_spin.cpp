#include "kelvo/ui/widgets/number_spin.hpp"

#include <QLineEdit>
#include <charconv>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "kelvo/core/decimal_text.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/facades/setting_facade.hpp"
#include "kelvo/finance/budget_value.hpp"

namespace kelvo::ui {

SettingsSource settings_source(db::SettingFacade& settings) {
  return [&settings](std::string_view key) { return settings.get(std::string(key)); };
}

SettingsSource fixed_settings_source(const core::NumberFormatConfig& format) {
  return [format](std::string_view key) -> std::optional<std::string> {
    if (key == "number_thousands_separator")
      return format.thousands_sep;
    if (key == "number_decimal_separator")
      return format.decimal_sep;
    return std::nullopt;
  };
}

NumberMaskedSpinBox::NumberMaskedSpinBox(SettingsSource settings, QWidget* parent)
    : QDoubleSpinBox(parent), settings_(std::move(settings)) {
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
    rejected_.reset();
    Q_EMIT text_edited();
  });
  connect(this, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
          [this] { rejected_.reset(); });
}

core::NumberFormatConfig NumberMaskedSpinBox::number_format() const {
  return core::get_number_format_config(settings_);
}

QString NumberMaskedSpinBox::bare_text(const QString& text) const {
  QString bare = text.trimmed();
  const QString pre = prefix();
  if (!pre.isEmpty() && bare.startsWith(pre))
    bare.remove(0, pre.size());
  const QString suf = suffix();
  if (!suf.isEmpty() && bare.endsWith(suf))
    bare.chop(suf.size());
  return bare.trimmed();
}

QString NumberMaskedSpinBox::textFromValue(double value) const {
  return QString::fromStdString(core::format_number(value, number_format(), decimals(), true));
}

namespace {

// A typed number at the field's decimals, rounded half-up on its decimal
// text the way amounts are stored: the field then shows what the amount
// read from it stores ("0.125" is 0.13 in both, never 0.12 on screen).
double at_decimals(double typed, int decimals) {
  const std::optional<core::DecimalText> text =
      core::parse_decimal_text(core::double_to_text(typed));
  if (!text || text->kind != core::DecimalText::Kind::Finite)
    return typed;
  const std::optional<core::int128> scaled = core::scale_half_up(*text, decimals, 36);
  if (!scaled)
    return typed;
  const std::string rounded = core::int128_to_string(*scaled) + "e-" + std::to_string(decimals);
  double value = typed;
  std::from_chars(rounded.data(), rounded.data() + rounded.size(), value);
  return value;
}

}  // namespace

double NumberMaskedSpinBox::valueFromText(const QString& text) const {
  try {
    return at_decimals(core::parse_number(bare_text(text).toStdString(), number_format()),
                       decimals());
  } catch (const std::exception&) {
    return value();
  }
}

QValidator::State NumberMaskedSpinBox::validate_bare(const QString& bare) const {
  // Every key stays on screen, also one that makes the text no number in the
  // user's format: dropping it would join the rest into another number
  // ("12.50" read as 1250 under a thousands "."). Such text is intermediate,
  // and refused with a reason when the entry is committed.
  return problem_of(bare) ? QValidator::Intermediate : QValidator::Acceptable;
}

std::optional<AmountEntryProblem> NumberMaskedSpinBox::problem_of(const QString& bare) const {
  double typed = 0.0;
  try {
    typed = at_decimals(core::parse_number(bare.toStdString(), number_format()), decimals());
  } catch (const std::exception&) {
    return AmountEntryProblem::Unreadable;
  }
  if (typed < minimum())
    return AmountEntryProblem::BelowMinimum;
  if (typed > maximum())
    return AmountEntryProblem::AboveMaximum;
  return std::nullopt;
}

std::optional<AmountEntryProblem> NumberMaskedSpinBox::entry_problem() const {
  const QString bare = bare_text(text());
  if (bare.startsWith(QLatin1Char('=')))
    return rejected_ ? std::optional<AmountEntryProblem>(rejected_->problem) : std::nullopt;
  return problem_of(bare);
}

QValidator::State NumberMaskedSpinBox::validate(QString& text, int& /*pos*/) const {
  return validate_bare(bare_text(text));
}

void NumberMaskedSpinBox::remember_rejected(const QString& text, AmountEntryProblem problem) const {
  rejected_ = Rejected{text, problem};
}

void NumberMaskedSpinBox::fixup(QString& text) const {
  const QString bare = bare_text(text);
  // An empty field is not an entry: Qt puts the last value back.
  if (bare.isEmpty())
    return;
  if (const std::optional<AmountEntryProblem> problem = problem_of(bare))
    remember_rejected(text, *problem);
}

std::optional<AmountEntryProblem> NumberMaskedSpinBox::take_typed_entry() {
  interpretText();
  if (!rejected_)
    return std::nullopt;
  const Rejected rejected = *rejected_;
  lineEdit()->setText(rejected.text);
  rejected_ = rejected;
  return rejected.problem;
}

FormulaAmountEdit::FormulaAmountEdit(SettingsSource settings, QWidget* parent)
    : NumberMaskedSpinBox(std::move(settings), parent) {}

QValidator::State FormulaAmountEdit::validate(QString& text, int& pos) const {
  if (bare_text(text).startsWith(QLatin1Char('=')))
    return QValidator::Intermediate;
  return NumberMaskedSpinBox::validate(text, pos);
}

void FormulaAmountEdit::fixup(QString& text) const {
  const QString bare = bare_text(text);
  if (!bare.startsWith(QLatin1Char('='))) {
    NumberMaskedSpinBox::fixup(text);
    return;
  }
  double evaluated = 0.0;
  try {
    evaluated = finance::process_budget_value(bare.toStdString(), number_format());
  } catch (const std::exception&) {
    remember_rejected(text, AmountEntryProblem::Unreadable);
    return;
  }
  const QString result = textFromValue(evaluated);
  if (const std::optional<AmountEntryProblem> problem = problem_of(result)) {
    remember_rejected(text, *problem);
    return;
  }
  text = prefix() + result + suffix();
}

}  // namespace kelvo::ui
