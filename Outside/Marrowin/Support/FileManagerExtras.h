// File operations of the browser's libraries that move, make and unpack items for callers
// which must not meet each other's files: a move that takes another name when the target is
// taken, a fresh temporary folder on the volume of a given item, and unpacking a ZIP archive
// (the checked unpacking of ZipFolderArchive.h) into a folder.
#pragma once

#include <filesystem>

#include "Outside/Base/Result.h"

// Moves the item at `source` to `destination`. When `destination` is taken, the name gets
// "-1", "-2", ... before its extension, so no existing item is ever replaced (the check and the
// move are one step). Returns where the item went.
outside::Result<std::filesystem::path> lumora_moveItemAtURLToURLWithUniqueName(const std::filesystem::path& source,
                                                                                const std::filesystem::path& destination);

// A new, empty folder (mode 0700) on the volume of `url`: beside it, hidden by its leading ".",
// so that what is made there moves next to `url` by a rename.
outside::Result<std::filesystem::path> lumora_createTemporaryDirectoryAppropriateForURL(const std::filesystem::path& url);

// Unpacks the ZIP archive at `archive` into the existing folder `destination`, under the checks
// of outside::ziparchive::extractArchive. This platform keeps no quarantine mark on files, so
// `copyQuarantine` has nothing to copy either way.
outside::Status lumora_extractZipArchiveAtURL(const std::filesystem::path& archive, const std::filesystem::path& destination,
                                              bool copyQuarantine);
