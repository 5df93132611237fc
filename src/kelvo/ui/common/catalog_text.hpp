#pragma once

#include <QString>
#include <string_view>

#include "kelvo/i18n/i18n.hpp"

namespace kelvo::ui {

// The text of `key` in the UI language `language` as the pages, dialogs and
// the shell show it: `i18n::tr`'s text (a key the catalog lacks gives
// `default_text`, and without one the key itself; parameters are filled in
// only when given) as a QString. The language is any value
// `i18n::normalize_language` takes, held as a std::string or a QString.
QString catalog_text(std::string_view key, std::string_view language,
                     std::string_view default_text = {}, const i18n::Params& params = {});
QString catalog_text(std::string_view key, const QString& language,
                     std::string_view default_text = {}, const i18n::Params& params = {});

// A text shown as it was written in the language `from` (a catalog text
// without fields, such as a status) in the language `to`: the same key's
// text. Any other text comes back as it is.
QString catalog_text_in(const QString& shown, const QString& from, const QString& to);

// A currency's name in the language: the catalog's for the currencies every
// book holds, else the name stored with it.
QString currency_name(std::string_view code, std::string_view stored_name,
                      std::string_view language);

// The UI language `language` names, as `i18n::normalize_language` gives it.
QString normalized_language(const QString& language);

}  // namespace kelvo::ui
