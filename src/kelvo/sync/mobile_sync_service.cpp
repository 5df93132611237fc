/*
 * Keeps the pairing window and the session table in memory and answers the read routes from the
 * database facades. start_pairing opens the window; pair_device checks a request against it,
 * registers the device and stores a session under the hash of a fresh token. The read and
 * acknowledge calls pass that token to require_session before touching the database, while
 * status_payload needs only an open window. Both pieces of state are guarded by mutex_. Without a
 * prior start_pairing, or after stop, status and pairing calls throw.
 */
#include "kelvo/sync/mobile_sync_service.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <set>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/json_text.hpp"
#include "kelvo/core/sync_utils.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/db/schema.hpp"
#include "kelvo/sync/errors.hpp"
#include "kelvo/sync/secrets.hpp"
#include "kelvo/sync/service_fields.hpp"

namespace kelvo::sync {

using detail::json_list;
using detail::json_truthy;
using detail::member;
using detail::sync_time;
using std::chrono::system_clock;

namespace {

// A stored setting; `fallback` when it is missing or empty.
std::string setting_or(db::Database& db, const std::string& key, std::string_view fallback) {
  const auto stored = db.setting.get(key);
  return stored && !stored->empty() ? *stored : std::string(fallback);
}

}  // namespace

// An empty clock is replaced here, so clock_() can be called without a test. An empty event_sink_
// is kept as it is, and emit_event tests for it.
MobileSyncService::MobileSyncService(db::Database& database, std::chrono::milliseconds pairing_ttl,
                                     std::chrono::milliseconds session_ttl,
                                     MobileSyncEventSink event_sink, SyncClock clock)
    : db_(database),
      pairing_ttl_(pairing_ttl),
      session_ttl_(session_ttl),
      event_sink_(std::move(event_sink)),
      clock_(clock ? std::move(clock) : SyncClock(core::clock_now)) {}

// ------------------------------------------------------------ pairing window

PairingState MobileSyncService::start_pairing() {
  std::lock_guard lock(mutex_);
  // One clock reading serves both stamps, so expires_at is exactly issued_at plus pairing_ttl_:
  // with the default ten minutes, a window issued at 12:00:00 ends at 12:10:00.
  const auto now = clock_();
  pairing_ = PairingState{random_digits(PAIRING_CODE_LENGTH),
                          random_urlsafe_token(PAIRING_TOKEN_BYTES), now + pairing_ttl_, now};
  purge_expired_sessions(now);
  // Returned as a copy, so the caller can use it after the lock is gone and after a later call
  // replaces the window.
  return *pairing_;
}

// Clears only memory: device records written by pair_device stay in the database, but each phone
// must pair again to get a token.
void MobileSyncService::stop() {
  std::lock_guard lock(mutex_);
  pairing_.reset();
  sessions_.clear();
}

bool MobileSyncService::has_active_sessions() {
  std::lock_guard lock(mutex_);
  purge_expired_sessions(clock_());
  return !sessions_.empty();
}

// A device that paired twice holds two sessions under different token hashes. Collecting the ids
// in a set counts it once, so the result can be lower than sessions_.size().
std::size_t MobileSyncService::paired_device_count() {
  std::lock_guard lock(mutex_);
  purge_expired_sessions(clock_());
  std::set<std::string> devices;
  for (const auto& entry : sessions_)
    devices.insert(entry.second.device_id);
  return devices.size();
}

std::optional<PairingState> MobileSyncService::pairing_state() const {
  std::lock_guard lock(mutex_);
  return pairing_;
}

// The caller must hold mutex_, since this erases from sessions_. The caller passes `now` so that
// one request judges everything by the same instant.
void MobileSyncService::purge_expired_sessions(system_clock::time_point now) {
  // A session is live up to and including its expiry instant.
  std::erase_if(sessions_, [&](const auto& entry) { return entry.second.expires_at < now; });
}

// The caller must hold mutex_ for as long as it uses the result, because the reference points into
// pairing_, which start_pairing and stop change. No window and an expired window raise different
// errors; an expired one is left in place until the next start or stop.
const PairingState& MobileSyncService::require_pairing_state(system_clock::time_point now) const {
  if (!pairing_)
    throw MobileSyncError("The mobile sync service is not active.");
  if (now > pairing_->expires_at) {
    throw MobileSyncAuthError("The pairing code expired. Start sync again from the desktop menu.",
                              401, "pairing_expired");
  }
  return *pairing_;
}

void MobileSyncService::validate_pairing_secret(const PairingState& pairing, const Json& body,
                                                system_clock::time_point now) const {
  if (now > pairing.expires_at)
    throw MobileSyncAuthError("The pairing code has expired.", 401, "pairing_expired");
  // A token that is present decides alone: a wrong token fails even when the body also carries the
  // right code.
  if (const auto token = normalized_optional_string(body, "pairing_token")) {
    // Length is judged before the comparison so that the two failures differ: 11 characters give
    // "validation_error", while 12 wrong ones give the invalid token error.
    if (token->size() < PAIRING_TOKEN_MIN_LENGTH)
      throw MobileSyncAuthError("Malformed pairing token.", 401, "validation_error");
    if (!secrets_equal(*token, pairing.pairing_token))
      throw MobileSyncAuthError("Invalid pairing token.");
    return;
  }
  // Reached only when the token is absent or normalizes to nothing, for instance a token made of
  // blanks.
  const auto code = normalized_optional_string(body, "pairing_code");
  if (!code) {
    throw MobileSyncAuthError("Pairing requires a pairing_code or pairing_token.", 401,
                              "validation_error");
  }
  if (!secrets_equal(*code, pairing.pairing_code))
    throw MobileSyncAuthError("Invalid pairing code.");
}

Json MobileSyncService::status_payload() {
  std::string expires_at;
  {
    // The expiry is turned into text inside this block because the reference from
    // require_pairing_state is only good under the lock. The database read further down then runs
    // without holding it.
    std::lock_guard lock(mutex_);
    expires_at = sync_time(require_pairing_state(clock_()).expires_at);
  }
  Json answer;
  answer["service_name"] = SERVICE_NAME;
  answer["protocol_version"] = PROTOCOL_VERSION;
  answer["pairing_required"] = true;
  // Can be a constant: a missing or expired window has already thrown above.
  answer["pairing_active"] = true;
  answer["pairing_expires_at"] = expires_at;
  answer["master_data_updated_at"] = current_master_data_updated_at();
  answer["capabilities"] = MOBILE_SYNC_CAPABILITIES();
  return answer;
}

Json MobileSyncService::pair_device(const JsonDocument& document) {
  const Json& body = document.value();
  db::SyncDeviceRecord device;
  std::string token;
  system_clock::time_point token_expires_at;
  {
    // The registration is a database write under the lock, so session
    // checks of other requests wait for it.
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    // The window and the secret are both checked before register_device, so a refused request
    // writes nothing. Success does not close the window, so another device can pair with the same
    // code until it expires.
    const PairingState& pairing = require_pairing_state(now);
    purge_expired_sessions(now);
    validate_pairing_secret(pairing, body, now);
    device = db_.sync.register_device({
        .device_id = normalized_optional_string(body, "device_id"),
        .device_name = normalized_optional_string(body, "device_name")
                           .value_or(std::string(DEFAULT_MOBILE_DEVICE_NAME)),
        .platform = normalized_optional_string(body, "platform")
                        .value_or(std::string(DEFAULT_MOBILE_PLATFORM)),
        .app_id = normalized_optional_string(body, "app_id")
                      .value_or(std::string(db::DEFAULT_SYNC_APP_ID)),
    });
    // Made after the registration: if that throws, no session is left behind.
    token = random_urlsafe_token(SESSION_TOKEN_BYTES);
    token_expires_at = now + session_ttl_;
    const std::string key = sha256_hex(token);
    // Uses the id from the registered record, not from the request, which may have carried none.
    sessions_[key] = AuthSession{device.device_id, key, now, token_expires_at};
  }
  // Emitted after the block ends, so this call does not hold mutex_ while the sink runs.
  emit_event("pairing.accepted",
             fmt::format("Nuevo emparejamiento movil: {} ({}). La sesion local ya puede "
                         "sincronizar transacciones.",
                         device.device_name, device.platform));
  Json answer;
  answer["device"] = device.to_json();
  // The plain token leaves here; the session table holds only its hash, so it cannot be handed out
  // again later.
  answer["token"] = token;
  answer["token_expires_at"] = sync_time(token_expires_at);
  answer["protocol_version"] = PROTOCOL_VERSION;
  answer["capabilities"] = MOBILE_SYNC_CAPABILITIES();
  return answer;
}

// Hashes before locking to keep the locked part short. The result is a copy, so the caller can go
// on with it even if the session is purged or stop runs meanwhile.
AuthSession MobileSyncService::require_session(const std::string& token) {
  const std::string key = sha256_hex(token);
  std::lock_guard lock(mutex_);
  purge_expired_sessions(clock_());
  const auto it = sessions_.find(key);
  if (it == sessions_.end())
    throw MobileSyncAuthError(SESSION_MISSING_MESSAGE);
  return it->second;
}

// Answers without throwing and without erasing anything, so an expired entry must be recognised
// here by its own expiry.
bool MobileSyncService::has_session(const std::string& token) {
  const std::string key = sha256_hex(token);
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(key);
  // Live up to and including the expiry instant, as the purge counts it.
  return it != sessions_.end() && !(it->second.expires_at < clock_());
}

void MobileSyncService::emit_event(std::string kind, std::string message, std::string level) {
  if (!event_sink_)
    return;
  event_sink_(MobileSyncServerEvent{std::move(kind), std::string(SERVICE_NAME), std::move(message),
                                    std::move(level), sync_time(clock_())});
}

std::optional<std::string> MobileSyncService::normalized_optional_string(const Json* value) {
  if (value == nullptr || !json_truthy(*value))
    return std::nullopt;
  // Trimming can leave nothing, as with a text of three blanks, so emptiness is tested again
  // afterwards.
  std::string text = core::trimmed(core::text_form(*value));
  if (text.empty())
    return std::nullopt;
  return text;
}

std::optional<std::string> MobileSyncService::normalized_optional_string(const Json& object,
                                                                         std::string_view key) {
  return normalized_optional_string(member(object, key));
}

// ----------------------------------------------------------------- reads

std::string MobileSyncService::current_master_data_updated_at() {
  return db_.setting.get_master_data_updated_at();
}

Json MobileSyncService::profile_settings_payload() {
  Json number_format;
  number_format["thousands_separator"] = setting_or(db_, "number_thousands_separator", ",");
  number_format["decimal_separator"] = setting_or(db_, "number_decimal_separator", ".");

  // Stays 1 when no version is stored or the stored text does not parse as an integer.
  std::int64_t version = 1;
  if (const auto stored = db_.setting.get("mobile_profile_settings_sync_version")) {
    if (const auto n = core::parse_int(*stored))
      version = *n;
  }
  const auto updated = db_.setting.get("mobile_profile_settings_updated_at");
  const auto device = db_.setting.get("mobile_profile_settings_last_modified_by_device_id");

  Json profile;
  profile["default_currency"] = db_.setting.get_default_currency();
  profile["number_format"] = std::move(number_format);
  profile["sync_version"] = version;
  // Without a stamp of its own, the profile takes the master data's. Only the stored stamp is
  // normalized here.
  profile["updated_at"] = updated && !updated->empty()
                              ? core::normalize_utc_iso(std::string_view(*updated))
                              : current_master_data_updated_at();
  profile["last_modified_by_device_id"] =
      device && !device->empty() ? *device : db_.setting.get_local_desktop_device_id();
  return profile;
}

Json MobileSyncService::master_data(const std::string& token) {
  // Called for its exception; the session itself is not needed for these reads.
  require_session(token);
  Json answer;
  answer["generated_at"] = sync_time(clock_());
  answer["schema_version"] = db::SCHEMA_VERSION;
  answer["default_currency"] = db_.setting.get_default_currency();
  answer["master_data_updated_at"] = current_master_data_updated_at();
  answer["accounts"] = json_list(db_.account.list());
  answer["categories"] = json_list(db_.category.list());
  answer["tags"] = json_list(db_.tag.list());
  answer["savings_goals"] = json_list(db_.savings_goal.list());
  return answer;
}

Json MobileSyncService::master_data_payload(const std::string& token) {
  return master_data(token);
}

Json MobileSyncService::snapshot_payload(const std::string& token) {
  // master_data checks the session before it reads, so no second check is needed here.
  Json answer = master_data(token);
  answer["protocol_version"] = PROTOCOL_VERSION;
  answer["profile_settings"] = profile_settings_payload();
  return answer;
}

Json MobileSyncService::changes_payload(const std::string& token, std::int64_t after_event_id,
                                        std::int64_t limit) {
  require_session(token);
  // A negative limit means no bound; 0 gives nothing.
  const std::int64_t bound = limit < 0 ? std::numeric_limits<std::int64_t>::max() : limit;
  const auto items = db_.sync.list_transaction_changes(after_event_id, bound);
  Json answer;
  answer["changes"] = json_list(items);
  // The cursor for the phone's next call. After 40, a page ending in event 43 gives 43; an empty
  // page gives 40 back, so the phone keeps its place. Taking the last item relies on the list
  // coming in rising event_id order.
  answer["last_event_id"] = items.empty() ? after_event_id : items.back().event_id;
  answer["master_data_updated_at"] = current_master_data_updated_at();
  return answer;
}

Json MobileSyncService::ack_payload(const std::string& token, const JsonDocument& document) {
  const AuthSession session = require_session(token);
  const std::int64_t cursor = detail::whole_number(member(document.value(), "last_acked_event_id"));
  // The device comes from the session, not the body, so a phone can move only its own cursor.
  const db::SyncDeviceRecord device = db_.sync.ack_device_cursor(session.device_id, cursor);
  Json answer;
  answer["device"] = device.to_json();
  // Reports the cursor in the returned record rather than the number sent.
  answer["last_acked_event_id"] = device.last_acked_event_id;
  return answer;
}

// ---------------------------------------------------------- pairing payload

Json build_pairing_payload(const std::string& host, int port, const PairingState& pairing,
                           const std::vector<std::string>& advertised_addresses,
                           const std::string& tls_fingerprint_sha256) {
  Json payload;
  payload["protocol_version"] = PROTOCOL_VERSION;
  payload["api_base_url"] = fmt::format("https://{}:{}/api/mobile/v1", host, port);
  payload["host"] = host;
  payload["port"] = port;
  payload["transport_scheme"] = "https";
  payload["tls_fingerprint_sha256"] = tls_fingerprint_sha256;
  // Whoever holds this payload can pair until the window ends. It is a snapshot: after another
  // start_pairing its code and token no longer match, and it must be built again.
  payload["pairing_code"] = pairing.pairing_code;
  payload["pairing_token"] = pairing.pairing_token;
  payload["pairing_expires_at"] = sync_time(pairing.expires_at);
  payload["advertised_addresses"] = advertised_addresses;
  return payload;
}

std::string serialize_pairing_payload_for_qr(const Json& payload) {
  // The compact style decides the exact QR text, so changing it changes what phones scan.
  return write_json(payload, JsonStyle::Compact);
}

}  // namespace kelvo::sync
