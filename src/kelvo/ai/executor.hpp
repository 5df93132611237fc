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

  // `reading` is what the rules read in the sentence (the day, the
  // currency, the accounts and cards named, the kind of move); the executor
  // acts on it and the record, and reads no text. A record without a
  // reading is taken as it stands.
  ActionResult execute(const Json& action, const SentenceReading& reading = {}) const;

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
