#pragma once

#include <QWidget>
#include <memory>

namespace kelvo::db {
class Database;
}

namespace kelvo::test {

// One page showing every shared widget, delegate and card with sample data,
// for review pictures. Pop-ups (tag list, search completion) are shown as
// pictures of themselves beside their widgets.
std::unique_ptr<QWidget> build_widget_gallery(db::Database& db);

}  // namespace kelvo::test
