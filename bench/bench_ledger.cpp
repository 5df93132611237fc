#include "bench_ledger.hpp"

namespace kelvo::bench {

Ledger& empty_ledger() {
  static Ledger instance;
  return instance;
}

// The ledger filled once, then opened again the way the program finds it at
// start. BM_LoadLedger times the filling when it runs first.
Ledger& ledger() {
  static const bool filled = [] {
    Ledger& l = empty_ledger();
    l.fill(ledger_rows());
    l.db->close();
    l.db->connect();
    return true;
  }();
  (void)filled;
  return empty_ledger();
}

}  // namespace kelvo::bench
