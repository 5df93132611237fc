/*
 * Builds the logger on first call; later calls share it.
 */
#include "kelvo/sync/log.hpp"

namespace kelvo::sync {

const core::Logger& sync_log() {
  static const core::Logger logger("kelvo.sync");
  return logger;
}

}  // namespace kelvo::sync
