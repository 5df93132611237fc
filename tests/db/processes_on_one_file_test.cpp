// Several processes of the program on one database file at once: one
// writes often while others start, try to write and close; two first
// starts race on a path where no file is yet. Every write a process was
// told is stored is in the file afterwards, and no write is refused for a
// file nothing replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kelvo/database/database.hpp"
#include "kelvo/db/runtime.hpp"
#include "kelvo/db/sqlite.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace kelvo::db {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A writer process (tests/db/writer_process) and what it said.
class WriterProcess {
 public:
  WriterProcess(const fs::path& database, const fs::path& output, const std::string& tag, int rows,
                int pause_ms, bool read_only_when_held = false)
      : tag_(tag), output_(output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string program = KELVO_WRITER_PROCESS;
    std::vector<std::string> args = {program, database.string(), tag, std::to_string(rows),
                                     std::to_string(pause_ms)};
    if (read_only_when_held)
      args.emplace_back("read-only");
    std::vector<char*> argv;
    for (std::string& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  WriterProcess(WriterProcess&& other) noexcept
      : tag_(std::move(other.tag_)), output_(std::move(other.output_)), pid_(other.pid_) {
    other.pid_ = 0;
  }
  WriterProcess(const WriterProcess&) = delete;
  WriterProcess& operator=(const WriterProcess&) = delete;
  ~WriterProcess() { wait(); }

  int wait() {
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = 0;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return status_;
  }
  // Its lines, once it has ended.
  std::vector<std::string> lines() {
    wait();
    std::vector<std::string> out;
    std::ifstream in(output_);
    for (std::string line; std::getline(in, line);)
      out.push_back(line);
    return out;
  }
  // The descriptions of the rows it was told are stored.
  std::set<std::string> stored() {
    std::set<std::string> out;
    for (const std::string& line : lines()) {
      if (line.starts_with("stored "))
        out.insert(tag_ + " " + line.substr(7));
    }
    return out;
  }
  std::vector<std::string> starting(std::string_view prefix) {
    std::vector<std::string> out;
    for (const std::string& line : lines()) {
      if (line.starts_with(prefix))
        out.push_back(line);
    }
    return out;
  }

 private:
  std::string tag_;
  fs::path output_;
  pid_t pid_ = 0;
  int status_ = -1;
};

std::set<std::string> descriptions_in(const fs::path& file) {
  Connection connection(file, Connection::Mode::ReadOnly);
  std::set<std::string> out;
  Statement rows = connection.prepare("SELECT description FROM transactions");
  while (rows.step())
    out.insert(rows.text(0));
  return out;
}

void expect_all_in_file(const fs::path& file, const std::set<std::string>& acknowledged) {
  const std::set<std::string> present = descriptions_in(file);
  std::vector<std::string> missing;
  for (const std::string& d : acknowledged) {
    if (!present.contains(d))
      missing.push_back(d);
  }
  EXPECT_EQ(missing.size(), 0u) << "acknowledged but not in the file, e.g. "
                                << (missing.empty() ? "" : missing.front());
}

// How long the processes run side by side; a longer soak can be asked for.
std::chrono::milliseconds soak_time() {
  if (const char* seconds = std::getenv("KELVO_PROCESS_SOAK_SECONDS"))
    return std::chrono::seconds(std::atoi(seconds));
  return 3s;
}

class ProcessesOnOneFileTest : public ::testing::Test {
 protected:
  // A book of `rows` transactions.
  void make_book(int rows) {
    DatabaseRuntime runtime{file};
    runtime.connect();
    runtime.require_connection().exec_script(
        "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(rows) +
        ") INSERT INTO transactions (account_id, type, amount_cents, payment_method, is_transfer, "
        "is_reconciled, sync_version, description, date, "
        "created_at) SELECT 1, 'expense', 100 + i % 900, 'cash', 0, 0, 1, 'book ' || i, "
        "printf('%04d-%02d-%02d', 2015 + i % 10, 1 + i % 12, 1 + i % 28), "
        "'2024-01-01 00:00:00' FROM n; COMMIT;");
    runtime.close();
  }

  test::TempDir dir;
  fs::path file = dir / "book.db";
};

// One process writes a row every 5 ms on a 50,000-row book while others
// start beside it, try to write and close, one after the other, several at
// a time: the others are told that the file is open in another window and
// open it read-only, where every write is refused in one sentence; the
// writer is never refused, and every row it was told is stored is there.
TEST_F(ProcessesOnOneFileTest, ASecondProcessIsToldTheFileIsInUseAndNothingAcknowledgedIsLost) {
  make_book(50'000);
  const auto soak = soak_time();
  // Rows for the whole soak and a little more.
  const int writer_ms = static_cast<int>((soak + 1s) / 1ms);
  WriterProcess writer(file, dir / "writer.out", "writer", -writer_ms, 5);
  std::this_thread::sleep_for(300ms);
  std::list<WriterProcess> others;
  const auto end = std::chrono::steady_clock::now() + soak - 500ms;
  for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
    others.emplace_back(file, dir / ("other" + std::to_string(n) + ".out"),
                        "other" + std::to_string(n), 4, 2, true);
    std::this_thread::sleep_for(100ms);
  }

  EXPECT_EQ(writer.starting("refused"), std::vector<std::string>{});
  EXPECT_EQ(writer.starting("failed"), std::vector<std::string>{});
  std::set<std::string> acknowledged = writer.stored();
  EXPECT_GT(acknowledged.size(), 0u);
  EXPECT_EQ(acknowledged.size(), writer.lines().size() - 1);
  const std::string held = "held " + std::string(DatabaseHeldError(file).what());
  const std::string refused = "refused " + std::string(DatabaseReadOnlyError().what());
  for (WriterProcess& other : others) {
    EXPECT_EQ(other.lines(),
              (std::vector<std::string>{held, "read-only", refused, refused, refused, refused}));
    acknowledged.merge(other.stored());
  }
  expect_all_in_file(file, acknowledged);
}

// Writers on several threads of one process, with the log folded into the
// file after nearly every commit: the file's mark never takes their
// commits for a copy put back.
TEST_F(ProcessesOnOneFileTest, ThreadsWritingWhileTheLogIsFoldedAreNeverRefused) {
  make_book(1'000);
  DatabaseRuntime runtime{file};
  runtime.connect();
  std::atomic<int> refused{0};
  std::atomic<int> stored{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      runtime.require_connection().exec_script("PRAGMA wal_autocheckpoint = 1");
      for (int n = 0; n < 60; ++n) {
        try {
          runtime.atomic([&] {
            runtime.require_connection().execute(
                "INSERT INTO transactions (account_id, type, amount_cents, payment_method, "
                "is_transfer, is_reconciled, sync_version, description, date, "
                "created_at) VALUES (1, 'expense', 100, 'cash', 0, 0, 1, ?, '2024-01-01', "
                "'2024-01-01 00:00:00')",
                {"thread " + std::to_string(t) + " " + std::to_string(n)});
          });
          ++stored;
        } catch (const DatabaseFileChangedError&) {
          ++refused;
        }
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  runtime.close();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(stored.load(), 240);
  EXPECT_EQ(descriptions_in(file).size(), 1'240u);
}

// Two first starts at once on a path where no file is yet: one makes the
// file and writes, the other is told it is in use (or, when the first is
// done already, opens the file the first made); nothing either was told is
// stored is missing.
TEST_F(ProcessesOnOneFileTest, TwoFirstStartsOnANewPathLoseNoAcknowledgedWrite) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const fs::path fresh = dir / ("new" + std::to_string(attempt) + ".db");
    std::set<std::string> acknowledged;
    int opened = 0;
    {
      std::list<WriterProcess> starts;
      for (const char* tag : {"first", "second"})
        starts.emplace_back(fresh, dir / (std::string(tag) + std::to_string(attempt) + ".out"), tag,
                            15, 1);
      for (WriterProcess& start : starts) {
        EXPECT_EQ(start.starting("failed"), std::vector<std::string>{});
        EXPECT_EQ(start.starting("refused"), std::vector<std::string>{});
        opened += static_cast<int>(start.starting("open").size());
        acknowledged.merge(start.stored());
      }
    }
    EXPECT_GE(opened, 1);
    EXPECT_EQ(acknowledged.size(), static_cast<std::size_t>(15 * opened));
    expect_all_in_file(fresh, acknowledged);
  }
}

// A window opened read-only beside the process that writes: its reads see
// the book, and every write, through whichever facade, is refused with the
// one sentence and stores nothing.
TEST_F(ProcessesOnOneFileTest, AReadOnlyWindowRefusesEveryWriteInOneSentence) {
  make_book(100);
  WriterProcess holder(file, dir / "holder.out", "holder", -3000, 10);
  // Once it has the file open.
  for (int wait = 0; wait < 500; ++wait) {
    std::ifstream out(dir / "holder.out");
    std::string first;
    if (std::getline(out, first) && first == "open")
      break;
    std::this_thread::sleep_for(10ms);
  }
  Database db(file);
  EXPECT_THROW(db.connect(), DatabaseHeldError);
  db.connect_read_only();
  EXPECT_TRUE(db.read_only());
  EXPECT_GE(db.transaction.list({.limit = 5}).size(), 5u);
  const std::int64_t bank = db.account.list().front().id;
  const std::vector<std::pair<std::string, std::function<void()>>> writes = {
      {"transaction",
       [&] {
         db.transaction.create(
             {.account_id = bank, .tx_type = "expense", .amount = "1.00", .tx_date = "2024-05-03"});
       }},
      {"account", [&] { db.account.create({.name = "Second"}); }},
      {"setting", [&] { db.setting.set("language", "es"); }},
      {"tag", [&] { db.tag.create({.name = "new tag"}); }},
      {"raw statement",
       [&] { db.backend().require_connection().execute("DELETE FROM transactions"); }},
  };
  for (const auto& [name, write] : writes) {
    try {
      write();
      ADD_FAILURE() << name << " was stored";
    } catch (const DatabaseReadOnlyError& e) {
      EXPECT_EQ(std::string(e.what()), DatabaseReadOnlyError().what()) << name;
    }
  }
  db.close();
  holder.wait();
  EXPECT_EQ(holder.starting("refused"), std::vector<std::string>{});
  const std::set<std::string> present = descriptions_in(file);
  EXPECT_EQ(present.size(), 100u + holder.stored().size());
  EXPECT_FALSE(present.contains(""));
}

}  // namespace
}  // namespace kelvo::db
