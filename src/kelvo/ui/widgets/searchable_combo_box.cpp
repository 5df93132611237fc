#include "kelvo/ui/widgets/searchable_combo_box.hpp"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

namespace kelvo::ui {

SearchableComboBox::SearchableComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);

  items_ = new QStandardItemModel(0, 1, this);
  setModel(items_);

  filter_ = new QSortFilterProxyModel(this);
  filter_->setSourceModel(items_);
  filter_->setFilterKeyColumn(0);
  filter_->setFilterCaseSensitivity(Qt::CaseInsensitive);

  completer_ = new QCompleter(filter_, this);
  completer_->setCaseSensitivity(Qt::CaseInsensitive);
  completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
  // Installed on the text field directly rather than through
  // QComboBox::setCompleter: the combo's own completion handler looks the
  // row up again (by text on some Qt versions) and emits `activated`, whose
  // filter reset would run before our mapping and shift the chosen row.
  lineEdit()->setCompleter(completer_);

  lineEdit()->installEventFilter(this);
  connect(lineEdit(), &QLineEdit::textEdited, this, &SearchableComboBox::apply_filter);
  connect(completer_, qOverload<const QModelIndex&>(&QCompleter::activated), this,
          &SearchableComboBox::on_completion_activated);
  connect(this, qOverload<int>(&QComboBox::activated), this, [this](int) { clear_filter(); });
}

void SearchableComboBox::setPlaceholderText(const QString& text) {
  lineEdit()->setPlaceholderText(text);
}

void SearchableComboBox::clear() {
  QComboBox::clear();
  clear_filter();
  completer_->popup()->hide();
  lineEdit()->clear();
}

void SearchableComboBox::showPopup() {
  clear_filter();
  QComboBox::showPopup();
}

void SearchableComboBox::apply_filter(const QString& text) {
  // Taken literally: pattern characters such as "." or "(" match themselves.
  filter_->setFilterFixedString(text);
  if (text.isEmpty()) {
    completer_->popup()->hide();
    return;
  }
  completer_->setCompletionPrefix(text);
  if (filter_->rowCount() > 0)
    completer_->complete();
  else
    completer_->popup()->hide();
}

void SearchableComboBox::clear_filter() {
  filter_->setFilterFixedString(QString());
  completer_->popup()->hide();
}

void SearchableComboBox::on_completion_activated(const QModelIndex& index) {
  // The pop-up's index belongs to the completer's own model, which sits on
  // our filter, which sits on the full list: map through both.
  QModelIndex filtered = index;
  if (auto* completion = qobject_cast<QAbstractProxyModel*>(completer_->completionModel()))
    filtered = completion->mapToSource(index);
  const QModelIndex source = filter_->mapToSource(filtered);
  if (source.isValid())
    setCurrentIndex(source.row());
  clear_filter();
}

bool SearchableComboBox::should_replace_current_value(const QKeyEvent& event) const {
  if (event.text().isEmpty())
    return false;
  if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
    return false;
  const QLineEdit* edit = lineEdit();
  if (edit->hasSelectedText() || currentIndex() < 0)
    return false;
  const QString shown = edit->text();
  return !shown.isEmpty() && shown == itemText(currentIndex());
}

bool SearchableComboBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit() && event->type() == QEvent::KeyPress &&
      should_replace_current_value(*static_cast<QKeyEvent*>(event))) {
    // The typed character then replaces the shown item and starts a fresh
    // search instead of being appended to it.
    lineEdit()->selectAll();
  }
  return QComboBox::eventFilter(watched, event);
}

}  // namespace kelvo::ui
