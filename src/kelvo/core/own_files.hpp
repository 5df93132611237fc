#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::core {

// The one way the program removes a file it made for itself (a temporary
// file, a restore's private copy, a pre-migration copy) once the writer
// that made it is gone: the name alone proves nothing, as the person or
// another program may keep a file of that name there. While the writer
// works, the file carries a claim, an extended attribute holding the
// file's own device and inode, which it drops before the file becomes the
// person's (moved over its target). A file is removed only when
//   - it is a regular file, not a link (a link is never followed or
//     removed), on the device and with the inode its claim names (a copy
//     of a claimed file claims nothing),
//   - and no writer holds it locked (flock): its writer is gone.
// Its companions (what SQLite keeps beside a database it writes: "-journal",
// "-wal", "-shm") go with it when they are regular files of this user on
// the same device; a companion is never removed alone. Where the file
// system takes no claim, nothing is claimed and nothing is ever removed.

// Claims the file open at `fd`; false when the file system takes no claim.
bool claim_file(int fd) noexcept;
// Claims the regular file at `path` (a link is not followed).
bool claim_file(const std::filesystem::path& path) noexcept;
// Drops the claim of the file open at `fd` (before it becomes the person's).
void disclaim_file(int fd) noexcept;
// Drops the claim of the regular file at `path` (a link is not followed).
void disclaim_file(const std::filesystem::path& path) noexcept;
// Whether the file at `path` carries this program's claim, as above.
bool is_claimed(const std::filesystem::path& path) noexcept;
// Removes the claimed file at `path` that nobody holds, with its companions;
// whether it was removed. Failures are ignored.
bool remove_claimed(const std::filesystem::path& path) noexcept;
// The size of the regular file at `path`, under one of the program's own
// names, that `remove_claimed` leaves because it carries no claim (a file
// system without extended attributes keeps none) and that no writer holds:
// what a killed writer may have left, which the program cannot tell it
// made, for the person to remove. Nothing for a link, a claimed file or a
// file a writer holds.
std::optional<std::uintmax_t> unclaimed_leftover_size(const std::filesystem::path& path) noexcept;
// The identity of the file at `path` (not following a link), to remove it
// later by `remove_made`; nothing when it is no regular file.
struct MadeFile {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool known = false;
};
MadeFile identify_made(const std::filesystem::path& path) noexcept;
// Removes the file this process made at `path` (with its companions), as
// long as the path still names it: the writer that made it needs no claim
// to remove it (a file system without claims included).
void remove_made(const std::filesystem::path& path, const MadeFile& made) noexcept;
// The companions SQLite keeps beside a database it writes.
inline constexpr std::string_view DATABASE_COMPANIONS[] = {"-journal", "-wal", "-shm"};
// Removes the companions of `path` (a file this program made) that are
// regular files of this user on the device of `path`'s folder.
void remove_companions(const std::filesystem::path& path) noexcept;

// A name for a file of the program's own beside the target named
// `target_name`: `prefix` + the target's name cut to fit + `suffix`, short
// enough that it and its companions (up to ".old-journal" more) fit the
// file system's 255 bytes, the cut made between whole UTF-8 characters.
std::string name_within_limit(std::string_view prefix, std::string_view target_name,
                              std::string_view suffix);

}  // namespace kelvo::core
