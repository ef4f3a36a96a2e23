/*
 * Moves items and makes folders under names not yet taken, and hands zip archives on to
 * extractArchive. The naming loops let one system call both test and claim a name, and read EEXIST
 * as the cue to try another, so nothing can take the name between a check and its use.
 */
#include "Outside/Marrowin/Support/FileManagerExtras.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "Outside/Base/FileSystem.h"
#include "Outside/Marrowin/Support/ZipFolderArchive.h"

namespace fs = std::filesystem;

namespace {

outside::Error fileError(int code, std::string description) {
    return outside::Error::withDescription("NSPOSIXErrorDomain", code, std::move(description));
}

}  // namespace

outside::Result<fs::path> lumora_moveItemAtURLToURLWithUniqueName(const fs::path& source, const fs::path& destination) {
    const std::string stem = destination.stem().string();
    const std::string extension = destination.extension().string();
    fs::path target = destination;
    for (int n = 1;; ++n) {
        if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        // With "a.txt" taken, the next tries are "a-1.txt" and "a-2.txt", and the last is
        // "a-10000.txt". An error other than EEXIST ends the loop at once.
        if (errno != EEXIST || n > 10000) return fileError(errno, "Cannot move " + source.filename().string() + ": " + std::strerror(errno));
        target = destination.parent_path() / (stem + "-" + std::to_string(n) + extension);
    }
}

outside::Result<fs::path> lumora_createTemporaryDirectoryAppropriateForURL(const fs::path& url) {
    // A trailing slash leaves the filename empty; dropping it first puts the new folder beside the
    // item instead of inside it, so "/a/b/" leads to a folder in "/a".
    fs::path near = url.filename().empty() ? url.parent_path() : url;
    std::string pattern = (near.parent_path() / ".Temporary-XXXXXX").string();
    // mkdtemp writes the chosen characters over the X's in place, so pattern holds the real path
    // afterwards.
    if (!::mkdtemp(pattern.data())) return fileError(errno, std::string("Cannot make a temporary folder: ") + std::strerror(errno));
    return fs::path(pattern);
}

std::optional<fs::path> lumora_createDirectoryWithTemplate(std::string_view templateName, const fs::path& directory) {
    static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::size_t kept = templateName.find_last_not_of('X') + 1;  // 0 when the template is all "X"
    const std::size_t replaced = templateName.size() - kept;
    std::random_device random;
    // sizeof counts the closing null and both bounds are inclusive, so 63 - 2 = 61 is the last of
    // 62 characters.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kCharacters - 2);
    // A template without "X" names one folder only; with them, a taken name is tried again.
    for (int attempt = 0; attempt < (replaced == 0 ? 1 : 1000); ++attempt) {
        std::string name(templateName.substr(0, kept));
        for (std::size_t i = 0; i < replaced; ++i) name += kCharacters[pick(random)];
        const fs::path candidate = directory / name;
        if (::mkdir(candidate.c_str(), 0700) == 0) return candidate;
        // Another failure, such as a missing parent folder, would recur with every name, so only
        // EEXIST earns a retry.
        if (errno != EEXIST) break;
    }
    return std::nullopt;
}

std::optional<fs::path> lumora_createTemporaryDirectoryWithTemplate(std::string_view templateName, const fs::path& directory) {
    return lumora_createDirectoryWithTemplate(templateName, directory.empty() ? fs::temp_directory_path() : directory);
}

outside::Status lumora_extractZipArchiveAtURL(const fs::path& archive, const fs::path& destination, bool /*copyQuarantine*/) {
    return outside::ziparchive::extractArchive(archive, destination);
}

fs::path lumora_lumoraLibraryDirectory() { return outside::xdg::configHome(); }
