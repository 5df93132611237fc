#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kelvo/core/value.hpp"
#include "kelvo/db/records/category.hpp"
#include "kelvo/db/records/sync.hpp"
#include "kelvo/sync/json.hpp"
#include "kelvo/sync/service_api.hpp"

namespace kelvo::db {
class Database;
}

namespace kelvo::sync {

// One notice for the desktop shell. The title is always the service name.
struct MobileSyncServerEvent {
  std::string kind;
  std::string title;
  std::string message;
  // "info", "warning" or "error".
  std::string level;
  // Sync time of the moment it was made.
  std::string created_at;

  friend bool operator==(const MobileSyncServerEvent&, const MobileSyncServerEvent&) = default;
};

using MobileSyncEventSink = std::function<void(const MobileSyncServerEvent&)>;
using SyncClock = std::function<std::chrono::system_clock::time_point()>;

inline constexpr std::size_t PAIRING_CODE_LENGTH = 6;
inline constexpr std::size_t PAIRING_TOKEN_BYTES = 18;  // 24 characters
inline constexpr std::size_t SESSION_TOKEN_BYTES = 24;  // 32 characters
// A presented pairing token shorter than this is malformed.
inline constexpr std::size_t PAIRING_TOKEN_MIN_LENGTH = 12;

inline constexpr std::string_view DEFAULT_MOBILE_DEVICE_NAME = "KELVO Mobile Helper";
inline constexpr std::string_view DEFAULT_MOBILE_PLATFORM = "android";

// The window in which a phone may pair, with its code and token. The code
// and token are shown to the user (dialog, QR, notices) and kept in memory
// only.
struct PairingState {
  std::string pairing_code;
  std::string pairing_token;
  std::chrono::system_clock::time_point expires_at;
  std::chrono::system_clock::time_point issued_at;
};

// A bearer session of one paired device. The token itself is handed to the
// phone once and never kept: the session is found by the token's SHA-256.
struct AuthSession {
  std::string device_id;
  std::string token_sha256;
  std::chrono::system_clock::time_point issued_at;
  std::chrono::system_clock::time_point expires_at;
};

// A transaction body of a push after validation: every reference resolved
// to a desktop row. Amounts and the rate are kept as sent (a number as its
// written text), so storage reads them exactly.
struct ResolvedPushPayload {
  std::string tx_type;
  std::int64_t account_id = 0;
  std::optional<std::string> account_global_id;
  std::optional<std::int64_t> to_account_id;
  std::optional<std::string> to_account_global_id;
  bool is_transfer = false;
  core::Value amount;
  std::string tx_date;
  std::optional<std::string> category_name;
  std::optional<std::int64_t> category_id;
  std::optional<std::string> category_global_id;
  std::string payment_method;
  std::optional<std::string> description;
  std::optional<std::string> note;
  core::Value exchange_rate;
  core::Value converted_amount;
  std::vector<std::int64_t> tag_ids;
  std::vector<std::string> tag_global_ids;
  std::optional<std::string> master_data_base_at;
};

// The protocol logic behind the sync API: the pairing window, the bearer
// sessions and the read routes over the Database facades. Safe to call from
// several request threads at once; each thread reaches storage through its
// own connection.
class MobileSyncService : public MobileSyncApi {
 public:
  static constexpr std::chrono::milliseconds DEFAULT_PAIRING_TTL = std::chrono::minutes(10);
  static constexpr std::chrono::milliseconds DEFAULT_SESSION_TTL = std::chrono::hours(2);

  explicit MobileSyncService(db::Database& database,
                             std::chrono::milliseconds pairing_ttl = DEFAULT_PAIRING_TTL,
                             std::chrono::milliseconds session_ttl = DEFAULT_SESSION_TTL,
                             MobileSyncEventSink event_sink = {}, SyncClock clock = {});

  // A new window with a new code and token; the previous ones stop working
  // at once, live sessions stay.
  PairingState start_pairing();
  // Forgets the window and every session.
  void stop();
  // Purges expired sessions, then tells whether any remains.
  bool has_active_sessions();
  // Distinct devices with a live session.
  std::size_t paired_device_count();
  std::optional<PairingState> pairing_state() const;

  bool has_session(const std::string& token) override;
  Json status_payload() override;
  Json pair_device(const JsonDocument& body) override;
  Json master_data_payload(const std::string& token) override;
  Json snapshot_payload(const std::string& token) override;
  Json changes_payload(const std::string& token, std::int64_t after_event_id,
                       std::int64_t limit) override;
  Json ack_payload(const std::string& token, const JsonDocument& body) override;
  Json push_transactions(const std::string& token, const JsonDocument& body) override;
  Json push_catalog(const std::string& token, const JsonDocument& body) override;

  // The live session of a bearer token, else MobileSyncAuthError. Using a
  // session does not extend it.
  AuthSession require_session(const std::string& token);
  void emit_event(std::string kind, std::string message, std::string level = "info");
  Json profile_settings_payload();
  std::string current_master_data_updated_at();

  // A request field's text trimmed; nothing for an absent value, null,
  // false, 0 and a text that trims to empty.
  static std::optional<std::string> normalized_optional_string(const Json* value);
  static std::optional<std::string> normalized_optional_string(const Json& object,
                                                               std::string_view key);

  // Pushes: one operation each, run inside the caller's block.
  Json apply_push_item(const JsonDocument& document, const std::string& device_id, const Json& item,
                       const std::optional<std::string>& batch_base_at);
  Json apply_create(const JsonDocument& document, const std::string& device_id,
                    const std::string& sync_id, std::int64_t base_version, const Json* body,
                    const std::optional<std::string>& base_at);
  Json apply_update(const JsonDocument& document, const std::string& device_id,
                    const std::string& sync_id, std::int64_t base_version, const Json* body,
                    const std::optional<std::string>& base_at);
  Json apply_delete(const std::string& device_id, const std::string& sync_id,
                    std::int64_t base_version);
  ResolvedPushPayload validated_push_payload(const JsonDocument& document, const Json* body,
                                             const std::optional<std::string>& base_at);
  Json canonical_transaction(const std::string& sync_id);
  Json canonical_state(const std::string& sync_id);
  static bool is_equivalent_transaction_payload(const db::TransactionSyncPayload& stored,
                                                const ResolvedPushPayload& payload);
  // A number's exact decimal value in one normal text ("12.5" for 12.5,
  // 12.50 and "12.50"); nothing for nothing.
  static std::optional<std::string> decimal_text(const core::Value& value);

  Json apply_catalog_push_item(const std::string& device_id, const Json& item);
  Json apply_account_operation(const std::string& device_id, const std::string& operation,
                               const std::string& global_id, std::int64_t base_version,
                               const Json& payload);
  Json apply_category_operation(const std::string& device_id, const std::string& operation,
                                const std::string& global_id, std::int64_t base_version,
                                const Json& payload);
  Json apply_tag_operation(const std::string& device_id, const std::string& operation,
                           const std::string& global_id, std::int64_t base_version,
                           const Json& payload);
  Json apply_profile_settings_operation(const std::string& device_id, const std::string& operation,
                                        std::int64_t base_version, const Json& payload);

  db::Database& database() { return db_; }
  std::chrono::system_clock::time_point now() const { return clock_(); }
  std::chrono::milliseconds pairing_ttl() const { return pairing_ttl_; }
  std::chrono::milliseconds session_ttl() const { return session_ttl_; }

 private:
  const PairingState& require_pairing_state(std::chrono::system_clock::time_point now) const;
  void validate_pairing_secret(const PairingState& pairing, const Json& body,
                               std::chrono::system_clock::time_point now) const;
  void purge_expired_sessions(std::chrono::system_clock::time_point now);
  Json master_data(const std::string& token);
  [[noreturn]] void raise_unknown_reference(const std::string& reference_code,
                                            const std::optional<std::string>& global_id,
                                            std::optional<std::int64_t> local_id,
                                            const std::optional<std::string>& name,
                                            const std::optional<std::string>& base_at);
  std::pair<std::int64_t, std::optional<std::string>> resolve_required_account(
      const Json& body, const std::optional<std::string>& base_at);
  std::optional<std::pair<std::int64_t, std::optional<std::string>>> resolve_optional_account(
      const Json& body, std::string_view global_key, std::string_view local_key,
      const std::optional<std::string>& base_at);
  std::optional<db::CategoryRecord> resolve_optional_category(
      const Json& body, const std::string& tx_type, const std::optional<std::string>& base_at);
  std::pair<std::vector<std::int64_t>, std::vector<std::string>> resolve_tags(
      const Json& body, const std::optional<std::string>& base_at);

  db::Database& db_;
  std::chrono::milliseconds pairing_ttl_;
  std::chrono::milliseconds session_ttl_;
  MobileSyncEventSink event_sink_;
  SyncClock clock_;

  mutable std::recursive_mutex mutex_;
  std::optional<PairingState> pairing_;
  // By the SHA-256 of the session token.
  std::unordered_map<std::string, AuthSession> sessions_;
};

// The pairing payload the session dialog shows and encodes as a QR code.
Json build_pairing_payload(const std::string& host, int port, const PairingState& pairing,
                           const std::vector<std::string>& advertised_addresses,
                           const std::string& tls_fingerprint_sha256);

// The QR text: keys sorted, no blanks, characters outside ASCII escaped.
std::string serialize_pairing_payload_for_qr(const Json& payload);

}  // namespace kelvo::sync
