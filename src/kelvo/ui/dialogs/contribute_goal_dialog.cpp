/*
 * Asks for an amount and, when goals are passed in, for the goal that receives it. Whether
 * goal_combo_ exists decides the path: with it, the chosen entry supplies the title and the goal
 * id; without it, the title uses goal_name_ and the id stays empty. accept() closes the form only
 * after the typed text and the resulting amount have passed their checks.
 */
#include "kelvo/ui/dialogs/contribute_goal_dialog.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QVBoxLayout>

#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/dialogs/record_form.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/number_spin.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {

ContributeGoalDialog::ContributeGoalDialog(db::Database& db, const QString& goal_name,
                                           QWidget* parent,
                                           const std::vector<db::GoalRecord>& goals,
                                           std::optional<std::int64_t> selected_goal_id)
    : QDialog(parent), language_(ui_lang(db)), goal_name_(goal_name) {
  // The title follows the chosen goal (update_title below).
  const RecordForm parts =
      begin_record_form(*this, QStringLiteral("contribute_goal_dialog"), QString(), 320);
  QVBoxLayout* layout = parts.layout;
  QFormLayout* form = parts.form;

  if (!goals.empty()) {
    goal_combo_ = new QComboBox(this);
    goal_combo_->setObjectName(QStringLiteral("goal_combo"));
    for (const db::GoalRecord& goal : goals) {
      goal_combo_->addItem(QString::fromStdString(goal.name),
                           QVariant::fromValue<qlonglong>(goal.id));
    }
    // The starting entry is chosen before the signal is connected, so it does not trigger
    // update_title(); the constructor sets the title once at its end.
    preselect(goal_name, selected_goal_id);
    form->addRow(text("goals.contribute.dialog.goal"), goal_combo_);
    connect(goal_combo_, &QComboBox::currentIndexChanged, this, [this](int) { update_title(); });
  }

  amount_spin_ = make_amount_spin(db, this);
  amount_spin_->setObjectName(QStringLiteral("amount_spin"));
  form->addRow(text("goals.contribute.dialog.amount"), amount_spin_);

  add_ok_cancel_buttons(*this, layout, language_);

  update_title();
}

QString ContributeGoalDialog::text(const char* key) const {
  return catalog_text(key, language_);
}

void ContributeGoalDialog::preselect(const QString& goal_name,
                                     std::optional<std::int64_t> selected_goal_id) {
  int index = -1;
  // The id goes first because a name could match more than one entry. The name decides only when
  // the id is absent or not listed.
  if (selected_goal_id)
    index = goal_combo_->findData(QVariant::fromValue<qlonglong>(*selected_goal_id));
  if (index < 0)
    index = goal_combo_->findText(goal_name, Qt::MatchExactly | Qt::MatchCaseSensitive);
  // The constructor calls this only with a filled chooser, so entry 0 exists as the last resort.
  goal_combo_->setCurrentIndex(index < 0 ? 0 : index);
}

void ContributeGoalDialog::update_title() {
  // A chooser without a selection falls back to the name given at construction, as does a form
  // without a chooser.
  const QString name = goal_combo_ != nullptr && goal_combo_->currentIndex() >= 0
                           ? goal_combo_->currentText()
                           : goal_name_;
  setWindowTitle(
      catalog_text("goals.contribute.dialog.title", language_, {}, {{"name", name.toStdString()}}));
}

ContributeGoalData ContributeGoalDialog::get_data() const {
  ContributeGoalData record{spin_money(*amount_spin_), std::nullopt};
  // currentIndex() is -1 when nothing is selected; without this test the missing data would be
  // read as goal id 0.
  if (goal_combo_ != nullptr && goal_combo_->currentIndex() >= 0)
    record.goal_id = goal_combo_->currentData().toLongLong();
  return record;
}

void ContributeGoalDialog::accept() {
  // The text is checked before the value, because text the field cannot take leaves the previous
  // value in place. After "50" is turned into something unreadable, a test of the value alone
  // would still see 50.
  if (const std::optional<QString> typed = amount_entry_message(
          *amount_spin_, language_, text("goals.contribute.dialog.validation.amount"))) {
    notify_warning(this, text("validation.title"), *typed);
    return;
  }
  // Readable text can still mean zero or less, and a contribution has to be positive.
  if (spin_money(*amount_spin_) <= core::MONEY_ZERO) {
    notify_warning(this, text("validation.title"),
                   text("goals.contribute.dialog.validation.amount"));
    return;
  }
  if (warn_refused_typed_entry(*this, language_))
    return;
  QDialog::accept();
}

}  // namespace kelvo::ui
