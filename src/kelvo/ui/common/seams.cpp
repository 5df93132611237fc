#include "kelvo/ui/common/seams.hpp"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>
#include <chrono>

#include "kelvo/core/clock.hpp"

namespace kelvo::ui {
namespace {

// Messages carry record names and texts from storage: they are shown as
// plain text, never read as markup.
QMessageBox::StandardButton run_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton default_button) {
  QMessageBox box(icon, title, text, buttons, parent);
  box.setTextFormat(Qt::PlainText);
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
