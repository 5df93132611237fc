/*
 * Works out window and dialog sizes, the picture for a date, and the folder and files the pictures
 * are loaded from. The sizes and the date rule are plain calculations; the icon functions ask the
 * file system on every call and keep no result.
 */
#include "kelvo/ui/common/layout_rules.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "kelvo/ui/common/ui_paths_config.hpp"

namespace kelvo::ui {

QSize compute_window_size(std::optional<QSize> available) {
  if (!available)
    return {1180, 720};
  // A 1366 x 768 area gives 1161 x 675 (1161.1 and 675.84 rounded down), while 1920 x 1080 reaches
  // both caps and gives 1180 x 720.
  const int width = std::min(1180, static_cast<int>(std::floor(available->width() * 0.85)));
  const int height = std::min(720, static_cast<int>(std::floor(available->height() * 0.88)));
  return {width, height};
}

QSize compute_dialog_size(QSize preferred, std::optional<QSize> available) {
  if (!available)
    return preferred;
  const auto room = [](int length) { return static_cast<int>(std::floor(length * 0.9)); };
  // Width and height are limited separately, so the proportions can change: 900 x 700 in a 1366 x
  // 768 area becomes 900 x 691.
  return {std::min(preferred.width(), room(available->width())),
          std::min(preferred.height(), room(available->height()))};
}

QString brenvo_asset_name(const QDate& date) {
  const int month = date.month();
  const int day = date.day();
  // The date ranges do not overlap, so the order of the tests does not matter. December 31 still
  // gets the Christmas picture, and an invalid date has month 0 and gets the plain one.
  if (month == 1 && day <= 7)
    return QStringLiteral("brenvo-new-year.png");
  if (month == 9)
    return QStringLiteral("brenvo-patria.png");
  if ((month == 10 && day >= 24) || (month == 11 && day == 1)) {
    return QStringLiteral("brenvo-halloween.png");
  }
  if (month == 12 && day >= 15)
    return QStringLiteral("brenvo-christmas.png");
  return QStringLiteral("brenvo.png");
}

QString default_icons_folder() {
  // applicationDirPath needs an application object, so without one this step is skipped.
  if (QCoreApplication::instance() != nullptr) {
    const QString installed = QDir(QCoreApplication::applicationDirPath())
                                  .filePath(QString::fromUtf8(config::BIN_TO_ICONS));
    if (QFileInfo(installed).isDir())
      return QDir::cleanPath(installed);
  }
  const QString source = QString::fromUtf8(config::SOURCE_ICONS);
  if (QFileInfo(source).isDir())
    return source;
  // The last choice is returned without a check, so callers must cope with a folder that does not
  // exist.
  return QString::fromUtf8(config::INSTALLED_ICONS);
}

std::optional<QString> first_icon_file(const QString& folder, const QStringList& file_names) {
  for (const QString& name : file_names) {
    const QString path = QDir(folder).filePath(name);
    if (QFileInfo(path).isFile())
      return path;
  }
  return std::nullopt;
}

std::optional<QString> resolve_app_icon_path(const QString& folder) {
  return first_icon_file(folder, {QStringLiteral("kelvo.ico"), QStringLiteral("256x256.png"),
                                  QStringLiteral("scalable.svg")});
}

}  // namespace kelvo::ui
