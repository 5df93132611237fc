#pragma once

#include <QWidget>

namespace kelvo::ui {

// One of the main window's pages. The shell calls `refresh` whenever the
// page is shown and after anything that changes what it reads.
class Page : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  // Redisplays the page from the database.
  virtual void refresh() = 0;
};

}  // namespace kelvo::ui
