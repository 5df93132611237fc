#pragma once

class QListWidget;
class QStackedWidget;
class QWidget;

namespace kelvo::ui {

// Keeps the page stack and the sidebar list on the same page.
class NavigationCoordinator {
 public:
  NavigationCoordinator(QStackedWidget& stack, QListWidget& list) : stack_(stack), list_(list) {}
  // Shows the page, moves the sidebar row without re-emitting its signal,
  // refreshes the page (even when it was already shown) and returns it.
  QWidget* go(int page_id);

 private:
  QStackedWidget& stack_;
  QListWidget& list_;
};

}  // namespace kelvo::ui
