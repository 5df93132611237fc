/*
 * Collects the name, type, colour, icon and parent of a new or existing category. The parent list
 * depends on the type: populate_parents() rereads it from the database whenever the type changes
 * and resets the choice. The constructor fills that list once, connects the type change to it and
 * only then prefills, so an edited category of another type goes through the same rebuild as a
 * change by the user. get_data() turns the widgets into a record, and accept() insists on a name.
 */
#include "kelvo/ui/dialogs/category_dialog.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/dialogs/record_form.hpp"
#include "kelvo/ui/widgets/color_row.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

constexpr int CATEGORY_DIALOG_MIN_WIDTH = 320;

// The parent entry of a category: its icon, a blank and its name, trimmed.
QString parent_label(const db::CategoryRecord& category) {
  // Trimming removes the joining blank when there is no icon: an empty icon and "Food" give
  // "Food", not " Food".
  return QString::fromStdString(category.icon + " " + category.name).trimmed();
}

}  // namespace

CategoryDialog::CategoryDialog(const ViewContext& context,
                               const std::optional<db::CategoryRecord>& category,
                               const std::string& default_type, QWidget* parent)
    : QDialog(parent), context_(context), language_(ui_lang(context.db)) {
  // The id has to be set before populate_parents() runs below, which uses it to keep the edited
  // category out of its own parent choices.
  if (category)
    edited_id_ = category->id;
  const auto text = [this](const char* key) { return catalog_text(key, language_); };
  const auto [layout, form] =
      begin_record_form(*this, QStringLiteral("category_dialog"),
                        text(category ? "dialog.category.title.edit" : "dialog.category.title.new"),
                        CATEGORY_DIALOG_MIN_WIDTH);
  name_edit_ =
      add_name_row(form, text("dialog.category.name"), text("dialog.category.name.placeholder"),
                   QStringLiteral("category_name"));

  type_combo_ = new QComboBox(this);
  type_combo_->setObjectName(QStringLiteral("category_type"));
  // The labels are translated, while the codes kept as item data stay fixed. Lookups, the parent
  // query and get_data() use the codes.
  type_combo_->addItem(text("dialog.category.type.expense"), QStringLiteral("expense"));
  type_combo_->addItem(text("dialog.category.type.income"), QStringLiteral("income"));
  // An unknown default type gives -1 and leaves the first entry, expense, selected.
  const int default_index = type_combo_->findData(QString::fromStdString(default_type));
  if (default_index >= 0)
    type_combo_->setCurrentIndex(default_index);
  form->addRow(text("dialog.category.type"), type_combo_);

  color_row_ =
      new ColorRow(text("dialog.category.color.choose"), text("dialog.category.color.select_title"),
                   context.seams.pick_color, this);
  color_row_->setObjectName(QStringLiteral("category_color"));
  form->addRow(text("dialog.category.color"), color_row_);

  icon_combo_ = build_icon_combo(this, language_);
  icon_combo_->setObjectName(QStringLiteral("category_icon"));
  form->addRow(text("dialog.category.icon"), icon_combo_);

  parent_combo_ = new QComboBox(this);
  parent_combo_->setObjectName(QStringLiteral("category_parent"));
  form->addRow(text("dialog.category.parent"), parent_combo_);

  add_ok_cancel_buttons(*this, layout, language_);

  // This first fill is needed because the signal connected below fires only when the index
  // changes. With the type left as it is, nothing else would load the parents.
  populate_parents();
  connect(type_combo_, &QComboBox::currentIndexChanged, this,
          [this] { guarded(this, [this] { populate_parents(); }); });
  if (category)
    prefill(*category);
}

void CategoryDialog::populate_parents() {
  const QString type = type_combo_->currentData().toString();
  parent_combo_->clear();
  // The invalid QVariant marks the entry for no parent; get_data() recognises it with isValid().
  parent_combo_->addItem(catalog_text("dialog.category.parent.none", language_), QVariant());
  for (const db::CategoryRecord& candidate : context_.db.category.list(type.toStdString())) {
    // Categories that have a parent themselves are not offered. For a new category edited_id_ is
    // empty and equals no id, so the second test excludes nothing.
    if (candidate.parent_id.has_value() || candidate.id == edited_id_)
      continue;
    parent_combo_->addItem(parent_label(candidate), QVariant::fromValue<qlonglong>(candidate.id));
  }
  parent_combo_->setCurrentIndex(0);
}

void CategoryDialog::prefill(const db::CategoryRecord& category) {
  name_edit_->setText(QString::fromStdString(category.name));
  // A different type rebuilds the parent choices before the stored parent
  // is looked for among them.
  const std::string type = category.type.empty() ? std::string("expense") : category.type;
  const int type_index = type_combo_->findData(QString::fromStdString(type));
  // A changed index emits its signal at once, so populate_parents() has finished before the parent
  // lookup below. An unchanged index emits nothing, and the list from the constructor already
  // fits.
  if (type_index >= 0)
    type_combo_->setCurrentIndex(type_index);
  color_row_->set_color(category.color.empty() ? QString::fromLatin1(FALLBACK_RECORD_COLOR)
                                               : QString::fromStdString(category.color));
  set_icon_combo_value(icon_combo_, QString::fromStdString(category.icon));
  if (category.parent_id) {
    // The id is wrapped as qlonglong just as it was when the entry was added, so that findData()
    // compares like with like.
    const int parent_index =
        parent_combo_->findData(QVariant::fromValue<qlonglong>(*category.parent_id));
    // Index 0 is the entry for no parent and -1 means the stored parent is not among the choices;
    // both leave the selection at no parent.
    if (parent_index > 0)
      parent_combo_->setCurrentIndex(parent_index);
  }
}

CategoryDialogData CategoryDialog::get_data() const {
  CategoryDialogData record;
  record.name = name_edit_->text().trimmed().toStdString();
  const QString type = type_combo_->currentData().toString();
  record.cat_type = type.isEmpty() ? std::string("expense") : type.toStdString();
  record.color = color_row_->color().toStdString();
  record.icon = icon_combo_->currentData().toString().trimmed().toStdString();
  // parent_id stays empty unless the entry carries an id, so a top-level category is told apart
  // from one with a parent without a reserved number.
  const QVariant parent = parent_combo_->currentData();
  if (parent.isValid())
    record.parent_id = parent.toLongLong();
  return record;
}

void CategoryDialog::accept() {
  // The name is trimmed as in get_data(), so a name of blanks alone is refused here instead of
  // arriving empty in the record.
  if (name_edit_->text().trimmed().isEmpty()) {
    warn_validation(*this, language_, "dialog.category.validation.name_required");
    return;
  }
  QDialog::accept();
}

}  // namespace kelvo::ui
