#include "kelvo/sync/https_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "kelvo/sync/certificate.hpp"
#include "kelvo/sync/http_head.hpp"
#include "sync_client.hpp"

namespace kelvo::sync {
namespace {

using namespace std::chrono_literals;

TEST(HttpHead, ParsesTheHeadAndLeavesBodyFramingToTheRequestLayer) {
  const auto parsed = parse_request_head(
      "POST /api/mobile/v1/pair?x=1 HTTP/1.1\r\nHost: a\r\nContent-Length: abc\r\n"
      "Transfer-Encoding: chunked\r\nAuthorization: Bearer  t \r\ncontent-length: 7\r\n\r\n");
  EXPECT_EQ(parsed.request.method, "POST");
  EXPECT_EQ(parsed.request.target, "/api/mobile/v1/pair?x=1");
  EXPECT_EQ(parsed.request_line, "POST /api/mobile/v1/pair?x=1 HTTP/1.1");
  EXPECT_EQ(parsed.version, 11u);
  EXPECT_EQ(parsed.request.header("content-length"), "abc");
  EXPECT_EQ(parsed.request.header("Transfer-Encoding"), std::nullopt);
  EXPECT_EQ(parsed.request.header("Authorization"), "Bearer  t");
  EXPECT_EQ(parsed.request.header("HOST"), "a");
  EXPECT_EQ(parse_request_head("GET / HTTP/1.0\r\n\r\n").version, 10u);
}

TEST(HttpHead, RefusesMalformedHeads) {
  const struct {
    std::string head;
    int status;
  } cases[] = {
      {"HELLO\r\n\r\n", 400},
      {"GET / HTTP/1.1\n\n", 400},
      {"GET /a b HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nNo colon here\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nContent-Length: 5\nX: y\r\n\r\n", 400},
      {"GET / FTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/2.0\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nX: " + std::string(40000, 'a') + "\r\n\r\n", 431},
  };
  for (const auto& c : cases) {
    try {
      parse_request_head(c.head);
      ADD_FAILURE() << c.head.substr(0, 40);
    } catch (const HttpHeadError& error) {
      EXPECT_EQ(error.status(), c.status) << c.head.substr(0, 40);
    }
  }
}

TEST(HttpAnswer, HttpOneZeroFormWithExactlyFourHeaders) {
  using namespace std::chrono;
  const auto at = sys_days{2026y / 12 / 15} + 12h + 51min + 36s;
  EXPECT_EQ(http_date(at), "Tue, 15 Dec 2026 12:51:36 GMT");
  EXPECT_TRUE(server_header_value().starts_with("KELVOMobileSync/1.0 Boost.Beast/"));
  EXPECT_EQ(serialize_response({429, "{}"}, at),
            "HTTP/1.0 429 Too Many Requests\r\n"
            "Server: " +
                server_header_value() +
                "\r\n"
                "Date: Tue, 15 Dec 2026 12:51:36 GMT\r\n"
                "Content-Type: application/json; charset=utf-8\r\n"
                "Content-Length: 2\r\n\r\n{}");
}

using test::connect_loopback;

// True when the peer closed the connection within the time.
bool closed_within(int fd, int millis) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, millis) != 1)
    return false;
  char c = 0;
  return ::recv(fd, &c, 1, 0) <= 0;
}

class HttpsServerTest : public ::testing::Test {
 protected:
  TlsIdentity identity = make_tls_identity({"127.0.0.1"}, std::chrono::system_clock::now());
  CertificateFiles files{identity};

  std::unique_ptr<HttpsServer> make_server(std::size_t max_connections, std::size_t per_address = 8,
                                           std::chrono::milliseconds handshake = 1500ms) {
    HttpsServerOptions options;
    options.bind_address = "127.0.0.1";
    options.handshake_timeout = handshake;
    options.max_connections = max_connections;
    options.max_connections_per_address = per_address;
    auto server = std::make_unique<HttpsServer>(options, [](const SyncHttpRequest&, RequestBody&) {
      return SyncHttpResponse{200, "{}"};
    });
    server->use_certificate(files.certificate_path(), files.key_path());
    return server;
  }
};

TEST_F(HttpsServerTest, ConnectionsBeyondTheCapAreClosedOnArrival) {
  auto server = make_server(2);
  EXPECT_EQ(server->min_tls_version(), TLS1_2_VERSION);
  server->start();
  const int a = connect_loopback(server->port());
  const int b = connect_loopback(server->port());
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  for (int i = 0; i < 100 && server->active_connections() < 2; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server->active_connections(), 2u);

  const int c = connect_loopback(server->port());
  ASSERT_GE(c, 0);
  EXPECT_TRUE(closed_within(c, 500));
  ::close(c);
  // The two silent ones are dropped at the handshake time-out.
  EXPECT_FALSE(closed_within(a, 300));
  EXPECT_TRUE(closed_within(a, 3000));
  EXPECT_TRUE(closed_within(b, 3000));
  ::close(a);
  ::close(b);
  EXPECT_TRUE(server->wait_for_connections(3s));
}

TEST_F(HttpsServerTest, EachAddressHasAShareBelowTheCap) {
  auto server = make_server(3, 2, 30s);
  server->start();
  const struct {
    const char* source;
    bool served;
  } arrivals[] = {
      {"127.0.0.1", true}, {"127.0.0.1", true},  {"127.0.0.1", false},  // beyond its share
      {"127.0.0.2", true}, {"127.0.0.3", false},                        // beyond the cap
  };
  std::vector<int> held;
  for (const auto& arrival : arrivals) {
    const int fd = connect_loopback(server->port(), arrival.source);
    ASSERT_GE(fd, 0);
    if (arrival.served) {
      held.push_back(fd);
      for (int i = 0; i < 200 && server->active_connections() < held.size(); ++i)
        std::this_thread::sleep_for(10ms);
      EXPECT_EQ(server->active_connections(), held.size()) << arrival.source;
    } else {
      EXPECT_TRUE(closed_within(fd, 2000)) << arrival.source;
      ::close(fd);
    }
  }
  // The first address's place comes back when one of its connections ends.
  ::close(held.front());
  held.erase(held.begin());
  for (int i = 0; i < 200 && server->active_connections() > held.size(); ++i)
    std::this_thread::sleep_for(10ms);
  const int again = connect_loopback(server->port(), "127.0.0.1");
  EXPECT_FALSE(closed_within(again, 300));
  held.push_back(again);
  for (const int fd : held)
    ::close(fd);
  EXPECT_TRUE(server->wait_for_connections(3s));
}

TEST_F(HttpsServerTest, StopClosesTheListeningSocket) {
  auto server = make_server(32);
  server->start();
  const unsigned short port = server->port();
  ASSERT_NE(port, 0);
  const int a = connect_loopback(port);
  EXPECT_GE(a, 0);
  ::close(a);
  server->stop();
  server->stop();
  EXPECT_EQ(connect_loopback(port), -1);
  EXPECT_THROW(server->start(), RuntimeError);
}

TEST_F(HttpsServerTest, RefusesToServeWithoutACertificate) {
  HttpsServerOptions options;
  options.bind_address = "127.0.0.1";
  const auto answer = [](const SyncHttpRequest&, RequestBody&) { return SyncHttpResponse{}; };
  HttpsServer server(options, answer);
  EXPECT_THROW(server.start(), RuntimeError);
  EXPECT_THROW(server.use_certificate(files.folder() / "missing.pem", files.key_path()),
               RuntimeError);
  options.bind_address = "not-an-address";
  EXPECT_THROW(HttpsServer(options, answer), RuntimeError);
}

}  // namespace
}  // namespace kelvo::sync
