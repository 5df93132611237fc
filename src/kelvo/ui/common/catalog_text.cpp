/*
 * Gives catalog texts as QString and maps text already on screen from one language to the other.
 * The lookups by key end in i18n::tr, while catalog_text_in and currency_name scan the catalog's
 * entries themselves.
 */
#include "kelvo/ui/common/catalog_text.hpp"

#include <cctype>
#include <string>

#include "kelvo/i18n/catalog.hpp"
#include "kelvo/ui/common/qt_text.hpp"

namespace kelvo::ui {

QString catalog_text(std::string_view key, std::string_view language, std::string_view default_text,
                     const i18n::Params& params) {
  return QString::fromStdString(i18n::tr(key, language, default_text, params));
}

QString catalog_text(std::string_view key, const QString& language, std::string_view default_text,
                     const i18n::Params& params) {
  // The std::string must outlive the call, since the view passed on only points into it.
  const std::string lang = language.toStdString();
  return catalog_text(key, std::string_view(lang), default_text, params);
}

QString catalog_text_in(const QString& shown, const QString& from, const QString& to) {
  const QString source = normalized_language(from);
  const QString target = normalized_language(to);
  if (source == target || shown.isEmpty())
    return shown;
  const std::string wanted = shown.toStdString();
  // Any source language other than "es" is read as English.
  const bool from_spanish = source == QLatin1String("es");
  for (const i18n::CatalogEntry& entry : i18n::catalog()) {
    const std::string_view written = from_spanish ? entry.es : entry.en;
    // Entries with a field are skipped, because a shown text has its fields filled in and cannot
    // be matched back to the pattern. The first entry with equal text wins.
    if (written == wanted && written.find('{') == std::string_view::npos)
      return QString::fromUtf8(from_spanish ? entry.en : entry.es);
  }
  return shown;
}

QString currency_name(std::string_view code, std::string_view stored_name,
                      std::string_view language) {
  // The code is lowered to form the key, so "USD" looks up "common.currency.usd".
  std::string key = "common.currency.";
  for (const char c : code)
    key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (const i18n::CatalogEntry& entry : i18n::catalog()) {
    if (entry.key == key)
      return catalog_text(key, language);
  }
  return QString::fromUtf8(stored_name.data(), static_cast<qsizetype>(stored_name.size()));
}

QString normalized_language(const QString& language) {
  const std::string lang = language.toStdString();
  const std::string_view code = i18n::normalize_language(std::string_view(lang));
  return qs(code);
}

}  // namespace kelvo::ui
