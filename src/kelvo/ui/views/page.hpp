#pragma once

#include <QLayout>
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
  // Called on a page built in the place of `previous`, a page of the same
  // kind (the pages are built again when the language changes): what the
  // person loaded or chose there carries on here. Nothing by default.
  virtual void take_over(Page& previous) { (void)previous; }
  // How many times the page has been asked to refresh.
  int refresh_count() const { return refresh_count_; }
  // What every row of the page needs at that width, rows that wrap
  // included. The window's page area takes this as the page's least
  // height: the layout's preferred height (Qt's answer) would make a page
  // whose table asks for more rows than fit scroll as a whole, and its
  // plain minimum would leave wrapped rows past the area's end.
  int heightForWidth(int width) const override {
    return layout() != nullptr ? layout()->totalMinimumHeightForWidth(width)
                               : QWidget::heightForWidth(width);
  }

 protected:
  // Each refresh calls it first.
  void note_refresh() { ++refresh_count_; }

 private:
  int refresh_count_ = 0;
};

}  // namespace kelvo::ui
