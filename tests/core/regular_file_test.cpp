#include "kelvo/core/regular_file.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <string>

#include "kelvo/core/errors.hpp"
#include "support/expect_error.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::core {
namespace {

TEST(RegularFile, ReadsAPlainFileAndThroughALink) {
  const test::TempDir dir;
  {
    std::ofstream out(dir / "plain.csv", std::ios::binary);
    out << "date,amount\n";
  }
  std::filesystem::create_symlink(dir / "plain.csv", dir / "link.csv");
  for (const char* name : {"plain.csv", "link.csv"}) {
    SCOPED_TRACE(name);
    const RegularFile file = RegularFile::open(dir / name);
    EXPECT_EQ(file.size(), 12U);
    std::array<char, 32> buffer{};
    EXPECT_EQ(file.read_at(5, buffer), 7U);
    EXPECT_EQ(std::string(buffer.data(), 7), "amount\n");
  }
}

TEST(RegularFile, RefusesEveryOtherKindWithoutWaiting) {
  const test::TempDir dir;
  // A pipe nobody writes to: opening it for reading would wait for ever.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink("/dev/zero", dir / "zeros");
  std::filesystem::create_symlink(dir / "pipe", dir / "pipe-link");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dir / "socket").string();
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);

  struct Case {
    const char* name;
    const char* kind;
  };
  const Case cases[] = {{"pipe", "a named pipe"},
                        {"pipe-link", "a named pipe"},
                        {"folder", "a folder"},
                        {"zeros", "a device"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::expect_error<FileError>(
        [&] { RegularFile::open(dir / c.name); },
        "'" + (dir / c.name).string() + "' is not a regular file (" + c.kind + ").");
  }
  // A socket cannot even be opened; it is refused all the same.
  EXPECT_THROW(RegularFile::open(dir / "socket"), FileError);
  ::close(sock);
  EXPECT_THROW(RegularFile::open(dir / "missing"), FileNotFoundError);
}

}  // namespace
}  // namespace kelvo::core
