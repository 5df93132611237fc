/*
 * Locates the program's data files by trying a fixed list of folders. executable_path() asks the
 * operating system where the running program lives, asset_folders() turns that into an ordered
 * search list, and find_asset() walks the list until a regular file matches. Nothing is cached, so
 * each lookup asks again.
 */
#include "kelvo/ai/asset_paths.hpp"

#include <system_error>

#include "kelvo/ai/asset_paths_config.hpp"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>

#include <cstdint>
#include <string>
#endif

namespace kelvo::ai {

std::optional<std::filesystem::path> executable_path() {
#if defined(_WIN32)
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0)
      return std::nullopt;
    // A result equal to the buffer size means the path was cut off, so the loop doubles the buffer
    // (260, 520, ...) until it fits.
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
#elif defined(__APPLE__)
  std::uint32_t size = 0;
  // With size 0 this call only stores the needed size.
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0)
    return std::nullopt;
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::canonical(buffer, ec);
  return ec ? std::filesystem::path(buffer) : resolved;
#else
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec)
    return std::nullopt;
  return self;
#endif
}

std::vector<std::filesystem::path> asset_folders() {
  std::vector<std::filesystem::path> folders;
  if (const std::optional<std::filesystem::path> exe = executable_path()) {
    folders.push_back((exe->parent_path() / config::BIN_TO_DATA).lexically_normal());
  }
  folders.emplace_back(config::SOURCE_DATA_DIR);
  folders.emplace_back(config::INSTALLED_DATA_DIR);
  return folders;
}

std::filesystem::path find_asset(const std::filesystem::path& name) {
  const std::vector<std::filesystem::path> folders = asset_folders();
  for (const std::filesystem::path& folder : folders) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(folder / name, ec))
      return folder / name;
  }
  // asset_folders() adds two folders unconditionally, so front() exists even without an executable
  // path.
  return folders.front() / name;
}

}  // namespace kelvo::ai
