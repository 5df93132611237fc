/*
 * Checks how the program starts, refuses to start and cleans up. The first tests run the real
 * executable as a child process and look at its exit status, its standard error and the files it
 * leaves in a temporary home folder; status 1 stands for a display or toolkit problem, 2 for bad
 * arguments or a refused database. The others call the startup functions in this process, with a
 * recording message box, a made-up environment, a made-up model finder or a failing pipeline in
 * place of the real ones.
 */
#include "kelvo/ui/shell/startup.hpp"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/fixtures/legacy_files.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/db/runtime.hpp"
#include "kelvo/db/sqlite.hpp"
#include "support/database_fixture.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::ui {
namespace {

// What a finished child left behind. The status stays -1 when the child crashed, so a crash cannot
// pass for one of the codes 0, 1 or 2 that the tests expect.
struct RunResult {
  int status = -1;
  QString out;
  QString err;
};

// Runs the real program with a clean environment of our own.
RunResult run_kelvo_process(const QStringList& args, const test::TempDir& home,
                            const std::optional<QString>& platform) {
  // A default-constructed environment is empty and replaces the inherited one. DISPLAY,
  // WAYLAND_DISPLAY and QT_QPA_PLATFORM of the machine running the tests therefore do not reach
  // the child, which the no-display tests depend on.
  QProcessEnvironment env;
  env.insert(QStringLiteral("HOME"), QString::fromStdString(home.path().string()));
  env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((home / "data").string()));
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
  // No value leaves the variable out, while an empty string sets it to nothing. The no-display
  // test needs both forms.
  if (platform)
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), *platform);
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(KELVO_EXECUTABLE), args);
  // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
  // value. A child that does not start or runs past 30 seconds fails the test here, and the result
  // is still filled in.
  EXPECT_TRUE(process.waitForFinished(30000));
  RunResult result;
  // The exit code means something only after a normal exit.
  result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = QString::fromUtf8(process.readAllStandardOutput());
  result.err = QString::fromUtf8(process.readAllStandardError());
  return result;
}

// The three runs share one home, so the single check at the end covers the files of them all.
TEST(KelvoProcess, HelpAndUsageErrorsNeedNoDisplayAndCreateNothing) {
  test::TempDir home;
  const RunResult help = run_kelvo_process({QStringLiteral("--help")}, home, std::nullopt);
  EXPECT_EQ(help.status, 0);
  // The default path is built from XDG_DATA_HOME, here home/data, followed by kelvo/kelvo.db.
  // Naming it in the help must not create the folder.
  EXPECT_TRUE(help.out.contains(QStringLiteral("Defaults to ") +
                                QString::fromStdString((home / "data/kelvo/kelvo.db").string()) +
                                QStringLiteral(".")))
      << help.out.toStdString();
  const RunResult bad = run_kelvo_process({QStringLiteral("--bogus")}, home, std::nullopt);
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.err.contains(QStringLiteral("kelvo: error: unrecognized arguments: --bogus")));
  // The option without its value is a usage error as well, so it gives 2 like an unknown option.
  const RunResult missing = run_kelvo_process({QStringLiteral("--db")}, home, std::nullopt);
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

TEST(KelvoProcess, NoDisplayPrintsFourLinesAndTouchesNoFile) {
  test::TempDir home;
  const QString db_path = QString::fromStdString((home / "k.db").string());
  // Two ways of having no platform: the variable is missing, or it is there but empty. Both must
  // give the same answer.
  for (const std::optional<QString>& platform :
       {std::optional<QString>(), std::optional(QString())}) {
    const RunResult r = run_kelvo_process({QStringLiteral("--db"), db_path}, home, platform);
    EXPECT_EQ(r.status, 1);
    // The whole of standard error is compared, so a line logged by the toolkit before the message
    // would fail the test too.
    EXPECT_EQ(r.err.toStdString(),
              "Error: No display server detected. DISPLAY and WAYLAND_DISPLAY are both unset.\n"
              "To run KELVO you need a graphical environment (X11 or Wayland).\n"
              "For headless testing set QT_QPA_PLATFORM=offscreen before running kelvo,\n"
              "or use:  xvfb-run -a kelvo\n");
  }
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

// The offscreen platform takes the display out of the question, so that the text file given as a
// database is what stops the start.
TEST(KelvoProcess, RefusedDatabaseEndsWithStatusTwo) {
  test::TempDir home;
  const auto path = home / "foreign.db";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // child opens the file.
  std::ofstream(path) << "this is not a database file at all, just some text.\n";
  const RunResult r =
      run_kelvo_process({QStringLiteral("--db"), QString::fromStdString(path.string())}, home,
                        QStringLiteral("offscreen"));
  EXPECT_EQ(r.status, 2);
  // Qt may log a line of its own first; the program's message is the last.
  const QStringList lines = r.err.trimmed().split(QLatin1Char('\n'));
  EXPECT_TRUE(lines.back().startsWith(QStringLiteral("Error: "))) << r.err.toStdString();
}

// A refused start names the file and why, in words of its own for a file
// a newer program wrote; and leaves the file as it was.
TEST(KelvoProcess, RefusedStartNamesTheFileAndTheCause) {
  test::TempDir home;
  const auto newer = home / "newer.db";
  {
    // The inner block closes this connection before the child is started on the same file.
    db::Connection c(newer, db::Connection::Mode::ReadWriteCreate);
    c.exec_script("CREATE TABLE accounts (id INTEGER); PRAGMA user_version = 7;");
  }
  const auto foreign = home / "notes.db";
  std::ofstream(foreign) << "this is not a database file at all, just some text.\n";
  // Each row pairs a file with the words expected after its path. Version 7 lies above the range 1
  // to 5 named in the message; for the text file, SQLite's own words follow the program's
  // sentence.
  const struct {
    std::filesystem::path file;
    const char* cause;
  } cases[] = {
      {newer,
       "Database schema version 7 was written by a newer version of KELVO; this version reads "
       "schema versions 1 to 5."},
      {foreign, "The selected database file is not a valid KELVO database. file is not a database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    const RunResult r =
        run_kelvo_process({QStringLiteral("--db"), QString::fromStdString(c.file.string())}, home,
                          QStringLiteral("offscreen"));
    EXPECT_EQ(r.status, 2);
    const QStringList lines = r.err.trimmed().split(QLatin1Char('\n'));
    // The last line is compared whole, so path and cause have to stay on one line.
    EXPECT_EQ(lines.back().toStdString(),
              "Error: Cannot open the database file '" + c.file.string() + "': " + c.cause);
  }
  // Exactly the two files the test made: a journal, a backup or a data folder left by a refused
  // start would show up as a further name.
  EXPECT_EQ(test::folder_entries(home.path()), (std::set<std::string>{"newer.db", "notes.db"}));
}

// Records the boxes it is asked to show.
class RefusalBoxes final : public MessageBoxes {
 public:
  void show(QWidget*, MessageLevel level, const QString& title, const QString& text) override {
    // Title and text are joined by a line break so that one comparison checks both.
    shown.push_back({level, title + QStringLiteral("\n") + text});
  }
  bool ask_yes_no(QWidget*, const QString&, const QString&) override { return false; }
  std::vector<std::pair<MessageLevel, QString>> shown;
};

// Started from a desktop menu, a refusal on standard error alone would
// look like nothing happened: it is shown in a box too, where a screen is.
TEST(StartupRefusal, IsPrintedAndShownInABoxWhereWindowsCanBeSeen) {
  RefusalBoxes boxes;
  // The cause is passed with a blank at either end; the expected message has one space after the
  // colon and none at the end, so the function must trim it.
  const std::string message = startup_refusal_message(
      "/data/k.db", " The folder '/data' is read-only; KELVO needs to create files in it. ");
  EXPECT_EQ(message,
            "Cannot open the database file '/data/k.db': The folder '/data' is read-only; KELVO "
            "needs to create files in it.");
  testing::internal::CaptureStderr();
  report_startup_refusal(message, &boxes);
  // Without boxes the refusal is still printed. That is why two lines are expected on standard
  // error but one box.
  report_startup_refusal(message, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: " + message + "\nError: " + message + "\n");
  ASSERT_EQ(boxes.shown.size(), 1U);
  EXPECT_EQ(boxes.shown[0].first, MessageLevel::Error);
  EXPECT_EQ(boxes.shown[0].second, QStringLiteral("KELVO\n") + QString::fromStdString(message));

  for (const char* platform : {"xcb", "wayland", "cocoa", "windows"})
    EXPECT_TRUE(platform_shows_windows(QString::fromLatin1(platform))) << platform;
  for (const char* platform : {"offscreen", "minimal"})
    EXPECT_FALSE(platform_shows_windows(QString::fromLatin1(platform))) << platform;
}

// A platform is named, so this is not the no-display case: Qt has no plugin of that name. Qt by
// itself aborts the process then, which would be read as -1; status 1 shows that the program ended
// in its own way, before creating the database.
TEST(KelvoProcess, UnstartableToolkitEndsWithStatusOne) {
  test::TempDir home;
  const RunResult r =
      run_kelvo_process({QStringLiteral("--db"), QString::fromStdString((home / "k.db").string())},
                        home, QStringLiteral("no-such-platform"));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("Error: Qt 6 is required to run KELVO. ")))
      << r.err.toStdString();
  EXPECT_FALSE(std::filesystem::exists(home / "k.db"));
}

// A display that cannot be reached is named, never taken for a broken
// installation.
TEST(KelvoProcess, UnreachableDisplayIsNamed) {
  test::TempDir home;
  QProcessEnvironment env;
  env.insert(QStringLiteral("HOME"), QString::fromStdString(home.path().string()));
  env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((home / "data").string()));
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  // No X server answers on this display.
  env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":31999"));
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(KELVO_EXECUTABLE),
                {QStringLiteral("--db"), QString::fromStdString((home / "k.db").string())});
  ASSERT_TRUE(process.waitForFinished(30000));
  const QString err = QString::fromUtf8(process.readAllStandardError());
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 1);
  EXPECT_TRUE(err.contains(QStringLiteral("Error: Could not reach the X display \":31999\"")))
      << err.toStdString();
  // These two phrases belong to the advice for a broken installation, which would mislead someone
  // whose display is merely out of reach.
  EXPECT_FALSE(err.contains(QStringLiteral("Reinstalling"))) << err.toStdString();
  EXPECT_FALSE(err.contains(QStringLiteral("is required to run"))) << err.toStdString();
  EXPECT_FALSE(std::filesystem::exists(home / "k.db"));
}

TEST(DisplayUnreachableMessage, NamesTheDisplayTheToolkitCouldNotReach) {
  // The messages are what the toolkit logged, the map is the environment the function sees, and
  // the last field is the part of the answer that names the display, or no value where the
  // function must stay silent.
  struct Case {
    std::vector<std::string> messages;
    std::map<std::string, std::string> env;
    std::optional<std::string> said;
  };
  // The platform setting decides how the display is named: "xcb:nograb" still counts as plain X
  // despite its option, whereas "vnc" is mentioned because it is a different platform that also
  // needs an X display.
  const Case cases[] = {
      {{"could not connect to display :9"}, {{"DISPLAY", ":9"}}, "the X display \":9\""},
      {{"could not connect to display "}, {}, "the X display (DISPLAY is not set)"},
      {{"Failed to create wl_display (No such file or directory)"},
       {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-1"}},
       "the Wayland display \"wayland-1\""},
      {{"could not connect to display :0"},
       {{"QT_QPA_PLATFORM", "xcb:nograb"}, {"DISPLAY", ":0"}},
       "the X display \":0\""},
      {{"could not connect to display host:1"},
       {{"QT_QPA_PLATFORM", "vnc"}, {"DISPLAY", "host:1"}},
       "the X display \"host:1\" of the \"vnc\" platform"},
      // A plugin that is missing is another cause: nothing to say here.
      {{"Could not find the Qt platform plugin \"nope\" in \"\""},
       {{"QT_QPA_PLATFORM", "nope"}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    // Reads from the case's map, so the test leaves the environment of its own process alone. A
    // name not in the map gives no value, which is different from an empty one.
    const EnvReader env = [&](const char* name) -> std::optional<std::string> {
      const auto found = c.env.find(name);
      return found == c.env.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    const std::optional<std::string> message = display_unreachable_message(c.messages, env);
    // Stops the test on a mismatch, since the lines below dereference both values.
    ASSERT_EQ(message.has_value(), c.said.has_value()) << c.messages[0];
    if (!message)
      continue;
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" check.
    EXPECT_EQ(message->rfind("Error: Could not reach " + *c.said + " to show KELVO's window.", 0),
              0U)
        << *message;
    EXPECT_NE(message->find("QT_QPA_PLATFORM=offscreen"), std::string::npos);
    EXPECT_EQ(message->back(), '\n');
  }
}

class ModelChoiceTest : public test::DatabaseTest {};

TEST_F(ModelChoiceTest, CommandLineModelWinsAndLeavesThePreferenceAlone) {
  db.setting.set("preferred_model", "gone.gguf");
  // A model from the command line is taken as given, without a lookup; being asked at all fails
  // the test.
  const auto finder = [](const std::string&) -> std::optional<std::filesystem::path> {
    ADD_FAILURE() << "the finder must not be asked";
    return std::nullopt;
  };
  const ModelChoice choice = choose_model(db, std::string("/m/x.gguf"), finder);
  EXPECT_EQ(choice.model_path, "/m/x.gguf");
  EXPECT_EQ(choice.startup_alert, std::nullopt);
  EXPECT_EQ(db.setting.get("preferred_model"), "gone.gguf");
}

TEST_F(ModelChoiceTest, PreferredModelFoundOrGone) {
  const auto model = dir / "Model.GGUF";
  std::ofstream(model) << "x";
  // Knows one name exactly, without blanks, so the padded preference below is found only if it is
  // trimmed first. "folder" leads to something that exists but is no model file.
  const ModelFinder finder = [&](const std::string& name) -> std::optional<std::filesystem::path> {
    if (name == "model.gguf")
      return model;
    if (name == "folder")
      return dir.path();
    return std::nullopt;
  };
  db.setting.set("preferred_model", "  model.gguf ");
  EXPECT_EQ(choose_model(db, std::nullopt, finder).model_path, model.string());
  // Trimming is for the lookup; the stored preference keeps its blanks.
  EXPECT_EQ(db.setting.get("preferred_model"), "  model.gguf ");

  // One name is not found and the other leads to a directory. Both count as gone.
  for (const char* stale : {"old.gguf", "folder"}) {
    db.setting.set("preferred_model", stale);
    const ModelChoice choice = choose_model(db, std::nullopt, finder);
    EXPECT_EQ(choice.model_path, std::nullopt);
    EXPECT_EQ(choice.startup_alert,
              std::string("El modelo seleccionado '") + stale +
                  "' ya no está disponible en disco. El modo chat seguirá desactivado hasta "
                  "seleccionar otro modelo.");
    // The stale preference is emptied, so it is not looked up again at the next start.
    EXPECT_EQ(db.setting.get("preferred_model"), "");
  }
}

// Fails on shutdown after counting the call, to show that the cleanup goes on past the exception.
class ThrowingPipeline final : public IPipeline {
 public:
  std::optional<std::string> model_path() const override { return std::nullopt; }
  void shutdown() override {
    ++calls;
    throw std::runtime_error("boom");
  }
  ai::ActionResult process(const std::string&) override { return {}; }
  ai::ActionResult process_chat(const std::string&) override { return {}; }
  void reload_engine(const std::optional<std::string>&) override {}
  bool llm_ready() const override { return false; }
  int calls = 0;
};

TEST(StartupCleanupTest, ShutsThePipelineDownAndClosesTheDatabaseEvenWhenShutdownFails) {
  test::TempDir dir;
  db::Database db(dir / "kelvo.db");
  db.connect();
  // Left empty: the cleanup must cope with a start that ended before there was a window.
  std::unique_ptr<MainWindow> window;
  auto* fake = new ThrowingPipeline;
  // The unique_ptr owns the fake; the raw pointer is for reading the count afterwards. The cleanup
  // runs as its guard leaves the block below, and an exception escaping from that destructor would
  // end the whole test program.
  std::unique_ptr<IPipeline> pipeline(fake);
  { const StartupCleanup cleanup(db, window, pipeline); }
  EXPECT_EQ(fake->calls, 1);
  // Only one database may be connected per process: a second one can now.
  db::Database other(dir / "kelvo.db");
  EXPECT_NO_THROW(other.connect());
  other.close();
}

}  // namespace
}  // namespace kelvo::ui
