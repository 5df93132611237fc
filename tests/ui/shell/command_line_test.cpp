/*
 * Checks how the command line becomes options or an exit status, and how the program decides
 * whether it has a display to open on. The parser is a plain call that returns its output and
 * error texts, so the tests read them from the result instead of capturing streams. The display
 * check gets its environment through a reader function, which lets a map stand in for the real
 * variables.
 */
#include "kelvo/ui/shell/command_line.hpp"

#include <gtest/gtest.h>

#include <map>

namespace kelvo::ui {
namespace {

// One command line and what it must give. An empty status means the program goes on to start; the
// options are compared just in that case, and err_part just for status 2.
struct ParseCase {
  std::vector<std::string> args;
  std::optional<int> status;
  std::optional<std::string> model;
  std::optional<std::string> db;
  bool debug;
  std::string err_part;
};

TEST(ParseArgs, OptionsStatusesAndErrors) {
  // A repeated option keeps its last value (a.db, then b.db, gives b.db). A word that looks like
  // an option is not taken as a value, so "--model --debug" is an error. Stray words are gathered
  // into one message, and -h wins over an unknown option with status 0.
  const std::vector<ParseCase> cases{
      {{}, std::nullopt, std::nullopt, std::nullopt, false, ""},
      {{"--db", "a.db", "--model", "m.gguf", "--debug"}, std::nullopt, "m.gguf", "a.db", true, ""},
      {{"--db=x/y.db"}, std::nullopt, std::nullopt, "x/y.db", false, ""},
      {{"--db", "a.db", "--db", "b.db"}, std::nullopt, std::nullopt, "b.db", false, ""},
      {{"--db"}, 2, std::nullopt, std::nullopt, false, "argument --db: expected one argument"},
      {{"--model", "--debug"},
       2,
       std::nullopt,
       std::nullopt,
       false,
       "argument --model: expected one argument"},
      {{"--bogus"}, 2, std::nullopt, std::nullopt, false, "unrecognized arguments: --bogus"},
      {{"stray", "--debug", "x"},
       2,
       std::nullopt,
       std::nullopt,
       false,
       "unrecognized arguments: stray x"},
      {{"--bogus", "-h"}, 0, std::nullopt, std::nullopt, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // The default path is passed in each case, yet options.db stays empty unless --db is given:
    // the parser does not fill the default in.
    const ParseResult r = parse_args(c.args, "/d/kelvo.db");
    EXPECT_EQ(r.exit_status, c.status);
    if (!c.status) {
      EXPECT_EQ(r.options.model, c.model);
      EXPECT_EQ(r.options.db, c.db);
      EXPECT_EQ(r.options.debug, c.debug);
      EXPECT_TRUE(r.out.empty() && r.err.empty());
    } else if (*c.status == 2) {
      EXPECT_TRUE(r.out.empty());
      // A match at position 0 means the error text starts with the usage line.
      EXPECT_EQ(r.err.rfind("usage: kelvo ", 0), 0u) << r.err;
      // The closing newline is part of the search, so extra words after the expected message make
      // the check fail.
      EXPECT_NE(r.err.find("kelvo: error: " + c.err_part + "\n"), std::string::npos) << r.err;
    }
  }
}

TEST(ParseArgs, HelpGoesToStandardOutputWithEveryText) {
  for (const char* flag : {"-h", "--help"}) {
    // The default database path is given here because the help text has to quote it.
    const ParseResult r = parse_args({flag}, "/home/u/.local/share/kelvo/kelvo.db");
    ASSERT_EQ(r.exit_status, 0);
    EXPECT_TRUE(r.err.empty());
    for (const char* part : {"usage: kelvo", "KELVO \u2013 Personal Finance Assistant",
                             "Path to a GGUF model file for optional local chat mode.",
                             "Path to the SQLite database file. Defaults to "
                             "/home/u/.local/share/kelvo/kelvo.db.",
                             "Enable debug logging."}) {
      EXPECT_NE(r.out.find(part), std::string::npos) << part;
    }
  }
}

TEST(DisplayCheck, EmptyValuesCountAsUnset) {
  using Env = std::map<std::string, std::string>;
  const std::vector<std::pair<Env, bool>> cases{
      {{}, false},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}, false},
      {{{"DISPLAY", ":0"}}, true},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {{{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ""}}, true},
  };
  for (const auto& [env, expected] : cases) {
    // Tells a missing variable (no value) from one set to an empty text, which is the difference
    // this test is about.
    const EnvReader reader = [&env](const char* name) -> std::optional<std::string> {
      const auto it = env.find(name);
      if (it == env.end())
        return std::nullopt;
      return it->second;
    };
    // QT_QPA_PLATFORM=offscreen is enough by itself, even with DISPLAY empty.
    EXPECT_EQ(display_available(reader), expected) << testing::PrintToString(env);
  }
  EXPECT_EQ(no_display_message(),
            "Error: No display server detected. DISPLAY and WAYLAND_DISPLAY are both unset.\n"
            "To run KELVO you need a graphical environment (X11 or Wayland).\n"
            "For headless testing set QT_QPA_PLATFORM=offscreen before running kelvo,\n"
            "or use:  xvfb-run -a kelvo\n");
}

}  // namespace
}  // namespace kelvo::ui
