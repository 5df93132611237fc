#pragma once

#include <string>

#include "kelvo/reports/support.hpp"

// The fixed labels the report writes in place of missing or grouped names.
namespace kelvo::reports {

inline std::string uncategorized_label(const std::string& language) {
  return report_text(language, "(sin categoría)", "(uncategorized)");
}
inline std::string untagged_label(const std::string& language) {
  return report_text(language, "(sin tag)", "(untagged)");
}
inline std::string other_expenses_label(const std::string& language) {
  return report_text(language, "Otros gastos", "Other expenses");
}
inline std::string inconsistent_expenses_label(const std::string& language) {
  return report_text(language, "Gastos con categoría inconsistente",
                     "Expenses with inconsistent category");
}

}  // namespace kelvo::reports
