/*
 * Turns clock readings and ISO 8601 texts into UTC stamps of whole seconds, makes ULIDs, and
 * builds the stamps a master data row gets when it is new or changed. Texts pass through
 * parse_iso_datetime and end in the same formatter as clock readings, so both give one form. The
 * small readers share a cursor `pos` that moves past what they accept. The last formatted second
 * and the random block are kept per thread, while the fork counter is common to the process.
 */
#include "kelvo/core/sync_utils.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <optional>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/dates.hpp"
#include "kelvo/core/decimal_text.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::core {

namespace {

using namespace std::chrono;

// Reads exactly `width` ASCII digits at `pos`.
std::optional<int> read_fixed(std::string_view text, std::size_t& pos, std::size_t width) {
  // Checked before any character is read; on failure `pos` stays where it was. Callers ask for at
  // most four digits, so `value` cannot overflow.
  if (pos + width > text.size())
    return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += width;
  return value;
}

// Moves `pos` only on a match, so a caller can test for an optional separator and carry on from
// the same place.
bool consume(std::string_view text, std::size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

// HH[:MM[:SS[(.|,)fraction]]] into microseconds since midnight.
std::optional<microseconds> read_clock(std::string_view text, std::size_t& pos) {
  const auto hour = read_fixed(text, pos, 2);
  if (!hour || *hour > 23)
    return std::nullopt;
  int minute = 0;
  int second = 0;
  std::int64_t micros = 0;
  // A colon commits to the next part: "12" reads as noon, but "12:" fails because two digits must
  // follow.
  if (consume(text, pos, ':')) {
    const auto m = read_fixed(text, pos, 2);
    if (!m || *m > 59)
      return std::nullopt;
    minute = *m;
    if (consume(text, pos, ':')) {
      const auto s = read_fixed(text, pos, 2);
      if (!s || *s > 59)
        return std::nullopt;
      second = *s;
      if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
        ++pos;
        std::size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
          // Digits after the sixth are passed over, not rounded: ".1234567" gives 123456.
          if (digits < 6)
            micros = micros * 10 + (text[pos] - '0');
          ++digits;
          ++pos;
        }
        if (digits == 0)
          return std::nullopt;
        // Scales a short fraction up to microseconds: ".5" leaves 5 after one digit, and five more
        // steps make it 500000.
        for (std::size_t i = digits; i < 6; ++i)
          micros *= 10;
      }
    }
  }
  return hours(*hour) + minutes(minute) + seconds(second) + microseconds(micros);
}

std::string format_sync_time(sys_seconds t) {
  // Each thread keeps the last second it formatted: a write stamps several
  // times in the same second.
  thread_local std::optional<sys_seconds> last;
  thread_local std::string text;
  if (last == t)
    return text;
  // floor, not a cast toward zero, so that before 1970 the time of day `t - day` is still between
  // 0 and 24 hours.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  text = format_iso_date(ymd);
  text.push_back('T');
  append_zero_padded(text, hms.hours().count(), 2);
  text.push_back(':');
  append_zero_padded(text, hms.minutes().count(), 2);
  text.push_back(':');
  append_zero_padded(text, hms.seconds().count(), 2);
  text.push_back('Z');
  last = t;
  return text;
}

// Fills from the right, five bits a character, with zeros in front; bits that do not fit `length`
// are dropped. 33 is 1 * 32 + 1, so it ends in "11".
void append_base32(std::string& out, uint128 number, int length) {
  std::string chars(static_cast<std::size_t>(length), '0');
  for (int i = length - 1; i >= 0; --i) {
    chars[static_cast<std::size_t>(i)] = ULID_ALPHABET[static_cast<std::size_t>(number & 0x1F)];
    number >>= 5;
  }
  out += chars;
}

}  // namespace

system_clock::time_point utc_now() {
  return clock_now();
}

std::string normalize_utc_iso(system_clock::time_point at) {
  // Cut toward the earlier second, also before 1970.
  return format_sync_time(floor<seconds>(at));
}

std::string utc_now_iso() {
  return normalize_utc_iso(utc_now());
}

std::optional<SysMicros> parse_iso_datetime(std::string_view text) {
  std::size_t pos = 0;
  const auto y = read_fixed(text, pos, 4);
  if (!y || !consume(text, pos, '-'))
    return std::nullopt;
  const auto m = read_fixed(text, pos, 2);
  if (!m || !consume(text, pos, '-'))
    return std::nullopt;
  const auto d = read_fixed(text, pos, 2);
  if (!d)
    return std::nullopt;
  const year_month_day ymd{year(*y), month(static_cast<unsigned>(*m)),
                           day(static_cast<unsigned>(*d))};
  // ok() refuses days such as 30 February; year 0 passes it and is refused by the second test.
  if (!ymd.ok() || *y < 1)
    return std::nullopt;
  SysMicros result = sys_days(ymd);
  if (pos == text.size())
    return result;

  if (text[pos] != 'T' && text[pos] != ' ')
    return std::nullopt;
  ++pos;
  const auto clock = read_clock(text, pos);
  if (!clock)
    return std::nullopt;
  result += *clock;
  if (pos == text.size())
    return result;

  // "Z" is not read here; normalize_utc_iso rewrites it to an offset before calling.
  if (text[pos] != '+' && text[pos] != '-')
    return std::nullopt;
  const bool negative = text[pos] == '-';
  ++pos;
  std::size_t offset_pos = pos;
  const auto offset = read_clock(text, offset_pos);
  // The offset must end the text, so anything after it makes the whole text unreadable.
  if (!offset || offset_pos != text.size())
    return std::nullopt;
  // A local time at +02:00 is two hours ahead of UTC.
  result += negative ? *offset : -*offset;
  return result;
}

// A failure is not reported: the caller gets the present time and cannot tell it from a time that
// was read.
std::string normalize_utc_iso(std::string_view text) {
  const std::string_view trimmed = strip(text);
  if (trimmed.empty())
    return utc_now_iso();
  std::string candidate;
  for (const char c : trimmed) {
    // Every capital Z is replaced, wherever it stands. One in the wrong place makes the text
    // unreadable, as does one right after a bare date, since an offset is read only after a time.
    if (c == 'Z') {
      candidate += "+00:00";
    } else {
      candidate.push_back(c);
    }
  }
  const auto parsed = parse_iso_datetime(candidate);
  if (!parsed)
    return utc_now_iso();
  return format_sync_time(floor<seconds>(*parsed));
}

std::string normalize_utc_iso(const Value& value) {
  if (value.is_text())
    return normalize_utc_iso(std::string_view(value.as_text()));
  return utc_now_iso();
}

std::string encode_ulid(std::uint64_t millis, const unsigned char (&random)[10]) {
  uint128 randomness = 0;
  // The first byte ends up highest. Ten bytes are 80 bits, which fill 16 characters of five bits
  // exactly.
  for (const unsigned char byte : random)
    randomness = (randomness << 8) | byte;
  std::string out;
  out.reserve(26);
  // The time goes first and the alphabet rises in ASCII order, so ULIDs of different milliseconds
  // sort by time as plain text.
  append_base32(out, millis, 10);
  append_base32(out, randomness, 16);
  return out;
}

namespace {

// Counts the forks that made this process (as a child); a block drawn before
// a fork belongs to the parent. Asking the process id instead would cost a
// system call for every identity.
std::atomic<unsigned> forks{0};

unsigned fork_generation() {
  // Registered once per process, on the first call. The handler runs only in the child, so the
  // parent keeps its block.
  [[maybe_unused]] static const int registered =
      pthread_atfork(nullptr, nullptr, [] { forks.fetch_add(1, std::memory_order_relaxed); });
  return forks.load(std::memory_order_relaxed);
}

// Random bytes for identities, drawn from the secure random source a block
// at a time: one call per block instead of one per identity. Each byte is
// handed out once; the block belongs to its thread, and a forked child
// draws a block of its own.
class RandomBlock {
 public:
  void take(unsigned char* out, std::size_t size) {
    // Asked before any bytes are drawn, so the fork handler is in place before there is a block
    // that a child could inherit.
    const unsigned generation = fork_generation();
    if (generation_ != generation) {
      // Marks the block as used up, which forces the draw below. `size` must not exceed the block;
      // at 10 bytes each, one block serves 100 identities.
      used_ = sizeof bytes_;
      generation_ = generation;
    }
    if (used_ + size > sizeof bytes_) {
      // A failed draw throws with `used_` unchanged, so the next identity tries to draw again.
      if (RAND_bytes(bytes_, sizeof bytes_) != 1)
        throw RuntimeError("Failed to read from the secure random source");
      used_ = 0;
    }
    std::memcpy(out, bytes_ + used_, size);
    // What was handed out does not stay in memory.
    OPENSSL_cleanse(bytes_ + used_, size);
    used_ += size;
  }

 private:
  unsigned char bytes_[1000] = {};
  std::size_t used_ = sizeof bytes_;
  unsigned generation_ = 0;
};

}  // namespace

std::string generate_ulid(std::optional<system_clock::time_point> at) {
  const system_clock::time_point moment = at.value_or(utc_now());
  const auto millis = duration_cast<milliseconds>(moment.time_since_epoch()).count();
  unsigned char random[10];
  thread_local RandomBlock block;
  block.take(random, sizeof random);
  return encode_ulid(static_cast<std::uint64_t>(millis), random);
}

std::string normalize_master_data_device_id(const std::optional<std::string>& device_id) {
  const std::string_view trimmed = device_id ? strip(*device_id) : std::string_view();
  return trimmed.empty() ? std::string(DEFAULT_MASTER_DATA_DEVICE_ID) : std::string(trimmed);
}

MasterDataSyncMetadata build_new_master_data_sync_metadata(
    const std::optional<std::string>& global_id, const std::optional<std::string>& device_id) {
  // A blank id counts as none and gets a fresh ULID.
  std::string id(global_id ? strip(*global_id) : std::string_view());
  if (id.empty())
    id = generate_ulid();
  return {std::move(id), 1, utc_now_iso(), normalize_master_data_device_id(device_id)};
}

MasterDataSyncMetadata build_next_master_data_sync_metadata(
    const MasterDataRowStamps& row, const std::optional<std::string>& global_id,
    const std::optional<std::string>& device_id) {
  // strip returns a view into a temporary, so it is copied within this statement. The row's own id
  // wins over the one passed in, and a new one is made only when both are blank.
  std::string id(strip(row.global_id.to_text()));
  if (id.empty() && global_id)
    id = std::string(strip(*global_id));
  if (id.empty())
    id = generate_ulid();
  std::int64_t version = 1;
  // A missing, zero or unreadable version counts as 1, so the result carries 2; the text "7" gives
  // 8.
  if (row.sync_version.truthy())
    version = to_int(row.sync_version).value_or(1);
  return {std::move(id), version + 1, utc_now_iso(), normalize_master_data_device_id(device_id)};
}

}  // namespace kelvo::core
