#pragma once

#include <filesystem>
#include <string_view>

namespace kelvo::db {

enum class Platform { Linux, Windows, MacOS };
Platform current_platform();

// A leading "~" becomes the user's home folder.
std::filesystem::path expand_user(const std::filesystem::path& path);
std::filesystem::path home_folder();

// XDG_DATA_HOME when set and not blank, on every platform; otherwise
// APPDATA (or AppData/Roaming) on Windows, Library/Application Support on
// macOS, and .local/share elsewhere.
std::filesystem::path data_home(Platform platform = current_platform());

// data home / "kelvo" / "kelvo.db", creating nothing.
std::filesystem::path default_db_path_for_display();
// The same path, after creating its folder.
std::filesystem::path get_default_db_path();

// Deletes the file and its "-wal" and "-shm" companions, those that exist.
void delete_database_file(const std::filesystem::path& path);

}  // namespace kelvo::db
