// The sync server on a loopback port over a scratch database, for trying
// the HTTPS layer and the protocol with real clients. Prints "port=",
// "certificate=", "fingerprint=", "pairing_token=" lines, then serves until
// its standard input ends.
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "kelvo/database/database.hpp"
#include "kelvo/sync/mobile_sync_server.hpp"

namespace {

// Finds the first argument equal to name and reads the one after it; the loop bound means a name
// in last place has no value and is not matched. from_chars leaves value alone when there are no
// digits, so "abc" gives the fallback, while "500ms" gives 500.
long option(int argc, char** argv, std::string_view name, long fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) {
      long value = fallback;
      const std::string_view text(argv[i + 1]);
      std::from_chars(text.data(), text.data() + text.size(), value);
      return value;
    }
  }
  return fallback;
}

// Only the loopback address: nothing of the machine's network is used.
class LoopbackOnly : public kelvo::sync::AddressSource {
 public:
  std::vector<std::string> probe_addresses() override { return {}; }
  std::vector<std::string> host_name_addresses() override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvo::sync;
  namespace fs = std::filesystem;

  std::string folder_template = (fs::temp_directory_path() / "kelvo-sync-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters in place, so the path is taken from the
  // string only after this call.
  if (::mkdtemp(folder_template.data()) == nullptr) {
    std::cerr << "cannot create a scratch folder\n";
    return 1;
  }
  const fs::path folder(folder_template);
  int status = 0;
  {
    // The inner scopes make the server go before the database and both before the folder that
    // holds the database file is removed.
    kelvo::db::Database database(folder / "kelvo.db");
    database.connect();

    MobileSyncServerOptions options;
    options.http.bind_address = "127.0.0.1";
    options.http.handshake_timeout =
        std::chrono::milliseconds(option(argc, argv, "--handshake-ms", 10000));
    options.http.request_timeout =
        std::chrono::milliseconds(option(argc, argv, "--request-ms", 30000));
    options.request_limits.max_body_bytes =
        static_cast<std::size_t>(option(argc, argv, "--max-body-bytes", 4 * 1024 * 1024));
    options.address_source = std::make_shared<LoopbackOnly>();
    // The publisher shares the address source held in options, so both are set before options is
    // moved into the server.
    options.publisher = std::make_unique<UnannouncedPublisher>(options.address_source);
    {
      MobileSyncServer server(database, std::move(options));
      const MobileSyncServerStatus started = server.start();
      // Printed after start(), which supplies the port, token and fingerprint. std::endl flushes,
      // so a parent process reading through a pipe gets the lines before the wait below.
      std::cout << "port=" << started.port << "\n"
                << "certificate=" << (*server.certificate_folder() / "cert.pem").string() << "\n"
                << "pairing_token=" << started.pairing_token << "\n"
                << "fingerprint=" << started.tls_fingerprint_sha256 << std::endl;

      std::string ignored;
      while (std::getline(std::cin, ignored)) {
      }
      server.stop();
      // A server that still runs or still names a certificate folder after stop() makes the exit
      // status 1.
      if (server.is_running() || server.certificate_folder())
        status = 1;
    }
    database.close();
  }
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing, and the exit status is
  // unaffected.
  fs::remove_all(folder, ignored);
  return status;
}
