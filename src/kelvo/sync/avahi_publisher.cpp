/*
 * Publishes the sync service over DNS-SD by talking to the Avahi daemon. A start builds a session
 * with an event loop, a client and an entry group, commits the service, then runs the loop on its
 * own thread and waits briefly for the outcome. Callbacks on that thread store the state under a
 * mutex and wake the waiting start. The session is kept unless a refusal arrives in that time;
 * dropping it, by a stop or a new start, withdraws the announcement.
 */
#include "kelvo/sync/avahi_publisher.hpp"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "kelvo/core/errors.hpp"
#include "kelvo/sync/log.hpp"
#include "kelvo/sync/service_api.hpp"

namespace kelvo::sync {

namespace {

// How long a start waits for the daemon to finish probing the name.
constexpr auto REGISTRATION_WAIT = std::chrono::seconds(2);

std::string avahi_message(int code) {
  const char* text = avahi_strerror(code);
  return text != nullptr ? text : "unknown error";
}

}  // namespace

// One announcement: the poll thread, the client and the entry group. The
// callbacks run on the poll thread and only record the group's state.
struct AvahiPublisher::Session {
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;
  bool poll_running = false;

  std::mutex mutex;
  std::condition_variable changed;
  AvahiEntryGroupState state = AVAHI_ENTRY_GROUP_UNCOMMITED;
  bool client_failed = false;

  ~Session() {
    // The poll thread ends first, so no callback runs while the objects go.
    // Freeing the group withdraws its records from the daemon.
    if (poll_running)
      avahi_threaded_poll_stop(poll);
    // The group goes before the client because freeing a client also frees its groups, which would
    // leave this pointer dangling. The loop goes last, since the client's watches are registered
    // with it.
    if (group != nullptr)
      avahi_entry_group_free(group);
    if (client != nullptr)
      avahi_client_free(client);
    if (poll != nullptr)
      avahi_threaded_poll_free(poll);
  }

  static void on_client(AvahiClient*, AvahiClientState client_state, void* data) {
    auto* self = static_cast<Session*>(data);
    if (client_state != AVAHI_CLIENT_FAILURE)
      return;
    {
      std::lock_guard lock(self->mutex);
      self->client_failed = true;
    }
    self->changed.notify_all();
  }

  static void on_group(AvahiEntryGroup*, AvahiEntryGroupState group_state, void* data) {
    auto* self = static_cast<Session*>(data);
    {
      std::lock_guard lock(self->mutex);
      self->state = group_state;
    }
    self->changed.notify_all();
    // Logged after the lock is released. A refusal during the start's wait is both logged here and
    // thrown there; a later one shows up in the log alone.
    if (group_state == AVAHI_ENTRY_GROUP_COLLISION || group_state == AVAHI_ENTRY_GROUP_FAILURE)
      sync_log().warning("Mobile sync LAN announcement was refused by the network.");
  }
};

AvahiPublisher::AvahiPublisher(std::shared_ptr<AddressSource> addresses)
    : addresses_(std::move(addresses)) {}

// Defaulted here because Session is complete in this source but incomplete in the header, where
// unique_ptr could not delete it.
AvahiPublisher::~AvahiPublisher() = default;

ZeroconfPublisher::Announcement AvahiPublisher::start(
    int port, const std::vector<std::pair<std::string, std::string>>& properties) {
  // An earlier announcement is withdrawn first, so its name cannot collide with the new one. If
  // this start then throws, nothing stays announced.
  stop();
  std::vector<std::string> addresses = discover_local_addresses(*addresses_);

  auto session = std::make_unique<Session>();
  session->poll = avahi_threaded_poll_new();
  if (session->poll == nullptr)
    throw RuntimeError("Mobile sync LAN announcement could not start its event loop.");
  int error = 0;
  // The callbacks get the raw session pointer. It stays valid when the unique_ptr is moved into
  // session_ below, since the heap object itself does not move.
  session->client = avahi_client_new(avahi_threaded_poll_get(session->poll), AvahiClientFlags(0),
                                     &Session::on_client, session.get(), &error);
  if (session->client == nullptr) {
    sync_log().info(
        "Mobile sync LAN announcement is disabled: no DNS-SD publisher is "
        "available ({}).",
        avahi_message(error));
    return {false, std::move(addresses)};
  }

  // The TXT list keeps the given order: each add puts its item in front.
  AvahiStringList* txt = nullptr;
  for (auto it = properties.rbegin(); it != properties.rend(); ++it)
    txt = avahi_string_list_add_pair(txt, it->first.c_str(), it->second.c_str());

  session->group = avahi_entry_group_new(session->client, &Session::on_group, session.get());
  int result = session->group == nullptr ? avahi_client_errno(session->client) : 0;
  if (result == 0) {
    const std::string name(SERVICE_NAME);
    // The null domain and host let the daemon use its defaults, so the discovered addresses are
    // not part of the registration; they just go back to the caller.
    result = avahi_entry_group_add_service_strlst(
        session->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, AvahiPublishFlags(0), name.c_str(),
        DNS_SD_SERVICE_TYPE, nullptr, nullptr, static_cast<uint16_t>(port), txt);
  }
  // The add call has already copied the list into its request, so it is freed here on success and
  // failure alike, before a throw can skip it.
  avahi_string_list_free(txt);
  if (result == 0)
    result = avahi_entry_group_commit(session->group);
  if (result < 0)
    throw RuntimeError("Mobile sync LAN announcement could not be registered: " +
                       avahi_message(result));

  // The thread starts after the commit, so the setup calls above need no lock against it.
  if (avahi_threaded_poll_start(session->poll) < 0)
    throw RuntimeError("Mobile sync LAN announcement could not start its event loop.");
  session->poll_running = true;

  {
    std::unique_lock lock(session->mutex);
    // Waiting releases the mutex so the callbacks can record a state. The predicate is also
    // checked before the first wait, so a result that came earlier is not missed.
    session->changed.wait_for(lock, REGISTRATION_WAIT, [&] {
      return session->client_failed || session->state == AVAHI_ENTRY_GROUP_ESTABLISHED ||
             session->state == AVAHI_ENTRY_GROUP_COLLISION ||
             session->state == AVAHI_ENTRY_GROUP_FAILURE;
    });
    if (session->state == AVAHI_ENTRY_GROUP_COLLISION)
      throw RuntimeError("Mobile sync LAN announcement failed: the name \"" +
                         std::string(SERVICE_NAME) + "\" is already taken on the network.");
    if (session->client_failed || session->state == AVAHI_ENTRY_GROUP_FAILURE)
      throw RuntimeError("Mobile sync LAN announcement failed: the DNS-SD daemon refused it.");
    // Still probing after the wait: the daemon goes on and reports a later
    // refusal through the log.
  }
  session_ = std::move(session);
  return {true, std::move(addresses)};
}

void AvahiPublisher::stop() {
  session_.reset();
}

std::unique_ptr<ZeroconfPublisher> make_system_publisher(std::shared_ptr<AddressSource> addresses) {
  return std::make_unique<AvahiPublisher>(std::move(addresses));
}

}  // namespace kelvo::sync
