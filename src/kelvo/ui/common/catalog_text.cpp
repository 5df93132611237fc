#include "kelvo/ui/common/catalog_text.hpp"

#include <string>

#include "kelvo/ui/common/qt_text.hpp"

namespace kelvo::ui {

QString catalog_text(std::string_view key, std::string_view language, std::string_view default_text,
                     const i18n::Params& params) {
  return QString::fromStdString(i18n::tr(key, language, default_text, params));
}

QString catalog_text(std::string_view key, const QString& language, std::string_view default_text,
                     const i18n::Params& params) {
  const std::string lang = language.toStdString();
  return catalog_text(key, std::string_view(lang), default_text, params);
}

QString normalized_language(const QString& language) {
  const std::string lang = language.toStdString();
  const std::string_view code = i18n::normalize_language(std::string_view(lang));
  return qs(code);
}

}  // namespace kelvo::ui
