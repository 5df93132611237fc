#include "kelvo/ui/common/qt_translations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

#include "kelvo/core/logging.hpp"
#include "kelvo/ui/common/catalog_text.hpp"

namespace kelvo::ui {
namespace {

// The translator installed now, if any; replaced on every call.
std::unique_ptr<QTranslator>& installed() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

}  // namespace

QString qt_translations_folder() {
  return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool install_qt_translations(const QString& language, const QString& folder) {
  if (QCoreApplication::instance() == nullptr)
    return false;
  if (installed()) {
    QCoreApplication::removeTranslator(installed().get());
    installed().reset();
  }
  // The program's own reading of the setting: an unknown language is English.
  const QString code = normalized_language(language);
  if (code == QLatin1String("en"))
    return false;
  auto translator = std::make_unique<QTranslator>();
  // The standard buttons, message boxes and pickers all come from the
  // toolkit's base module.
  if (!translator->load(QLocale(code), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
    static const core::Logger log("kelvo.ui.qt_translations");
    log.debug("No Qt translations for '{}' in {}", code.toStdString(), folder.toStdString());
    return false;
  }
  QCoreApplication::installTranslator(translator.get());
  installed() = std::move(translator);
  return true;
}

}  // namespace kelvo::ui
