/*
 * Turns a failed system call's error number into an error carrying both English text and catalog
 * words, returned rather than thrown, so the caller must throw it.
 */
#include "kelvo/core/worded_error.hpp"

#include <cerrno>
#include <cstring>

namespace kelvo::core {

WordedFileError file_system_error(const std::string& path, int error_number) {
  if (error_number == ENOSPC || error_number == EDQUOT) {
    return WordedFileError(
        "There is no room left on the disk for '" + path + "'. Free some space, then try again.",
        {{"file.disk_full", {{"path", path}}}});
  }
  // Copied into a string at once, since a later strerror call may overwrite the buffer it returns.
  const std::string reason = std::strerror(error_number);
  return WordedFileError("Cannot write '" + path + "': " + reason + ".",
                         {{"file.write_failed", {{"path", path}, {"reason", reason}}}});
}

}  // namespace kelvo::core
