#pragma once

#include <QDate>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

// The window's rules that need no widgets: its size for a screen, the day's
// mascot picture, and where the pictures live.
namespace kelvo::ui {

inline constexpr int SIDEBAR_WIDTH = 170;

// The window size for a screen's available area; no screen gives 1180 x 720.
QSize compute_window_size(std::optional<QSize> available);

// A dialog's size for a screen's available area: the size it asks for
// where that fits in nine tenths of the area (room for the frame and its
// title bar), else that much; no screen gives the size asked for.
QSize compute_dialog_size(QSize preferred, std::optional<QSize> available);

// The mascot file for the day: seasonal pictures around the new year,
// September, Halloween and Christmas, "brenvo.png" otherwise.
QString brenvo_asset_name(const QDate& date);

// The installed pictures folder, or the source one in a build tree.
QString default_icons_folder();

// The first of `file_names` that exists as a file in `folder`; nothing when
// none does.
std::optional<QString> first_icon_file(const QString& folder, const QStringList& file_names);

// The application icon in `folder`: the first existing of "kelvo.ico",
// "256x256.png" and "scalable.svg"; nothing when none exists.
std::optional<QString> resolve_app_icon_path(const QString& folder);

}  // namespace kelvo::ui
