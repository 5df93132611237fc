/*
 * Opens TCP connections on the loopback interface, runs TLS over them with OpenSSL and turns raw
 * HTTP/1.1 answers into SyncAnswer values. A TlsClient connects in its constructor, and
 * handshake() must succeed before send() and the reads carry anything useful. The two public reads
 * share one loop, read_until(), and differ only in the test that tells it to stop early.
 * https_call() runs the whole sequence once: connect, handshake, send, read to the end, parse.
 * Failures show up as -1, false, an empty string or status 0.
 */
#include "sync_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <charconv>

#include "support/ignore_sigpipe.hpp"

namespace kelvo::test {

int connect_loopback(unsigned short port, const std::string& source) {
  ignore_sigpipe();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port is picked at connect time, as for an unbound socket, so
  // many short connections do not run out of ports.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  // inet_pton gives 1 only for a well-formed dotted address, so a malformed source stops here and
  // bind is not tried. Binding has to come before connect, because that is what fixes the address
  // the server sees as its peer.
  if (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
    ::close(fd);
    return -1;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TlsClient::TlsClient(unsigned short port, const std::string& source)
    : fd_(connect_loopback(port, source)) {}

TlsClient::~TlsClient() {
  // SSL_set_fd does not hand the descriptor over to OpenSSL, so SSL_free leaves it open and it is
  // closed separately, last. The null checks cover a client whose handshake was never run.
  if (ssl_ != nullptr)
    SSL_free(ssl_);
  if (ctx_ != nullptr)
    SSL_CTX_free(ctx_);
  if (fd_ >= 0)
    ::close(fd_);
}

bool TlsClient::handshake() {
  if (fd_ < 0)
    return false;
  // The socket blocks, so without this limit a server that accepts but never speaks would hang
  // SSL_connect. It stays in force for later reads too.
  timeval tv{10, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // No verify mode is set, and a client context by default completes the handshake even when the
  // certificate chain cannot be verified. That lets a self-signed certificate through; a test
  // compares the fingerprint instead.
  ctx_ = SSL_CTX_new(TLS_client_method());
  ssl_ = SSL_new(ctx_);
  SSL_set_fd(ssl_, fd_);
  if (SSL_connect(ssl_) != 1)
    return false;
  // The get1 call returns its own reference, which is why X509_free follows.
  if (X509* cert = SSL_get1_peer_certificate(ssl_)) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int len = 0;
    X509_digest(cert, EVP_sha256(), md.data(), &len);
    static constexpr std::string_view hex = "0123456789abcdef";
    // Each byte gives two lowercase digits, high half first: 0xa7 becomes "a7". The 32 bytes of
    // SHA-256 make 64 characters.
    for (unsigned int i = 0; i < len; ++i) {
      fingerprint_.push_back(hex[md[i] >> 4]);
      fingerprint_.push_back(hex[md[i] & 15]);
    }
    X509_free(cert);
  }
  return true;
}

void TlsClient::send(std::string_view bytes) {
  if (ssl_ != nullptr && !bytes.empty())
    SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
}

namespace {

// True once `text` holds a whole answer: its head and the body bytes its
// Content-Length announces.
bool whole_answer(std::string_view text) {
  // For "HTTP/1.1 200 OK", a Content-Length of 5 and the body "hello", the blank line is found at
  // 34, so the answer is whole at 34 + 4 + 5 = 43 bytes.
  const auto end = text.find("\r\n\r\n");
  if (end == std::string_view::npos)
    return false;
  const std::string_view head = text.substr(0, end);
  constexpr std::string_view FIELD = "\r\nContent-Length: ";
  const auto at = head.find(FIELD);
  // Stays 0 when the field is absent or has no digits, and the answer then counts as whole once
  // its head is in. The field is matched with this exact spelling and one space.
  std::size_t length = 0;
  if (at != std::string_view::npos)
    std::from_chars(head.data() + at + FIELD.size(), head.data() + head.size(), length);
  return text.size() >= end + 4 + length;
}

}  // namespace

std::string TlsClient::read_answer(std::chrono::milliseconds timeout) {
  // Bytes that arrived beyond the answer are returned with it and not kept for the next call.
  return read_until(timeout, nullptr, whole_answer);
}

std::string TlsClient::read_all(std::chrono::milliseconds timeout,
                                std::chrono::steady_clock::time_point* first_byte) {
  // The test is never satisfied, so only a close, a read error or the deadline ends the loop.
  return read_until(timeout, first_byte, [](std::string_view) { return false; });
}

std::string TlsClient::read_until(std::chrono::milliseconds timeout,
                                  std::chrono::steady_clock::time_point* first_byte,
                                  const std::function<bool(std::string_view)>& enough) {
  std::string out;
  if (ssl_ == nullptr)
    return out;
  const auto until = std::chrono::steady_clock::now() + timeout;
  std::array<char, 16384> buffer{};
  for (;;) {
    // poll sees only the socket, not bytes OpenSSL has already decrypted and holds. Waiting while
    // some are pending could time out with data at hand.
    if (SSL_pending(ssl_) == 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) != 1)
        break;
    }
    const int n = SSL_read(ssl_, buffer.data(), static_cast<int>(buffer.size()));
    // A record that carried no answer bytes (a session ticket) can leave the
    // read waiting out the socket's time-out; the loop's own time rules.
    if (n <= 0 && SSL_get_error(ssl_, n) == SSL_ERROR_WANT_READ)
      continue;
    if (n <= 0)
      break;
    // out is empty only before the first append, so the time is written once, and not at all when
    // nothing arrives.
    if (first_byte != nullptr && out.empty())
      *first_byte = std::chrono::steady_clock::now();
    out.append(buffer.data(), static_cast<std::size_t>(n));
    if (enough(out))
      break;
  }
  return out;
}

bool TlsClient::closed_within(std::chrono::milliseconds timeout) {
  if (fd_ < 0)
    return true;
  // Whatever the server still sends (an answer, its TLS close) is skipped.
  const auto until = std::chrono::steady_clock::now() + timeout;
  // Reads the raw socket beneath TLS, so the encrypted stream cannot be used afterwards. An
  // orderly end (0) and a reset (-1) both count as closed.
  std::array<char, 4096> scratch{};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1)
      return false;
    if (::recv(fd_, scratch.data(), scratch.size(), 0) <= 0)
      return true;
  }
}

SyncAnswer https_call(unsigned short port, std::string_view method, std::string_view target,
                      const std::optional<std::string>& bearer,
                      const std::optional<std::string>& body, const std::string& source) {
  SyncAnswer answer;
  TlsClient client(port, source);
  if (!client.handshake())
    return answer;
  std::string request =
      std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (bearer)
    request += "Authorization: Bearer " + *bearer + "\r\n";
  if (body)
    request += "Content-Length: " + std::to_string(body->size()) + "\r\n";
  request += "\r\n";
  if (body)
    request += *body;
  client.send(request);
  const std::string raw = client.read_all();
  // Taken before the answer is parsed, so the pin is reported even when no complete head came
  // back.
  answer.peer_fingerprint = client.peer_fingerprint();

  const auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos)
    return answer;
  std::string_view head(raw.data(), head_end);
  const auto line_end = head.find("\r\n");
  answer.status_line = std::string(head.substr(0, line_end));
  // In "HTTP/1.1 200 OK" the code sits at positions 9 to 11, hence at least 12 characters. A
  // shorter line leaves status at 0.
  if (answer.status_line.size() >= 12) {
    const std::string_view code = std::string_view(answer.status_line).substr(9, 3);
    std::from_chars(code.data(), code.data() + code.size(), answer.status);
  }
  std::string_view rest =
      line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
  while (!rest.empty()) {
    // The head was cut before its final line break, so the last field has none after it and ends
    // the loop.
    const auto end = rest.find("\r\n");
    const std::string_view field = rest.substr(0, end);
    const auto colon = field.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = field.substr(colon + 1);
      while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
      answer.headers.emplace_back(std::string(field.substr(0, colon)), std::string(value));
    }
    if (end == std::string_view::npos)
      break;
    rest.remove_prefix(end + 2);
  }
  answer.body = raw.substr(head_end + 4);
  // With exceptions switched off, a body that is not JSON gives a discarded value instead of a
  // throw, and text() then returns an empty string.
  answer.json = Json::parse(answer.body, nullptr, false);
  return answer;
}

}  // namespace kelvo::test
