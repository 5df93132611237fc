/*
 * Turns tag records into options and shows them in a button whose pop-up is a check list. tags_
 * and selected_ hold the state; the rows and the caption are derived from them, so the setters
 * change the vectors first and then call rebuild_list and update_caption. A press on a row runs
 * the other way: TagListWidget flips the check mark, on_item_changed reads the rows back into
 * selected_, then the caption is renewed and selection_changed is emitted. syncing_list_ keeps a
 * rebuild from being taken for such a press.
 */
#include "kelvo/ui/widgets/tag_selector.hpp"

#include <QFrame>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"

namespace kelvo::ui {
namespace {

bool contains(const std::vector<std::int64_t>& ids, std::int64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

std::vector<TagOption> tag_options(const std::vector<db::TagRecord>& tags) {
  std::vector<TagOption> out;
  out.reserve(tags.size());
  for (const db::TagRecord& tag : tags)
    out.push_back({tag.id, QString::fromStdString(tag.name), QString::fromStdString(tag.icon)});
  return out;
}

QString tag_option_label(const TagOption& tag) {
  return (tag.icon + QLatin1Char(' ') + tag.name).trimmed();
}

// One or two labels are shown in full; three labels A, B and C give "A, B +1", five give "A, B
// +3". Missing options are tested first, so that caption wins over the one for an empty selection.
QString tag_selector_caption(const std::vector<QString>& selected_labels, bool has_options,
                             const std::string& language) {
  if (!has_options)
    return catalog_text("dialog.tags.no_options", language, "Tags (no options)");
  if (selected_labels.empty())
    return catalog_text("dialog.tags.select", language, "Tags (select)");
  if (selected_labels.size() <= 2) {
    QStringList labels(selected_labels.begin(), selected_labels.end());
    return labels.join(QStringLiteral(", "));
  }
  return selected_labels[0] + QStringLiteral(", ") + selected_labels[1] + QStringLiteral(" +") +
         QString::number(selected_labels.size() - 2);
}

void TagListWidget::mousePressEvent(QMouseEvent* event) {
  QListWidgetItem* item = itemAt(event->position().toPoint());
  if (item != nullptr && (item->flags() & Qt::ItemIsUserCheckable)) {
    // The press ends here instead of going on to the base class, whose own handling of a click on
    // the check mark would toggle the row a second time.
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    event->accept();
    return;
  }
  QListWidget::mousePressEvent(event);
}

// The pop-up is given no parent, so popup_ alone owns it; its layout and list_ are its children
// and go with it.
TagMultiSelectButton::TagMultiSelectButton(QWidget* parent, const std::string& language)
    : QToolButton(parent),
      language_(i18n::normalize_language(language)),
      popup_(std::make_unique<QFrame>(nullptr, Qt::Popup)) {
  // A click on the button while the pop-up is open closes the pop-up; the
  // press must not then reach the button again and reopen it.
  popup_->setAttribute(Qt::WA_NoMouseReplay);
  popup_->setStyleSheet(QLatin1String(TAG_SELECTOR_POPUP_STYLE));
  auto* layout = new QVBoxLayout(popup_.get());
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(0);
  list_ = new TagListWidget(popup_.get());
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setStyleSheet(QLatin1String(TAG_SELECTOR_LIST_STYLE));
  layout->addWidget(list_);
  connect(list_, &QListWidget::itemChanged, this, &TagMultiSelectButton::on_item_changed);

  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setArrowType(Qt::DownArrow);
  setStyleSheet(QLatin1String(TAG_SELECTOR_BUTTON_STYLE));
  connect(this, &QToolButton::clicked, this, &TagMultiSelectButton::toggle_popup);
  update_caption();
}

// Defined here, where QFrame is a complete type: the header only declares it, and unique_ptr needs
// the full type to delete it.
TagMultiSelectButton::~TagMultiSelectButton() = default;

std::vector<std::int64_t> TagMultiSelectButton::option_ids() const {
  std::vector<std::int64_t> ids;
  ids.reserve(tags_.size());
  for (const TagOption& tag : tags_)
    ids.push_back(tag.id);
  return ids;
}

// Keeps the order of the ids and drops unknown and repeated ones: with options 1, 2, 3 the ids 3,
// 9, 3, 1 give 3, 1.
std::vector<std::int64_t> TagMultiSelectButton::only_options(
    const std::vector<std::int64_t>& ids) const {
  const std::vector<std::int64_t> options = option_ids();
  std::vector<std::int64_t> out;
  for (std::int64_t id : ids) {
    if (contains(options, id) && !contains(out, id))
      out.push_back(id);
  }
  return out;
}

void TagMultiSelectButton::set_tags(const std::vector<TagOption>& tags,
                                    const std::optional<std::vector<std::int64_t>>& selected_ids) {
  tags_ = tags;
  // tags_ must already hold the new options here, since only_options checks against it.
  selected_ = only_options(selected_ids ? *selected_ids : selected_);
  rebuild_list();
  update_caption();
}

void TagMultiSelectButton::set_selected_ids(const std::vector<std::int64_t>& ids) {
  selected_ = only_options(ids);
  rebuild_list();
  update_caption();
}

void TagMultiSelectButton::toggle_popup() {
  if (popup_->isVisible()) {
    popup_->hide();
    return;
  }
  rebuild_list();
  const int width = std::max(this->width(), 260);
  // Room for one to eight rows of at least 28 px: three rows with a hint of 20 give 3 * 28 + 8 =
  // 92 px, twelve give 8 * 28 + 8 = 232 px and the rest is reached by scrolling.
  const int rows = std::clamp(list_->count(), 1, 8);
  const int first_row = list_->count() > 0 ? list_->sizeHintForRow(0) : 28;
  const int row_height = std::max(first_row, 28);
  // 12 is the layout's left and right margins of 6 each.
  list_->setMinimumWidth(width - 12);
  list_->setMinimumHeight(rows * row_height + 8);
  // Held at that height too, so a short list does not grow to the list
  // widget's default height: one option makes a pop-up one row high.
  list_->setMaximumHeight(rows * row_height + 8);
  popup_->adjustSize();
  popup_->resize(width, popup_->sizeHint().height());
  popup_->move(mapToGlobal(rect().bottomLeft()));
  popup_->show();
  popup_->raise();
}

void TagMultiSelectButton::rebuild_list() {
  syncing_list_ = true;
  list_->clear();
  if (tags_.empty()) {
    auto* item = new QListWidgetItem(
        catalog_text("dialog.tags.none_available", language_, "No tags available"));
    item->setFlags(Qt::NoItemFlags);
    list_->addItem(item);
  } else {
    for (const TagOption& tag : tags_) {
      auto* item = new QListWidgetItem(tag_option_label(tag));
      item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(tag.id));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
      item->setCheckState(contains(selected_, tag.id) ? Qt::Checked : Qt::Unchecked);
      list_->addItem(item);
    }
  }
  syncing_list_ = false;
}

void TagMultiSelectButton::on_item_changed(QListWidgetItem* /*item*/) {
  if (syncing_list_)
    return;
  // Collected row by row, so the selection ends up in option order whatever order it was set in:
  // options 1, 2, 3 with 3, 1 selected become 1, 2, 3 once 2 is checked.
  std::vector<std::int64_t> selected;
  for (int row = 0; row < list_->count(); ++row) {
    const QListWidgetItem* item = list_->item(row);
    const QVariant id = item->data(Qt::UserRole);
    if (item->checkState() == Qt::Checked && id.isValid())
      selected.push_back(id.toLongLong());
  }
  selected_ = std::move(selected);
  update_caption();
  Q_EMIT selection_changed();
}

void TagMultiSelectButton::update_caption() {
  setEnabled(!tags_.empty());
  std::vector<QString> labels;
  for (const TagOption& tag : tags_) {
    if (contains(selected_, tag.id))
      labels.push_back(tag_option_label(tag));
  }
  setText(tag_selector_caption(labels, !tags_.empty(), language_));
}

}  // namespace kelvo::ui
