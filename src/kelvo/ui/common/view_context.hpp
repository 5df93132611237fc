#pragma once

#include "kelvo/ui/common/seams.hpp"

namespace kelvo::db {
class Database;
}

namespace kelvo::ui {

class AsyncWork;

// What the page stack hands every page and dialog: the ledger through the
// Database object's facades, the shell's seams and the background work
// helper. Nothing in it reaches the main window; a page reports upward
// through `show_user_message` and its own signals.
struct ViewContext {
  db::Database& db;
  const ViewSeams& seams;
  AsyncWork& async;
};

// A page's context: the shared part and the page's own view service, which
// the page stack builds once for the program's run.
template <class Service>
struct PageContext : ViewContext {
  Service& service;
};

}  // namespace kelvo::ui
