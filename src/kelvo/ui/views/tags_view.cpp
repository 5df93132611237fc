/*
 * Shows the tags in a table with their counts and colour swatches, and runs the add, edit and
 * delete commands on them. Data takes one path: reload() reads the language, loads the state from
 * the service, keeps the tags in tags_ and fills the table in the same order. The current row is
 * therefore also the index into tags_, and the edit and delete commands rely on that. A stored
 * change ends in refresh(), which loads everything again instead of patching single rows.
 */
#include "kelvo/ui/views/tags_view.hpp"

#include <QAction>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/dialogs/tag_dialog.hpp"
#include "kelvo/ui/widgets/color_row.hpp"
#include "kelvo/ui/widgets/empty_state.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"
#include "kelvo/ui/widgets/record_page_frame.hpp"

namespace kelvo::ui {

namespace vs = app::view_services;

namespace {

// The values are the table's column indexes, so the header labels in translate() must follow this
// order. TAG_COLUMN_COUNT stays last to equal the number of columns, here 3.
enum TagColumn : int { TAG_COL_NAME = 0, TAG_COL_COUNT, TAG_COL_COLOR, TAG_COLUMN_COUNT };

// Paints the colour square of a swatch cell; a painted square rather than a
// widget per row keeps a refresh of many tags within one frame.
class SwatchDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The base class paints first, so that the square lands on top of the cell's background.
    QStyledItemDelegate::paint(painter, option, index);
    const QColor color(index.data(TAG_SWATCH_COLOR_ROLE).toString());
    // A cell without the role yields an empty text and so an invalid colour; it keeps the plain
    // painting.
    if (!color.isValid())
      return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The 1 px pen is centred on the outline and adds half a pixel on each side, so a 17 px
    // rectangle covers 18 px in all.
    QRectF square(0, 0, TAG_SWATCH_SIZE - 1, TAG_SWATCH_SIZE - 1);
    square.moveCenter(QRectF(option.rect).center());
    painter->setPen(QPen(QColor(QLatin1String(TAG_SWATCH_BORDER)), 1));
    painter->setBrush(color);
    painter->drawRoundedRect(square, 4, 4);
    painter->restore();
  }
  // The cell has no text to give it a size, so the hint reserves at least 34 by 26 px for the
  // square. The colour column resizes to its contents and depends on this.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QStyledItemDelegate::sizeHint(option, index)
        .expandedTo(QSize(TAG_SWATCH_SIZE + 16, TAG_SWATCH_SIZE + 8));
  }
};

}  // namespace

// The widgets must exist before the closing reload(), because translate() and fill_table() use
// their pointers unchecked. The service is held by reference and has to outlive the page.
TagsView::TagsView(const TagsViewContext& context, QWidget* parent)
    : Page(parent), context_(context), service_(context.service) {
  RecordPageFrame frame(this, {.box_name = "tags_frame", .subtitle_name = "tags_subtitle"});
  title_ = frame.title();
  subtitle_ = frame.subtitle();
  add_ = frame.add_button("tags_add_button", this, &TagsView::open_add_dialog);
  edit_ = frame.add_button("tags_edit_button", this, &TagsView::open_edit_dialog);
  delete_ = frame.add_button("tags_delete_button", this, &TagsView::delete_selected);

  table_ = new QTableWidget(frame.container());
  table_->setObjectName(QStringLiteral("tags_table"));
  setup_record_table(table_, TAG_COLUMN_COUNT);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  QHeaderView* header = table_->horizontalHeader();
  header->setSectionResizeMode(TAG_COL_NAME, QHeaderView::Stretch);
  header->setSectionResizeMode(TAG_COL_COUNT, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(TAG_COL_COLOR, QHeaderView::ResizeToContents);
  // A stretched last section would override the ResizeToContents mode just set for the colour
  // column.
  header->setStretchLastSection(false);
  // A view does not take ownership of its delegate; the table as parent deletes it.
  table_->setItemDelegateForColumn(TAG_COL_COLOR, new SwatchDelegate(table_));
  frame.add_table(table_,
                  [this](const QPoint& pos) { guarded(this, [&] { open_context_menu(pos); }); });
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { open_edit_dialog(); });

  // The page fills itself once; only the shell's requests count as refreshes.
  guarded(this, [this] { reload(); });
}

QString TagsView::text(const char* key, const i18n::Params& params) const {
  return catalog_text(key, language_, {}, params);
}

void TagsView::translate() {
  title_->setText(text("tags.title"));
  subtitle_->setText(text("tags.subtitle"));
  add_->setText(text("btn.add"));
  edit_->setText(text("btn.edit"));
  delete_->setText(text("btn.delete"));
  table_->setHorizontalHeaderLabels(
      {text("tags.col.name"), text("tags.col.txns_month"), text("tags.col.color")});
  set_empty_state(table_, language_);
}

// Stored adds, edits and deletes come through here too, so their reloads are noted as well.
void TagsView::refresh() {
  note_refresh();
  reload();
}

// The language is read first because translate() uses it. If loading throws, tags_ and the rows
// keep their former content. Only state.tags is moved out, so the counts can still be read below.
void TagsView::reload() {
  language_ = ui_lang(context_.db);
  vs::TagsViewState state = service_.load_state();
  tags_ = std::move(state.tags);
  translate();
  fill_table(state.monthly_counts);
}

// Row n must show tags_[n], since selected_tag() maps the row straight back. Sorting the widget
// alone would make edit and delete act on another tag.
void TagsView::fill_table(const db::TagTransactionCounts& monthly_counts) {
  const FillGuard guard(table_);
  table_->setRowCount(static_cast<int>(tags_.size()));
  for (int row = 0; row < static_cast<int>(tags_.size()); ++row) {
    const db::TagRecord& tag = tags_[static_cast<std::size_t>(row)];
    // Without an icon the joined text starts with a space: an empty icon and "Food" give " Food",
    // stripped to "Food".
    const std::string label(core::strip(tag.icon + " " + tag.name));
    QTableWidgetItem* name = make_text_cell(QString::fromStdString(label));
    name->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(tag.id));
    // The table takes ownership of the item and deletes the one it replaces, so repeated fills do
    // not pile up items.
    table_->setItem(row, TAG_COL_NAME, name);
    // A tag missing from the counts is shown with 0.
    const auto count = monthly_counts.find(tag.id);
    table_->setItem(
        row, TAG_COL_COUNT,
        make_text_cell(QString::number(count == monthly_counts.end() ? 0 : count->second),
                       Qt::AlignRight | Qt::AlignVCenter));
    // An empty cell that takes no selection or edit, painted with the
    // swatch. Tag colours can arrive from a phone: only the parsed colour
    // is kept, never the stored text.
    const QString shown = normalized_record_color(QString::fromStdString(tag.color));
    auto* swatch = new QTableWidgetItem();
    swatch->setFlags(swatch->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEditable));
    swatch->setData(TAG_SWATCH_COLOR_ROLE, shown);
    swatch->setToolTip(shown.toUpper());
    table_->setItem(row, TAG_COL_COLOR, swatch);
  }
}

// Goes by the current row, which is -1 when there is none. The result is a copy, so it stays valid
// when a reload replaces tags_.
std::optional<db::TagRecord> TagsView::selected_tag() const {
  const int row = table_->currentRow();
  if (row < 0 || row >= static_cast<int>(tags_.size()))
    return std::nullopt;
  return tags_[static_cast<std::size_t>(row)];
}

// A duplicate name gets its own translated warning, while a ValueError shows the message it
// carries. Other exceptions pass on to the caller's guarded(). On false the callers skip the
// refresh, as nothing was stored.
template <class Command>
bool TagsView::store(Command&& command) {
  try {
    command();
    return true;
  } catch (const DuplicateTagNameError&) {
    notify_warning(this, text("validation.title"), text("tags.validation.exists"));
  } catch (const ValueError& error) {
    notify_warning(this, text("validation.title"), QString::fromStdString(error.message()));
  }
  return false;
}

void TagsView::open_add_dialog() {
  guarded(this, [this] {
    TagDialog dialog(context_, std::nullopt, this);
    if (context_.seams.run_dialog(dialog) != QDialog::Accepted)
      return;
    const TagDialogData record = dialog.get_data();
    if (store([&] {
          service_.create({.name = record.name, .color = record.color, .icon = record.icon});
        }))
      refresh();
  });
}

void TagsView::open_edit_dialog() {
  guarded(this, [this] {
    // This copy supplies the id after the dialog closes, whatever has happened to tags_ meanwhile.
    const auto tag = selected_tag();
    if (!tag)
      return;
    TagDialog dialog(context_, tag, this);
    if (context_.seams.run_dialog(dialog) != QDialog::Accepted)
      return;
    const TagDialogData record = dialog.get_data();
    if (store([&] {
          service_.update(tag->id,
                          {.name = record.name, .color = record.color, .icon = record.icon});
        }))
      refresh();
  });
}

void TagsView::delete_selected() {
  guarded(this, [this] {
    const auto tag = selected_tag();
    if (!tag)
      return;
    if (!context_.seams.message_boxes->ask_yes_no(this, text("tags.delete.title"),
                                                  text("tags.delete.body", {{"name", tag->name}})))
      return;
    // Runs outside store(), so an exception skips the refresh and goes to guarded().
    service_.remove(tag->id);
    refresh();
  });
}

// The actions carry object names because their texts change with the language; open_context_menu()
// tells them apart by name.
std::unique_ptr<QMenu> TagsView::build_context_menu() {
  auto menu = std::make_unique<QMenu>(this);
  menu->addAction(text("btn.edit"))->setObjectName(QStringLiteral("tags_menu_edit"));
  menu->addAction(text("btn.delete"))->setObjectName(QStringLiteral("tags_menu_delete"));
  return menu;
}

void TagsView::open_context_menu(const QPoint& pos) {
  // The clicked row has to be selected first, because both menu commands act on the current row. A
  // click that selects no row opens no menu.
  if (!select_row_at_pos(table_, pos))
    return;
  const std::unique_ptr<QMenu> menu = build_context_menu();
  // The position is relative to the viewport, not the whole table with its headers, so the
  // viewport must map it.
  QAction* chosen = run_menu_(*menu, table_->viewport()->mapToGlobal(pos));
  if (chosen == nullptr)
    return;
  if (chosen->objectName() == QLatin1String("tags_menu_edit"))
    open_edit_dialog();
  else if (chosen->objectName() == QLatin1String("tags_menu_delete"))
    delete_selected();
}

}  // namespace kelvo::ui
