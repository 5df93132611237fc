/*
 * Drives the request handler in memory, with a fake service behind it and a hand-moved clock under
 * its rate limiter. A described call becomes a request and a counting body, passes through the
 * handler and comes back as status and text. The tests pin down the order of the checks: client
 * address, then route, then rate limit, then session, then body or query, and the service last.
 * Counters for body reads, parses and service calls prove how far a refused request got. The
 * limiter, the UTF-8 check and the target parsing are also tested by themselves.
 */
#include "kelvo/sync/request_handler.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "kelvo/core/logging.hpp"
#include "kelvo/core/money.hpp"

namespace kelvo::sync {
namespace {

using namespace std::chrono_literals;

// Records what reaches the service and answers as told.
class FakeService : public MobileSyncApi {
 public:
  // Names of the calls that reached the service, in order. An empty list proves that the handler
  // refused the request by itself.
  std::vector<std::string> calls;
  Json last_body;
  std::string last_token;
  // -1 means that no change request arrived. It differs from the values the handler passes when
  // the query is empty, 0 and 500, so a refused query can be told from a defaulted one.
  std::int64_t last_after = -1;
  std::int64_t last_limit = -1;
  // Tests replace this to choose the answer or to throw. It runs after the call has been noted, so
  // a call that ends in an exception is still on record.
  std::function<Json()> answer = [] { return Json{{"ok", true}}; };
  // Which tokens name a live session; every one unless a test says so.
  std::function<bool(const std::string&)> live = [](const std::string&) { return true; };

  // Not noted in calls, so the handler may ask about a session without spoiling a test that
  // expects an empty list.
  bool has_session(const std::string& token) override { return live(token); }
  Json status_payload() override { return record("status"); }
  Json pair_device(const JsonDocument& body) override { return record("pair", body); }
  Json master_data_payload(const std::string& token) override {
    return record("master-data", token);
  }
  Json snapshot_payload(const std::string& token) override { return record("snapshot", token); }
  // Keeps the numbers as the handler parsed them, so the tests can check defaults and decoding
  // without a database.
  Json changes_payload(const std::string& token, std::int64_t after, std::int64_t limit) override {
    last_after = after;
    last_limit = limit;
    return record("changes", token);
  }
  Json ack_payload(const std::string& token, const JsonDocument& body) override {
    return record("ack", token, body);
  }
  Json push_transactions(const std::string& token, const JsonDocument& body) override {
    return record("push", token, body);
  }
  Json push_catalog(const std::string& token, const JsonDocument& body) override {
    return record("catalog", token, body);
  }

 private:
  // The other overloads store their token or body and end up here, so a call is noted exactly once
  // whichever one it came through.
  Json record(const char* name) {
    calls.emplace_back(name);
    return answer();
  }
  Json record(const char* name, const JsonDocument& body) {
    last_body = body.value();
    return record(name);
  }
  Json record(const char* name, const std::string& token) {
    last_token = token;
    return record(name);
  }
  // Stores the token itself and leaves the body to the overload above, which in turn calls the one
  // that takes a name alone.
  Json record(const char* name, const std::string& token, const JsonDocument& body) {
    last_token = token;
    return record(name, body);
  }
};

// A body that counts what was read from it.
class CountingBody : public RequestBody {
 public:
  explicit CountingBody(std::string data) : inner_(std::move(data)) {}
  // Counts calls and not bytes, so zero means the body was not touched at all, not even by a read
  // that returned nothing.
  std::string read(std::size_t size) override {
    ++reads;
    return inner_.read(size);
  }
  int reads = 0;

 private:
  StringBody inner_;
};

class RequestHandlerTest : public ::testing::Test {
 protected:
  // The limiter takes its time from this member through a lambda, so adding to it moves the
  // windows without any waiting.
  std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
  FakeService service;
  MobileSyncRateLimiter limiter{[this] { return now; }};
  int parses = 0;
  // The body limit is small, so a declared length of 1025 is already too large. The wrapped parser
  // works as usual but counts its runs, which shows whether a refused request was ever parsed.
  MobileSyncRequestHandler handler{service, limiter, RequestLimits{.max_body_bytes = 1024},
                                   [this](std::string_view text) {
                                     ++parses;
                                     return JsonDocument::parse(text);
                                   }};

  // The factories below fill the members by position, so their order must stay method, target,
  // client, headers, body. The setters return a reference to the object, which for a temporary
  // lasts until the end of the full expression, long enough for send() to use it.
  struct Call {
    std::string method = "GET";
    std::string target;
    std::string client = "192.168.1.30";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    static Call get(std::string target) {
      return {"GET", std::move(target), "192.168.1.30", {}, {}};
    }
    static Call make(std::string method, std::string target) {
      return {std::move(method), std::move(target), "192.168.1.30", {}, {}};
    }
    Call& from(std::string c) {
      client = std::move(c);
      return *this;
    }
    // Replaces the whole header list instead of adding to it, so a second call discards the
    // headers of the first.
    Call& with(std::vector<std::pair<std::string, std::string>> h) {
      headers = std::move(h);
      return *this;
    }
    Call& sending(std::string b) {
      body = std::move(b);
      return *this;
    }
  };

  // Sends the call exactly as described and adds no Content-Length, so a body without that header
  // is treated as absent. The read count is handed out only when the caller passes a pointer.
  SyncHttpResponse send(const Call& call, int* reads = nullptr) {
    SyncHttpRequest request{call.method, call.target, call.client, call.headers};
    CountingBody body(call.body);
    auto response = handler.handle(request, body);
    if (reads != nullptr)
      *reads = body.reads;
    return response;
  }

  // Adds the true length of the body behind the given headers. Tests that need a false or missing
  // length have to use send() instead.
  SyncHttpResponse post(const std::string& target, const std::string& body,
                        std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("Content-Length", std::to_string(body.size()));
    return send(Call::make("POST", target).with(headers).sending(body));
  }
};

constexpr const char* STATUS = "/api/mobile/v1/status";
constexpr const char* PAIR = "/api/mobile/v1/pair";
constexpr const char* PUSH = "/api/mobile/v1/transactions/push";
constexpr const char* CHANGES = "/api/mobile/v1/transactions/changes";
constexpr const char* MASTER = "/api/mobile/v1/master-data";

TEST_F(RequestHandlerTest, ClientsOutsideTheLanGet403OnEveryPath) {
  // A public address, one from the range shared by carriers, an empty string and a multicast
  // address: none of them is loopback or private LAN.
  for (const char* client : {"8.8.8.8", "100.64.0.7", "", "224.0.0.1"}) {
    // The unknown path gets 403 too, not 404, because the address is checked before the route. An
    // outside client cannot learn which paths exist.
    for (const char* target : {STATUS, "/nowhere"}) {
      const auto r = send(Call::get(target).from(client));
      EXPECT_EQ(r.status, 403) << client;
      EXPECT_EQ(r.body,
                R"({"error": "The mobile sync service only accepts loopback and LAN requests.", )"
                R"("error_code": "lan_only"})");
    }
  }
  EXPECT_TRUE(service.calls.empty());
  // Blanks around the address are ignored. The address on the next line belongs to the last part
  // of its private block, so the whole block must be accepted and not just its start.
  EXPECT_EQ(send(Call::get(STATUS).from(" 127.0.0.1 ")).status, 200);
  EXPECT_EQ(send(Call::get(STATUS).from("172.31.0.9")).status, 200);
}

TEST_F(RequestHandlerTest, OnlyExactPathsAndMethodsAreRoutedAndMissesAreNotCounted) {
  // A known path with the wrong method is a plain 404. A trailing slash, other letter case or a
  // percent-escaped letter also misses, since the path is compared as it was sent, without
  // decoding.
  const Call misses[] = {
      Call::get(PAIR),
      Call::get("/api/mobile/v1/status/"),
      Call::get("/API/mobile/v1/status"),
      Call::make("POST", STATUS),
      Call::get("/api/mobile/v1/%73tatus"),
      Call::make("POST", "/api/mobile/v1/pair/"),
  };
  // Each round holds two misses aimed at pairing, which makes six over three rounds. Were they
  // counted, the limit of five would be used up and the pairings below would get 429.
  for (int round = 0; round < 3; ++round) {
    for (const auto& call : misses) {
      const auto r = send(call);
      EXPECT_EQ(r.status, 404) << call.target;
      EXPECT_EQ(r.body, R"({"error": "Endpoint not found", "error_code": "not_found"})");
    }
  }
  // None of the misses used up the five pairings of the minute.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(post(PAIR, "{}").status, 200);
  // The query and an absolute form do not change the route.
  EXPECT_EQ(send(Call::get(std::string(STATUS) + "?x=1#frag")).status, 200);
  EXPECT_EQ(send(Call::get(std::string("https://192.168.1.2:4443") + STATUS)).status, 200);
}

TEST_F(RequestHandlerTest, PairingIsLimitedToFivePerMinutePerClient) {
  // The five pairings fall at 0, 1, 2, 3 and 4 seconds, and the clock ends at 5. The spacing
  // matters later, when the first of them leaves the window before the others.
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(post(PAIR, "{}").status, 200);
    now += 1s;
  }
  now += 500ms;
  auto r = post(PAIR, "{}");
  EXPECT_EQ(r.status, 429);
  // The first of the five was 5.5 s ago: 54.5 s left, taken up to 55.
  EXPECT_EQ(r.body,
            R"({"error": "Too many mobile sync requests. Retry after the rate-limit window )"
            R"(resets.", "error_code": "rate_limited", "retry_after_seconds": 55, )"
            R"("details": {"retry_after_seconds": 55}})");
  // Another client is not affected.
  EXPECT_EQ(send(Call::make("POST", PAIR).from("192.168.1.31")).status, 200);
  // One minute after the first of the five, a pairing is allowed again.
  now += 54500ms;
  // At 60 seconds the pairing from second 0 has left the window and frees one place. The refused
  // attempt at 5.5 seconds took none, or the window would still be full here.
  EXPECT_EQ(post(PAIR, "{}").status, 200);
  // The window slides instead of starting afresh: those from seconds 1 to 4 and the one just made
  // are five again. A fixed window would have let this one through.
  EXPECT_EQ(post(PAIR, "{}").status, 429);
  // Five at the start, one from the other client and one after the minute. The refused ones did
  // not reach the service.
  EXPECT_EQ(service.calls.size(), 7u);
}

TEST_F(RequestHandlerTest, PushesAreLimitedPerTokenAndAnonymousOnesShareABucket) {
  const std::pair<std::string, std::string> alice{"Authorization", "Bearer alice"};
  // The clock stands still, so all thirty fall into one window and the next one must fail.
  for (int i = 0; i < 30; ++i)
    ASSERT_EQ(post(PUSH, "{}", {alice}).status, 200);
  EXPECT_EQ(post(PUSH, "{}", {alice}).status, 429);
  EXPECT_EQ(post(PUSH, "{}", {{"Authorization", "Bearer bob"}}).status, 200);
  EXPECT_EQ(service.last_token, "bob");

  // Without a usable token: 401 while the shared bucket allows, then 429.
  int reads = 0;
  // Even rounds send no Authorization header and odd ones a scheme other than Bearer. That is
  // fifteen of each, so neither kind alone would fill thirty; the 429 after the loop shows that
  // they share one window.
  for (int i = 0; i < 30; ++i) {
    Call anonymous = Call::make("POST", PUSH).sending("{}");
    anonymous.with({{"Content-Length", "2"}, {"X", "y"}});
    if (i % 2)
      anonymous.headers[1] = {"Authorization", "Basic alice"};
    const auto r = send(anonymous, &reads);
    ASSERT_EQ(r.status, 401);
    EXPECT_EQ(reads, 0) << "the body is read only after the token";
  }
  EXPECT_EQ(post(PUSH, "{}").status, 429);
}

TEST_F(RequestHandlerTest, InventedTokensShareTheAnonymousPushWindowOfTheirAddress) {
  // Tokens beginning with "live" have a session and the rest are invented, so one bearer helper
  // serves both kinds.
  service.live = [](const std::string& token) { return token.starts_with("live"); };
  const auto bearer = [](const std::string& token) {
    return std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer " + token}};
  };
  const struct {
    const char* route;
    int limit;
  } routes[] = {{PUSH, 30}, {"/api/mobile/v1/catalog/push", 60}};
  // The invented tokens are all different. Counted by token, each would have a fresh window and
  // the limit would never be reached; the 429 after the loop shows that they are counted together.
  for (const auto& r : routes) {
    for (int i = 0; i < r.limit; ++i)
      ASSERT_EQ(post(r.route, "{}", bearer("made-up-" + std::to_string(i))).status, 401) << i;
    EXPECT_EQ(post(r.route, "{}", bearer("made-up-again")).status, 429) << r.route;
    EXPECT_EQ(post(r.route, "{}").status, 429) << "no token shares the window";
    EXPECT_EQ(post(r.route, "{}", bearer("live-1")).status, 200) << "a session has its own";
    // Same made-up token, other address: 401 instead of 429, so the shared window belongs to the
    // address and one noisy client does not block its neighbours.
    EXPECT_EQ(send(Call::make("POST", r.route).with(bearer("made-up")).from("192.168.1.31")).status,
              401)
        << "another address has its own";
  }
  // Just the two posts with a live session, one for each route, got as far as the parser.
  EXPECT_EQ(parses, 2);
}

// A route that needs a session answers a token without one before anything
// of the body or the query is looked at, so a request that is bad in both
// ways gets the session error.
TEST_F(RequestHandlerTest, ATokenWithoutASessionIsRefusedBeforeTheBody) {
  service.live = [](const std::string& token) { return token == "live"; };
  // Apart from the first two, the rows are faulty in their query, body or declared length. Each is
  // sent once without a session and once with one, and the last column shows the fault that is
  // found when the session is good.
  const struct {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int with_session;  // the status the same request gets with a session
  } cases[] = {
      {"GET", MASTER, {}, "", 200},
      {"GET", "/api/mobile/v1/snapshot", {}, "", 200},
      {"GET", std::string(CHANGES) + "?limit=ten", {}, "", 500},
      {"POST", "/api/mobile/v1/transactions/ack", {{"Content-Length", "4"}}, "{'a'", 400},
      {"POST", PUSH, {{"Content-Length", "3"}}, "[1]", 400},
      {"POST", PUSH, {{"Content-Length", "99999999"}}, "{}", 413},
      {"POST", "/api/mobile/v1/catalog/push", {{"Content-Length", "abc"}}, "{}", 500},
  };
  for (const auto& c : cases) {
    for (const char* token : {"expired", "live"}) {
      service.calls.clear();
      parses = 0;
      auto headers = c.headers;
      headers.emplace_back("Authorization", std::string("Bearer ") + token);
      int reads = 0;
      const auto r = send(Call::make(c.method, c.target).with(headers).sending(c.body), &reads);
      // The live token proves that the row really has the stated fault. Without this half, the 401
      // checks would also pass for harmless requests.
      if (std::string_view(token) == "live") {
        EXPECT_EQ(r.status, c.with_session) << c.target;
        continue;
      }
      EXPECT_EQ(r.status, 401) << c.target;
      EXPECT_EQ(r.body, R"({"error": "Missing or expired mobile sync session.", )"
                        R"("error_code": "authorization_failed"})");
      // A stranger's upload is not read at all, whatever length it declares, so refusing it costs
      // next to nothing.
      EXPECT_EQ(reads, 0) << c.target;
      EXPECT_EQ(parses, 0) << c.target;
      EXPECT_TRUE(service.calls.empty()) << c.target;
    }
    now += 1s;
  }
}

TEST_F(RequestHandlerTest, BearerRules) {
  // The scheme must be spelled "Bearer" with a capital, while the header name may have any case.
  // Blanks around the value and before the token are dropped, so a scheme followed by blanks alone
  // counts as a missing header.
  const struct {
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string message;
  } cases[] = {
      {{}, 401, "Authorization header is missing."},
      {{{"Authorization", "bearer abc"}}, 401, "Authorization header is missing."},
      {{{"Authorization", "Token abc"}}, 401, "Authorization header is missing."},
      {{{"Authorization", "Bearer"}}, 401, "Authorization header is missing."},
      {{{"Authorization", "Bearer   "}}, 401, "Authorization header is missing."},
      {{{"Authorization", "  Bearer  abc  "}}, 200, ""},
      {{{"authorization", "Bearer abc"}}, 200, ""},
  };
  for (const auto& c : cases) {
    const auto r = send(Call::get(MASTER).with(c.headers));
    EXPECT_EQ(r.status, c.status) << c.message;
    if (c.status == 401) {
      EXPECT_EQ(r.body,
                R"({"error": ")" + c.message + R"(", "error_code": "authorization_failed"})");
    } else {
      EXPECT_EQ(service.last_token, "abc");
    }
  }
  // Requests without a token count against the limit first.
  for (int i = 0; i < 113; ++i)
    ASSERT_EQ(send(Call::get(MASTER)).status, 401);
  // The seven rows above and these 113 make 120 requests at one instant, and the next is refused.
  // Two of the seven carried a token, so reads with and without one are counted in the same
  // window.
  EXPECT_EQ(send(Call::get(MASTER)).status, 429);
  // Status and pair need no token.
  EXPECT_EQ(send(Call::get(STATUS)).status, 200);
}

TEST_F(RequestHandlerTest, JsonBodyRules) {
  // A missing, empty, zero or negative length means no body, which the service sees as {}.
  // Otherwise the length follows the rules of Python's int(): " +1_3 " is 13, one more than the 12
  // bytes sent, and the shorter stream is accepted. Text that is no number, or a doubled
  // underscore, is answered with 500.
  const struct {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int status;
    // For a refusal this is the exact response. For status 200 it is the body the service must
    // receive, with an empty string standing for {}.
    std::string answer;
  } cases[] = {
      {{}, "ignored", 200, ""},
      {{{"Content-Length", ""}}, "ignored", 200, ""},
      {{{"Content-Length", "0"}}, "", 200, ""},
      {{{"Content-Length", "-5"}}, "", 200, ""},
      {{{"Content-Length", " +1_3 "}}, R"({"a": "b  "})", 200, R"({"a": "b  "})"},
      {{{"Content-Length", "3"}},
       "[1]",
       400,
       R"({"error": "The request body must be a JSON object.", "error_code": "validation_error"})"},
      {{{"Content-Length", "4"}},
       "{'a'",
       400,
       R"({"error": "Invalid JSON body.", "error_code": "validation_error"})"},
      // The client ended its stream early: what came is the body.
      {{{"Content-Length", "5"}}, "{}", 200, ""},
      {{{"Content-Length", "9"}},
       "{\"a\"",
       400,
       R"({"error": "Invalid JSON body.", "error_code": "validation_error"})"},
      {{{"Content-Length", "abc"}},
       "{}",
       500,
       R"({"error": "invalid literal for int() with base 10: 'abc'", "error_code": "internal_error"})"},
      {{{"Content-Length", "1__0"}},
       "{}",
       500,
       R"({"error": "invalid literal for int() with base 10: '1__0'", "error_code": "internal_error"})"},
      {{{"Content-Length", "4"}},
       "\"\xff\"}",
       500,
       R"({"error": "'utf-8' codec can't decode byte 0xff in position 1: invalid start byte", )"
       R"("error_code": "internal_error"})"},
      {{{"Content-Length", "1025"}},
       "{}",
       413,
       R"({"error": "Request body too large.", "error_code": "payload_too_large"})"},
      {{{"Content-Length", "99999999999999999999999"}},
       "{}",
       413,
       R"({"error": "Request body too large.", "error_code": "payload_too_large"})"},
  };
  for (const auto& c : cases) {
    service.calls.clear();
    // Resets what the previous row left behind. If the service were not called, null would remain
    // and the comparison with {} would fail.
    service.last_body = nullptr;
    int reads = 0;
    const auto r = send(Call::make("POST", PAIR).with(c.headers).sending(c.body), &reads);
    EXPECT_EQ(r.status, c.status) << c.body;
    if (c.status == 200) {
      EXPECT_EQ(write_json(service.last_body), c.answer.empty() ? "{}" : c.answer);
    } else {
      EXPECT_EQ(r.body, c.answer);
      EXPECT_TRUE(service.calls.empty());
    }
    // Judged by the declared length alone, before a single read. The length of 23 digits does not
    // fit in 64 bits and must still count as too large, not as a malformed number.
    if (c.status == 413) {
      EXPECT_EQ(reads, 0);
    }
    // With 13 seconds between rows, requests fall at 0, 13, 26, 39 and 52, and the sixth at 65,
    // when the first is out of the window. No row meets more than four earlier ones.
    now += 13s;  // keep clear of the pairing limit
  }
}

TEST_F(RequestHandlerTest, ChangeFeedQuery) {
  const std::pair<std::string, std::string> auth{"Authorization", "Bearer t"};
  // Blank values are skipped, so the first one with content wins: limit=&limit=7&limit=9 gives 7.
  // The query is decoded before the number is read: %2B4 becomes "+4" and then 4, while +3 becomes
  // a blank and 3. A key without an equals sign counts as absent.
  const struct {
    std::string query;
    int status;
    std::int64_t after;
    std::int64_t limit;
  } cases[] = {
      {"", 200, 0, 500},
      {"?after_event_id=17&limit=20", 200, 17, 20},
      {"?after_event_id=&limit=", 200, 0, 500},
      {"?limit=&limit=7&limit=9", 200, 0, 7},
      {"?after_event_id=%2B4&limit=+3", 200, 4, 3},
      {"?limit", 200, 0, 500},
      {"?limit=ten", 500, -1, -1},
      {"?after_event_id=1.5", 500, -1, -1},
  };
  for (const auto& c : cases) {
    // Put back to -1 for each row, so a rejected query shows that the service was not called
    // instead of the numbers of the row before.
    service.last_after = service.last_limit = -1;
    const auto r = send(Call::get(CHANGES + c.query).with({auth}));
    EXPECT_EQ(r.status, c.status) << c.query;
    EXPECT_EQ(service.last_after, c.after) << c.query;
    EXPECT_EQ(service.last_limit, c.limit) << c.query;
  }
  EXPECT_EQ(send(Call::get(std::string(CHANGES) + "?limit=ten").with({auth})).body,
            R"({"error": "invalid literal for int() with base 10: 'ten'", )"
            R"("error_code": "internal_error"})");
}

TEST_F(RequestHandlerTest, ServiceErrorsBecomeEnvelopesAndOtherFailures500) {
  // Message, status, code, details and canonical object, in that order. The last two appear in the
  // answer because they are given here; the next error has neither, and its envelope leaves both
  // keys out.
  service.answer = []() -> Json {
    throw MobileSyncConflictError("Stale.", 409, "master_data_stale", Json{{"field", "x"}},
                                  Json{{"id", 4}});
  };
  auto r = send(Call::get(STATUS));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body, R"({"error": "Stale.", "error_code": "master_data_stale", )"
                    R"("details": {"field": "x"}, "canonical": {"id": 4}})");

  service.answer = []() -> Json {
    throw MobileSyncAuthError("The pairing code expired.", 401, "pairing_expired");
  };
  EXPECT_EQ(send(Call::get(STATUS)).body,
            R"({"error": "The pairing code expired.", "error_code": "pairing_expired"})");

  // Capturing begins after the two refusals above, so the single record expected below can come
  // from the plain failure alone.
  core::LogCapture capture;
  // An error that is not a sync refusal becomes 500, with its text passed on to the client and
  // also written to the log together with the HTTP method.
  service.answer = []() -> Json { throw ValueError("boom"); };
  r = post(PAIR, "{}");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, R"({"error": "boom", "error_code": "internal_error"})");
  const auto errors = capture.records(core::LogLevel::Error);
  // Stops the test when nothing was logged, since reading errors[0] from an empty list would be
  // undefined behaviour.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "Unexpected mobile sync POST failure: boom");
}

TEST_F(RequestHandlerTest, AnswersAreWrittenInTheApiStyle) {
  // The literal is split before the "a" because a hex escape takes in all hex digits that follow:
  // \xb1a would be read as one value too large for a char.
  service.answer = [] {
    return Json{{"name",
                 "Espa\xc3\xb1"
                 "a"},
                {"amount", core::money_to_decimal("7.00").to_double()}};
  };
  const auto r = send(Call::get(STATUS));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"name": "Espa\u00f1a", "amount": 7.0})");
}

TEST_F(RequestHandlerTest, OtherMethodsAreTheLayersOwn501) {
  // These methods get 501 on a path that exists, whereas POST on the same path is a 404: GET and
  // POST go to the route table, the others do not. HEAD gets a body here like the rest.
  for (const char* method : {"PUT", "DELETE", "HEAD", "PATCH"}) {
    const auto r = send(Call::make(method, STATUS));
    EXPECT_EQ(r.status, 501);
    // The second literal needs its own delimiter x because its text contains a parenthesis
    // followed by a quote, which would end a plain raw string early.
    const std::string expected = std::string(R"({"error": "Unsupported method (')") + method +
                                 R"x(')", "error_code": "not_implemented"})x";
    EXPECT_EQ(r.body, expected);
  }
}

TEST(RateLimiter, KeepsEmptyWindowsFromPilingUp) {
  auto now = std::chrono::steady_clock::time_point{};
  MobileSyncRateLimiter limiter([&] { return now; });
  // Leaves the window length at its default, which the step of 61 seconds below must exceed.
  const RateLimitRule rule{.max_requests = 2};
  for (int i = 0; i < 300; ++i) {
    EXPECT_TRUE(limiter.check({"p", "c", std::to_string(i)}, rule).allowed);
  }
  EXPECT_TRUE(limiter.check({"p", "c", "0"}, rule).allowed);
  // Key "0" was used once in the loop and once above, so this third request is over the limit of
  // two.
  EXPECT_FALSE(limiter.check({"p", "c", "0"}, rule).allowed);
  now += 61s;
  // A check with a new key also drops the windows that have run empty. The 300 earlier keys go,
  // and only "x" is left to be counted.
  EXPECT_TRUE(limiter.check({"p", "c", "x"}, rule).allowed);
  EXPECT_EQ(limiter.key_count(), 1u);
  limiter.clear();
  EXPECT_EQ(limiter.key_count(), 0u);
}

TEST(RateLimitError, WaitIsAtLeastOneSecond) {
  // A wait of zero is raised to one second, so a client is not told to retry at once. The details
  // carry the raised value, not the one passed in.
  const MobileSyncRateLimitError error(0);
  EXPECT_EQ(error.retry_after_seconds(), 1);
  EXPECT_EQ(error.status(), 429);
  EXPECT_EQ(write_json(*error.details()), R"({"retry_after_seconds": 1})");
}

TEST(Utf8Check, PythonStyleComplaints) {
  // No value means the text is valid; two-byte and four-byte characters both pass.
  EXPECT_EQ(utf8_decode_error("plain \xc3\xb1 \xf0\x9f\x98\x80"), std::nullopt);
  // The byte e2 opens a three-byte character, but 28 cannot continue it. The position given is
  // that of the opening byte, 2, and not that of the byte that broke the rule.
  EXPECT_EQ(utf8_decode_error("ab\xe2\x28"),
            "'utf-8' codec can't decode byte 0xe2 in position 2: invalid continuation byte");
  // Both bytes are fine so far and the text simply ends, so the complaint names the whole
  // unfinished range, in the plural.
  EXPECT_EQ(utf8_decode_error("\xe2\x82"),
            "'utf-8' codec can't decode bytes in position 0-1: unexpected end of data");
  // These three bytes would encode a surrogate, U+D800. After ed the second byte may go no higher
  // than 9f, so a0 is refused as a continuation.
  EXPECT_EQ(utf8_decode_error("\xed\xa0\x80"),
            "'utf-8' codec can't decode byte 0xed in position 0: invalid continuation byte");
  // The byte c0 could only begin an overlong form, here of the zero character, so it is rejected
  // as a start byte whatever follows.
  EXPECT_EQ(utf8_decode_error("\xc0\x80"),
            "'utf-8' codec can't decode byte 0xc0 in position 0: invalid start byte");
}

TEST(RequestTarget, PathAndQuery) {
  EXPECT_EQ(request_path("/a/b?x=1#f"), "/a/b");
  EXPECT_EQ(request_query("/a/b?x=1#f"), "x=1");
  // Two leading slashes announce a host, as in a link without a scheme, so the host is cut off and
  // the path begins at the next slash.
  EXPECT_EQ(request_path("//host/a"), "/a");
  EXPECT_EQ(request_path("http://h:1/a?q"), "/a");
  EXPECT_EQ(request_path("*"), "*");
  // Pairs without a value are dropped, with or without the equals sign. A plus sign becomes a
  // blank and %21 an exclamation mark. Repeated keys stay in order, which lets a caller take the
  // first.
  EXPECT_EQ(parse_query("a=1&b=&c&d=x+y%21&a=2"), (std::vector<std::pair<std::string, std::string>>{
                                                      {"a", "1"}, {"d", "x y!"}, {"a", "2"}}));
}

}  // namespace
}  // namespace kelvo::sync
