#include "bench_ledger.hpp"

#include <cstdio>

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

namespace {

// The ids a filled ledger's callers use, read back from a copy of its file.
void adopt_ids(Ledger& l) {
  auto& c = l.db->backend().require_connection();
  const auto id_of = [&](const char* sql, const std::string& name) {
    const auto found = c.scalar(sql, {name});
    if (!found || !found->is_int()) {
      std::fprintf(stderr, "the kept ledger lacks %s\n", name.c_str());
      std::exit(1);
    }
    return found->as_int();
  };
  const char* account = "SELECT id FROM accounts WHERE name = ?";
  l.bank = id_of(account, "Bank");
  l.card = id_of(account, "Card");
  l.cash = id_of(account, "Cash");
  l.budget_2024 = id_of("SELECT id FROM budget_master WHERE code = ?", "B2024");
  for (const CategorySpec& spec : category_specs()) {
    const Category category{id_of("SELECT id FROM categories WHERE name = ?", spec.name), spec};
    (std::string_view(spec.type) == "income" ? l.income : l.expense).push_back(category);
  }
}

}  // namespace

// The ledger filled once, then opened again the way the program finds it at
// start. BM_LoadLedger times the filling when it runs first.
//
// With KELVO_BENCH_LEDGER_KEEP naming a folder, the filled file is kept
// there (one per row count) and later runs start from a copy of it instead
// of filling the ledger again; the folder is the caller's to empty when the
// generator or the schema changes.
Ledger& ledger() {
  static const bool filled = [] {
    Ledger& l = empty_ledger();
    const char* keep = std::getenv("KELVO_BENCH_LEDGER_KEEP");
    const fs::path kept = keep != nullptr && *keep != '\0'
                              ? fs::path(keep) / fmt::format("ledger-{}.db", ledger_rows())
                              : fs::path();
    std::error_code ec;
    if (!kept.empty() && fs::exists(kept, ec)) {
      l.db->close();
      fs::remove(l.dir / "kelvo.db-wal", ec);
      fs::remove(l.dir / "kelvo.db-shm", ec);
      fs::copy_file(kept, l.dir / "kelvo.db", fs::copy_options::overwrite_existing);
      l.db->connect();
      adopt_ids(l);
      return true;
    }
    l.fill(ledger_rows());
    l.db->close();
    if (!kept.empty()) {
      fs::create_directories(kept.parent_path(), ec);
      fs::copy_file(l.dir / "kelvo.db", kept, fs::copy_options::overwrite_existing, ec);
    }
    l.db->connect();
    return true;
  }();
  (void)filled;
  return empty_ledger();
}

}  // namespace kelvo::bench
