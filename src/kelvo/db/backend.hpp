/*
 * Joins the connection runtime and the repositories into one object, which the facades hold by
 * reference. The runtime is the base class, so it is constructed before the repositories and
 * destroyed after them.
 */
#pragma once

#include <filesystem>
#include <optional>

#include "kelvo/db/repositories/account_repository.hpp"
#include "kelvo/db/repositories/bucket_repository.hpp"
#include "kelvo/db/repositories/budget_repository.hpp"
#include "kelvo/db/repositories/category_repository.hpp"
#include "kelvo/db/repositories/feedback_repository.hpp"
#include "kelvo/db/repositories/monthly_context.hpp"
#include "kelvo/db/repositories/reconciliation_repository.hpp"
#include "kelvo/db/repositories/recurring_repository.hpp"
#include "kelvo/db/repositories/report_repository.hpp"
#include "kelvo/db/repositories/savings_goal_repository.hpp"
#include "kelvo/db/repositories/setting_repository.hpp"
#include "kelvo/db/repositories/sync_repository.hpp"
#include "kelvo/db/repositories/tag_repository.hpp"
#include "kelvo/db/repositories/transaction_repository.hpp"
#include "kelvo/db/runtime.hpp"

namespace kelvo::db {

// The single storage object: the connection runtime plus one repository per
// record kind. Repositories keep no state and reach each other and the
// runtime through this object.
class DatabaseBackend : public DatabaseRuntime {
 public:
  // Only the path is passed on; what an empty one means is left to the runtime.
  explicit DatabaseBackend(std::optional<std::filesystem::path> path = std::nullopt)
      : DatabaseRuntime(std::move(path)) {}

  // Each repository receives `*this` while the object is still being built. The runtime part is
  // ready by then, but members declared further down are not, so a repository's constructor must
  // not use another one below it. Reordering these lines changes the construction order.
  AccountRepository accounts{*this};
  TransactionRepository transactions{*this};
  ReconciliationRepository reconciliation{*this};
  SavingsGoalRepository savings_goals{*this};
  CategoryRepository categories{*this};
  SettingRepository settings{*this};
  SyncRepository sync{*this};
  FeedbackRepository feedback{*this};
  MonthlyContextRepository monthly_context{*this};
  TagRepository tags{*this};
  RecurringRepository recurring{*this};
  BudgetRepository budgets{*this};
  BucketRepository buckets{*this};
  ReportRepository reports{*this};
};

}  // namespace kelvo::db
