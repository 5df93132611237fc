#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kelvo/core/errors.hpp"
#include "kelvo/sync/request_handler.hpp"

namespace kelvo::sync {

// A request head the HTTP layer refuses, with the status and error code of
// its own answer.
class HttpHeadError : public RuntimeError {
 public:
  HttpHeadError(int status, std::string error_code, std::string message)
      : Error(std::move(message)), status_(status), error_code_(std::move(error_code)) {}
  int status() const { return status_; }
  const std::string& error_code() const { return error_code_; }

 private:
  int status_;
  std::string error_code_;
};

struct ParsedHead {
  SyncHttpRequest request;  // without the client address
  std::string request_line;
  unsigned version = 11;  // 10 for HTTP/1.0, 11 for HTTP/1.1
};

// Parses one request head: the request line and the header fields up to and
// including the empty line. The body is not framed here: Content-Length is
// kept as sent for the request layer, which reads it by its own rules and
// only after its earlier checks; Transfer-Encoding is ignored. Throws
// HttpHeadError (400 malformed, including versions other than HTTP/1.x;
// 431 too large).
ParsedHead parse_request_head(std::string_view head, std::size_t max_bytes = 32 * 1024);

}  // namespace kelvo::sync
