#include "kelvo/services/services.hpp"

#include <gtest/gtest.h>

#include <type_traits>

#include "support/database_fixture.hpp"

namespace kelvo {
namespace {

// The services header hands out the classes themselves; building one starts
// nothing.
class Services : public test::DatabaseTest {};

TEST_F(Services, NamesTheClassesAndConstructsNothingRunning) {
  static_assert(std::is_constructible_v<services::DatabaseIOService, db::DatabaseBackend&>);
  services::MobileSyncServer server(db);
  EXPECT_FALSE(server.is_running());
  services::MobileSyncService service(db, std::chrono::seconds(1), std::chrono::seconds(2));
  EXPECT_FALSE(service.has_active_sessions());
}

}  // namespace
}  // namespace kelvo
