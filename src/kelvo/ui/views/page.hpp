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
  // How many times the page has been asked to refresh.
  int refresh_count() const { return refresh_count_; }

 protected:
  // Each refresh calls it first.
  void note_refresh() { ++refresh_count_; }

 private:
  int refresh_count_ = 0;
};

}  // namespace kelvo::ui
