// Another window of the program on the same file, for the tests that need
// a second process: connects to the file named by its argument, writes
// "open" on its output, and on each line it reads stores that line as the
// setting "marker" (answering "stored"); it closes and ends at the end of
// its input.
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
    runtime.connect();
    std::cout << "open" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
      runtime.require_connection().execute(
          "INSERT OR REPLACE INTO settings (key, value) VALUES ('marker', ?)", {line});
      std::cout << "stored" << std::endl;
    }
    runtime.close();
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
