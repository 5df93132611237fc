/*
 * Exercises the mobile sync service through direct calls, with no HTTP layer between, against a
 * test database and a clock moved by hand. Control runs in a fixed order: start_pairing opens a
 * window and hands out a code and a token, pair_device trades one of them for a session token, and
 * the reads and acknowledgements take that session token. The service reports accepted pairings
 * through a callback into a list the fixture keeps. Refusals are turned into plain values, so that
 * status, code and message can be compared in one step.
 */
#include "kelvo/sync/mobile_sync_service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "kelvo/sync/errors.hpp"
#include "kelvo/sync/secrets.hpp"
#include "support/database_fixture.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::sync {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;

// A clock the test moves by hand.
struct ServiceClock {
  // Starts at noon UTC on 15 December 2026, from which the expected stamps follow: a ten-minute
  // window ends at 12:10 and a two-hour session at 14:00. It is kept as a raw tick count because
  // that fits an atomic.
  std::atomic<system_clock::rep> ticks{
      std::chrono::duration_cast<system_clock::duration>(
          (std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + 12h).time_since_epoch())
          .count()};
  system_clock::time_point now() const {
    return system_clock::time_point(system_clock::duration(ticks.load()));
  }
  // The parameter type converts the argument to the clock's own unit before count() is taken. With
  // a generic duration, advance(10min) would add 10 ticks instead of ten minutes.
  void advance(system_clock::duration by) { ticks += by.count(); }
};

// Requests go through the real parser as text, so the service gets numbers, booleans and strings
// just as JSON spells them.
JsonDocument body(std::string_view text) {
  return JsonDocument::parse(text);
}

// The error a call raises, as status, code and message.
struct Refusal {
  // Zero, together with an empty code and message, stands for a call that raised nothing. An empty
  // {} in a table of expected refusals therefore means the request must be accepted.
  int status = 0;
  std::string code;
  std::string message;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};
// Lets GoogleTest print both sides of a failed comparison as readable text instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Refusal& r) {
  return out << r.status << " " << r.code << " " << r.message;
}

// Turns a raised MobileSyncError into a value and a normal return into the default Refusal.
// Another kind of exception passes through and fails the test, so an unexpected error cannot look
// like an acceptance.
template <class F>
Refusal refusal(F&& call) {
  try {
    call();
  } catch (const MobileSyncError& error) {
    return {error.status(), error.error_code(), error.message()};
  }
  return {};
}

// The clock and the event list are declared before the service because its callbacks use them:
// members are built in this order and destroyed in reverse. GoogleTest makes a new fixture for
// each test, so a test begins at noon with no window open.
class MobileSyncServiceTest : public test::DatabaseTest {
 protected:
  ServiceClock clock;
  std::vector<MobileSyncServerEvent> events;
  // The two durations are the length of the pairing window and the length of a session, in that
  // order. Swapping them would still compile, as both are durations.
  MobileSyncService service{db, 10min, 2h,
                            [this](const MobileSyncServerEvent& e) { events.push_back(e); },
                            [this] { return clock.now(); }};

  // Leaves device_id out of the request when it is empty, in which case the service makes up an id
  // of its own. Two such calls therefore register two devices, while a repeated id refreshes one.
  std::string pair_with_token(const std::string& token, const std::string& device_id = "") {
    Json request{{"pairing_token", token}};
    if (!device_id.empty())
      request["device_id"] = device_id;
    return service.pair_device(body(request.dump()))["token"].get<std::string>();
  }
};

TEST(MobileSyncSecrets, CodesAndTokensHaveTheirFormsAndComeFromTheWholeRange) {
  std::set<char> digits;
  // 200 codes of 6 digits give 1200 draws. A given digit is absent from all of them with a chance
  // of 0.9^1200, about 1 in 10^55, so the check for ten distinct digits below does not fail by bad
  // luck.
  for (int i = 0; i < 200; ++i) {
    const std::string code = random_digits(6);
    ASSERT_EQ(code.size(), 6u);
    for (const char c : code) {
      ASSERT_TRUE(c >= '0' && c <= '9') << code;
      digits.insert(c);
    }
  }
  EXPECT_EQ(digits.size(), 10u);
  // The argument counts random bytes, not characters. Base64 turns 3 bytes into 4 characters, so
  // 18 bytes give 24 and 24 bytes give 32; both are multiples of 3, so no padding would arise.
  const std::string pairing = random_urlsafe_token(18);
  const std::string session = random_urlsafe_token(24);
  EXPECT_EQ(pairing.size(), 24u);
  EXPECT_EQ(session.size(), 32u);
  EXPECT_EQ(
      session.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
      std::string::npos);
  EXPECT_NE(random_urlsafe_token(24), session);
  // RFC 4648 test vectors, without padding, in the URL-safe alphabet.
  EXPECT_EQ(base64url_encode("f"), "Zg");
  // Two bytes are 16 bits, which fill two characters and 4 bits of a third. The padded form would
  // be "Zm8=".
  EXPECT_EQ(base64url_encode("fo"), "Zm8");
  EXPECT_EQ(base64url_encode("foobar"), "Zm9vYmFy");
  // These bytes split into the 6-bit values 62, 63, 63, 62, the two places where the URL-safe
  // alphabet differs from the ordinary one. Ordinary base64 would give "+//+".
  EXPECT_EQ(base64url_encode("\xfb\xff\xfe"), "-__-");
  EXPECT_TRUE(secrets_equal("123456", "123456"));
  EXPECT_FALSE(secrets_equal("123456", "123457"));
  // A matching tail is not enough: secrets of different length must compare as unequal.
  EXPECT_FALSE(secrets_equal("12345", "123456"));
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(MobileSyncServiceTest, StatusFollowsThePairingWindow) {
  // Before the first start_pairing there is no window at all, which is reported as 400 and not as
  // an expired pairing.
  EXPECT_EQ(refusal([&] { service.status_payload(); }),
            (Refusal{400, "validation_error", "The mobile sync service is not active."}));

  const PairingState pairing = service.start_pairing();
  EXPECT_EQ(pairing.expires_at - pairing.issued_at, 10min);
  db.setting.set("master_data_updated_at", "2026-12-01 08:00:00");
  // Comparing the written text instead of the parsed values also fixes the key order and the
  // spacing. The setting was stored with a blank between date and time and comes out in the T...Z
  // form.
  EXPECT_EQ(write_json(service.status_payload()),
            R"({"service_name": "KELVO Mobile Sync", "protocol_version": "1", )"
            R"("pairing_required": true, "pairing_active": true, )"
            R"("pairing_expires_at": "2026-12-15T12:10:00Z", )"
            R"("master_data_updated_at": "2026-12-01T08:00:00Z", "capabilities": )"
            R"(["master-data", "transactions-push", "snapshot", "catalog-push", )"
            R"("transactions-changes", "transactions-ack", "secure-transport-tls-pinned"]})");

  // Live up to and including the last instant of the window.
  clock.advance(10min);
  EXPECT_NO_THROW(service.status_payload());
  clock.advance(1s);
  // The clock stands at 12:10:01, so this second window ends at 12:20:01 and its session at
  // 14:10:01. The next advance leads to 12:20:02, past the window but well inside the session.
  const std::string token = pair_with_token(service.start_pairing().pairing_token);
  clock.advance(10min + 1s);
  // After the window, also while a session is live.
  EXPECT_EQ(refusal([&] { service.status_payload(); }),
            (Refusal{401, "pairing_expired",
                     "The pairing code expired. Start sync again from the desktop menu."}));
  // The end of the window stops new pairings and the status answer, but not a session that was
  // opened in time.
  EXPECT_NO_THROW(service.require_session(token));
}

TEST_F(MobileSyncServiceTest, PairingSecretsAreCheckedInOrder) {
  const PairingState pairing = service.start_pairing();
  ASSERT_EQ(pairing.pairing_code.size(), 6u);
  ASSERT_EQ(pairing.pairing_token.size(), 24u);
  // The code is random, so a fixed wrong code could turn out to be the right one. Choosing between
  // two values rules that out.
  const std::string wrong_code = pairing.pairing_code == "000000" ? "000001" : "000000";
  // The token with its first character changed (tokens are random: it may
  // start with any character).
  const std::string wrong_token =
      (pairing.pairing_token[0] == 'x' ? "y" : "x") + pairing.pairing_token.substr(1);
  // The rows run in turn against one window. Blank strings, 0 and false count as no secret at all.
  // A token is judged before a code: when both are sent and the token is bad, the right code does
  // not help, and when the token is good, a wrong code does no harm. An 11-character token is
  // called malformed, while one of full length that differs is called invalid.
  const struct {
    Json request;
    Refusal expected;
  } cases[] = {
      {Json::object(),
       {401, "validation_error", "Pairing requires a pairing_code or pairing_token."}},
      {Json{{"pairing_code", "  "}, {"pairing_token", ""}},
       {401, "validation_error", "Pairing requires a pairing_code or pairing_token."}},
      {Json{{"pairing_code", 0}, {"pairing_token", false}},
       {401, "validation_error", "Pairing requires a pairing_code or pairing_token."}},
      // Too short, even with the right code beside it.
      {Json{{"pairing_token", pairing.pairing_token.substr(0, 11)},
            {"pairing_code", pairing.pairing_code}},
       {401, "validation_error", "Malformed pairing token."}},
      {Json{{"pairing_token", wrong_token}, {"pairing_code", pairing.pairing_code}},
       {401, "authorization_failed", "Invalid pairing token."}},
      {Json{{"pairing_code", wrong_code}}, {401, "authorization_failed", "Invalid pairing code."}},
      {Json{{"pairing_code", pairing.pairing_code + "0"}},
       {401, "authorization_failed", "Invalid pairing code."}},
      // The right token wins over a wrong code; the code is trimmed.
      {Json{{"pairing_token", " " + pairing.pairing_token + " "}, {"pairing_code", wrong_code}},
       {}},
      {Json{{"pairing_code", " " + pairing.pairing_code + "\t"}}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal([&] { service.pair_device(body(c.request.dump())); }), c.expected)
        << c.request.dump();
  }
  // Failed secrets do not end the window; two accepted pairings above.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_devices"), 2);
  // Both accepted pairings sent no device id, so each registered a device of its own. Using the
  // token did not use up the code of the same window.
  EXPECT_TRUE(service.has_active_sessions());
}

TEST_F(MobileSyncServiceTest, ACodeWithALeadingZeroIsComparedAsText) {
  PairingState pairing = service.start_pairing();
  // About one code in ten starts with zero, so 500 draws without one have a chance near 1 in
  // 10^22. "000000" is skipped because find_first_not_of would then find nothing, and substr would
  // throw on the position it returns.
  for (int i = 0;
       i < 500 && (pairing.pairing_code.front() != '0' || pairing.pairing_code == "000000"); ++i)
    pairing = service.start_pairing();
  // The loop also ends when its count runs out, so this stops the test before the rest relies on a
  // leading zero.
  ASSERT_EQ(pairing.pairing_code.front(), '0');
  EXPECT_NO_THROW(service.pair_device(body(Json{{"pairing_code", pairing.pairing_code}}.dump())));
  // As a number the leading zero is gone, and so is the match.
  const std::string digits =
      pairing.pairing_code.substr(pairing.pairing_code.find_first_not_of('0'));
  // For a code such as 012345 the request carries the number 12345. It is compared as the text
  // "12345", which is one character short, and is refused.
  EXPECT_EQ(
      refusal([&] { service.pair_device(body("{\"pairing_code\": " + digits + "}")); }).message,
      "Invalid pairing code.");
}

TEST_F(MobileSyncServiceTest, ExpiredWindowIsRefusedBeforeTheSecret) {
  const PairingState pairing = service.start_pairing();
  clock.advance(10min + 1s);
  // The token sent is the right one, so the answer shows that the window is checked before the
  // secret. A client with a stale code learns that it must start again and not that it mistyped.
  EXPECT_EQ(refusal([&] {
              service.pair_device(body(Json{{"pairing_token", pairing.pairing_token}}.dump()));
            }),
            (Refusal{401, "pairing_expired",
                     "The pairing code expired. Start sync again from the desktop menu."}));
  service.stop();
  // After stop() there is no window left, so the answer changes from expired to not active. The
  // empty body is not reported as a missing secret, because the window is looked at first.
  EXPECT_EQ(refusal([&] { service.pair_device(body("{}")); }),
            (Refusal{400, "validation_error", "The mobile sync service is not active."}));
}

TEST_F(MobileSyncServiceTest, PairingRegistersTheDeviceAndOpensASession) {
  const PairingState pairing = service.start_pairing();
  const Json answer =
      service.pair_device(body(Json{{"pairing_token", pairing.pairing_token}}.dump()));
  // The keys are gathered in the order of the answer, so comparing the vectors checks their order
  // as well as their names.
  std::vector<std::string> keys;
  for (const auto& item : answer.items())
    keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"device", "token", "token_expires_at",
                                            "protocol_version", "capabilities"}));
  // The request held nothing but a token, so name, platform and app id are the defaults, and the
  // 26-character device id was made by the service.
  EXPECT_EQ(answer["device"]["device_name"], "KELVO Mobile Helper");
  EXPECT_EQ(answer["device"]["platform"], "android");
  EXPECT_EQ(answer["device"]["app_id"], "kelvo-mobile-helper");
  EXPECT_EQ(answer["device"]["device_id"].get<std::string>().size(), 26u);
  EXPECT_EQ(answer["token"].get<std::string>().size(), 32u);
  // Pairing took place at 12:00 on the test clock, and the session length of the fixture is two
  // hours.
  EXPECT_EQ(answer["token_expires_at"], "2026-12-15T14:00:00Z");
  ASSERT_EQ(events.size(), 1u);
  // The event's stamp comes from the injected clock as well, which is why the whole event can be
  // compared for equality.
  EXPECT_EQ(events[0], (MobileSyncServerEvent{
                           "pairing.accepted", "KELVO Mobile Sync",
                           "Nuevo emparejamiento movil: KELVO Mobile Helper (android). La sesion "
                           "local ya puede sincronizar transacciones.",
                           "info", "2026-12-15T12:00:00Z"}));

  // A known device id is refreshed and keeps its cursor; each pairing opens
  // another session.
  const std::string id = answer["device"]["device_id"];
  db.sync.ack_device_cursor(id, 4);
  clock.advance(1min);
  // This pairs again one minute later with the code of the same window, after its token was
  // already used. The blanks around id and name must go: if they stayed in the id, it would not
  // match the known device and a second one would be registered.
  const Json again = service.pair_device(body(Json{
      {"pairing_code", pairing.pairing_code},
      {"device_id", " " + id + " "},
      {"device_name", " Pixel "},
      {"platform", "ios"},
      {"app_id", "other"}}.dump()));
  EXPECT_EQ(again["device"]["device_id"], id);
  EXPECT_EQ(again["device"]["device_name"], "Pixel");
  EXPECT_EQ(again["device"]["platform"], "ios");
  EXPECT_EQ(again["device"]["app_id"], "other");
  EXPECT_EQ(again["device"]["last_acked_event_id"], 4);
  EXPECT_EQ(events.back().message,
            "Nuevo emparejamiento movil: Pixel (ios). La sesion local ya puede sincronizar "
            "transacciones.");
  EXPECT_NE(again["token"], answer["token"]);
  // Pairing the same device again leaves its earlier session alive, so both tokens lead to one id.
  // The count below is of devices and not of sessions, hence 1.
  EXPECT_EQ(service.require_session(answer["token"]).device_id, id);
  EXPECT_EQ(service.require_session(again["token"]).device_id, id);
  EXPECT_EQ(service.paired_device_count(), 1u);
}

TEST_F(MobileSyncServiceTest, SessionsLastTheirLengthAndSurviveANewWindow) {
  PairingState pairing = service.start_pairing();
  const std::string first = pair_with_token(pairing.pairing_token, "phone-a");
  // A pairing token is not spent by its first use: a second phone joins with it in the same
  // window.
  const std::string second = pair_with_token(pairing.pairing_token, "phone-b");
  EXPECT_EQ(service.paired_device_count(), 2u);
  EXPECT_EQ(service.require_session(first).device_id, "phone-a");
  EXPECT_EQ(service.require_session(second).device_id, "phone-b");
  // The session is found by its token's hash; the token itself is not kept.
  EXPECT_EQ(service.require_session(first).token_sha256, sha256_hex(first));

  const std::string old_token = pairing.pairing_token;
  pairing = service.start_pairing();
  // The clock has not moved, so the old token is refused because the new window replaced its
  // secrets, not because its time ran out. Sessions opened with it stay valid.
  EXPECT_EQ(refusal([&] { pair_with_token(old_token); }).message, "Invalid pairing token.");
  EXPECT_EQ(service.require_session(first).device_id, "phone-a");

  const Refusal expired{401, "authorization_failed", "Missing or expired mobile sync session."};
  // An unknown token and an expired one get the same answer, so a caller cannot tell them apart.
  EXPECT_EQ(refusal([&] { service.require_session("x" + first); }), expired);
  clock.advance(2h);  // the last live instant; use does not extend it
  EXPECT_NO_THROW(service.require_session(first));
  EXPECT_TRUE(service.has_active_sessions());
  clock.advance(1s);
  EXPECT_EQ(refusal([&] { service.require_session(first); }), expired);
  // Both sessions were opened at the same instant and so end together. Going through a data call
  // shows that such calls check the session themselves.
  EXPECT_EQ(refusal([&] { service.master_data_payload(second); }), expired);
  EXPECT_FALSE(service.has_active_sessions());

  // This session is newly opened when stop() is called, so its refusal comes from stop() ending
  // sessions and not from the clock.
  const std::string third = pair_with_token(service.start_pairing().pairing_token);
  service.stop();
  EXPECT_EQ(refusal([&] { service.require_session(third); }), expired);
  EXPECT_FALSE(service.pairing_state());
}

TEST_F(MobileSyncServiceTest, NormalizedOptionalStrings) {
  // Keys a to d hold values that count as absent: null, false, zero and a blank string. The others
  // become text: "e" is trimmed, numbers keep their written form, and true turns into "True",
  // capitalised as Python writes it.
  const Json request = Json::parse(
      R"({"a": null, "b": false, "c": 0, "d": "  ", "e": " x ", "f": 5, "g": true, "h": 1.5})");
  const auto read = [&](const char* key) {
    return MobileSyncService::normalized_optional_string(request, key);
  };
  // A key that is not there gives the same result as one holding null, so callers need a single
  // check.
  EXPECT_EQ(read("missing"), std::nullopt);
  for (const char* key : {"a", "b", "c", "d"})
    EXPECT_EQ(read(key), std::nullopt) << key;
  EXPECT_EQ(read("e"), "x");
  EXPECT_EQ(read("f"), "5");
  EXPECT_EQ(read("g"), "True");
  EXPECT_EQ(read("h"), "1.5");
}

TEST(MobileSyncPairingPayload, KeysInOrderAndTheQrTextSortedWithoutBlanks) {
  // The third value is the expiry and the fourth the time of issue, in this case the epoch. Sixty
  // seconds after it is the 1970-01-01T00:01:00Z expected below.
  const PairingState pairing{"012345", "tok_en-0123456789abcdefg", system_clock::time_point{} + 60s,
                             system_clock::time_point{}};
  const Json payload = build_pairing_payload("192.168.1.20", 40123, pairing,
                                             {"192.168.1.20", "127.0.0.1"}, std::string(64, 'a'));
  EXPECT_EQ(
      write_json(payload),
      R"({"protocol_version": "1", "api_base_url": "https://192.168.1.20:40123/api/mobile/v1", )"
      R"("host": "192.168.1.20", "port": 40123, "transport_scheme": "https", )"
      R"("tls_fingerprint_sha256": ")" +
          std::string(64, 'a') +
          R"(", "pairing_code": "012345", "pairing_token": "tok_en-0123456789abcdefg", )"
          R"("pairing_expires_at": "1970-01-01T00:01:00Z", )"
          R"("advertised_addresses": ["192.168.1.20", "127.0.0.1"]})");
  // The QR form sorts the keys and drops the blanks after commas and colons. Lists are not sorted:
  // the addresses keep the order in which they were given.
  EXPECT_EQ(serialize_pairing_payload_for_qr(payload),
            R"({"advertised_addresses":["192.168.1.20","127.0.0.1"],)"
            R"("api_base_url":"https://192.168.1.20:40123/api/mobile/v1","host":"192.168.1.20",)"
            R"("pairing_code":"012345","pairing_expires_at":"1970-01-01T00:01:00Z",)"
            R"("pairing_token":"tok_en-0123456789abcdefg","port":40123,"protocol_version":"1",)"
            R"("tls_fingerprint_sha256":")" +
                std::string(64, 'a') + R"(","transport_scheme":"https"})");
}

class MobileSyncReadsTest : public MobileSyncServiceTest {
 protected:
  // Pairs a device called "phone" before each test, so the tests start with a live session. None
  // of them moves the clock, so the token does not run out on the way.
  void SetUp() override { token = pair_with_token(service.start_pairing().pairing_token, "phone"); }
  std::string token;
};

TEST_F(MobileSyncReadsTest, MasterDataAndSnapshot) {
  test::LedgerBuilder ledger(db);
  ledger.account("Wallet", "12.50", "cash");
  ledger.category("Food");
  db.setting.set("master_data_updated_at", "2026-12-01T08:00:00Z");
  db.setting.set("number_thousands_separator", ".");
  db.setting.set("number_decimal_separator", ".");  // sent as stored

  const Json master = service.master_data_payload(token);
  std::vector<std::string> keys;
  for (const auto& item : master.items())
    keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"generated_at", "schema_version", "default_currency",
                                            "master_data_updated_at", "accounts", "categories",
                                            "tags", "savings_goals"}));
  EXPECT_EQ(master["generated_at"], "2026-12-15T12:00:00Z");
  EXPECT_EQ(master["schema_version"], 5);
  EXPECT_EQ(master["default_currency"], "USD");
  EXPECT_EQ(master["master_data_updated_at"], "2026-12-01T08:00:00Z");
  // "General" is not created by this test, so it comes from the database the fixture prepares. New
  // accounts are listed beside it.
  std::vector<std::string> accounts;
  for (const auto& a : master["accounts"])
    accounts.push_back(a["name"]);
  EXPECT_EQ(accounts, (std::vector<std::string>{"General", "Wallet"}));
  // The written text is searched because the number format matters: a balance entered as "12.50"
  // is sent as the number 12.5.
  EXPECT_NE(write_json(master).find(R"("name": "Wallet", "balance": 12.5, "account_type": "cash")"),
            std::string::npos);
  EXPECT_EQ(master["categories"].size(), db.category.list().size());
  EXPECT_EQ(master["categories"][0], db.category.list()[0].to_json());

  // A snapshot is the master data plus a protocol version and the profile settings. The two
  // payloads can be compared whole because the clock stands still and generated_at is the same in
  // both.
  const Json snapshot = service.snapshot_payload(token);
  Json expected = master;
  expected["protocol_version"] = "1";
  const std::string device = db.setting.get_local_desktop_device_id();
  // No profile settings have been stored yet, so these are the fallbacks: version 1, the change
  // time of the master data, and this desktop's own id as the last modifier.
  expected["profile_settings"] =
      Json{{"default_currency", "USD"},
           {"number_format", {{"thousands_separator", "."}, {"decimal_separator", "."}}},
           {"sync_version", 1},
           {"updated_at", "2026-12-01T08:00:00Z"},
           {"last_modified_by_device_id", device}};
  EXPECT_EQ(snapshot, expected);
  EXPECT_EQ(device.size(), 26u);

  db.setting.set("mobile_profile_settings_sync_version", "4");
  db.setting.set("mobile_profile_settings_updated_at", "2026-12-02 09:30:00");
  db.setting.set("mobile_profile_settings_last_modified_by_device_id", "phone");
  db.setting.set("number_thousands_separator", "");
  // Stored values now replace the fallbacks, and the time gets the T...Z form. An empty thousands
  // separator is sent as a comma. Unlike the other reads, this call takes no session token.
  const Json profile = service.profile_settings_payload();
  EXPECT_EQ(profile["number_format"]["thousands_separator"], ",");
  EXPECT_EQ(profile["sync_version"], 4);
  EXPECT_EQ(profile["updated_at"], "2026-12-02T09:30:00Z");
  EXPECT_EQ(profile["last_modified_by_device_id"], "phone");
}

TEST_F(MobileSyncReadsTest, ChangeFeedCarriesThePresentStateOfEachTransaction) {
  test::LedgerBuilder ledger(db);
  const std::int64_t account = ledger.account("Bank", "100");
  const std::int64_t kept = ledger.expense(account, "7.00");
  const std::int64_t gone = ledger.expense(account, "3.00");
  db.transaction.remove(gone);

  const Json all = service.changes_payload(token, 0, 500);
  // Two creations and one deletion give three entries. Adding the account leaves none, as the feed
  // carries transactions.
  ASSERT_EQ(all["changes"].size(), 3u);
  EXPECT_EQ(all["last_event_id"], all["changes"][2]["event_id"]);
  const Json& created = all["changes"][0];
  EXPECT_EQ(created["operation"], "create");
  EXPECT_EQ(created["device_id"], "desktop-local");
  EXPECT_EQ(created["transaction"]["id"], kept);
  EXPECT_NE(write_json(created).find(R"("amount": 7.0)"), std::string::npos);
  // Created, then deleted: both entries carry no transaction and one tombstone.
  const Json& create_gone = all["changes"][1];
  const Json& delete_gone = all["changes"][2];
  EXPECT_EQ(create_gone["operation"], "create");
  EXPECT_EQ(delete_gone["operation"], "delete");
  EXPECT_TRUE(create_gone["transaction"].is_null());
  EXPECT_TRUE(delete_gone["transaction"].is_null());
  EXPECT_FALSE(create_gone["tombstone"].is_null());
  EXPECT_EQ(create_gone["tombstone"], delete_gone["tombstone"]);

  const std::int64_t last = all["last_event_id"];
  // The event ids are consecutive, so last - 2 is the first entry. An empty page hands back the
  // position that was asked for, even one past the end such as last + 5, so a client's cursor does
  // not jump. A limit of 1 ends at the first entry, 0 yields nothing, and -1 sets no limit.
  const struct {
    std::int64_t after;
    std::int64_t limit;
    std::size_t count;
    std::int64_t last_event_id;
  } cases[] = {
      {0, 0, 0, 0},     {last + 5, 500, 0, last + 5}, {0, 1, 1, last - 2}, {last - 1, 500, 1, last},
      {0, -1, 3, last},
  };
  for (const auto& c : cases) {
    const Json page = service.changes_payload(token, c.after, c.limit);
    EXPECT_EQ(page["changes"].size(), c.count) << c.after << " " << c.limit;
    EXPECT_EQ(page["last_event_id"], c.last_event_id) << c.after << " " << c.limit;
  }
}

TEST_F(MobileSyncReadsTest, AcknowledgementMovesTheCursorForwardOnly) {
  // The rows share one device, so each expected value builds on the row before. The text "9" and
  // the number 12.0 are accepted as whole numbers. A lower id, null or a missing key leaves the
  // cursor alone: after 9, sending 3 still gives 9.
  const struct {
    std::string request;
    std::int64_t stored;
  } cases[] = {
      {R"({"last_acked_event_id": 5})", 5},
      {R"({"last_acked_event_id": "9"})", 9},
      {R"({"last_acked_event_id": 3})", 9},
      {R"({"last_acked_event_id": null})", 9},
      {R"({})", 9},
      {R"({"last_acked_event_id": 12.0})", 12},
  };
  for (const auto& c : cases) {
    const Json answer = service.ack_payload(token, body(c.request));
    // The answer reports the cursor as stored and not the number sent, which tells a client that
    // is behind where it really stands.
    EXPECT_EQ(answer["last_acked_event_id"], c.stored) << c.request;
    EXPECT_EQ(answer["device"]["device_id"], "phone");
    EXPECT_EQ(answer["device"]["last_acked_event_id"], c.stored);
  }
  EXPECT_EQ(db.sync.get_device("phone")->last_acked_event_id, 12);
  for (const char* bad : {R"({"last_acked_event_id": "x"})", R"({"last_acked_event_id": 1.5})",
                          R"({"last_acked_event_id": [1]})"}) {
    // Not a sync refusal: the request layer answers it with the 500 envelope.
    try {
      service.ack_payload(token, body(bad));
      ADD_FAILURE() << bad;
    } catch (const MobileSyncError&) {
      // The handler for sync refusals stands first, so one of those is recorded as a failure
      // before the general handler below can accept it.
      ADD_FAILURE() << bad;
    } catch (const Error&) {
    }
  }
  EXPECT_EQ(refusal([&] { service.ack_payload("nope", body("{}")); }).status, 401);
}

}  // namespace
}  // namespace kelvo::sync
