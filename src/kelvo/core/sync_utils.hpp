#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kelvo/core/value.hpp"

namespace kelvo::core {

using SysMicros = std::chrono::sys_time<std::chrono::microseconds>;

inline constexpr std::string_view SYNC_TIMESTAMP_FORMAT = "ISO 8601 UTC, whole seconds, trailing Z";
inline constexpr std::string_view MASTER_DATA_UPDATED_AT_SETTING = "master_data_updated_at";
inline constexpr std::string_view LOCAL_DESKTOP_DEVICE_ID_SETTING = "local_desktop_device_id";
inline constexpr std::string_view DEFAULT_MASTER_DATA_DEVICE_ID = "desktop-local";
inline constexpr std::string_view ULID_ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

std::chrono::system_clock::time_point utc_now();
// "YYYY-MM-DDTHH:MM:SSZ" of now.
std::string utc_now_iso();

// A sync time for a moment (fraction of a second cut, not rounded).
std::string normalize_utc_iso(std::chrono::system_clock::time_point at);
// A sync time for an ISO 8601 date or date-time text; "Z" reads as +00:00, a
// time without offset is UTC. Unreadable or blank text gives now.
std::string normalize_utc_iso(std::string_view text);
// Texts as above; anything else (nothing, numbers, flags) gives now.
std::string normalize_utc_iso(const Value& value);

// Reads "YYYY-MM-DD", optionally followed by "T" or a space and
// HH[:MM[:SS[.fraction]]] and a UTC offset (±HH[:MM[:SS]]). Without an offset
// the time counts as UTC. Nothing when the text does not read.
std::optional<SysMicros> parse_iso_datetime(std::string_view text);

// A new ULID: 10 characters of milliseconds since 1970 UTC, 16 characters of
// 80 bits from the operating system's secure random source.
std::string generate_ulid(std::optional<std::chrono::system_clock::time_point> at = std::nullopt);
// The ULID layout for given parts, exposed for tests of the encoding.
std::string encode_ulid(std::uint64_t millis, const unsigned char (&random)[10]);

// Trimmed device id; absent or blank gives "desktop-local".
std::string normalize_master_data_device_id(const std::optional<std::string>& device_id);

struct MasterDataSyncMetadata {
  std::string global_id;
  std::int64_t sync_version = 1;
  std::string updated_at;
  std::string device_id;
};

MasterDataSyncMetadata build_new_master_data_sync_metadata(
    const std::optional<std::string>& global_id = std::nullopt,
    const std::optional<std::string>& device_id = std::nullopt);

// The stamps a row carries now.
struct MasterDataRowStamps {
  Value global_id;
  Value sync_version;
};

MasterDataSyncMetadata build_next_master_data_sync_metadata(
    const MasterDataRowStamps& row, const std::optional<std::string>& global_id = std::nullopt,
    const std::optional<std::string>& device_id = std::nullopt);

}  // namespace kelvo::core
