/*
 * Puts values into entry fields as text and then commits them as if they had been typed. The
 * number and date helpers only build the text; hand_over_text writes it and triggers the reading
 * that fits the field's type. A value therefore meets the same checks as keyboard input.
 */
#include "kelvo/ui/widgets/hand_over.hpp"

#include <QAbstractSpinBox>
#include <QDateEdit>
#include <QLineEdit>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "kelvo/core/number_format.hpp"
#include "kelvo/ui/widgets/date_entry_edit.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"

namespace kelvo::ui {
namespace {

// The decimals of the shortest text that reads back as `number` exactly.
int decimals_of(double number) {
  if (!std::isfinite(number))
    return 0;
  // 400 characters hold the shortest fixed form of every finite double, including the tiniest with
  // over 320 decimals.
  std::array<char, 400> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(number),
                                    std::chars_format::fixed);
  const std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
  const std::size_t point = text.find('.');
  // 12.345 gives 3, and 12 is written without a point and gives 0.
  return point == std::string_view::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

}  // namespace

void hand_over_text(QAbstractSpinBox& field, const QString& text) {
  // The field's own line edit, as a person's keys would reach it.
  if (auto* edit = field.findChild<QLineEdit*>())
    edit->setText(text);
  // The field's own reading comes first; interpretText serves the types without one. Refusals are
  // not reported from here.
  if (auto* amount = qobject_cast<NumberMaskedSpinBox*>(&field))
    amount->take_typed_entry();
  else if (auto* whole = qobject_cast<IntegerEntrySpinBox*>(&field))
    whole->take_typed_entry();
  else if (auto* date = qobject_cast<DateEntryEdit*>(&field))
    date->take_typed_entry();
  else
    field.interpretText();
}

QString handed_number_text(const NumberMaskedSpinBox& field, double number) {
  // The field's decimals are a lower bound only. 12.345 for a field of 2 decimals is written with
  // 3, so the field judges the real number and not one rounded beforehand.
  const int decimals = std::max(field.decimals(), decimals_of(number));
  const QString bare = QString::fromStdString(
      std::isfinite(number) ? core::format_number(number, field.number_format(), decimals)
                            : std::string(number > 0 ? "inf" : "-inf"));
  return field.prefix() + bare + field.suffix();
}

void hand_over_number(NumberMaskedSpinBox& field, double number) {
  hand_over_text(field, handed_number_text(field, number));
}

void hand_over_whole(IntegerEntrySpinBox& field, long long number) {
  hand_over_text(field, field.prefix() + QString::number(number) + field.suffix());
}

// The string is not checked here, so text that is no date reaches the field as it is.
void hand_over_date(QDateEdit& field, const std::string& iso_date) {
  hand_over_text(field, QString::fromStdString(iso_date));
}

void hand_over_date(QDateEdit& field, QDate date) {
  // An invalid QDate turns into an empty text.
  hand_over_text(field, date.toString(QStringLiteral("yyyy-MM-dd")));
}

}  // namespace kelvo::ui
