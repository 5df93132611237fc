/*
 * Parses the head of an HTTP request into method, target, version and headers, with Boost.Beast
 * doing the syntax check. The head is first copied line by line without its body-framing fields,
 * so the parser expects no body, then the copy is parsed in one call and must be used up exactly.
 * Failures are thrown with status 431 for size and 400 for syntax.
 */
#include "kelvo/sync/http_head.hpp"

#include <boost/beast/http.hpp>

#include "kelvo/core/text.hpp"

namespace kelvo::sync {

namespace http = boost::beast::http;

namespace {

bool is_framing_field(std::string_view name) {
  const std::string lower = core::ascii_lower(core::strip(name));
  return lower == "content-length" || lower == "transfer-encoding";
}

std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

[[noreturn]] void malformed() {
  throw HttpHeadError(400, "bad_request", "Bad request syntax.");
}

}  // namespace

ParsedHead parse_request_head(std::string_view head, std::size_t max_bytes) {
  if (head.size() > max_bytes) {
    throw HttpHeadError(431, "header_too_large", "Request header fields too large.");
  }
  // The copy handed to the parser leaves out the fields that frame a body,
  // so it ends after the head; the first Content-Length is kept as sent.
  std::string copy;
  copy.reserve(head.size());
  std::optional<std::string> content_length;
  std::string_view rest = head;
  bool first_line = true;
  bool dropping = false;
  while (!rest.empty()) {
    const auto eol = rest.find("\r\n");
    const std::string_view line = rest.substr(0, eol == std::string_view::npos ? rest.size() : eol);
    const std::string_view with_end =
        rest.substr(0, eol == std::string_view::npos ? rest.size() : eol + 2);
    rest.remove_prefix(with_end.size());
    if (first_line || line.empty()) {
      first_line = false;
      dropping = false;
      copy.append(with_end);
      continue;
    }
    // A line that starts with a space or tab continues the field above, so it is kept or dropped
    // along with it.
    const bool continuation = line.front() == ' ' || line.front() == '\t';
    if (!continuation) {
      const auto colon = line.find(':');
      dropping = colon != std::string_view::npos && is_framing_field(line.substr(0, colon));
      if (dropping && !content_length &&
          core::ascii_lower(line.substr(0, colon)) == "content-length") {
        // The first one wins; "Content-Length:  42 " is stored as "42", still as text.
        content_length = std::string(trim_ows(line.substr(colon + 1)));
      }
    }
    // The parser does not see dropped lines, so a stray CR or LF inside one is rejected here.
    if (dropping && line.find_first_of("\r\n") != std::string_view::npos)
      malformed();
    if (!dropping) {
      copy.append(with_end);
    }
  }

  http::request_parser<http::empty_body> parser;
  // The size check at the top is the real limit; the 64 spare bytes keep the parser from refusing
  // a head that just fits.
  parser.header_limit(static_cast<std::uint32_t>(max_bytes + 64));
  parser.eager(true);
  boost::beast::error_code ec;
  const std::size_t used = parser.put(boost::asio::buffer(copy.data(), copy.size()), ec);
  if (ec == http::error::header_limit) {
    throw HttpHeadError(431, "header_too_large", "Request header fields too large.");
  }
  // A head without its closing blank line is refused, and so are bytes left over after it.
  if (ec || !parser.is_header_done() || used != copy.size())
    malformed();

  const auto& message = parser.get();
  ParsedHead parsed;
  parsed.version = message.version();
  const auto method = message.method_string();
  const auto target = message.target();
  parsed.request.method.assign(method.data(), method.size());
  parsed.request.target.assign(target.data(), target.size());
  parsed.request_line = std::string(head.substr(0, head.find("\r\n")));
  for (const auto& field : message) {
    const auto name = field.name_string();
    const auto value = field.value();
    parsed.request.headers.emplace_back(std::string(name.data(), name.size()),
                                        std::string(value.data(), value.size()));
  }
  // Added after the parsed fields, so it comes last whatever its place in the request.
  if (content_length)
    parsed.request.headers.emplace_back("Content-Length", *content_length);
  return parsed;
}

}  // namespace kelvo::sync
