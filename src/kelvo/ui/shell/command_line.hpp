#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The `kelvo` command line: its options, help and usage errors, and the
// display check that runs before anything else is touched.
namespace kelvo::ui {

struct Options {
  std::optional<std::string> model;
  std::optional<std::string> db;
  bool debug = false;
};

// What parsing gave: the options, or an exit status with the text to print
// (help on standard output with status 0, a usage error on standard error with
// status 2).
struct ParseResult {
  Options options;
  std::optional<int> exit_status;
  std::string out;
  std::string err;
};

// `args` are the arguments after the program name; `default_db_display` is
// the path the `--db` help names.
ParseResult parse_args(const std::vector<std::string>& args, const std::string& default_db_display);

// Reads an environment variable; nothing when unset.
using EnvReader = std::function<std::optional<std::string>(const char*)>;
std::optional<std::string> read_process_env(const char* name);

// True when a graphical session can be reached: on Windows and macOS always,
// elsewhere when QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY is non-empty.
bool display_available(const EnvReader& env);
// The four lines printed when no display is available, each ending in "\n".
std::string no_display_message();

}  // namespace kelvo::ui
