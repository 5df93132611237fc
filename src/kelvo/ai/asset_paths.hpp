#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace kelvo::ai {

// The running program's own file, when the platform tells it.
std::optional<std::filesystem::path> executable_path();

// Folders that may hold the assistant's data files, in the order they are
// tried: the installed data folder next to the executable, the assistant's
// source folder (programs run from a build tree), the data folder under the
// configured install prefix.
std::vector<std::filesystem::path> asset_folders();

// The first of asset_folders() that holds `name`; when none does, the name in
// the first folder (a missing file reads as having no rows).
std::filesystem::path find_asset(const std::filesystem::path& name);

}  // namespace kelvo::ai
