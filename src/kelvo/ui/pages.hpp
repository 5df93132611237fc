/*
 * Gives the window's pages a common base with a pure virtual refresh() and an implementation of it
 * that shows a title and keeps a log. Each view derives from that implementation, and its entry
 * points do no work of their own: they pass a string to record_call, which appends it to calls_.
 * Some entry points add their argument after a colon, so the log shows what was asked for as well
 * as the order. A test or the shell can read the log and the refresh count back from the page.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <optional>

#include "kelvo/core/json_text.hpp"

class QLabel;

namespace kelvo::db {
class Database;
}

// The eleven pages of the main window. Each offers `refresh()`; the entry
// points below are the ones the shell calls from its menus and directives.
// Until a page's own implementation lands it is a placeholder that shows its
// name and remembers which entry points were called.
namespace kelvo::ui {

// Abstract because of refresh(), so only subclasses that override it can be created. The inherited
// constructors let a subclass pass its parent straight through to QWidget.
class Page : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  // Redisplays the page from the database.
  virtual void refresh() = 0;
};

class PlaceholderPage : public Page {
  Q_OBJECT
 public:
  // The database is kept by reference and must outlive the page, while the key is copied and may
  // be a temporary.
  PlaceholderPage(db::Database& db, const QString& name_key, QWidget* parent = nullptr);
  void refresh() override;
  // Stays at 0 until someone calls refresh(), since the constructor does not call it.
  int refresh_count() const { return refresh_count_; }
  // Entry points called so far, oldest first.
  const QStringList& calls() const { return calls_; }

 protected:
  // Repeated calls are kept as separate entries: opening the same dialog twice leaves two equal
  // strings.
  void record_call(const QString& name) { calls_.push_back(name); }
  db::Database& db_;

 private:
  QString name_key_;
  // Created in the constructor and owned by Qt through its parent, so it must not be deleted here.
  QLabel* title_ = nullptr;
  int refresh_count_ = 0;
  QStringList calls_;
};

class DashboardView : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit DashboardView(db::Database& db, QWidget* parent = nullptr);
};

class TransactionsView : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit TransactionsView(db::Database& db, QWidget* parent = nullptr);
  // The logged string equals the method's name; code that compares entries of calls() depends on
  // the spelling, so rename both together.
  void open_add_dialog() { record_call(QStringLiteral("open_add_dialog")); }
  void open_transfer_dialog() { record_call(QStringLiteral("open_transfer_dialog")); }
  void open_credit_payment_dialog() { record_call(QStringLiteral("open_credit_payment_dialog")); }
};

class AccountsView : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit AccountsView(db::Database& db, QWidget* parent = nullptr);
  // Several views log this same string. The entries do not clash, because each page object has its
  // own list.
  void open_add_dialog() { record_call(QStringLiteral("open_add_dialog")); }
  void open_reconciliation_dialog() { record_call(QStringLiteral("open_reconciliation_dialog")); }
};

class BudgetView : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit BudgetView(db::Database& db, QWidget* parent = nullptr);
  void open_create_dialog() { record_call(QStringLiteral("open_create_dialog")); }
};

class CategoriesView : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit CategoriesView(db::Database& db, QWidget* parent = nullptr);
  void open_add_income_dialog() { record_call(QStringLiteral("open_add_income_dialog")); }
  void open_add_expense_dialog() { record_call(QStringLiteral("open_add_expense_dialog")); }
};

class TagsView : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit TagsView(db::Database& db, QWidget* parent = nullptr);
  void open_add_dialog() { record_call(QStringLiteral("open_add_dialog")); }
};

class RecurringView : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit RecurringView(db::Database& db, QWidget* parent = nullptr);
  void open_add_dialog() { record_call(QStringLiteral("open_add_dialog")); }
  void apply_this_month() { record_call(QStringLiteral("apply_this_month")); }
};

class ReportsView : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit ReportsView(db::Database& db, QWidget* parent = nullptr);
  // The number is logged in decimal with no range check: set_report_type(2) records
  // "set_report_type:2".
  void set_report_type(int report_kind) {
    record_call(QStringLiteral("set_report_type:") + QString::number(report_kind));
  }
  // The payload is neither stored nor logged; only the fact of the call remains.
  void set_report_payload(const Json&) { record_call(QStringLiteral("set_report_payload")); }

 Q_SIGNALS:
  void assistant_message_requested(const QString& text, const QString& title);
};

class KelvoAnalysisView : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit KelvoAnalysisView(db::Database& db, QWidget* parent = nullptr);
  // A call with a period and a call with nullopt leave the same entry, so the log cannot tell them
  // apart.
  void set_requested_period(const std::optional<Json>&) {
    record_call(QStringLiteral("set_requested_period"));
  }
  // The flag is logged as a digit: true gives "run_report:1" and false gives "run_report:0".
  void run_report(bool emit_to_assistant) {
    record_call(QStringLiteral("run_report:") + (emit_to_assistant ? "1" : "0"));
  }

 Q_SIGNALS:
  void assistant_message_requested(const QString& text, const QString& title);
};

class SavingsGoalsView : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit SavingsGoalsView(db::Database& db, QWidget* parent = nullptr);
  // The test is on the optional, not on the map, so an empty map still logs
  // "open_add_dialog:prefill"; only nullopt gives the plain form.
  void open_add_dialog(const std::optional<QVariantMap>& prefill = std::nullopt) {
    record_call(prefill ? QStringLiteral("open_add_dialog:prefill")
                        : QStringLiteral("open_add_dialog"));
  }
  void open_contribute_dialog() { record_call(QStringLiteral("open_contribute_dialog")); }
};

class SettingsView : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit SettingsView(db::Database& db, QWidget* parent = nullptr);
  // The text is appended unchanged and may hold colons itself, so a reader of the log should split
  // at the first colon only.
  void set_engine_info(const QString& text) {
    record_call(QStringLiteral("set_engine_info:") + text);
  }

 Q_SIGNALS:
  void settings_saved(const QString& username);
  void language_changed(const QString& language);
  void theme_changed(const QString& theme_id);
  void download_default_model_requested();
};

}  // namespace kelvo::ui
