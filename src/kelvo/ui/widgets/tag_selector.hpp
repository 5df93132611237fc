#pragma once

#include <QListWidget>
#include <QString>
#include <QToolButton>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFrame;

namespace kelvo::db {
struct TagRecord;
}

namespace kelvo::ui {

// One choice of the tag selector.
struct TagOption {
  std::int64_t id = 0;
  QString name;
  QString icon;
};
std::vector<TagOption> tag_options(const std::vector<db::TagRecord>& tags);
// The icon, a blank and the name, trimmed.
QString tag_option_label(const TagOption& tag);
// The button's caption for the selected labels (in option order) in `language`.
QString tag_selector_caption(const std::vector<QString>& selected_labels, bool has_options,
                             const std::string& language);

// The pop-up's list: one press anywhere on a checkable row toggles it.
class TagListWidget : public QListWidget {
  Q_OBJECT
 public:
  using QListWidget::QListWidget;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// A button that shows the chosen tags and opens a pop-up check list of the
// options on a click; a second click (or a click outside) closes it.
class TagMultiSelectButton : public QToolButton {
  Q_OBJECT
 public:
  explicit TagMultiSelectButton(QWidget* parent = nullptr, const std::string& language = "en");
  ~TagMultiSelectButton() override;

  // Replaces the options. With `selected_ids` the selection becomes those of
  // them that are options, in their order; without, the current selection
  // keeps the ids that are still options. Emits nothing.
  void set_tags(const std::vector<TagOption>& tags,
                const std::optional<std::vector<std::int64_t>>& selected_ids = std::nullopt);
  // The selection becomes the given ids that are options, in their order.
  void set_selected_ids(const std::vector<std::int64_t>& ids);
  std::vector<std::int64_t> selected_ids() const { return selected_; }
  std::vector<std::int64_t> option_ids() const;
  TagListWidget* popup_list() const { return list_; }
  QFrame* popup() const { return popup_.get(); }

 Q_SIGNALS:
  // Only for changes the user makes in the pop-up.
  void selection_changed();

 private:
  void toggle_popup();
  void rebuild_list();
  void on_item_changed(QListWidgetItem* item);
  void update_caption();
  std::vector<std::int64_t> only_options(const std::vector<std::int64_t>& ids) const;

  std::string language_;
  std::vector<TagOption> tags_;
  std::vector<std::int64_t> selected_;
  bool syncing_list_ = false;
  std::unique_ptr<QFrame> popup_;
  TagListWidget* list_ = nullptr;
};

}  // namespace kelvo::ui
