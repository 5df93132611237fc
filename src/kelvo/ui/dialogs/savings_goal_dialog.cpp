/*
 * Collects one savings goal in a small form and keeps a notice below it in step with the typed
 * name. The constructor builds the fields first, then fills them either from an existing goal or
 * from a loose record; both go through the same prefill, so a goal is first turned into such a
 * record. After that each change of the name rebuilds the notice. OK runs the checks in accept,
 * which stops at the first problem and leaves the dialog open. The caller reads the values with
 * get_data once the dialog has been accepted.
 */
#include "kelvo/ui/dialogs/savings_goal_dialog.hpp"

#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "kelvo/core/logging.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/dialogs/record_form.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/hand_over.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

// Built on first use and then shared by all dialogs of this type, so nothing is constructed during
// static initialisation.
const core::Logger& goal_dialog_log() {
  static const core::Logger instance("kelvo.ui.savings_goal_dialog");
  return instance;
}

// The record's number, when it reads as one.
std::optional<double> read_number(const QVariant& value) {
  if (!value.isValid() || value.isNull())
    return std::nullopt;
  bool ok = false;
  double number = 0.0;
  if (value.typeId() == QMetaType::QString) {
    // Text is trimmed and then read with a point as the decimal sign, whatever the user's
    // separators: " 12.5 " gives 12.5, while "12,5" fails and gives nothing.
    const std::string text(core::strip(value.toString().toStdString()));
    number = QString::fromStdString(text).toDouble(&ok);
  } else {
    number = value.toDouble(&ok);
  }
  // "nan" can be read as a number without an error, so it is ruled out separately; the caller then
  // treats the value as plain text.
  if (!ok || std::isnan(number))
    return std::nullopt;
  return number;
}

}  // namespace

SavingsGoalDialog::SavingsGoalDialog(db::Database& db, const std::optional<db::GoalRecord>& goal,
                                     const std::optional<QVariantMap>& prefill_record,
                                     QWidget* parent)
    : QDialog(parent), db_(db), language_(ui_lang(db)), edit_mode_(goal.has_value()) {
  // The fields must exist before prefill or update_notice runs, since both use the widget pointers
  // without a null check.
  build_form();
  if (goal) {
    QVariantMap record{{QStringLiteral("name"), QString::fromStdString(goal->name)},
                       {QStringLiteral("target_amount"), goal->target_amount.to_double()}};
    // A goal without a date puts no such key in the record, and prefill then leaves the date field
    // as build_form made it.
    if (goal->target_date)
      record.insert(QStringLiteral("target_date"), QString::fromStdString(*goal->target_date));
    prefill(record);
  } else if (prefill_record) {
    prefill(*prefill_record);
  }
  // Needed even after prefill: setting an empty name on an empty field emits no change signal, so
  // the notice would otherwise stay blank.
  update_notice();
}

QString SavingsGoalDialog::text(const char* key) const {
  return catalog_text(key, language_);
}

void SavingsGoalDialog::build_form() {
  const RecordForm parts = begin_record_form(
      *this, QStringLiteral("savings_goal_dialog"),
      text(edit_mode_ ? "goals.dialog.title.edit" : "goals.dialog.title.add"), 340);
  QVBoxLayout* layout = parts.layout;
  QFormLayout* form = parts.form;

  name_edit_ = new QLineEdit(this);
  name_edit_->setObjectName(QStringLiteral("name_edit"));
  name_edit_->setPlaceholderText(text("goals.dialog.name.placeholder"));
  fit_placeholder(*name_edit_);
  form->addRow(text("goals.dialog.name"), name_edit_);

  amount_spin_ = make_amount_spin(db_, this);
  amount_spin_->setObjectName(QStringLiteral("target_amount_spin"));
  form->addRow(text("goals.dialog.target_amount"), amount_spin_);

  date_edit_ = make_date_edit(std::nullopt, this, language_);
  date_edit_->setObjectName(QStringLiteral("target_date_edit"));
  form->addRow(text("goals.dialog.target_date"), date_edit_);

  notice_label_ = new QLabel(this);
  notice_label_->setObjectName(QStringLiteral("notice_label"));
  notice_label_->setWordWrap(true);
  notice_label_->setTextFormat(Qt::PlainText);
  notice_label_->setStyleSheet(QString::fromLatin1(NOTICE_LABEL_STYLE));
  layout->addWidget(notice_label_);

  add_ok_cancel_buttons(*this, layout, language_);

  // Connected once the notice label exists, because the slot writes to it. Prefilling the name
  // also passes through here.
  connect(name_edit_, &QLineEdit::textChanged, this, [this] { update_notice(); });
}

void SavingsGoalDialog::prefill(const QVariantMap& record) {
  name_edit_->setText(record.value(QStringLiteral("name")).toString());
  // Handed to the fields as typed: a target or a date they cannot take
  // stays on screen, refused by OK with the field's message.
  const QVariant amount = record.value(QStringLiteral("target_amount"));
  // A readable number goes in as a number. Other non-null content goes in as text, and a missing
  // or null amount leaves the field untouched.
  if (const auto number = read_number(amount))
    hand_over_number(*amount_spin_, *number);
  else if (amount.isValid() && !amount.isNull())
    hand_over_text(*amount_spin_, amount.toString());
  const QString date = record.value(QStringLiteral("target_date")).toString().trimmed();
  if (!date.isEmpty())
    hand_over_date(*date_edit_, date.toStdString());
}

QString SavingsGoalDialog::parent_category_name() const {
  try {
    // Asked again for each notice, so a failure here must not escape into the typing of a name; it
    // is logged and the catalog's name is shown instead.
    return QString::fromStdString(db_.setting.get_savings_goals_parent_name());
  } catch (const std::exception& error) {
    goal_dialog_log().warning("Savings goals parent category unavailable: {}", error.what());
    return catalog_text("db.savings_goals_parent_name", language_);
  }
}

void SavingsGoalDialog::update_notice() {
  const QString name =
      QString::fromStdString(std::string(core::strip(name_edit_->text().toStdString())));
  const char* key = nullptr;
  // The name was stripped above, so one made of blanks alone counts as empty and selects the
  // generic wording.
  if (edit_mode_)
    key = name.isEmpty() ? "goals.dialog.notice.edit.generic" : "goals.dialog.notice.edit.named";
  else
    key =
        name.isEmpty() ? "goals.dialog.notice.create.generic" : "goals.dialog.notice.create.named";
  const i18n::Params params{{"name", name.toStdString()},
                            {"parent", parent_category_name().toStdString()}};
  notice_label_->setText(catalog_text(key, language_, {}, params));
}

// Checks nothing itself: a blank name or a zero target is returned as it stands, so callers read
// it after accept has let the dialog close.
app::view_services::SavingsGoalInput SavingsGoalDialog::get_data() const {
  app::view_services::SavingsGoalInput record;
  record.name = std::string(core::strip(name_edit_->text().toStdString()));
  record.target_amount = spin_money(*amount_spin_);
  record.target_date = date_edit_->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
  return record;
}

void SavingsGoalDialog::accept() {
  if (core::strip(name_edit_->text().toStdString()).empty()) {
    notify_warning(this, text("validation.title"), text("goals.dialog.validation.name"));
    return;
  }
  // The amount is looked at before the date, and the date only when the amount raised no message,
  // so one warning appears at a time.
  std::optional<QString> typed =
      amount_entry_message(*amount_spin_, language_, text("goals.dialog.validation.target"));
  if (!typed)
    typed = date_entry_message(*date_edit_, language_);
  if (typed) {
    notify_warning(this, text("validation.title"), *typed);
    return;
  }
  // An entry can be well formed and still be zero or negative; this refuses such a target with the
  // same text as a missing one.
  if (spin_money(*amount_spin_) <= core::MONEY_ZERO) {
    notify_warning(this, text("validation.title"), text("goals.dialog.validation.target"));
    return;
  }
  // A last look over the typed entries of the whole dialog; a true result keeps it open just as
  // the checks above do.
  if (warn_refused_typed_entry(*this, language_))
    return;
  QDialog::accept();
}

}  // namespace kelvo::ui
