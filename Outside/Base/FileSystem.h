// Per-user directories and careful file operations.
//
// xdg:: answers where per-user files live, honouring the XDG base-directory variables (an
// unset, empty or relative value falls back to the standard default under $HOME). Tests point
// every directory under one temporary root with setHomeOverrideForTesting(); the environment
// is then ignored. None of the xdg functions creates anything except the private fallback of
// runtimeDir().
//
// The file operations never leave a half-written file behind, create what they create
// owner-only by default, and report every failure as an Error (kPOSIXErrorDomain, errno code).
//
// Thread-safe. The override is process-wide and meant to be set before the code under test
// runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <sys/types.h>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside {

namespace xdg {
// $XDG_CONFIG_HOME, else $HOME/.config.
std::filesystem::path configHome();
// $XDG_DATA_HOME, else $HOME/.local/share.
std::filesystem::path dataHome();
// $XDG_CACHE_HOME, else $HOME/.cache.
std::filesystem::path cacheHome();
// $XDG_STATE_HOME, else $HOME/.local/state.
std::filesystem::path stateHome();
// $XDG_RUNTIME_DIR. Without it (no login session), a private directory
// <tempDir>/lumora-runtime-<uid>, created 0700 and used only when it is a real directory owned
// by this user and closed to others; failing that, <cacheHome>/runtime.
std::filesystem::path runtimeDir();
// $TMPDIR, else /tmp.
std::filesystem::path tempDir();
// $HOME, else the home directory of the password database entry, else "/".
std::filesystem::path home();

// Puts every directory above under `root`: root/config, root/data, root/cache, root/state,
// root/runtime, root/tmp, and home() = root/home. Nothing (std::nullopt) restores the
// environment's directories.
void setHomeOverrideForTesting(std::optional<std::filesystem::path> root);
// The root set above, or nothing.
std::optional<std::filesystem::path> homeOverrideForTesting();
}  // namespace xdg

inline constexpr mode_t kOwnerOnlyDirectoryMode = 0700;
inline constexpr mode_t kOwnerOnlyFileMode = 0600;

// mkdir -p: creates `path` and its missing parents with `mode` (less the umask). An existing
// directory is fine and keeps its mode. Refuses (ELOOP) a symbolic link as the last component,
// so a planted link cannot redirect what the caller is about to write; refuses (ENOTDIR) a
// component that exists and is not a directory.
Status createDirectories(const std::filesystem::path& path, mode_t mode = kOwnerOnlyDirectoryMode);

// Replaces `path` with `bytes` so that a reader (or a crash at any point) sees either the old
// content or the new, never a mix: writes a temporary file in the same directory, flushes it
// to disk, renames it over `path` and flushes the directory. The file gets exactly `mode`.
// The directory must exist. On failure the temporary file is removed and `path` is untouched.
Status writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                           mode_t mode = kOwnerOnlyFileMode);

// Reads a whole regular file. A file larger than `maxBytes` is refused with EFBIG, without
// reading it; a missing file is ENOENT.
Result<Data> readFile(const std::filesystem::path& path, std::size_t maxBytes);

// What identifies one version of a file: every replacement is a new inode, and the times and
// size catch the rare reuse of an inode number. Two reads of a file with the same identity
// read the same bytes, as long as the file is only ever replaced, never written in place.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedNanoseconds = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at `path` (following links); none when it cannot be looked at.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);

}  // namespace outside
