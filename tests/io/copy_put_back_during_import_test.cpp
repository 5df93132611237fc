// An older copy of the book written back over the file, in place, while an
// import of a large file runs: the import stops at the first sign of it and
// says how many rows it stored; it never reports rows the file does not
// hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

// When the copy is taken and when it is written back, in rows the import
// has read: pinned to the import's own progress, so that the copy always
// comes back while the import still runs, however fast the machine is.
struct Moment {
  std::int64_t copy_at;
  std::int64_t back_at;
};

class CopyPutBackDuringImport : public ::testing::TestWithParam<Moment> {
 protected:
  ~CopyPutBackDuringImport() override {
    db::DatabaseRuntime::reset_active_database_guard_for_tests();
  }

  test::TempDir dir;
  fs::path file = dir / "book.db";
};

TEST_P(CopyPutBackDuringImport, StopsTheImportAndSaysHowManyRowsItStored) {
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

  // A copy of the book as it is a moment into the import (the file's own
  // bytes, as a plain copy takes them, the log beside it left out; taken
  // again should a fold into the file cut through one), written back over
  // it later. The import waits while either is done; the log's own folds
  // go on meanwhile.
  std::string bytes;
  bool put_back = false;
  const ImportProgress progress = [&](std::int64_t done, std::int64_t) {
    if (done == GetParam().copy_at) {
      const fs::path copy = dir / "copy.db";
      for (int attempt = 0; attempt < 20; ++attempt) {
        bytes = bytes_of(file);
        std::ofstream(copy, std::ios::binary | std::ios::trunc) << bytes;
        if (whole(copy))
          break;
      }
    } else if (done == GetParam().back_at) {
      write_over_in_place(file, bytes);
      put_back = true;
    }
  };
  ImportReport report;
  std::optional<std::int64_t> imported;
  std::string refusal;
  try {
    imported = database.io.import_transactions_file(csv, progress, &report).imported;
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  database.close();

  ASSERT_TRUE(put_back);
  EXPECT_FALSE(imported) << "the import reported " << *imported
                         << " rows stored in a file replaced under it";
  EXPECT_NE(refusal.find("was deleted, moved or replaced"), std::string::npos) << refusal;
  EXPECT_GE(report.rows.imported, GetParam().copy_at - DatabaseIOService::IMPORT_CHUNK_ROWS);
  EXPECT_LT(report.rows.imported, ROWS);
  // (The file is not asserted whole: a fold under way while the copy was
  // being written mixes the two before anything can tell.)
}

INSTANTIATE_TEST_SUITE_P(Moments, CopyPutBackDuringImport,
                         ::testing::Values(Moment{5'000, 15'000}, Moment{10'000, 40'000}),
                         [](const auto& moment) {
                           return "copy_at_" + std::to_string(moment.param.copy_at) + "_back_at_" +
                                  std::to_string(moment.param.back_at);
                         });

}  // namespace
}  // namespace kelvo::io
