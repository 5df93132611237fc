#pragma once

#include <QAbstractItemView>
#include <QObject>
#include <QPoint>
#include <utility>

#include "kelvo/ui/widgets/page_helpers.hpp"

class QHBoxLayout;
class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace kelvo::ui {

// A box for a record page's toolbar and table: a borderless frame with
// rounded corners named `box_name`, whose toolbar row starts with a sub-title
// named `subtitle_name` and keeps its buttons on the right.
struct RecordPageBox {
  const char* box_name;
  const char* subtitle_name;
};

// The frame the record pages are built on: the page's vertical layout
// (margins 20 and 16 px), the title named "page_title" (its text comes from
// the page's translation pass), a toolbar row of buttons that each run a
// member of the page, and the page's table, which takes the height left and
// hands its context-menu requests to the page. The buttons wrap onto another
// row when the page is narrower than all of them, so their texts never make
// the page (and the window) wider. The frame lays the widgets out; the page
// keeps them and sets its own table up.
class RecordPageFrame {
 public:
  // Lays `page` out with `spacing` between its rows; the toolbar row follows
  // the title.
  explicit RecordPageFrame(QWidget* page, int spacing = 10);
  // The same with the toolbar and the table in a box, which takes the height
  // left.
  RecordPageFrame(QWidget* page, const RecordPageBox& box);

  QVBoxLayout* layout() const { return layout_; }
  QLabel* title() const { return title_; }
  // The box's sub-title; none without a box.
  QLabel* subtitle() const { return subtitle_; }
  QHBoxLayout* toolbar() const { return toolbar_; }
  // The widget the toolbar's buttons and the table belong to: the box, else
  // the page.
  QWidget* container() const { return container_; }

  // A toolbar button named `object_name` at the end of the row that runs
  // `action` on `page` when pressed.
  template <class P>
  QPushButton* add_button(const char* object_name, P* page, void (P::*action)()) {
    return add_toolbar_action(buttons_, buttons_->parentWidget(), object_name, page, action);
  }

  // Puts `table` below the toolbar with the height left; `on_menu` runs with
  // the position of each context-menu request.
  template <class F>
  void add_table(QAbstractItemView* table, F&& on_menu) {
    add_table_widget(table);
    QObject::connect(table, &QWidget::customContextMenuRequested, page_, std::forward<F>(on_menu));
  }

 private:
  void add_title(int spacing);
  void add_button_row(QWidget* parent);
  void add_table_widget(QAbstractItemView* table);

  QWidget* page_;
  QWidget* container_;
  QVBoxLayout* layout_ = nullptr;
  QVBoxLayout* body_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QHBoxLayout* toolbar_ = nullptr;
  QLayout* buttons_ = nullptr;
};

}  // namespace kelvo::ui
