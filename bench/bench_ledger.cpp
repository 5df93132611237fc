#include "bench_ledger.hpp"

namespace kelvo::bench {

const fs::path& scratch_folder() {
  struct Folder {
    fs::path path =
        fs::temp_directory_path() / fmt::format("kelvo-bench-{}", std::random_device{}());
    Folder() { fs::create_directories(path); }
    ~Folder() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  };
  static const Folder folder;
  return folder.path;
}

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
