// ZIP archives of a folder: a generated extension's folder in its cloud record (the folder is
// the archive's one top-level entry, under its own name), a saved page of a benchmark suite.
//
// An archive to unpack is outside input. Unpacking accepts only directories and
// regular files whose names stay below the top-level folder: no absolute names, no "." or ".."
// components, no back slashes, no links (symbolic or hard), no devices; and only as many
// entries and bytes as `Limits` allows, counted as the bytes come out, not as the archive
// declares them. Files are created exclusively and never through a link, so a damaged archive
// cannot write outside the destination or twice into one file. Packing leaves links and
// special files out and refuses a folder over the same limits.
#pragma once

#include <cstdint>
#include <filesystem>

#include "Outside/Base/Result.h"

namespace outside::ziparchive {

inline constexpr const char* kErrorDomain = "com.zantic.Lumora.ZipArchive";
enum class ErrorCode : std::int64_t {
    CannotRead = 1,     // the archive or folder cannot be read
    CannotWrite = 2,    // a file or folder cannot be written
    UnsafeEntry = 3,    // a name or entry type that unpacking refuses
    TooLarge = 4,       // beyond the limits
};

struct Limits {
    std::size_t maximumEntries = 2048;
    std::uint64_t maximumFileBytes = 16u << 20;
    std::uint64_t maximumTotalBytes = 64u << 20;
};

// Writes a ZIP archive of `folder` to `archive` (which must not exist yet).
outside::Status writeFolderArchive(const std::filesystem::path& folder, const std::filesystem::path& archive, const Limits& limits = {});

// Unpacks `archive` into `destination`, an existing folder. On failure the destination may
// hold part of the archive; the caller removes it.
outside::Status extractArchive(const std::filesystem::path& archive, const std::filesystem::path& destination, const Limits& limits = {});

}  // namespace outside::ziparchive
