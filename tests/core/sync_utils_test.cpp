#include "kelvo/core/sync_utils.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "kelvo/core/clock.hpp"

namespace kelvo::core {
namespace {

using namespace std::chrono;

bool is_ulid(const std::string& s) {
  return std::regex_match(s, std::regex("[0-9A-HJKMNP-TV-Z]{26}"));
}

bool is_sync_time(const std::string& s) {
  return std::regex_match(s, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)"));
}

TEST(Ulid, FormTimePartAndOrder) {
  const std::string epoch = generate_ulid(system_clock::time_point{});
  EXPECT_EQ(epoch.substr(0, 10), "0000000000");
  EXPECT_TRUE(is_ulid(epoch));

  const auto t = sys_days(2024y / 5 / 1) + 10h;
  const std::string a = generate_ulid(t);
  const std::string b = generate_ulid(t + 1ms);
  EXPECT_LT(a, b);
  EXPECT_LT(a.substr(0, 10), b.substr(0, 10));

  std::set<std::string> many;
  for (int i = 0; i < 200; ++i) {
    const std::string id = generate_ulid();
    EXPECT_TRUE(is_ulid(id)) << id;
    many.insert(id);
  }
  EXPECT_EQ(many.size(), 200u);
}

// Identities draw their random part a block at a time: threads, blocks
// used up and a forked child never hand out the same bytes twice.
TEST(Ulid, RandomPartsNeverRepeatAcrossThreadsBlocksAndForks) {
  constexpr int THREADS = 4;
  constexpr int PER_THREAD = 500;  // several blocks each
  std::vector<std::vector<std::string>> made(THREADS);
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
      threads.emplace_back([&made, t] {
        for (int i = 0; i < PER_THREAD; ++i)
          made[static_cast<std::size_t>(t)].push_back(generate_ulid().substr(10));
      });
    }
    for (auto& thread : threads)
      thread.join();
  }
  std::set<std::string> random_parts;
  for (const auto& ids : made)
    random_parts.insert(ids.begin(), ids.end());
  EXPECT_EQ(random_parts.size(), static_cast<std::size_t>(THREADS * PER_THREAD));

  // This thread holds a block now; a child forked from it draws its own.
  generate_ulid();
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string id = generate_ulid();
    const ssize_t written = write(pipe_ends[1], id.data(), id.size());
    _exit(written == static_cast<ssize_t>(id.size()) ? 0 : 1);
  }
  close(pipe_ends[1]);
  const std::string mine = generate_ulid();
  char theirs[26];
  const ssize_t read_bytes = read(pipe_ends[0], theirs, sizeof theirs);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(read_bytes, 26);
  EXPECT_NE(mine.substr(10), std::string(theirs, 26).substr(10));
}

TEST(Ulid, EncodingIsBigEndianBase32) {
  const unsigned char zeros[10] = {};
  EXPECT_EQ(encode_ulid(0, zeros), std::string(26, '0'));
  const unsigned char ones[10] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(encode_ulid(1, ones), "0000000001" + std::string(16, 'Z'));
  const unsigned char last[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 33};
  EXPECT_EQ(encode_ulid(32, last).substr(8), "10" + std::string(14, '0') + "11");
  // 1 ms after the epoch in the time part; bits above 50 are dropped.
  EXPECT_EQ(encode_ulid((1ULL << 50) + 5, zeros).substr(0, 10), "0000000005");
}

TEST(NormalizeUtcIso, ReadsIsoTextsAndMoments) {
  const std::pair<const char*, const char*> cases[] = {
      {"2024-05-01 10:00:00.999999", "2024-05-01T10:00:00Z"},
      {"2024-05-01", "2024-05-01T00:00:00Z"},
      {"2024-05-01T10:00:00+02:00", "2024-05-01T08:00:00Z"},
      {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00Z"},
      {"  2024-05-01T10:00Z ", "2024-05-01T10:00:00Z"},
      {"2024-05-01T23:30:00-01:00", "2024-05-02T00:30:00Z"},
      {"2024-02-29T12:00:00.5", "2024-02-29T12:00:00Z"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(normalize_utc_iso(std::string_view(in)), out) << in;

  EXPECT_EQ(normalize_utc_iso(sys_days(2024y / 5 / 1) + 10h + 999ms), "2024-05-01T10:00:00Z");
}

TEST(NormalizeUtcIso, UnreadableInputsGiveNow) {
  for (const Value& v : {Value("not a date"), Value("2023-02-29"), Value("2024-05-01T25:00"),
                         Value("   "), Value(), Value(1700000000), Value(true)}) {
    const auto before = floor<seconds>(system_clock::now());
    const std::string out = normalize_utc_iso(v);
    const auto after = floor<seconds>(system_clock::now());
    ASSERT_TRUE(is_sync_time(out)) << out;
    EXPECT_GE(out, normalize_utc_iso(before));
    EXPECT_LE(out, normalize_utc_iso(after));
  }
  EXPECT_TRUE(is_sync_time(utc_now_iso()));
}

TEST(MasterDataStamps, NewAndNext) {
  EXPECT_EQ(normalize_master_data_device_id("   "), "desktop-local");
  EXPECT_EQ(normalize_master_data_device_id(std::nullopt), "desktop-local");
  EXPECT_EQ(normalize_master_data_device_id(" phone-1 "), "phone-1");

  const auto fresh = build_new_master_data_sync_metadata();
  EXPECT_TRUE(is_ulid(fresh.global_id));
  EXPECT_EQ(fresh.sync_version, 1);
  EXPECT_TRUE(is_sync_time(fresh.updated_at));
  EXPECT_EQ(fresh.device_id, "desktop-local");
  EXPECT_EQ(build_new_master_data_sync_metadata(" G1 ", "dev").global_id, "G1");

  EXPECT_EQ(build_next_master_data_sync_metadata({"A", 4}).sync_version, 5);
  EXPECT_EQ(build_next_master_data_sync_metadata({"A", 0}).sync_version, 2);
  EXPECT_EQ(build_next_master_data_sync_metadata({"A", Value()}).sync_version, 2);
  EXPECT_EQ(build_next_master_data_sync_metadata({" A ", 1}, "B").global_id, "A");
  EXPECT_EQ(build_next_master_data_sync_metadata({Value(), 1}, " B ").global_id, "B");
  EXPECT_TRUE(is_ulid(build_next_master_data_sync_metadata({Value(), 1}).global_id));
  EXPECT_EQ(build_next_master_data_sync_metadata({"A", 1}, std::nullopt, "phone").device_id,
            "phone");
}

TEST(Clock, OneScopedOverridePinsEveryNow) {
  const auto fixed = sys_days(2024y / 2 / 29) + 12h + 34min + 56s + 789ms;
  {
    const ScopedClock clock(fixed);
    EXPECT_EQ(clock_now(), fixed);
    EXPECT_EQ(utc_now_iso(), "2024-02-29T12:34:56Z");
    EXPECT_EQ(generate_ulid().substr(0, 10), generate_ulid(fixed).substr(0, 10));
    const year_month_day today = local_date(fixed);
    EXPECT_EQ(local_today_text(), fmt::format("{:04}-{:02}-{:02}", int(today.year()),
                                              unsigned(today.month()), unsigned(today.day())));
    EXPECT_EQ(local_now_text().substr(0, 10), local_today_text());
    EXPECT_EQ(local_now_text().substr(19), ".789000");
  }
  EXPECT_NE(utc_now_iso(), "2024-02-29T12:34:56Z");
}

TEST(Clock, StampsInTurnOfOneSecondAndOthersAreEachTheirOwn) {
  // Local time as the C library gives it, for comparison.
  const auto local = [](sys_seconds at) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(at);
    std::tm t{};
    localtime_r(&secs, &t);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
    return std::string(text);
  };
  const sys_seconds a = sys_days(2024y / 12 / 31) + 23h + 59min + 59s;
  const sys_seconds b = a + 1s;
  const sys_seconds c = sys_days(2023y / 3 / 26) + 1h + 30min;
  const struct {
    sys_seconds second;
    std::chrono::microseconds fraction;
    const char* utc;
  } stamps[] = {{a, 0us, "2024-12-31T23:59:59Z"},    {a, 250000us, "2024-12-31T23:59:59Z"},
                {b, 0us, "2025-01-01T00:00:00Z"},    {a, 999000us, "2024-12-31T23:59:59Z"},
                {c, 5000us, "2023-03-26T01:30:00Z"}, {c, 5000us, "2023-03-26T01:30:00Z"},
                {b, 1000us, "2025-01-01T00:00:00Z"}};
  for (const auto& stamp : stamps) {
    const ScopedClock clock(stamp.second + stamp.fraction);
    EXPECT_EQ(utc_now_iso(), stamp.utc);
    const std::string fraction =
        stamp.fraction == 0us ? "" : fmt::format(".{:06}", stamp.fraction.count());
    EXPECT_EQ(local_now_text(), local(stamp.second) + fraction);
  }
}

}  // namespace
}  // namespace kelvo::core
