#pragma once

#include <QComboBox>
#include <QString>

class QCompleter;
class QKeyEvent;
class QSortFilterProxyModel;
class QStandardItemModel;

namespace kelvo::ui {

// An editable combo box whose typing filters a completion pop-up in real
// time (case-insensitive, by substring) while its own item list always stays
// complete. Typed text never becomes an item and never changes the current
// item by itself; only a choice from the pop-up or the drop-down does.
//
// Row numbers are always rows of the full list, also while a filter is
// active. `clear` and `setPlaceholderText` hide the QComboBox functions of
// the same name (they are not virtual): call them through this type.
class SearchableComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit SearchableComboBox(QWidget* parent = nullptr);

  // The placeholder of the text field only; the combo's own placeholder
  // stays empty, so the first item added to an empty list becomes current.
  void setPlaceholderText(const QString& text);
  // Removes every item, resets the filter, hides the pop-up and empties the
  // text field.
  void clear();
  // Resets the filter, then opens the ordinary drop-down (the full list).
  void showPopup() override;

  QSortFilterProxyModel* filter_model() const { return filter_; }
  QCompleter* search_completer() const { return completer_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void apply_filter(const QString& text);
  void clear_filter();
  void on_completion_activated(const QModelIndex& index);
  bool should_replace_current_value(const QKeyEvent& event) const;

  QStandardItemModel* items_ = nullptr;
  QSortFilterProxyModel* filter_ = nullptr;
  QCompleter* completer_ = nullptr;
};

}  // namespace kelvo::ui
