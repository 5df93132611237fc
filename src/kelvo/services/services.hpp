#pragma once

// The non-UI services by name, so callers take them from one place. Each
// group lives in its own header; including this one builds nothing.

// The file service behind the `io` facade and the budget workbook.
#include "kelvo/io/database_io_service.hpp"
// The two classes of the sync server that the other layers use.
#include "kelvo/sync/mobile_sync_server.hpp"
#include "kelvo/sync/mobile_sync_service.hpp"

namespace kelvo::services {

using io::DatabaseIOService;
using sync::MobileSyncServer;
using sync::MobileSyncService;

}  // namespace kelvo::services
