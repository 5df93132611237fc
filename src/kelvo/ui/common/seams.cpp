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

class QtMessageBoxes final : public MessageBoxes {
 public:
  void show(QWidget* parent, MessageLevel level, const QString& title,
            const QString& text) override {
    switch (level) {
      case MessageLevel::Info:
        QMessageBox::information(parent, title, text);
        break;
      case MessageLevel::Warning:
        QMessageBox::warning(parent, title, text);
        break;
      case MessageLevel::Error:
        QMessageBox::critical(parent, title, text);
        break;
    }
  }
  bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override {
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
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
