#include "kelvo/ui/common/seams.hpp"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <limits>

#include "kelvo/core/clock.hpp"

namespace kelvo::ui {
namespace {

// The part of `text` a box shows above its buttons: whole lines while they
// take at most `room` pixels, wrapped at `width`, as `metrics` draws them;
// the rest is cut off with "…" (a line too long alone is cut inside).
QString text_within(const QString& text, const QFontMetrics& metrics, int width, int room) {
  const auto height = [&](const QString& part) {
    return metrics
        .boundingRect(QRect(0, 0, width, std::numeric_limits<int>::max() / 2), Qt::TextWordWrap,
                      part)
        .height();
  };
  if (height(text) <= room)
    return text;
  const QString ellipsis = QStringLiteral("\n\u2026");
  QString head;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const QString longer = head.isEmpty() ? line : head + QLatin1Char('\n') + line;
    if (height(longer + ellipsis) > room)
      break;
    head = longer;
  }
  if (head.isEmpty()) {
    // One paragraph taller than the room: as many characters as fit.
    qsizetype fits = 0;
    for (qsizetype step = text.size(); step > 0; step /= 2) {
      while (fits + step <= text.size() && height(text.left(fits + step) + ellipsis) <= room)
        fits += step;
    }
    head = text.left(fits);
  }
  return head + ellipsis;
}

// Messages carry record names and texts from storage: they are shown as
// plain text, never read as markup. Every box fits its screen with its
// buttons: a text taller than half the screen shows what fits, and the
// whole text is under the box's details, which scroll.
QMessageBox::StandardButton run_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton default_button) {
  QMessageBox box(icon, title, QString(), buttons, parent);
  box.setTextFormat(Qt::PlainText);
  const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 800, 600);
  const QFontMetrics metrics(box.font());
  // The width QMessageBox wraps its text at, at most.
  const int width = std::min(area.width() / 2, metrics.averageCharWidth() * 80);
  const QString shown = text_within(text, metrics, width, area.height() / 2);
  box.setText(shown);
  if (shown != text)
    box.setDetailedText(text);
  box.setDefaultButton(default_button);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

class QtMessageBoxes final : public MessageBoxes {
 public:
  void show(QWidget* parent, MessageLevel level, const QString& title,
            const QString& text) override {
    const QMessageBox::Icon icon = level == MessageLevel::Info      ? QMessageBox::Information
                                   : level == MessageLevel::Warning ? QMessageBox::Warning
                                                                    : QMessageBox::Critical;
    run_box(parent, icon, title, text, QMessageBox::Ok, QMessageBox::Ok);
  }
  bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override {
    return run_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::No) == QMessageBox::Yes;
  }
};

class QtFilePicker final : public FilePicker {
 public:
  QString open_file(QWidget* parent, const QString& title, const QString& folder,
                    const QString& filters) override {
    return QFileDialog::getOpenFileName(parent, title, folder, filters);
  }
  QString save_file(QWidget* parent, const QString& title, const QString& proposed,
                    const QString& filters, QString* selected_filter) override {
    return QFileDialog::getSaveFileName(parent, title, proposed, filters, selected_filter);
  }
};

}  // namespace

std::shared_ptr<MessageBoxes> make_qt_message_boxes() {
  return std::make_shared<QtMessageBoxes>();
}
std::shared_ptr<FilePicker> make_qt_file_picker() {
  return std::make_shared<QtFilePicker>();
}

bool open_url_in_browser(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

int exec_dialog(QDialog& dialog) {
  return dialog.exec();
}

QColor pick_color_with_dialog(QWidget* parent, const QColor& initial, const QString& title) {
  return QColorDialog::getColor(initial, parent, title);
}

QDate clock_today() {
  const auto ymd = core::local_date(core::clock_now());
  return QDate(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
               static_cast<int>(static_cast<unsigned>(ymd.day())));
}

}  // namespace kelvo::ui
