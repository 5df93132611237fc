#pragma once

#include <QString>
#include <QStringList>

#include "kelvo/ui/common/view_context.hpp"
#include "kelvo/ui/views/page.hpp"

class QLabel;

namespace kelvo::ui {

// A page whose own implementation has not landed yet: it shows its name and
// remembers which entry points the shell called.
class PlaceholderPage : public Page {
  Q_OBJECT
 public:
  PlaceholderPage(const ViewContext& context, const QString& name_key, QWidget* parent = nullptr);
  void refresh() override;
  // Entry points called so far, oldest first.
  const QStringList& calls() const { return calls_; }

 protected:
  void record_call(const QString& name) { calls_.push_back(name); }
  ViewContext context_;

 private:
  QString name_key_;
  QLabel* title_ = nullptr;
  QStringList calls_;
};

// A placeholder page that already holds its view service.
template <class Service>
class ServicePlaceholderPage : public PlaceholderPage {
 public:
  ServicePlaceholderPage(const PageContext<Service>& context, const QString& name_key,
                         QWidget* parent)
      : PlaceholderPage(context, name_key, parent), service_(context.service) {}
  Service& service() const { return service_; }

 private:
  Service& service_;
};

}  // namespace kelvo::ui
