#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QLabel;

// Help > Information: the product's logo, name, subtitle, version, licence,
// description and maker, over the main window.
namespace kelvo::ui {

// The licence the program is distributed under, shown in the About dialog.
inline constexpr const char* LICENSE_IDENTIFIER = "Proprietary";
// Opened by Help > Documentation.
inline constexpr const char* DOCUMENTATION_URL = "https://docs.kelvo.example/";

// A centred, transparent label at least `max_height` pixels high, showing
// the image at `image_path` scaled smoothly to that height when it loads;
// otherwise empty, keeping the space.
QLabel* build_about_logo_label(const std::optional<QString>& image_path, int max_height,
                               QWidget* parent = nullptr);

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  // `icons_folder` holds the logos; `version` is shown as given.
  AboutDialog(const QString& language, const QString& version, const QString& icons_folder,
              QWidget* parent = nullptr);
};

}  // namespace kelvo::ui
