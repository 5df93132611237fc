#pragma once

#include <QDialog>
#include <QString>
#include <string>

#include "kelvo/app/view_services/categories_view_service.hpp"
#include "kelvo/ui/common/view_context.hpp"

class QPushButton;
class QTableWidget;

// The manager of the links between top-level income and expense
// categories. Unlike the other record forms it does the work itself through
// the categories view service and opens its own message boxes; it has no
// OK button and is closed with the window's close control or Escape.
namespace kelvo::ui {

class LinkCategoriesDialog : public QDialog {
  Q_OBJECT
 public:
  LinkCategoriesDialog(const ViewContext& context,
                       app::view_services::CategoriesViewService& service, const QString& language,
                       QWidget* parent = nullptr);

  QTableWidget* table() const { return table_; }
  QPushButton* add_button() const { return add_button_; }
  QPushButton* delete_button() const { return delete_button_; }

  // The buttons' work, also callable directly.
  void add_relation();
  void delete_relation();

 private:
  void refresh_table();
  // Runs a storage call; a failure opens a warning box with its message and
  // gives false.
  template <class F>
  bool run_storage(F&& work);
  QString text(const char* key) const;

  ViewContext context_;
  app::view_services::CategoriesViewService& service_;
  std::string language_;
  QTableWidget* table_ = nullptr;
  QPushButton* add_button_ = nullptr;
  QPushButton* delete_button_ = nullptr;
};

}  // namespace kelvo::ui
