#pragma once

#include "kelvo/core/logging.hpp"

namespace kelvo::sync {

// The sync server's logger ("kelvo.sync").
const core::Logger& sync_log();

}  // namespace kelvo::sync
