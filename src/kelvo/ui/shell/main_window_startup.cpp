// The window's start: holding the pages' first data while the database's
// check of every page runs beside the construction, and building the pages
// not shown yet once the window has painted.
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <functional>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/ui/dialogs/budget_create_dialog.hpp"
#include "kelvo/ui/dialogs/transaction_dialog.hpp"
#include "kelvo/ui/shell/main_window.hpp"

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

// Until the check has passed the window takes no input: every page, menu
// entry and command reads or writes the file.
class MainWindow::InputHold : public QObject {
 public:
  explicit InputHold(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }
  ~InputHold() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override { return is_user_input(event->type()); }
};

bool MainWindow::hold_data_until_checked() {
  if (!db_.check_pending())
    return false;
  input_hold_ = new InputHold(this);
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
  delete input_hold_;
  input_hold_ = nullptr;
  refresh_all();
  if (daily_message_timer_ == nullptr)
    start_daily_message_timer();
  if (painted_)
    start_building_pages_ahead();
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
