/*
 * Turns a request head and a body read on demand into a status and a JSON answer. handle() wraps
 * dispatch() and maps what it throws to a status; dispatch() runs the checks, then calls the
 * service operation of the matched route. The token and the parsed document are filled in on the
 * way, each only for the routes that need it, and the operations rely on that. The free functions
 * split targets, queries and headers, and check text before it is parsed.
 */
#include "kelvo/sync/request_handler.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "kelvo/core/logging.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/sync/addresses.hpp"
#include "kelvo/sync/log.hpp"

namespace kelvo::sync {

namespace {

// dispatch() tests only for Bearer; None and Pairing take the same way through it.
enum class Auth { None, Pairing, Bearer };

enum class Operation {
  Status,
  Pair,
  MasterData,
  Snapshot,
  Changes,
  Ack,
  PushTransactions,
  PushCatalog
};

struct Route {
  std::string_view method;
  std::string_view path;
  Auth auth;
  Operation operation;
};

// An operation that uses the token needs Auth::Bearer, and one that uses the body needs POST,
// because dispatch() dereferences both without a further test. A path must also match its key in
// RATE_LIMIT_RULES() exactly, or the route runs without a limit.
constexpr std::array<Route, 8> ROUTES{{
    {"GET", "/api/mobile/v1/status", Auth::None, Operation::Status},
    {"POST", "/api/mobile/v1/pair", Auth::Pairing, Operation::Pair},
    {"GET", "/api/mobile/v1/master-data", Auth::Bearer, Operation::MasterData},
    {"GET", "/api/mobile/v1/snapshot", Auth::Bearer, Operation::Snapshot},
    {"GET", "/api/mobile/v1/transactions/changes", Auth::Bearer, Operation::Changes},
    {"POST", "/api/mobile/v1/transactions/ack", Auth::Bearer, Operation::Ack},
    {"POST", "/api/mobile/v1/transactions/push", Auth::Bearer, Operation::PushTransactions},
    {"POST", "/api/mobile/v1/catalog/push", Auth::Bearer, Operation::PushCatalog},
}};

// A body larger than the limit.
class PayloadTooLarge : public RuntimeError {
 public:
  PayloadTooLarge() : Error("Request body too large.") {}
};

bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && core::ascii_lower(a) == core::ascii_lower(b);
}

SyncHttpResponse json_answer(int status, const Json& body) {
  return {status, write_json(body, JsonStyle::Api)};
}

SyncHttpResponse internal_error(std::string_view method, const std::exception& error) {
  sync_log().error("Unexpected mobile sync {} failure: {}", method, error.what());
  Json body;
  body["error"] = error.what();
  body["error_code"] = "internal_error";
  return json_answer(500, body);
}

// Callers pass the text as received, so the message quotes blanks and sign too.
[[noreturn]] void invalid_int(std::string_view text) {
  throw ValueError("invalid literal for int() with base 10: " + core::repr(text));
}

// A whole number the way the query and Content-Length are read. Values
// beyond 64 bits saturate, so a huge length is still "too large".
std::int64_t read_whole_number(std::string_view text) {
  // When this gives nothing, the text may still be well-formed digits. The scan below takes those
  // as out of range and throws for the rest.
  if (const auto value = core::parse_int(text))
    return *value;
  std::string_view rest = core::strip(text);
  const bool negative = rest.starts_with('-');
  if (rest.starts_with('-') || rest.starts_with('+'))
    rest.remove_prefix(1);
  // Digits with single underscores between them.
  bool after_digit = false;
  // An underscore must follow a digit, so "1__0" fails at its second underscore and "_1" at its
  // first character.
  for (const char c : rest) {
    if (c >= '0' && c <= '9') {
      after_digit = true;
    } else if (c == '_' && after_digit) {
      after_digit = false;
    } else {
      invalid_int(text);
    }
  }
  // Catches what the loop lets through: an empty text, a lone sign and a trailing underscore as in
  // "5_".
  if (!after_digit)
    invalid_int(text);
  // Twenty nines end here as the largest 64-bit value, and with a minus sign as the smallest.
  return negative ? std::numeric_limits<std::int64_t>::min()
                  : std::numeric_limits<std::int64_t>::max();
}

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass, so "%2B" becomes a plus sign that is not turned into a blank
// afterwards. "%41" gives 4 * 16 + 1 = 65, the letter A. A malformed or cut-off escape such as
// "%zz" or a final "%4" is kept as written.
std::string unquote_plus(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The first pair of that name decides, even if later ones differ. Since parse_query() drops pairs
// without a value, "limit=&limit=20" yields 20.
std::int64_t query_int(const std::vector<std::pair<std::string, std::string>>& query,
                       std::string_view name, std::int64_t fallback) {
  for (const auto& [key, value] : query) {
    if (key != name)
      continue;
    return value.empty() ? fallback : read_whole_number(value);
  }
  return fallback;
}

}  // namespace

std::optional<std::string> SyncHttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequal(key, name))
      return value;
  }
  return std::nullopt;
}

std::string StringBody::read(std::size_t size) {
  // offset_ never passes the end, so the subtraction cannot wrap; once all is read, each call
  // returns an empty string.
  const std::size_t n = std::min(size, data_.size() - offset_);
  std::string out = data_.substr(offset_, n);
  offset_ += n;
  return out;
}

std::string layer_error_body(std::string_view message, std::string_view error_code) {
  Json body;
  body["error"] = message;
  body["error_code"] = error_code;
  return write_json(body, JsonStyle::Api);
}

Json error_envelope(const MobileSyncError& error) {
  Json body;
  body["error"] = error.message();
  body["error_code"] = error.error_code();
  // handle() catches the base type, so the wait time has to be recovered from the dynamic type.
  if (const auto* limited = dynamic_cast<const MobileSyncRateLimitError*>(&error)) {
    body["retry_after_seconds"] = limited->retry_after_seconds();
  }
  if (error.details())
    body["details"] = *error.details();
  if (error.canonical())
    body["canonical"] = *error.canonical();
  return body;
}

namespace {

// Both views point into the target passed to split_target() and are valid only as long as its
// characters are; request_path() and request_query() therefore return copies.
struct TargetParts {
  std::string_view path;
  std::string_view query;
};

TargetParts split_target(std::string_view url) {
  // Scheme: a letter, then letters, digits, "+", "-" or ".", up to ":".
  if (const auto colon = url.find(':'); colon != std::string_view::npos && colon > 0) {
    const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    bool scheme = is_alpha(url.front());
    // Every character before the colon must fit a scheme, so a path like "/a:b" stays whole.
    for (std::size_t i = 0; scheme && i < colon; ++i) {
      const char c = url[i];
      scheme = is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    }
    if (scheme)
      url.remove_prefix(colon + 1);
  }
  // An authority with nothing after it leaves an empty path, which matches no route.
  if (url.starts_with("//")) {
    const auto end = url.find_first_of("/?#", 2);
    url = end == std::string_view::npos ? std::string_view{} : url.substr(end);
  }
  // The fragment goes before the query is split off, so a "?" behind "#" does not start a query.
  if (const auto hash = url.find('#'); hash != std::string_view::npos)
    url = url.substr(0, hash);
  TargetParts parts{url, {}};
  if (const auto q = url.find('?'); q != std::string_view::npos) {
    parts.path = url.substr(0, q);
    parts.query = url.substr(q + 1);
  }
  return parts;
}

}  // namespace

std::string request_path(std::string_view target) {
  return std::string(split_target(target).path);
}

std::string request_query(std::string_view target) {
  return std::string(split_target(target).query);
}

// Pieces are split before they are decoded, so an escaped "&" or "=" stays part of its name or
// value. Only the first "=" separates: "a=1=2" gives the value "1=2". An empty query gives an
// empty list.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  for (;;) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (const auto eq = piece.find('='); eq != std::string_view::npos && eq + 1 < piece.size()) {
      out.emplace_back(unquote_plus(piece.substr(0, eq)), unquote_plus(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos)
      break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

std::optional<std::string> read_bearer_token(const SyncHttpRequest& request, bool required) {
  const std::string header(core::strip(request.header("Authorization").value_or("")));
  // The scheme is matched with its case, so "bearer x" is treated like a missing header.
  if (!header.starts_with("Bearer ")) {
    if (required)
      throw MobileSyncAuthError("Authorization header is missing.");
    return std::nullopt;
  }
  std::string token(core::strip(std::string_view(header).substr(7)));
  if (token.empty()) {
    if (required)
      throw MobileSyncAuthError("Authorization token is missing.");
    return std::nullopt;
  }
  return token;
}

// Walks the text one character at a time: the lead byte sets how many continuation bytes must
// follow and which range the first of them may have. Stops at the first fault.
std::optional<std::string> utf8_decode_error(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xbf;
    // 0xc0 and 0xc1 could only start overlong forms, and bytes above 0xf4 lie past U+10FFFF; like
    // stray continuation bytes, they end in the invalid start branch.
    if (lead >= 0xc2 && lead <= 0xdf) {
      need = 1;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      need = 2;
      // A smaller second byte would be an overlong form of a character below U+0800.
      if (lead == 0xe0)
        lo = 0xa0;
      // A larger second byte would encode a surrogate, from U+D800 on.
      if (lead == 0xed)
        hi = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      need = 3;
      // A smaller second byte would be an overlong form of a character below U+10000.
      if (lead == 0xf0)
        lo = 0x90;
      // A larger second byte would pass U+10FFFF, the last code point.
      if (lead == 0xf4)
        hi = 0x8f;
    } else {
      return fmt::format(
          "'utf-8' codec can't decode byte 0x{:02x} in position {}: invalid start byte", lead, i);
    }
    std::size_t got = 1;
    // `got` counts the lead and the continuation bytes accepted so far, so a fault names i to i +
    // got - 1 without the offending byte. For e2 82 41 at position 0, the third byte fails with
    // got = 2 and the message says 0-1.
    for (; got <= need; ++got) {
      if (i + got >= bytes.size()) {
        if (got == 1) {
          return fmt::format(
              "'utf-8' codec can't decode byte 0x{:02x} in position {}: unexpected end of data",
              lead, i);
        }
        return fmt::format(
            "'utf-8' codec can't decode bytes in position {}-{}: unexpected end of data", i,
            i + got - 1);
      }
      const unsigned char next = byte(i + got);
      const unsigned char first_lo = got == 1 ? lo : 0x80;
      const unsigned char first_hi = got == 1 ? hi : 0xbf;
      if (next < first_lo || next > first_hi) {
        if (got == 1) {
          return fmt::format(
              "'utf-8' codec can't decode byte 0x{:02x} in position {}: invalid continuation byte",
              lead, i);
        }
        return fmt::format(
            "'utf-8' codec can't decode bytes in position {}-{}: invalid continuation byte", i,
            i + got - 1);
      }
    }
    i += need + 1;
  }
  return std::nullopt;
}

// The service and the limiter are held by reference and must outlive the handler. An empty
// json_reader is replaced by JsonDocument::parse, so read_json_body() can call it untested.
MobileSyncRequestHandler::MobileSyncRequestHandler(MobileSyncApi& service,
                                                   MobileSyncRateLimiter& limiter,
                                                   RequestLimits limits, JsonBodyReader json_reader)
    : service_(service),
      limiter_(limiter),
      limits_(limits),
      json_reader_(json_reader ? std::move(json_reader) : JsonBodyReader(JsonDocument::parse)) {}

SyncHttpResponse MobileSyncRequestHandler::handle(const SyncHttpRequest& request,
                                                  RequestBody& body) const {
  if (request.method != "GET" && request.method != "POST") {
    return {501,
            layer_error_body(fmt::format("Unsupported method ({})", core::repr(request.method)),
                             "not_implemented")};
  }
  try {
    // The clauses below run from specific to general; a new exception type with its own status
    // needs a clause above the one for std::exception.
    return dispatch(request, body);
  } catch (const MobileSyncError& error) {
    return json_answer(error.status(), error_envelope(error));
  } catch (const PayloadTooLarge& error) {
    return {413, layer_error_body(error.message(), "payload_too_large")};
  } catch (const RequestTimeout& error) {
    return {408, layer_error_body(error.message(), "request_timeout")};
  } catch (const ClientDisconnected&) {
    // Without this clause the next one would turn a lost connection into a 500 answer.
    throw;
  } catch (const std::exception& error) {
    return internal_error(request.method, error);
  }
}

SyncHttpResponse MobileSyncRequestHandler::dispatch(const SyncHttpRequest& request,
                                                    RequestBody& body) const {
  // Comes first, so a refused address uses up no rate-limit slot.
  if (!is_lan_or_loopback_address(request.client_address)) {
    throw MobileSyncForbiddenError(
        "The mobile sync service only accepts loopback and LAN requests.");
  }
  const TargetParts parts = split_target(request.target);
  // Method and path must match together: a POST to a GET route finds nothing and gets 404.
  const auto route = std::find_if(ROUTES.begin(), ROUTES.end(), [&](const Route& r) {
    return r.method == request.method && r.path == parts.path;
  });
  if (route == ROUTES.end()) {
    Json missing;
    missing["error"] = "Endpoint not found";
    missing["error_code"] = "not_found";
    return json_answer(404, missing);
  }

  const auto& rules = RATE_LIMIT_RULES();
  const auto rule = rules.find(route->path);
  std::optional<std::string> token;
  // Whether `token` names a live session, once asked.
  std::optional<bool> live;
  // The token is part of the limiter's key, so it is read before authentication. It is not
  // required yet: a request without one must be counted before it is refused.
  if (rule != rules.end() && rule->second.include_token) {
    token = read_bearer_token(request, false);
    // Without a token this is false, not unset; `live` stays unset only when the rule does not ask
    // for the token.
    live = token && service_.has_session(*token);
  }
  // A token that names no session counts as none: invented tokens share
  // their address's anonymous window instead of opening one each.
  check_rate_limit(limiter_, route->path, request.client_address,
                   live.value_or(false) ? token : std::nullopt);
  if (route->auth == Auth::Bearer) {
    // Read again, now as required, so a missing token throws here and `token` is set for the
    // operations below.
    token = read_bearer_token(request, true);
    // Asks only if the limiter step did not, which keeps it to one session look-up per request.
    if (!live)
      live = service_.has_session(*token);
    if (!*live)
      throw MobileSyncAuthError(SESSION_MISSING_MESSAGE);
  }

  std::optional<JsonDocument> document;
  // Each POST route gets a document, which the operations below dereference; a body sent with GET
  // is not read.
  if (request.method == "POST")
    document = read_json_body(request, body);

  Json answer;
  switch (route->operation) {
    case Operation::Status:
      answer = service_.status_payload();
      break;
    case Operation::Pair:
      answer = service_.pair_device(*document);
      break;
    case Operation::MasterData:
      answer = service_.master_data_payload(*token);
      break;
    case Operation::Snapshot:
      answer = service_.snapshot_payload(*token);
      break;
    case Operation::Changes: {
      const auto query = parse_query(parts.query);
      // Both numbers are passed on as read, so changes_payload() can receive negative or saturated
      // values.
      const std::int64_t after = query_int(query, "after_event_id", 0);
      const std::int64_t limit = query_int(query, "limit", 500);
      answer = service_.changes_payload(*token, after, limit);
      break;
    }
    case Operation::Ack:
      answer = service_.ack_payload(*token, *document);
      break;
    case Operation::PushTransactions:
      answer = service_.push_transactions(*token, *document);
      break;
    case Operation::PushCatalog:
      answer = service_.push_catalog(*token, *document);
      break;
  }
  return json_answer(200, answer);
}

// A missing, empty, zero or negative Content-Length leaves the body unread and stands for an empty
// object, so the operation still gets a document.
JsonDocument MobileSyncRequestHandler::read_json_body(const SyncHttpRequest& request,
                                                      RequestBody& body) const {
  std::string length_text = request.header("Content-Length").value_or("");
  if (length_text.empty())
    length_text = "0";
  const std::int64_t length = read_whole_number(length_text);
  std::string bytes = "{}";
  if (length > 0) {
    // The cast cannot wrap because length is positive here. A body of exactly the limit passes,
    // and a length saturated by read_whole_number() is refused.
    if (static_cast<std::uint64_t>(length) > limits_.max_body_bytes)
      throw PayloadTooLarge();
    // May return fewer bytes than announced; what did arrive goes through the same checks.
    bytes = body.read(static_cast<std::size_t>(length));
  }
  // Tested ahead of the JSON reader, so bad bytes are reported with their position and not as
  // "Invalid JSON body."
  if (const auto problem = utf8_decode_error(bytes))
    throw EncodingError(*problem);
  JsonDocument document;
  try {
    document = json_reader_(bytes);
  } catch (const JsonParseError&) {
    throw MobileSyncError("Invalid JSON body.");
  }
  // Valid JSON such as a list or a bare number stops here, so the operations only see objects.
  if (!document.value().is_object()) {
    throw MobileSyncError("The request body must be a JSON object.");
  }
  return document;
}

}  // namespace kelvo::sync
