#pragma once

#include <QLayout>
#include <QWidget>
#include <algorithm>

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
  // At least what every row of the page needs at that width, rows that
  // wrap included: the window's page area sizes a page by this, and a
  // table that asks for no height of its own would otherwise leave the
  // rows below it past the area's end.
  int heightForWidth(int width) const override {
    const int preferred = QWidget::heightForWidth(width);
    return layout() != nullptr ? std::max(preferred, layout()->totalMinimumHeightForWidth(width))
                               : preferred;
  }

 protected:
  // Each refresh calls it first.
  void note_refresh() { ++refresh_count_; }

 private:
  int refresh_count_ = 0;
};

}  // namespace kelvo::ui
