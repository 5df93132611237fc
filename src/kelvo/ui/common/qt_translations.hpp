#pragma once

#include <QString>

// Qt's own texts (the standard buttons of questions and forms, the file and
// colour pickers) follow the program's language through the translations
// Qt installs beside itself.
namespace kelvo::ui {

// The folder Qt's own translations are installed in.
QString qt_translations_folder();

// Installs Qt's translations of the program language `language` names (as
// the setting is read: an unknown one is English) on the application, in
// place of those an earlier call installed. English, translations missing
// from `folder` and a missing application object leave Qt's texts in
// English; nothing fails. Gives true when translations were installed.
bool install_qt_translations(const QString& language,
                             const QString& folder = qt_translations_folder());

}  // namespace kelvo::ui
