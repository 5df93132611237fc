#pragma once

#include "kelvo/ai/executor_recording.hpp"
#include "kelvo/ai/executor_report.hpp"
#include "kelvo/ai/executor_resolvers.hpp"
#include "kelvo/ai/schema_contract.hpp"
#include "kelvo/core/json_text.hpp"

namespace kelvo::db {
class Database;
}

namespace kelvo::ai {

// Carries out one validated action record against the ledger: recordings,
// reports, the analysis request and the "none" reply. It keeps no state
// between calls; replies are in the stored interface language.
class Executor {
 public:
  explicit Executor(db::Database& db);
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // `typed` is the sentence as the person wrote it, when there is one (the
  // record's description is the cleaned sentence): the card-payment and
  // transfer checks and a report's accounts read it.
  ActionResult execute(const Json& action,
                       const std::optional<std::string>& typed = std::nullopt) const;

 private:
  ActionResult none_reply(const Json& action) const;
  ActionResult analysis_reply(const Json& action) const;

  db::Database& db_;
  ExecutorAccountResolver accounts_;
  ExecutorCategoryResolver categories_;
  ExecutorCreditCardHelper cards_;
  ExecutorReportBuilder reports_;
  ExecutorTransactionRecorder recorder_;
};

}  // namespace kelvo::ai
