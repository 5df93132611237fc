/*
 * Runs download_model_to against an HTTPS server inside the test process, so real TLS, redirects
 * and broken transfers are covered without outside network access. A test gives the server a
 * handler that gets the request head and writes the raw HTTP answer, then starts the download with
 * options naming that server's certificate. Results are judged from four sides: the returned path,
 * the bytes on disk, the sequence of progress pairs and the folder listing afterwards. The
 * cancellation test adds a second thread and uses promises to order it against the handler.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ai/support/loopback_https_server.hpp"
#include "kelvo/ai/model_registry.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/version.hpp"
#include "support/expect_error.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::ai {
namespace {

namespace fs = std::filesystem;
using test::LoopbackHttpsServer;
using test::TempDir;
using Progress = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The progress expectations below move in steps of this size: one report for each full block, then
// one for the remainder.
constexpr std::uint64_t MiB = 1048576;

// The pattern repeats every 26 bytes, and 26 does not divide a block: offset 1048576 leaves
// remainder 22 and holds 'w', not 'a'. Blocks written in the wrong order therefore change the
// content and fail the comparison.
std::string body_of(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    body[i] = static_cast<char>('a' + i % 26);
  return body;
}

// A missing file reads as an empty string, so comparing with a non-empty body also proves that the
// file exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Directory iteration has no fixed order, so the names are sorted before tests compare whole
// lists. Hidden files are listed too, which is how a leftover temporary file would show up.
std::vector<std::string> folder_entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class DownloadTest : public ::testing::Test {
 protected:
  // The server signs its own certificate, so that certificate has to be named as the authority or
  // the connection is refused.
  DownloadOptions trusted(const LoopbackHttpsServer& server) const {
    DownloadOptions options;
    options.ca_certificates = server.certificate_file();
    options.timeout = std::chrono::seconds(10);
    return options;
  }
  // The callback keeps a reference to the vector, so the vector must outlive the download. The
  // other callbacks stay at their defaults.
  DownloadCallbacks recording(Progress& progress) {
    DownloadCallbacks callbacks;
    callbacks.progress = [&progress](std::uint64_t got, std::uint64_t total) {
      progress.emplace_back(got, total);
    };
    return callbacks;
  }

  // GoogleTest builds a new fixture for each test, so tests can compare the complete folder
  // listing without seeing each other's files.
  TempDir dir_;
};

TEST_F(DownloadTest, StreamsWithContentLengthInBlocksAndRenamesAtTheEnd) {
  // 2621440 bytes: two full blocks and a half one, so the short last read is covered as well.
  const std::string body = body_of(2 * MiB + MiB / 2);
  LoopbackHttpsServer server([&](const std::string&, LoopbackHttpsServer::Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n");
    c.send(body);
  });
  Progress progress;
  const fs::path path = download_model_to(server.url("/models/tiny.gguf"), dir_.path(),
                                          recording(progress), trusted(server));
  EXPECT_EQ(path, dir_ / "tiny.gguf");
  EXPECT_EQ(read_file(path), body);
  const std::uint64_t size = body.size();
  // The final pair appears twice: once for the half block and once as the closing report after the
  // last read.
  EXPECT_EQ(progress, (Progress{{MiB, size}, {2 * MiB, size}, {size, size}, {size, size}}));
  // Comparing the whole listing shows that the name used while writing is gone, not just that the
  // model arrived.
  EXPECT_EQ(folder_entries(dir_.path()), std::vector<std::string>{"tiny.gguf"});

  const auto requests = server.requests();
  // Must be an ASSERT: the lines below index the first request.
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_NE(requests[0].find("GET /models/tiny.gguf HTTP/1.1\r\n"), std::string::npos);
  EXPECT_NE(requests[0].find(std::string("User-Agent: Kelvo/") + APP_VERSION + "\r\n"),
            std::string::npos);
}

TEST_F(DownloadTest, WithoutContentLengthTheTotalIsUnknownUntilTheEnd) {
  const std::string body = body_of(MiB + 10);
  LoopbackHttpsServer server([&](const std::string&, LoopbackHttpsServer::Connection& c) {
    // With no length given, the end of the connection marks the end of the body.
    c.send("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n");
    c.send(body);
  });
  Progress progress;
  const fs::path path =
      download_model_to(server.url("/m.gguf"), dir_.path(), recording(progress), trusted(server));
  EXPECT_EQ(read_file(path), body);
  const std::uint64_t size = body.size();
  // A total of 0 means unknown. The body is 1048586 bytes, so the reports are 1048576 of 0,
  // 1048586 of 0, and at the end 1048586 of 1048586.
  EXPECT_EQ(progress, (Progress{{MiB, 0}, {size, 0}, {size, size}}));
}

TEST_F(DownloadTest, RedirectsAreFollowedOverHttpsOnly) {
  LoopbackHttpsServer server([](const std::string& head, LoopbackHttpsServer::Connection& c) {
    // The space after the path makes the prefix match the whole path, not just its beginning.
    if (head.starts_with("GET /page/model.gguf ")) {
      c.send("HTTP/1.1 302 Found\r\nLocation: /files/model.gguf\r\nContent-Length: 0\r\n\r\n");
    } else if (head.starts_with("GET /files/model.gguf ")) {
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    } else {
      // Any other path is sent to a plain HTTP address, which the second half of the test relies
      // on.
      c.send(
          "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/x.gguf\r\nContent-Length: "
          "0\r\n\r\n");
    }
  });
  const fs::path path =
      download_model_to(server.url("/page/model.gguf"), dir_.path(), {}, trusted(server));
  // Both addresses end in model.gguf, so this does not show which of the two the name is taken
  // from.
  EXPECT_EQ(path, dir_ / "model.gguf");
  EXPECT_EQ(read_file(path), "hello");

  // A redirect to plain HTTP is not followed.
  test::expect_error<FileError>(
      [&] { download_model_to(server.url("/downgrade/x.gguf"), dir_.path(), {}, trusted(server)); },
      testing::HasSubstr("Unsupported protocol"));
  EXPECT_FALSE(fs::exists(dir_ / "x.gguf"));
  EXPECT_FALSE(fs::exists(dir_ / "x.gguf.part"));
}

TEST_F(DownloadTest, HttpErrorsFailAndLeaveNoFile) {
  LoopbackHttpsServer server([](const std::string&, LoopbackHttpsServer::Connection& c) {
    // The error page has a body of its own, which must not end up saved as a model.
    c.send("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
  });
  test::expect_error<FileError>(
      [&] { download_model_to(server.url("/missing.gguf"), dir_.path(), {}, trusted(server)); },
      "HTTP Error 404: Not Found");
  EXPECT_TRUE(folder_entries(dir_.path()).empty());
}

TEST_F(DownloadTest, AnUntrustedCertificateIsRefused) {
  LoopbackHttpsServer server([](const std::string&, LoopbackHttpsServer::Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  });
  // Needed only for its certificate file; the download never contacts it.
  LoopbackHttpsServer other([](const std::string&, LoopbackHttpsServer::Connection&) {});
  // Trusting another server's certificate, and trusting the system's
  // authorities only: both refuse the self-signed certificate.
  DownloadOptions system;
  // The certificate file is left unset here, which selects the system's authorities.
  system.timeout = std::chrono::seconds(10);
  for (const DownloadOptions& options : {trusted(other), system}) {
    test::expect_error<FileError>(
        [&] { download_model_to(server.url("/m.gguf"), dir_.path(), {}, options); },
        testing::HasSubstr("certificate"));
  }
  EXPECT_TRUE(folder_entries(dir_.path()).empty());
  // The refusal comes during the TLS handshake, before any request is sent, so the server has
  // recorded none.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloadTest, CancellingDuringABlockedReadEndsTheDownload) {
  // Two promises order the threads: sent_some tells the canceller that data is under way, and
  // release keeps the handler waiting until the download has ended. A promise can be set only
  // once, so the handler must run just once.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> sent_some;
  LoopbackHttpsServer server([&](const std::string&, LoopbackHttpsServer::Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");
    // Only 1000 of the announced 1000000 bytes are sent, so the client keeps waiting for the rest.
    c.send(body_of(1000));
    sent_some.set_value();
    released.wait();  // the read on the other side blocks
  });

  std::atomic<bool> cancel{false};
  // Guards open and observed, which the download's callback writes while the canceller reads open.
  std::mutex mutex;
  DownloadResponse* open = nullptr;
  std::vector<bool> observed;
  DownloadCallbacks callbacks;
  callbacks.cancelled = [&] { return cancel.load(); };
  // Called with the response once it is open and with null when it is withdrawn, hence the
  // expected true, false.
  callbacks.observe_response = [&](DownloadResponse* response) {
    std::lock_guard lock(mutex);
    open = response;
    observed.push_back(response != nullptr);
  };
  std::thread canceller([&] {
    sent_some.get_future().wait();
    // Gives the client time to use up the 1000 bytes and block in its next read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Set before the close, so that cancelled() already answers true when the blocked read breaks
    // off.
    cancel.store(true);
    // Held across the close: the callback needs the same lock to set the pointer to null, so the
    // response cannot be withdrawn between the check and the call.
    std::lock_guard lock(mutex);
    if (open != nullptr)
      open->close();
  });
  test::expect_error<DownloadCancelledError>(
      [&] { download_model_to(server.url("/big.gguf"), dir_.path(), callbacks, trusted(server)); },
      "Model download cancelled");
  canceller.join();
  // Released only after the download has failed, which shows that cancelling ended it and not the
  // server.
  release.set_value();
  EXPECT_EQ(observed, (std::vector<bool>{true, false}));
  EXPECT_TRUE(folder_entries(dir_.path()).empty());
}

TEST_F(DownloadTest, CancelledBeforeTheFirstReadLeavesNothing) {
  LoopbackHttpsServer server([](const std::string&, LoopbackHttpsServer::Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  });
  DownloadCallbacks callbacks;
  // True from the first call, so even a five-byte body that is ready to read must not produce a
  // file.
  callbacks.cancelled = [] { return true; };
  EXPECT_THROW(download_model_to(server.url("/m.gguf"), dir_.path(), callbacks, trusted(server)),
               DownloadCancelledError);
  EXPECT_TRUE(folder_entries(dir_.path()).empty());
}

TEST_F(DownloadTest, AnExistingFileIsKeptWithoutNetworkAccess) {
  { std::ofstream(dir_ / "present.gguf") << "12345"; }
  Progress progress;
  // Nothing listens on port 1: any connection attempt would fail.
  const fs::path path =
      download_model_to("https://127.0.0.1:1/x/present.gguf", dir_.path(), recording(progress));
  EXPECT_EQ(path, dir_ / "present.gguf");
  // A file already present gives a single report, with its own size as both values.
  EXPECT_EQ(progress, (Progress{{5, 5}}));
}

// A file beside the model under the name the download once wrote to, or
// the writer's temporary name, is not the program's to write over or
// remove (no claim); the download goes through beside it. Before, a file
// named "<model>.part" was truncated and removed.
TEST_F(DownloadTest, FilesNamedLikeItsPartFileAreLeftAsTheyAre) {
  { std::ofstream(dir_ / "m.gguf.part") << "the person's"; }
  { std::ofstream(dir_ / ".m.gguf.kelvo-0123abcd.tmp") << "the person's too"; }
  LoopbackHttpsServer server([](const std::string&, LoopbackHttpsServer::Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfresh");
  });
  const fs::path path = download_model_to(server.url("/m.gguf"), dir_.path(), {}, trusted(server));
  EXPECT_EQ(read_file(path), "fresh");
  // The new file joins the two planted ones; "m.gguf" sorts before "m.gguf.part" because it is a
  // prefix of it.
  EXPECT_EQ(folder_entries(dir_.path()),
            (std::vector<std::string>{".m.gguf.kelvo-0123abcd.tmp", "m.gguf", "m.gguf.part"}));
  EXPECT_EQ(read_file(dir_ / "m.gguf.part"), "the person's");
}

TEST_F(DownloadTest, ConnectionFailuresAreFileErrors) {
  test::expect_error<FileError>(
      [&] { download_model_to("https://127.0.0.1:1/m.gguf", dir_.path()); },
      testing::HasSubstr("connect"));
  // The scheme is refused with a message of its own, distinct from the connection failure above.
  test::expect_error<FileError>(
      [&] { download_model_to("http://127.0.0.1:1/m.gguf", dir_.path()); },
      testing::HasSubstr("Unsupported protocol"));
  EXPECT_TRUE(folder_entries(dir_.path()).empty());
}

}  // namespace
}  // namespace kelvo::ai
