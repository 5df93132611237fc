#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

// The UTF-8 text the layers below hand the pages and dialogs, as a QString.
namespace kelvo::ui {

inline QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline QString qs(const std::string& text) {
  return QString::fromStdString(text);
}
inline QString qs(const char* text) {
  return QString::fromUtf8(text);
}
// No text gives an empty string.
inline QString qs(const std::optional<std::string>& text) {
  return text ? QString::fromStdString(*text) : QString();
}

}  // namespace kelvo::ui
