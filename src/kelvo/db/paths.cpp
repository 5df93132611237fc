/*
 * Works out where the database lives and deletes it from disk. Environment variables are tried
 * first, then the platform's usual folder under the home folder. They are read again on every
 * call, so a changed variable moves the next result. Building a path touches no folder until
 * `get_default_db_path` creates the parent.
 */
#include "kelvo/db/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::db {

namespace fs = std::filesystem;

namespace {

// A blank value counts as unset, so the caller falls through to its next source. The result is a
// copy, because the trimmed view points into the environment's own storage.
std::optional<std::string> env_folder(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr)
    return std::nullopt;
  const std::string_view trimmed = core::strip(raw);
  if (trimmed.empty())
    return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

Platform current_platform() {
#if defined(_WIN32)
  return Platform::Windows;
#elif defined(__APPLE__)
  return Platform::MacOS;
#else
  return Platform::Linux;
#endif
}

fs::path home_folder() {
  if (const auto home = env_folder("HOME"))
    return *home;
  if (const auto profile = env_folder("USERPROFILE"))
    return *profile;
  // Reached only when both variables are unset or blank; the working directory is the last resort.
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return fs::current_path();
}

fs::path expand_user(const fs::path& path) {
  const std::string text = path.string();
  if (text == "~")
    return home_folder();
  // "~/a" becomes home / "a", while "~bob/a" comes back unchanged.
  if (text.starts_with("~/"))
    return home_folder() / text.substr(2);
  return path;
}

fs::path data_home(Platform platform) {
  if (const auto xdg = env_folder("XDG_DATA_HOME"))
    return expand_user(*xdg);
  switch (platform) {
    case Platform::Windows:
      if (const auto appdata = env_folder("APPDATA"))
        return expand_user(*appdata);
      return home_folder() / "AppData" / "Roaming";
    case Platform::MacOS:
      return home_folder() / "Library" / "Application Support";
    case Platform::Linux:
      break;
  }
  return home_folder() / ".local" / "share";
}

fs::path default_db_path_for_display() {
  return data_home() / "kelvo" / "kelvo.db";
}

fs::path get_default_db_path() {
  const fs::path path = default_db_path_for_display();
  fs::create_directories(path.parent_path());
  return path;
}

void delete_database_file(const fs::path& raw) {
  const fs::path path = expand_user(raw);
  for (const std::string suffix : {"", "-wal", "-shm"}) {
    fs::path target = path;
    target += suffix;
    std::error_code ec;
    // A missing file makes `remove` return false with no error, so only a real failure throws, and
    // the suffixes after it are then not tried.
    if (!fs::remove(target, ec) && ec && ec != std::errc::no_such_file_or_directory) {
      throw FileError("Cannot delete " + target.string() + ": " + ec.message());
    }
  }
}

}  // namespace kelvo::db
