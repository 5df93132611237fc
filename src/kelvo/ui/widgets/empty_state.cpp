/*
 * Shows a centred text over an item view while its model has no rows. set_empty_state finds or
 * creates the label on the viewport, and a watcher owned by that label reacts to model signals and
 * viewport resizes. The two are found again by object name, so repeated calls reuse them and no
 * outside registry is needed.
 */
#include "kelvo/ui/widgets/empty_state.hpp"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QEvent>
#include <QLabel>
#include <QPointer>

#include "kelvo/ui/common/catalog_text.hpp"

namespace kelvo::ui {
namespace {

constexpr const char* LABEL_NAME = "empty_state";
constexpr const char* WATCHER_NAME = "empty_state_watcher";

// Keeps the label over the viewport, and shown exactly while the model is
// empty. It lives inside the label, so it goes with the viewport, before a
// model the view owns is taken down.
class EmptyStateWatcher : public QObject {
 public:
  explicit EmptyStateWatcher(QAbstractItemView* view, QLabel* label)
      : QObject(label), view_(view), label_(label) {
    setObjectName(QLatin1String(WATCHER_NAME));
    label_->setObjectName(QLatin1String(LABEL_NAME));
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setStyleSheet(QStringLiteral("color:palette(window-text);font-size:13px;margin:16px;"));
    // Resizes reach the viewport and not the label, so they have to be caught there.
    view->viewport()->installEventFilter(this);
    update();
  }

  QLabel* label() const { return label_; }

  // The model is brought up to date first, since the visibility below depends on it. Without a
  // model the text shows; rowCount without an index counts top-level rows only, also in a tree.
  void update() {
    follow_model();
    label_->setGeometry(view_->viewport()->rect());
    label_->setVisible(model_ == nullptr || model_->rowCount() == 0);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == view_->viewport() && event->type() == QEvent::Resize)
      label_->setGeometry(view_->viewport()->rect());
    // The event is only observed; returning true would keep the resize from the viewport itself.
    return false;
  }

 private:
  void follow_model() {
    QAbstractItemModel* model = view_->model();
    if (model == model_)
      return;
    // Changes in a model the view no longer uses must not call update any more.
    if (model_)
      disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (!model_)
      return;
    const auto changed = [this] { update(); };
    connect(model_, &QAbstractItemModel::rowsInserted, this, changed);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model_, &QAbstractItemModel::modelReset, this, changed);
    connect(model_, &QAbstractItemModel::layoutChanged, this, changed);
  }

  QAbstractItemView* view_;
  QLabel* label_;
  // Becomes null when the model is destroyed, so follow_model never disconnects from a dead
  // object.
  QPointer<QAbstractItemModel> model_;
};

}  // namespace

QLabel* set_empty_state(QAbstractItemView* view, const QString& language) {
  auto* label =
      view->viewport()->findChild<QLabel*>(QLatin1String(LABEL_NAME), Qt::FindDirectChildrenOnly);
  // The class has no Q_OBJECT macro, so it is looked up as a plain QObject by name and then
  // narrowed with dynamic_cast.
  EmptyStateWatcher* watcher = label == nullptr
                                   ? nullptr
                                   : dynamic_cast<EmptyStateWatcher*>(label->findChild<QObject*>(
                                         QLatin1String(WATCHER_NAME), Qt::FindDirectChildrenOnly));
  if (watcher == nullptr)
    watcher = new EmptyStateWatcher(view, label ? label : new QLabel(view->viewport()));
  watcher->label()->setText(catalog_text("common.table_empty", language));
  watcher->update();
  return watcher->label();
}

QLabel* set_empty_state(QAbstractItemView* view, std::string_view language) {
  return set_empty_state(
      view, QString::fromUtf8(language.data(), static_cast<qsizetype>(language.size())));
}

}  // namespace kelvo::ui
