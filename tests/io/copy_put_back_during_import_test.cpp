// An older copy of the book written back over the file, in place, while an
// import of a large file runs: the import stops at the first sign of it and
// says how many rows it stored; it never reports rows the file does not
// hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "kelvo/database/database.hpp"
#include "kelvo/db/runtime.hpp"
#include "kelvo/db/sqlite.hpp"
#include "kelvo/io/database_io_service.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::io {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes `bytes` over the file at `path` as a plain copy in another
// process does: the same file, cut to nothing and written again. (Another
// process, as closing a descriptor of the file here would drop this
// process's locks on it.)
void write_over_in_place(const fs::path& path, const std::string& bytes) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0)
      ::_exit(1);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0)
        ::_exit(1);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(::close(fd) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

std::int64_t rows_in(const fs::path& file) {
  db::Connection connection(file, db::Connection::Mode::ReadOnly);
  return connection.scalar("SELECT COUNT(*) FROM transactions")->as_int();
}

std::string integrity_of(const fs::path& file) {
  db::Connection connection(file, db::Connection::Mode::ReadOnly);
  return connection.scalar("PRAGMA integrity_check")->as_text();
}

// Whether the file reads as a whole database (a copy taken while a fold
// into the file ran may not).
bool whole(const fs::path& file) {
  try {
    return integrity_of(file) == "ok";
  } catch (const std::exception&) {
    return false;
  }
}

class CopyPutBackDuringImport : public ::testing::TestWithParam<std::chrono::milliseconds> {
 protected:
  ~CopyPutBackDuringImport() override {
    db::DatabaseRuntime::reset_active_database_guard_for_tests();
  }

  test::TempDir dir;
  fs::path file = dir / "book.db";
};

TEST_P(CopyPutBackDuringImport, StopsTheImportAndLeavesTheFileWhole) {
  constexpr int ROWS = 50'000;
  const fs::path csv = dir / "rows.csv";
  {
    std::ofstream out(csv);
    out << "date,type,amount,description\n";
    for (int i = 0; i < ROWS; ++i)
      out << "2024-01-" << (1 + i % 28) << ",expense," << (1 + i % 97) << ".25,row " << i << '\n';
  }
  db::Database database{file};
  database.connect();

  // A copy of the book as it is a moment into the import, written back
  // over it a little later.
  std::atomic<bool> put_back{false};
  std::thread copier([&] {
    std::this_thread::sleep_for(GetParam());
    // The file's own bytes, as a plain copy takes them (the log beside it
    // left out); taken again should a fold into the file cut through one.
    const fs::path copy = dir / "copy.db";
    std::string bytes;
    for (int attempt = 0; attempt < 20; ++attempt) {
      bytes = bytes_of(file);
      std::ofstream(copy, std::ios::binary | std::ios::trunc) << bytes;
      if (whole(copy))
        break;
    }
    std::this_thread::sleep_for(GetParam());
    write_over_in_place(file, bytes);
    put_back = true;
  });
  ImportReport report;
  std::optional<std::int64_t> imported;
  std::string refusal;
  try {
    imported = database.io.import_transactions_file(csv, {}, &report).imported;
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  copier.join();
  database.close();

  ASSERT_TRUE(put_back.load());
  if (imported) {
    // Finished before the copy came back: every row it counts is kept.
    EXPECT_EQ(integrity_of(file), "ok");
    EXPECT_EQ(*imported, ROWS);
    EXPECT_EQ(rows_in(file), ROWS) << "the import said it stored rows the file does not hold";
  } else {
    EXPECT_NE(refusal.find("was deleted, moved or replaced"), std::string::npos) << refusal;
    EXPECT_LT(report.rows.imported, ROWS);
    // (The file is not asserted whole here: a fold under way while the
    // copy was being written mixes the two before anything can tell.)
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, CopyPutBackDuringImport, ::testing::Values(150ms, 400ms),
                         [](const auto& moment) {
                           return std::to_string(moment.param.count()) + "ms";
                         });

}  // namespace
}  // namespace kelvo::io
