// Pictures of the sync session dialog: a server just started on a desktop
// with one LAN address (the QR code a phone scans), and the stopped state.
// The server listens on the loopback address only.
#include <QObject>
#include <memory>

#include "kelvo/sync/mobile_sync_server.hpp"
#include "kelvo/ui/dialogs/mobile_sync/mobile_sync_session_dialog.hpp"
#include "screenshots/part_registry.hpp"

namespace kelvo::test::screenshots {
namespace {

// The desktop's address as a home network would give it.
class HomeNetworkAddresses final : public sync::AddressSource {
 public:
  std::vector<std::string> probe_addresses() override { return {"192.168.1.34"}; }
  std::vector<std::string> host_name_addresses() override { return {}; }
};

// Keeps the server as long as the dialog drawn from it.
class ServerHolder final : public QObject {
 public:
  explicit ServerHolder(QObject* parent) : QObject(parent) {}
  std::unique_ptr<sync::MobileSyncServer> server;
};

[[maybe_unused]] const bool REGISTERED_ACTIVE = add_part({
    .name = "mobile_sync_session_dialog",
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      auto dialog = std::make_unique<ui::MobileSyncSessionDialog>(context.language);
      sync::MobileSyncServerOptions options;
      options.http.bind_address = "127.0.0.1";
      options.address_source = std::make_shared<HomeNetworkAddresses>();
      options.publisher = std::make_unique<sync::UnannouncedPublisher>(options.address_source);
      auto* holder = new ServerHolder(dialog.get());
      holder->server = std::make_unique<sync::MobileSyncServer>(context.db, std::move(options));
      const sync::MobileSyncServerStatus status = holder->server->start();
      dialog->set_status(status, holder->server->service().paired_device_count());
      return dialog;
    },
});

[[maybe_unused]] const bool REGISTERED_INACTIVE = add_part({
    .name = "mobile_sync_session_dialog_inactive",
    .build = [](PartContext& context) -> std::unique_ptr<QWidget> {
      return std::make_unique<ui::MobileSyncSessionDialog>(context.language);
    },
});

}  // namespace
}  // namespace kelvo::test::screenshots
