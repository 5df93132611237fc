#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <optional>

// Kelvo's own Material-style themes: a palette plus an application-wide style
// sheet per theme. Theme ids are file-like names ("dark_teal.xml") because
// that is what the `theme` setting stores.
namespace kelvo::ui::theme {

struct ThemeSpec {
  QString id;
  bool dark = true;
  QColor primary;
  QColor primary_light;
  QColor on_primary;
  QColor window;
  QColor base;
  QColor alt;
  QColor mid;
  QColor text;
  QColor text_muted;
};

inline constexpr const char* DEFAULT_THEME = "dark_teal.xml";
inline constexpr const char* PREVIEW_THEME = "light_blue.xml";

// Every theme id, dark ones first, in a fixed order.
const QStringList& available_themes();
std::optional<ThemeSpec> theme_by_id(const QString& id);
// The id itself when it is offered (ids are exact names), else the default.
QString normalize_theme(const QString& id);
// "dark_teal.xml" -> "Dark Teal".
QString theme_label(const QString& id);
QPalette palette_for(const ThemeSpec& spec);
QString style_sheet_for(const ThemeSpec& spec);
// Applies the (normalised) theme to the running application; does nothing
// when no application object exists.
void apply_theme(const QString& id);

}  // namespace kelvo::ui::theme
