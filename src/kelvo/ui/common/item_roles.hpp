#pragma once

#include <Qt>

// Item-data roles of table and tree items that the pages set and the cell
// delegates paint.
namespace kelvo::ui {

inline constexpr int SIGNAL_CELL_ROLE = Qt::UserRole + 101;          // "positive", ...
inline constexpr int TYPE_BADGE_ROLE = Qt::UserRole + 102;           // "income", ...
inline constexpr int CATEGORY_BASE_LABEL_ROLE = Qt::UserRole + 103;  // undecorated label

}  // namespace kelvo::ui
