/*
 * Shows the form for a tag's name, colour and icon and hands back what was entered. The
 * constructor lays out the rows, then copies a given tag into them; without one the widgets keep
 * their starting values. The accept override lets the dialog close only with a name, and get_data
 * reads the widgets as they stand at that moment.
 */
#include "kelvo/ui/dialogs/tag_dialog.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/dialogs/record_form.hpp"
#include "kelvo/ui/widgets/color_row.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

constexpr int TAG_DIALOG_MIN_WIDTH = 320;

}  // namespace

TagDialog::TagDialog(const ViewContext& context, const std::optional<db::TagRecord>& tag,
                     QWidget* parent)
    : QDialog(parent), language_(ui_lang(context.db)), edit_mode_(tag.has_value()) {
  const auto text = [this](const char* key) { return catalog_text(key, language_); };
  const auto [layout, form] = begin_record_form(
      *this, QStringLiteral("tag_dialog"),
      text(edit_mode_ ? "dialog.tag.title.edit" : "dialog.tag.title.add"), TAG_DIALOG_MIN_WIDTH);
  name_edit_ = add_name_row(form, text("dialog.tag.name"), text("dialog.tag.name.placeholder"),
                            QStringLiteral("tag_name"));

  color_row_ = new ColorRow(text("dialog.tag.color.choose"), text("dialog.tag.color.select"),
                            context.seams.pick_color, this);
  color_row_->setObjectName(QStringLiteral("tag_color"));
  form->addRow(text("dialog.tag.color"), color_row_);

  icon_combo_ = build_icon_combo(this, language_);
  icon_combo_->setObjectName(QStringLiteral("tag_icon"));
  form->addRow(text("dialog.tag.icon"), icon_combo_);

  add_ok_cancel_buttons(*this, layout, language_);

  if (tag) {
    name_edit_->setText(QString::fromStdString(tag->name));
    // A tag stored without a colour opens with the fallback one, so get_data returns that colour
    // even if the user touches nothing.
    color_row_->set_color(tag->color.empty() ? QString::fromLatin1(FALLBACK_RECORD_COLOR)
                                             : QString::fromStdString(tag->color));
    set_icon_combo_value(icon_combo_, QString::fromStdString(tag->icon));
  }
}

TagDialogData TagDialog::get_data() const {
  return TagDialogData{
      .name = name_edit_->text().trimmed().toStdString(),
      .color = color_row_->color().toStdString(),
      .icon = icon_combo_->currentData().toString().trimmed().toStdString(),
  };
}

void TagDialog::accept() {
  // The name is trimmed here just as in get_data, so a name of spaces alone is refused and an
  // accepted form does not hand back an empty one.
  if (name_edit_->text().trimmed().isEmpty()) {
    warn_validation(*this, language_, "dialog.tag.validation.name_required");
    return;
  }
  QDialog::accept();
}

}  // namespace kelvo::ui
