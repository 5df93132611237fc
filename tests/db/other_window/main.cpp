// Another window of the program on the same file, for the tests that need
// a second process: connects to the file named by its argument, writes
// "open" on its output ("read-only" when another process has the file open
// for changes, as it then opens it read-only), and on each line it reads
// stores that line as the setting "marker" (answering "stored", or
// "refused" and why); it closes and ends at the end of its input.
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "kelvo/db/runtime.hpp"

int main(int argc, char** argv) {
  if (argc != 2)
    return 2;
  try {
    kelvo::db::DatabaseRuntime runtime{std::filesystem::path(argv[1])};
    try {
      runtime.connect();
      std::cout << "open" << std::endl;
    } catch (const kelvo::db::DatabaseHeldError&) {
      runtime.connect_read_only();
      std::cout << "read-only" << std::endl;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
      try {
        runtime.require_connection().execute(
            "INSERT OR REPLACE INTO settings (key, value) VALUES ('marker', ?)", {line});
        std::cout << "stored" << std::endl;
      } catch (const kelvo::db::DatabaseReadOnlyError& e) {
        std::cout << "refused " << e.what() << std::endl;
      }
    }
    runtime.close();
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
