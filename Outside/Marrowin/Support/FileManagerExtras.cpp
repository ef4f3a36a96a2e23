#include "Outside/Marrowin/Support/FileManagerExtras.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <string>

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
        if (errno != EEXIST || n > 10000) return fileError(errno, "Cannot move " + source.filename().string() + ": " + std::strerror(errno));
        target = destination.parent_path() / (stem + "-" + std::to_string(n) + extension);
    }
}

outside::Result<fs::path> lumora_createTemporaryDirectoryAppropriateForURL(const fs::path& url) {
    fs::path near = url.filename().empty() ? url.parent_path() : url;
    std::string pattern = (near.parent_path() / ".Temporary-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return fileError(errno, std::string("Cannot make a temporary folder: ") + std::strerror(errno));
    return fs::path(pattern);
}

outside::Status lumora_extractZipArchiveAtURL(const fs::path& archive, const fs::path& destination, bool /*copyQuarantine*/) {
    return outside::ziparchive::extractArchive(archive, destination);
}
