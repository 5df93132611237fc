#pragma once

#include <QFrame>
#include <QPoint>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/app/view_services/savings_goals_view_service.hpp"
#include "kelvo/ui/common/view_context.hpp"
#include "kelvo/ui/views/page.hpp"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kelvo::ui {

using SavingsGoalsViewContext = PageContext<app::view_services::SavingsGoalsViewService>;

// One goal's card. Every press, of any button, reports the goal before the
// frame's own handling; a double-click and a context-menu request report it
// too.
class GoalCard : public QFrame {
  Q_OBJECT
 public:
  GoalCard(std::int64_t goal_id, QWidget* parent = nullptr);
  std::int64_t goal_id() const { return goal_id_; }

 Q_SIGNALS:
  void clicked(qint64 goal_id);
  void activated(qint64 goal_id);
  void context_requested(qint64 goal_id, const QPoint& global_pos);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  std::int64_t goal_id_;
};

// The savings goals as cards with their progress and amounts; goals are
// added, edited, deleted and contributed to here.
class SavingsGoalsView : public Page {
  Q_OBJECT
 public:
  // Builds the widgets and loads nothing: the shell refreshes the page when
  // it shows it.
  explicit SavingsGoalsView(const SavingsGoalsViewContext& context, QWidget* parent = nullptr);

  // Reloads the goals and rebuilds the cards, marking the selected goal.
  void refresh() override;
  // The Add action, with the goal simulator's record ("target_amount",
  // "target_date") when it asked for the form.
  void open_add_dialog(const std::optional<QVariantMap>& prefill = std::nullopt);
  void open_contribute_dialog();

  std::optional<std::int64_t> selected_goal_id() const { return selected_id_; }
  // The cards of the last rebuild, in the loaded order.
  std::vector<GoalCard*> cards() const;

 private:
  void rebuild_cards();
  void rebuild_card_column();
  QWidget* build_card(const db::GoalRecord& goal,
                      const app::view_services::PresentationContext& presentation);
  const db::GoalRecord* selected_goal() const;
  QString text(const char* key) const;

  void select_goal(std::int64_t goal_id);
  void on_goal_activated(std::int64_t goal_id);
  void on_goal_context_menu(std::int64_t goal_id, const QPoint& global_pos);
  void add_goal(const std::optional<QVariantMap>& prefill);
  void edit_goal();
  void contribute();
  void delete_goal();
  // Runs a goal command; a value error is shown as a validation warning and
  // gives false.
  template <class F>
  bool run_command(F&& work);

  SavingsGoalsViewContext context_;
  std::string language_;
  std::vector<db::GoalRecord> goals_;
  std::optional<std::int64_t> selected_id_;
  QLabel* title_ = nullptr;
  QLabel* hint_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* edit_ = nullptr;
  QPushButton* contribute_ = nullptr;
  QPushButton* delete_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* cards_layout_ = nullptr;
};

}  // namespace kelvo::ui
