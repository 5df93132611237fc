/*
 * Turns command-line arguments into options, or into an exit status with text to print, and checks
 * the environment for a display. Parsing neither prints nor exits: the caller must look at
 * exit_status first and use the options only when it is unset. Help and a missing value end
 * parsing at once, while unknown arguments are collected and reported together at the end.
 */
#include "kelvo/ui/shell/command_line.hpp"

#include <array>
#include <cstdlib>
#include <string_view>

namespace kelvo::ui {
namespace {

constexpr std::string_view USAGE = "usage: kelvo [-h] [--model PATH] [--db PATH] [--debug]\n";

std::string help_text(const std::string& default_db_display) {
  std::string text(USAGE);
  text += "\nKELVO \u2013 Personal Finance Assistant\n\n";
  text += "options:\n";
  text += "  -h, --help    show this help message and exit\n";
  text += "  --model PATH  Path to a GGUF model file for optional local chat mode.\n";
  text +=
      "  --db PATH     Path to the SQLite database file. Defaults to " + default_db_display + ".\n";
  text += "  --debug       Enable debug logging.\n";
  return text;
}

ParseResult usage_error(const std::string& message) {
  ParseResult result;
  result.exit_status = 2;
  result.err = std::string(USAGE) + "kelvo: error: " + message + "\n";
  return result;
}

}  // namespace

ParseResult parse_args(const std::vector<std::string>& args,
                       const std::string& default_db_display) {
  ParseResult result;
  std::vector<std::string> unknown;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Help wins over unknown arguments before it, since those are reported only after the loop:
    // "--bogus --help" prints the help. "--model --help" is a usage error instead, because --model
    // checks its value first.
    if (arg == "-h" || arg == "--help") {
      ParseResult help;
      help.exit_status = 0;
      help.out = help_text(default_db_display);
      return help;
    }
    if (arg == "--debug") {
      result.options.debug = true;
      continue;
    }
    bool matched = false;
    // Both options share this code. A repeated option overwrites its earlier value, so the last
    // one counts.
    for (const std::string_view name : {std::string_view("--model"), std::string_view("--db")}) {
      auto& target = name == "--model" ? result.options.model : result.options.db;
      // A lone "-" or an empty string is accepted as a value; "--model --debug" is refused.
      if (arg == name) {
        // A following option is not a value, as with the usual parsers.
        if (i + 1 >= args.size() || (args[i + 1].size() > 1 && args[i + 1][0] == '-')) {
          return usage_error("argument " + std::string(name) + ": expected one argument");
        }
        // Advancing i consumes the value, so the loop does not read it again as an argument.
        target = args[++i];
        matched = true;
      } else if (arg.size() > name.size() + 1 && arg.compare(0, name.size(), name) == 0 &&
                 arg[name.size()] == '=') {
        // For "--db=x.db" the name has 4 characters, so the value starts at 5 and is "x.db". In
        // this form a value may begin with a dash.
        target = arg.substr(name.size() + 1);
        matched = true;
      } else if (arg == std::string(name) + "=") {
        // "--db=" gives an empty string, which differs from the unset option.
        target = std::string();
        matched = true;
      }
      if (matched)
        break;
    }
    if (!matched)
      unknown.push_back(arg);
  }
  if (!unknown.empty()) {
    std::string joined;
    for (const auto& item : unknown)
      joined += (joined.empty() ? "" : " ") + item;
    return usage_error("unrecognized arguments: " + joined);
  }
  return result;
}

std::optional<std::string> read_process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr)
    return std::nullopt;
  // Copies the text, because the buffer behind getenv can change when the environment does.
  return std::string(value);
}

bool display_available(const EnvReader& env) {
#if defined(_WIN32) || defined(__APPLE__)
  (void)env;
  return true;
#else
  // QT_QPA_PLATFORM counts on its own, so "offscreen" passes without a display server.
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const auto value = env(name);
    if (value && !value->empty())
      return true;
  }
  return false;
#endif
}

std::string no_display_message() {
  return "Error: No display server detected. DISPLAY and WAYLAND_DISPLAY are both unset.\n"
         "To run KELVO you need a graphical environment (X11 or Wayland).\n"
         "For headless testing set QT_QPA_PLATFORM=offscreen before running kelvo,\n"
         "or use:  xvfb-run -a kelvo\n";
}

}  // namespace kelvo::ui
