// Writes the generated benchmark ledger to a file of its own, for the
// programs measured from outside (the start-up probe): the rows of
// KELVO_BENCH_LEDGER_ROWS (100,000 unless set), with the first-run set-up
// marked done so that the program opens straight on its main window.
//
// Usage: bench_ledger_file OUT.db
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "bench_ledger.hpp"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.db\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  {
    kelvo::bench::Ledger ledger;
    ledger.fill(kelvo::bench::ledger_rows());
    ledger.db->setting.set("onboarding_completed", "1");
    // Opened once more, as the program finds it at its next start: the
    // planner's statistics are gathered then.
    ledger.db->close();
    ledger.db->connect();
    ledger.db->close();
    std::error_code ec;
    fs::copy_file(ledger.dir / "kelvo.db", out, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      std::fprintf(stderr, "cannot write %s: %s\n", out.string().c_str(), ec.message().c_str());
      return 1;
    }
  }
  std::printf("%s: %lld rows\n", out.string().c_str(),
              static_cast<long long>(kelvo::bench::ledger_rows()));
  return 0;
}
