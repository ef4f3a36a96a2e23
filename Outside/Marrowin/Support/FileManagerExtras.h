// File operations of the browser's libraries that move, make and unpack items for callers
// which must not meet each other's files: a move that takes another name when the target is
// taken, a fresh temporary folder on the volume of a given item or named after a template, and
// unpacking a ZIP archive (the checked unpacking of ZipFolderArchive.h) into a folder; and the
// directory other browsers keep their libraries in.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "Outside/Base/Result.h"

// Moves the item at `source` to `destination`. When `destination` is taken, the name gets
// "-1", "-2", ... before its extension, so no existing item is ever replaced (the check and the
// move are one step). Returns where the item went.
outside::Result<std::filesystem::path> lumora_moveItemAtURLToURLWithUniqueName(const std::filesystem::path& source,
                                                                                const std::filesystem::path& destination);

// A new, empty folder (mode 0700) on the volume of `url`: beside it, hidden by its leading ".",
// so that what is made there moves next to `url` by a rename.
outside::Result<std::filesystem::path> lumora_createTemporaryDirectoryAppropriateForURL(const std::filesystem::path& url);

// A new, empty folder (mode 0700) inside the existing folder `directory`, named `templateName`
// with its trailing "X" characters replaced by letters and digits so that the name is unique;
// none when it cannot be made. mkdir makes it only when no entry of that name exists, so an
// entry someone else put there under a guessed name is never taken over, and only its owner may
// enter it.
std::optional<std::filesystem::path> lumora_createDirectoryWithTemplate(std::string_view templateName, const std::filesystem::path& directory);
// The same in `directory`, the system's temporary folder unless the caller names another (one on
// the volume of the files that will be moved out of it); errno tells why there is none.
std::optional<std::filesystem::path> lumora_createTemporaryDirectoryWithTemplate(std::string_view templateName,
                                                                                 const std::filesystem::path& directory = {});

// Unpacks the ZIP archive at `archive` into the existing folder `destination`, under the checks
// of outside::ziparchive::extractArchive. This platform keeps no quarantine mark on files, so
// `copyQuarantine` has nothing to copy either way.
outside::Status lumora_extractZipArchiveAtURL(const std::filesystem::path& archive, const std::filesystem::path& destination,
                                              bool copyQuarantine);

// The directory under which the other web browsers of this desktop keep their libraries (their
// profiles and extensions folders): the user's configuration directory.
std::filesystem::path lumora_lumoraLibraryDirectory();
