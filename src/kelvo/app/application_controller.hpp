#pragma once

#include "kelvo/ai/pipeline.hpp"
#include "kelvo/app/application_directive.hpp"

namespace kelvo::db {
class Database;
}

namespace kelvo::app {

// Turns assistant results into directives for the shell. It keeps the
// database and the pipeline but consults neither; it changes nothing.
class ApplicationController {
 public:
  ApplicationController(db::Database& db, ai::Pipeline& pipeline) : db_(db), pipeline_(pipeline) {}

  // Never fails. The result's success flag is not consulted.
  ApplicationDirective handle_result(const ai::ActionResult& result) const {
    return directive_for(result);
  }

  db::Database& database() const { return db_; }
  ai::Pipeline& pipeline() const { return pipeline_; }

 private:
  db::Database& db_;
  ai::Pipeline& pipeline_;
};

}  // namespace kelvo::app
