// A program of its own that writes to a database file, for the tests that
// need other processes on one file: connects to the file, then stores
// `rows` transactions described "<tag> <n>", each in a write block of its
// own, `pause` milliseconds apart (for -`rows` milliseconds when `rows` is
// negative), and closes. It says on its output what
// became of each step:
//   open                 connected for writing
//   held <words>         another process holds the file for writing
//   read-only            connected for reading only (after "held", when asked)
//   stored <n>           row n was acknowledged
//   refused <words>      a write was refused
//   failed <words>       the connect failed otherwise
#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "kelvo/db/runtime.hpp"

namespace {

void store_rows(kelvo::db::DatabaseRuntime& runtime, const std::string& tag, int rows,
                int pause_ms) {
  // A negative count: rows for that many milliseconds.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(-rows);
  for (int n = 0; rows < 0 ? std::chrono::steady_clock::now() < end : n < rows; ++n) {
    try {
      runtime.atomic([&] {
        runtime.require_connection().execute(
            "INSERT INTO transactions (account_id, type, amount_cents, payment_method, "
            "is_transfer, is_reconciled, sync_version, description, date, "
            "created_at) VALUES (1, 'expense', 100, 'cash', 0, 0, 1, ?, '2024-01-01', '2024-01-01 "
            "00:00:00')",
            {tag + " " + std::to_string(n)});
      });
      std::cout << "stored " << n << std::endl;
    } catch (const std::exception& e) {
      std::cout << "refused " << e.what() << std::endl;
    }
    if (pause_ms > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5)
    return 2;
  const std::filesystem::path file = argv[1];
  const std::string tag = argv[2];
  const int rows = std::stoi(argv[3]);
  const int pause_ms = std::stoi(argv[4]);
  const bool read_only_when_held = argc > 5 && std::string(argv[5]) == "read-only";
  kelvo::db::DatabaseRuntime runtime{file};
  try {
    try {
      runtime.connect();
      std::cout << "open" << std::endl;
    } catch (const kelvo::db::DatabaseHeldError& e) {
      std::cout << "held " << e.what() << std::endl;
      if (!read_only_when_held)
        return 0;
      runtime.connect_read_only();
      std::cout << "read-only" << std::endl;
    }
  } catch (const std::exception& e) {
    std::cout << "failed " << e.what() << std::endl;
    return 1;
  }
  store_rows(runtime, tag, rows, pause_ms);
  runtime.close();
  return 0;
}
