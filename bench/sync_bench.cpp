// The LAN sync server under load. The server runs in a process of its own
// (this program started again with --serve), so the peak memory and the CPU
// time it reports are the server's alone; the clients are threads of this
// process and talk HTTPS to it over loopback.
//
//   BM_UnknownTokenFlood  32 pushes at once, each with an invented token and a
//                         4 MiB body of a million numbers: the server's peak RSS
//   BM_Snapshot           snapshots of a 10,000-transaction database, one
//                         client: requests/s and server CPU per request
//   BM_Push100            pushes of 100 creates: operations/s
//                         (both by a client that reads each answer to its end
//                         and closes, and by one that waits for the close)
//   BM_PushLatency        pushes of one create: from the request's last byte to
//                         the answer, and from the answer to the server's close
//   BM_JsonTree           the JSON reader on 4 MiB bodies of several shapes:
//                         heap bytes per body byte, at the peak and kept
//
// The server's rate limiter runs on a clock 1000 times faster than real time,
// so its per-minute windows do not throttle the loops.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_ledger.hpp"
#include "kelvo/sync/json.hpp"
#include "kelvo/sync/mobile_sync_server.hpp"
#include "sync_client.hpp"

// ------------------------------------------------------ heap accounting
// Every allocation of this process is counted, so the JSON benchmark can read
// the bytes a parse holds at its peak.

namespace {

// Off in the server process, whose threads would contend for the counters.
std::atomic<bool> heap_counting{false};
std::atomic<std::int64_t> heap_live{0};
std::atomic<std::int64_t> heap_peak{0};

void heap_add(void* p) {
  if (!heap_counting.load(std::memory_order_relaxed))
    return;
  const std::int64_t now = heap_live += static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = heap_peak.load(std::memory_order_relaxed);
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr)
    throw std::bad_alloc();
  heap_add(p);
  return p;
}

// The replacement pair is malloc and free underneath, which the compiler's
// new/delete matching cannot see.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (p == nullptr)
    return;
  if (heap_counting.load(std::memory_order_relaxed))
    heap_live -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}
#pragma GCC diagnostic pop

namespace {

using namespace std::chrono_literals;
using kelvo::Json;
using Clock = std::chrono::steady_clock;

constexpr const char* PUSH = "/api/mobile/v1/transactions/push";
constexpr const char* SNAPSHOT = "/api/mobile/v1/snapshot";
constexpr std::size_t FOUR_MIB = 4 * 1024 * 1024;
constexpr int FLOOD = 32;

// ------------------------------------------------------------ the server

long kib_line(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(name + ":"))
      return std::atol(line.c_str() + name.size() + 1);
  }
  return 0;
}

long cpu_microseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto us = [](const timeval& t) { return t.tv_sec * 1'000'000L + t.tv_usec; };
  return us(usage.ru_utime) + us(usage.ru_stime);
}

class LoopbackOnly : public kelvo::sync::AddressSource {
 public:
  std::vector<std::string> probe_addresses() override { return {}; }
  std::vector<std::string> host_name_addresses() override { return {}; }
};

// The server process: a ledger of `rows` transactions, the server on a
// loopback port. It prints "port=" and "pairing_token=", answers each "stats"
// line on its input with "cpu_us=<n> rss_kb=<n> hwm_kb=<n>", and stops when
// its input ends.
int serve(long rows) {
  using namespace kelvo::sync;
  kelvo::bench::Ledger ledger;
  if (rows > 0)
    ledger.fill(rows);
  MobileSyncServerOptions options;
  options.http.bind_address = "127.0.0.1";
  options.address_source = std::make_shared<LoopbackOnly>();
  options.publisher = std::make_unique<UnannouncedPublisher>(options.address_source);
  options.limiter_clock = [start = Clock::now()] { return start + (Clock::now() - start) * 1000; };
  MobileSyncServer server(*ledger.db, std::move(options));
  const MobileSyncServerStatus status = server.start();
  std::cout << "port=" << status.port << "\npairing_token=" << status.pairing_token << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "stats") {
      std::cout << "cpu_us=" << cpu_microseconds() << " rss_kb=" << kib_line("VmRSS")
                << " hwm_kb=" << kib_line("VmHWM") << std::endl;
    }
  }
  server.stop();
  return 0;
}

struct ServerStats {
  long cpu_us = 0;
  long rss_kb = 0;
  long hwm_kb = 0;
};

// This program started again as a server, with a pipe each way.
class ServerProcess {
 public:
  explicit ServerProcess(long rows) {
    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0)
      throw std::runtime_error("pipe");
    const std::string count = std::to_string(rows);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      ::close(to_child[1]);
      ::close(from_child[0]);
      ::execl("/proc/self/exe", "bench_sync", "--serve", count.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    input_ = ::fdopen(to_child[1], "w");
    output_ = ::fdopen(from_child[0], "r");
    port_ = static_cast<unsigned short>(std::atoi(value_of(line(), "port=").c_str()));
    pairing_token_ = value_of(line(), "pairing_token=");
  }
  ~ServerProcess() {
    std::fclose(input_);
    std::fclose(output_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  unsigned short port() const { return port_; }

  // A session for a phone of this name.
  std::string pair(const std::string& device) const {
    const auto answer = kelvo::test::https_call(
        port_, "POST", "/api/mobile/v1/pair", std::nullopt,
        Json{{"pairing_token", pairing_token_}, {"device_id", device}}.dump());
    return answer.text("token");
  }

  ServerStats stats() {
    std::fputs("stats\n", input_);
    std::fflush(input_);
    const std::string text = line();
    ServerStats s;
    std::sscanf(text.c_str(), "cpu_us=%ld rss_kb=%ld hwm_kb=%ld", &s.cpu_us, &s.rss_kb, &s.hwm_kb);
    return s;
  }

 private:
  std::string line() {
    char buffer[512] = {};
    if (std::fgets(buffer, sizeof buffer, output_) == nullptr)
      throw std::runtime_error("the server process ended");
    std::string text(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    return text;
  }
  static std::string value_of(const std::string& text, std::string_view key) {
    return text.starts_with(key) ? text.substr(key.size()) : std::string();
  }

  pid_t pid_ = -1;
  std::FILE* input_ = nullptr;
  std::FILE* output_ = nullptr;
  unsigned short port_ = 0;
  std::string pairing_token_;
};

int status_of(const std::string& answer) {
  int status = 0;
  if (answer.size() >= 12)
    std::from_chars(answer.data() + 9, answer.data() + 12, status);
  return status;
}

std::string request_text(std::string_view method, std::string_view target,
                         const std::string& bearer, const std::string& body) {
  return fmt::format(
      "{} {} HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\n"
      "Content-Length: {}\r\n\r\n{}",
      method, target, bearer, body.size(), body);
}

// ---------------------------------------------------------------- bodies

// {"operations": [0.5, 0.5, ...]} of at most `size` bytes.
std::string number_body(std::size_t size) {
  std::string body = "{\"operations\": [0.5";
  while (body.size() + 4 + 2 <= size)
    body += ",0.5";
  body += "]}";
  return body;
}

struct MasterRefs {
  std::string account;
  std::string category;
};

MasterRefs master_refs(unsigned short port, const std::string& session) {
  const auto master = kelvo::test::https_call(port, "GET", "/api/mobile/v1/master-data", session);
  MasterRefs refs;
  refs.account = master.json["accounts"][0]["global_id"];
  for (const Json& category : master.json["categories"]) {
    if (category["type"] == "expense") {
      refs.category = category["global_id"];
      break;
    }
  }
  return refs;
}

// A push of `count` creates with fresh sync ids; amounts as written ("12.50").
std::string push_body(const MasterRefs& refs, int count) {
  static std::atomic<long> next{0};
  std::string body = "{\"operations\": [";
  for (int i = 0; i < count; ++i) {
    const long n = next++;
    body += fmt::format(
        "{}{{\"operation\": \"create\", \"sync_id\": \"bench-{}-{}\", \"base_version\": 0, "
        "\"client_mutation_id\": \"m-{}\", \"transaction\": {{\"tx_type\": \"expense\", "
        "\"tx_date\": \"2026-03-{:02}\", \"amount\": {}.50, \"account_global_id\": \"{}\", "
        "\"category_global_id\": \"{}\", \"description\": \"Bench {}\", \"payment_method\": "
        "\"card\"}}}}",
        i > 0 ? ", " : "", ::getpid(), n, n, n % 28 + 1, n % 90 + 1, refs.account, refs.category,
        n);
  }
  body += "]}";
  return body;
}

// ------------------------------------------------------------ benchmarks

void BM_UnknownTokenFlood(benchmark::State& state) {
  const std::string body = number_body(FOUR_MIB);
  for (auto _ : state) {
    ServerProcess server(0);
    const ServerStats before = server.stats();
    std::atomic<int> refused{0};
    std::atomic<int> other{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < FLOOD; ++i) {
      clients.emplace_back([&, i] {
        // Eight connections from each of four loopback addresses.
        kelvo::test::TlsClient client(server.port(), fmt::format("127.0.0.{}", i % 4 + 1));
        if (!client.handshake()) {
          ++other;
          return;
        }
        client.send(request_text("POST", PUSH, fmt::format("invented-token-{:04}", i), body));
        ++(status_of(client.read_all(60s)) == 401 ? refused : other);
      });
    }
    for (auto& client : clients)
      client.join();
    const ServerStats after = server.stats();
    state.counters["baseline_rss_mb"] = static_cast<double>(before.rss_kb) / 1024.0;
    state.counters["peak_rss_mb"] = static_cast<double>(after.hwm_kb) / 1024.0;
    state.counters["answered_401"] = refused.load();
    state.counters["other_answers"] = other.load();
    state.counters["server_cpu_s"] = static_cast<double>(after.cpu_us - before.cpu_us) / 1e6;
  }
}
BENCHMARK(BM_UnknownTokenFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

ServerProcess& ledger_server() {
  static ServerProcess server(10'000);
  return server;
}

// Argument 1: the client waits for the server's close after each answer;
// 0: it stops reading at the answer's end and closes first.
void both_client_kinds(benchmark::internal::Benchmark* b) {
  b->ArgName("waits_for_close")->Arg(0)->Arg(1)->MinTime(3.0);
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

double cpu_ms_per_iteration(const ServerStats& before, const ServerStats& after,
                            const benchmark::State& state) {
  return static_cast<double>(after.cpu_us - before.cpu_us) / 1e3 /
         static_cast<double>(state.iterations());
}

void BM_Snapshot(benchmark::State& state) {
  ServerProcess& server = ledger_server();
  const std::string session = server.pair("bench-snapshot");
  const bool waits_for_close = state.range(0) != 0;
  const std::string request = fmt::format(
      "GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\n\r\n", SNAPSHOT, session);
  const ServerStats before = server.stats();
  long failed = 0;
  for (auto _ : state) {
    kelvo::test::TlsClient client(server.port());
    client.handshake();
    client.send(request);
    const std::string answer = waits_for_close ? client.read_all() : client.read_answer();
    failed += status_of(answer) == 200 ? 0 : 1;
  }
  const ServerStats after = server.stats();
  state.SetItemsProcessed(state.iterations());
  state.counters["server_cpu_ms_per_request"] = cpu_ms_per_iteration(before, after, state);
  state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_Snapshot)->Apply(both_client_kinds);

void BM_Push100(benchmark::State& state) {
  ServerProcess& server = ledger_server();
  const std::string session = server.pair("bench-push");
  const MasterRefs refs = master_refs(server.port(), session);
  const bool waits_for_close = state.range(0) != 0;
  const ServerStats before = server.stats();
  long accepted = 0;
  for (auto _ : state) {
    kelvo::test::TlsClient client(server.port());
    client.handshake();
    client.send(request_text("POST", PUSH, session, push_body(refs, 100)));
    const std::string answer = waits_for_close ? client.read_all() : client.read_answer();
    const auto body = answer.find("\r\n\r\n");
    if (status_of(answer) == 200 && body != std::string::npos)
      accepted += Json::parse(answer.substr(body + 4))["accepted_count"].get<long>();
  }
  const ServerStats after = server.stats();
  state.SetItemsProcessed(accepted);
  state.counters["server_cpu_ms_per_push"] = cpu_ms_per_iteration(before, after, state);
}
BENCHMARK(BM_Push100)->Apply(both_client_kinds);

void BM_PushLatency(benchmark::State& state) {
  ServerProcess& server = ledger_server();
  const std::string session = server.pair("bench-latency");
  const MasterRefs refs = master_refs(server.port(), session);
  double to_answer = 0;
  double to_close = 0;
  long failed = 0;
  for (auto _ : state) {
    kelvo::test::TlsClient client(server.port());
    client.handshake();
    const std::string request = request_text("POST", PUSH, session, push_body(refs, 1));
    const auto sent = Clock::now();
    client.send(request);
    Clock::time_point first{};
    const std::string answer = client.read_all(10s, &first);
    const auto closed = Clock::now();
    failed += status_of(answer) == 200 ? 0 : 1;
    to_answer += std::chrono::duration<double, std::milli>(first - sent).count();
    to_close += std::chrono::duration<double, std::milli>(closed - first).count();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["to_answer_ms"] = to_answer / n;
  state.counters["answer_to_close_ms"] = to_close / n;
  state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_PushLatency)->MinTime(2.0)->Unit(benchmark::kMillisecond)->UseRealTime();

// ------------------------------------------------------------ JSON reader

std::string json_shape(int shape) {
  std::string body;
  switch (shape) {
    case 0:  // a million numbers with a fraction
      return number_body(FOUR_MIB);
    case 1:  // integers
      body = "{\"operations\": [1";
      while (body.size() + 2 + 2 <= FOUR_MIB)
        body += ",7";
      return body + "]}";
    case 2: {  // push operations as a phone sends them
      const MasterRefs refs{"acc-0123456789abcdef", "cat-0123456789abcdef"};
      int count = 1;
      while (push_body(refs, count * 2).size() <= FOUR_MIB)
        count *= 2;
      return push_body(refs, count);
    }
    case 3:  // short strings
      body = "{\"operations\": [\"a\"";
      while (body.size() + 4 + 2 <= FOUR_MIB)
        body += ",\"a\"";
      return body + "]}";
    default:  // empty records
      body = "{\"operations\": [{}";
      while (body.size() + 3 + 2 <= FOUR_MIB)
        body += ",{}";
      return body + "]}";
  }
}

void BM_JsonTree(benchmark::State& state) {
  const std::string body = json_shape(static_cast<int>(state.range(0)));
  double peak = 0;
  double kept = 0;
  std::optional<kelvo::sync::JsonDocument> document;
  for (auto _ : state) {
    // Only the parse is timed: the last tree goes away, and the text is
    // copied, outside it.
    state.PauseTiming();
    document.reset();
    std::string text = body;
    const std::int64_t start = heap_live.load();
    heap_peak = start;
    state.ResumeTiming();
    document.emplace(kelvo::sync::JsonDocument::parse(std::move(text)));
    state.PauseTiming();
    kept = static_cast<double>(heap_live.load() - start);
    peak = static_cast<double>(heap_peak.load() - start);
    state.ResumeTiming();
  }
  const auto size = static_cast<double>(body.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body.size()));
  state.counters["peak_per_body_byte"] = peak / size;
  state.counters["kept_per_body_byte"] = kept / size;
}
BENCHMARK(BM_JsonTree)
    ->ArgName("shape")
    ->DenseRange(0, 4)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--serve") == 0)
    return serve(std::atol(argv[2]));
  heap_counting = true;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
