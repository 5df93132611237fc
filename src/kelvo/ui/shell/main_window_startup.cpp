// The window's start: holding the pages' first data while the database's
// check of every page runs beside the construction, and building the pages
// not shown yet once the window has painted.
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/dialogs/budget_create_dialog.hpp"
#include "kelvo/ui/dialogs/transaction_dialog.hpp"
#include "kelvo/ui/shell/main_window.hpp"
#include "kelvo/ui/views/dashboard_view.hpp"

namespace kelvo::ui {
namespace {

const core::Logger& window_start_log() {
  static const core::Logger log("kelvo.ui.window_start");
  return log;
}

// How often the window looks whether the database's check has ended.
constexpr int CHECK_POLL_MS = 10;

// Styles, lays out and draws a widget into an image, never on the screen.
void draw_off_screen(QWidget& widget) {
  widget.ensurePolished();
  widget.grab();
}

void draw_off_screen(QWidget&& widget) {
  widget.adjustSize();
  draw_off_screen(widget);
}

bool is_user_input(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Until the check has passed the window acts on no input: every page, menu
// entry and command reads or writes the file. What the person does meanwhile
// is kept, in order, and done once the check has passed; a busy pointer
// shows that the window is not idle.
class MainWindow::InputHold : public QObject {
 public:
  // `prompt` is the prompt bar's field: typing into it reads nothing from
  // the file, so what is typed there shows at once.
  InputHold(QObject* parent, QWidget* prompt) : QObject(parent), prompt_(prompt) {
    qApp->installEventFilter(this);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
  }
  ~InputHold() override {
    qApp->removeEventFilter(this);
    QGuiApplication::restoreOverrideCursor();
  }
  InputHold(const InputHold&) = delete;
  InputHold& operator=(const InputHold&) = delete;

  // Hands the kept input back to the event loop, in the order it came: each
  // event goes to the object it was meant for (a window, which passes it to
  // the widget under the pointer or with the focus), which by then reads
  // the checked file. Input for an object gone since is dropped by Qt.
  void replay() {
    qApp->removeEventFilter(this);
    for (auto& [receiver, event] : kept_) {
      if (!receiver)
        continue;
      // A key that is a menu entry's shortcut runs that entry, as it would
      // have; queued like the events, so the order stays.
      if (QAction* action = shortcut_action(*event)) {
        QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
        continue;
      }
      QCoreApplication::postEvent(receiver, event.release());
    }
    kept_.clear();
  }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (!is_user_input(event->type()) || !held_for(receiver))
      return false;
    if (typed_into_prompt(*event))
      return false;
    // A key the shortcut system asks about is taken as typed: it arrives
    // as a key press, which is kept.
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();
      return true;
    }
    if (event->type() != QEvent::Shortcut && kept_.size() < MAX_KEPT_INPUT)
      kept_.emplace_back(receiver, std::unique_ptr<QEvent>(event->clone()));
    return true;
  }

 private:
  // Whether input for `receiver` waits: what goes to the window, its
  // widgets and its actions does. Another window (a message box, a dialog
  // that a page's first data or an error opened meanwhile) acts on its
  // input at once: it reads nothing of the file by itself, and its own
  // event loop would otherwise wait for a click or key it never gets.
  bool held_for(QObject* receiver) const {
    auto* window = qobject_cast<QWidget*>(parent());
    if (window == nullptr)
      return true;
    if (auto* widget = qobject_cast<QWidget*>(receiver))
      return widget->window() == window;
    if (auto* surface = qobject_cast<QWindow*>(receiver))
      return surface == window->windowHandle();
    return true;
  }

  // The enabled window action whose shortcut a kept key press is.
  QAction* shortcut_action(const QEvent& event) const {
    if (event.type() != QEvent::KeyPress)
      return nullptr;
    const auto& key = static_cast<const QKeyEvent&>(event);
    const QKeySequence typed(key.keyCombination());
    for (QAction* action : parent()->findChildren<QAction*>()) {
      if (action->isEnabled() && action->shortcuts().contains(typed))
        return action;
    }
    return nullptr;
  }

  // A key typed into the focused prompt field while nothing waits before
  // it: it edits the field's text and goes there at once. Enter (which
  // sends the command), the history keys and any key with a modifier (a
  // menu's shortcut) wait with the rest, in their order.
  bool typed_into_prompt(const QEvent& event) const {
    if (!kept_.empty() || !prompt_ || QApplication::focusWidget() != prompt_)
      return false;
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease &&
        event.type() != QEvent::ShortcutOverride)
      return false;
    const auto& key = static_cast<const QKeyEvent&>(event);
    const Qt::KeyboardModifiers held = key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    switch (key.key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Up:
      case Qt::Key_Down:
        return false;
      default:
        return held == Qt::NoModifier;
    }
  }

  QPointer<QWidget> prompt_;
  // Far more than a person does in the second the check takes.
  static constexpr std::size_t MAX_KEPT_INPUT = 512;
  std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> kept_;
};

bool MainWindow::hold_data_until_checked() {
  if (!db_.check_pending())
    return false;
  input_hold_ = new InputHold(this, input_);
  // What the pages would show before the check is not the book's: the
  // dashboard says the file is being checked instead.
  if (auto* dashboard = qobject_cast<DashboardView*>(pages_->built(VIEW_DASHBOARD)))
    dashboard->show_checking();
  status_bar_->showMessage(text("dashboard.checking"));
  auto* poll = new QTimer(this);
  poll->setInterval(CHECK_POLL_MS);
  connect(poll, &QTimer::timeout, this, [this, poll] {
    if (!db_.check_ended())
      return;
    poll->deleteLater();
    if (settle_database_check())
      release_held_data();
  });
  poll->start();
  return true;
}

bool MainWindow::settle_database_check() {
  if (!db_.check_pending())
    return !startup_refusal_;
  try {
    db_.finish_connect();
    return true;
  } catch (const DatabaseSchemaError& error) {
    // Refused as a start refuses such a file; nothing of it was shown.
    startup_refusal_ = error.what();
  } catch (const std::exception& error) {
    startup_refusal_ = error.what();
  }
  hide();
  // Ends the program's event loop; before it runs, the start reads the
  // refusal itself.
  if (QThread::currentThread()->loopLevel() > 0)
    QApplication::exit(2);
  return false;
}

void MainWindow::release_held_data() {
  InputHold* hold = input_hold_;
  input_hold_ = nullptr;
  if (status_bar_->currentMessage() == text("dashboard.checking"))
    status_bar_->clearMessage();
  refresh_all();
  // The pages now show the checked file: what was clicked or typed during
  // the check is done on them.
  if (hold != nullptr) {
    hold->replay();
    delete hold;
  }
  show_start_notices();
  if (daily_message_timer_ == nullptr)
    start_daily_message_timer();
  if (painted_)
    start_building_pages_ahead();
}

void MainWindow::show_start_notices() {
  for (const core::CatalogWords& notice : db_.take_start_notices()) {
    notify_user_warning(text("app.name"),
                        QString::fromStdString(i18n::tr_words(notice, language_.toStdString())));
  }
}

bool MainWindow::data_held() const {
  return input_hold_ != nullptr;
}

bool MainWindow::event(QEvent* event) {
  const bool first_paint = !painted_ && event->type() == QEvent::UpdateRequest;
  const bool handled = QMainWindow::event(event);
  if (first_paint) {
    // Painted: what the user did not ask for yet can be readied now.
    painted_ = true;
    if (!data_held())
      start_building_pages_ahead();
  }
  return handled;
}

void MainWindow::start_building_pages_ahead() {
  if (!seams_.build_pages_when_idle || building_ahead_)
    return;
  building_ahead_ = true;
  // One step a turn of the event loop, so that input is never kept waiting
  // longer than one step takes: each page not built yet, then what the
  // first save, the first "New budget" and the first question would pay.
  std::vector<std::function<void()>> steps;
  for (int id = 0; id < PAGE_COUNT; ++id) {
    steps.emplace_back([this, id] {
      if (pages_->built(id) != nullptr)
        return;
      // A page not on show is styled and laid out when first shown; done
      // now, at the size it will be shown at, that first showing costs what
      // later ones do.
      Page* page = pages_->page(id);
      page->resize(stack_->size());
      draw_off_screen(*page);
    });
  }
  // This thread's connection, which the pages' own saves and deletes use:
  // their statements compiled and the pages they land on read, as the
  // commands' worker does for its own.
  steps.emplace_back([this] { db_.warm_thread_connection(); });
  // The first dialog of a kind and the first message box load, style and
  // draw what every later one reuses: each is drawn once off the screen.
  steps.emplace_back([this] { draw_off_screen(BudgetCreateDialog(db_, this)); });
  steps.emplace_back(
      [this] { draw_off_screen(TransactionDialog(pages_->context(), std::nullopt, this)); });
  steps.emplace_back([this] {
    draw_off_screen(QMessageBox(QMessageBox::Question, QStringLiteral("KELVO"),
                                QStringLiteral("KELVO"), QMessageBox::Yes | QMessageBox::No, this));
  });
  auto* next = new QTimer(this);
  next->setInterval(0);
  connect(next, &QTimer::timeout, this,
          [this, next, steps = std::move(steps), at = std::size_t{0}]() mutable {
            if (at == steps.size()) {
              next->deleteLater();
              return;
            }
            try {
              steps[at++]();
            } catch (const std::exception& error) {
              // Only readying: what a step would have readied is done when needed.
              window_start_log().debug("Readying the window ahead failed: {}", error.what());
            }
          });
  next->start();
}

}  // namespace kelvo::ui
