/*
 * Builds a modal information window in one pass: the constructor stacks logo, texts, maker logo
 * and OK button in a single vertical layout, and the class keeps no members afterwards. The texts
 * come from the catalogue in the given language, and the two images go through the same logo
 * builder. Pressing OK accepts the dialog, which closes it.
 */
#include "kelvo/ui/dialogs/about_dialog.hpp"

#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/layout_rules.hpp"

namespace kelvo::ui {
namespace {

// Heights in pixels. Each is both the minimum height of its label and the height its image is
// scaled to.
constexpr int APP_LOGO_HEIGHT = 88;
constexpr int MAKER_LOGO_HEIGHT = 48;

// Plain text format makes a version or catalogue string that contains markup appear literally
// instead of being rendered. The parent owns the label, so callers need not delete it.
QLabel* centred_label(const QString& text, const char* name, const QString& style,
                      QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(style);
  return label;
}

}  // namespace

// The width follows from the image's own proportions: a 400 x 100 picture at height 88 becomes 352
// x 88. Smaller images are enlarged in the same way.
QLabel* build_about_logo_label(const std::optional<QString>& image_path, int max_height,
                               QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("background: transparent;"));
  label->setMinimumHeight(max_height);
  if (image_path) {
    const QPixmap image(*image_path);
    // A file that cannot be read or decoded gives a null pixmap, which must not be scaled.
    if (!image.isNull())
      label->setPixmap(image.scaledToHeight(max_height, Qt::SmoothTransformation));
  }
  return label;
}

AboutDialog::AboutDialog(const QString& language, const QString& version,
                         const QString& icons_folder, QWidget* parent)
    : QDialog(parent) {
  const std::string lang = language.toStdString();
  // Captures the local language string by reference, so it may only be called while the
  // constructor runs.
  const auto text = [&lang](const char* key, const i18n::Params& params = {}) {
    return catalog_text(key, lang, {}, params);
  };
  setObjectName(QStringLiteral("about_dialog"));
  setWindowTitle(text("dialog.about.title"));
  setModal(true);
  setMinimumWidth(480);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(14);

  QLabel* logo = build_about_logo_label(
      first_icon_file(icons_folder, {QStringLiteral("256x256.png"), QStringLiteral("kelvo.ico"),
                                     QStringLiteral("scalable.svg")}),
      APP_LOGO_HEIGHT, this);
  logo->setObjectName(QStringLiteral("about_logo"));
  layout->addWidget(logo);

  QLabel* name = centred_label(text("app.name"), "about_name", QString(), this);
  // The label's font is copied, changed and set back, because the getter gives no writable access
  // to it.
  QFont name_font = name->font();
  name_font.setBold(true);
  name_font.setPixelSize(22);
  name->setFont(name_font);
  layout->addWidget(name);

  layout->addWidget(centred_label(text("dialog.about.subtitle"), "about_subtitle",
                                  QStringLiteral("font-size: 13px; color: #C7D0DA;"), this));
  layout->addWidget(
      centred_label(text("dialog.about.version", {{"version", core::Value(version.toStdString())}}),
                    "about_version", QString(), this));
  layout->addWidget(centred_label(
      text("dialog.about.license", {{"license", core::Value(std::string(LICENSE_IDENTIFIER))}}),
      "about_license", QString(), this));
  layout->addWidget(centred_label(text("dialog.about.details"), "about_details",
                                  QStringLiteral("color: #9FB3C8;"), this));
  layout->addWidget(centred_label(text("dialog.about.company"), "about_company", QString(), this));

  // With no usable image file the row stays as an empty 48 pixel band.
  QLabel* maker =
      build_about_logo_label(first_icon_file(icons_folder, {QStringLiteral("TarselLogoSmall.png")}),
                             MAKER_LOGO_HEIGHT, this);
  maker->setObjectName(QStringLiteral("about_maker_logo"));
  layout->addWidget(maker);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->setObjectName(QStringLiteral("about_buttons"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

}  // namespace kelvo::ui
