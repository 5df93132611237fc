/*
 * Offers the categories of one type in two combo boxes, one for the source and one for the target
 * of a merge. Each entry carries the category id as its item data, and both the check in `accept`
 * and the result of `get_data` work on these ids, not on the labels. The list is read once, on
 * construction.
 */
#include "kelvo/ui/dialogs/merge_category_dialog.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/dialogs/record_form.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

constexpr int MERGE_DIALOG_MIN_WIDTH = 380;

}  // namespace

MergeCategoryDialog::MergeCategoryDialog(const ViewContext& context, const std::string& cat_type,
                                         QWidget* parent)
    : QDialog(parent), language_(ui_lang(context.db)), cat_type_(cat_type) {
  const auto text = [this](const char* key) { return catalog_text(key, language_); };
  const auto [layout, form] =
      begin_record_form(*this, QStringLiteral("merge_category_dialog"),
                        text("dialog.category.merge.title"), MERGE_DIALOG_MIN_WIDTH);

  source_combo_ = new QComboBox(this);
  source_combo_->setObjectName(QStringLiteral("merge_source"));
  target_combo_ = new QComboBox(this);
  target_combo_->setObjectName(QStringLiteral("merge_target"));
  for (const db::CategoryRecord& category : context.db.category.list(cat_type)) {
    const QString label = QString::fromStdString(category.name + " (" + category.color + ")");
    // The id is stored as a qlonglong so that `toLongLong` in `get_data` gives it back unchanged.
    const QVariant id = QVariant::fromValue<qlonglong>(category.id);
    source_combo_->addItem(label, id);
    target_combo_->addItem(label, id);
  }
  // Both boxes start at their first entry, which would be the same category twice. With two or
  // more categories the target moves to the second, so the initial choice is already valid; with
  // one, both stay on it and `accept` refuses.
  if (target_combo_->count() >= 2)
    target_combo_->setCurrentIndex(1);
  form->addRow(text("dialog.category.merge.source"), source_combo_);
  form->addRow(text("dialog.category.merge.target"), target_combo_);

  auto* note = new QLabel(text("dialog.category.merge.note"), this);
  note->setObjectName(QStringLiteral("merge_note"));
  note->setWordWrap(true);
  note->setStyleSheet(QStringLiteral("font-size:11px;"));
  layout->addWidget(note);

  add_ok_cancel_buttons(*this, layout, language_);
}

// An empty box has no current data, which converts to 0, so the ids mean something only after
// `accept` has let the dialog close.
MergeCategoryData MergeCategoryDialog::get_data() const {
  return MergeCategoryData{.source_id = source_combo_->currentData().toLongLong(),
                           .target_id = target_combo_->currentData().toLongLong(),
                           .cat_type = cat_type_};
}

void MergeCategoryDialog::accept() {
  // With no category listed both sides are empty, which is no merge either.
  if (source_combo_->currentData() == target_combo_->currentData()) {
    warn_validation(*this, language_, "dialog.category.merge.validation.distinct");
    return;
  }
  QDialog::accept();
}

}  // namespace kelvo::ui
