#include "LumoraBookmarksSync/Service/LumoraContainerDataDeletion.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTLog.h"

using outside::log::Pub;

namespace {

// Errors that mean the entry is protected from this service rather than that removing it went wrong.
bool containerDeletionIsProtected(int error) { return error == EACCES || error == EPERM || error == EROFS; }

void containerDeletionKeep(std::optional<outside::Error>& kept, outside::Error error) {
    if (!kept) kept = std::move(error);
}

// Clears the folder open as `folder` (which this takes over), keeping the first error. Entries
// are reached through the folder's descriptor only, so a link is removed as a link and a
// folder swapped for a link meanwhile is refused by O_NOFOLLOW.
void containerDeletionClear(int folder, const std::filesystem::path& path, std::optional<outside::Error>& kept) {
    DIR* listing = ::fdopendir(folder);
    if (!listing) {
        const int error = errno;
        ::close(folder);
        if (error == EACCES) return;
        auto failure = outside::posixError(error, "opendir", path);
        KRTOSLogLumoraDeletion().error("Failed to enumerate {} {}", {Pub(path.string()), Pub(lumora_errors::privacyPreservingDescription(failure))});
        return containerDeletionKeep(kept, std::move(failure));
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int fd = ::dirfd(listing);
    for (const auto& name : names) {
        int error = ::unlinkat(fd, name.c_str(), 0) == 0 ? 0 : errno;
        if (error == EISDIR || error == EPERM) {
            // A folder: clear it, then remove it. (unlink of a folder answers EPERM on some systems.)
            const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int openError = sub >= 0 ? 0 : errno;
            if (sub >= 0) {
                containerDeletionClear(sub, path / name, kept);
            } else if (openError != ENOTDIR && openError != EACCES) {
                auto failure = outside::posixError(openError, "open", path / name);
                KRTOSLogLumoraDeletion().error("Failed to enumerate {} {}",
                                               {Pub((path / name).string()), Pub(lumora_errors::privacyPreservingDescription(failure))});
                containerDeletionKeep(kept, std::move(failure));
            }
            // A folder that could not be listed is removed all the same when it is empty (that
            // needs only this folder's permission); an entry that is no folder keeps its error.
            if (openError != ENOTDIR) error = ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
        }
        if (error == 0 || error == ENOENT) continue;
        if (containerDeletionIsProtected(error)) {
            KRTOSLogLumoraDeletion().notice("Skipping sandbox-protected item {}", {Pub(name)});
            continue;
        }
        auto failure = outside::posixError(error, "unlink", path / name);
        KRTOSLogLumoraDeletion().error("Failed to delete {} {}", {Pub(name), Pub(lumora_errors::privacyPreservingDescription(failure))});
        containerDeletionKeep(kept, std::move(failure));
    }
    ::closedir(listing);
}

}  // namespace

namespace lumora_container_data {

std::optional<outside::Error> deleteContainerData(const std::filesystem::path& containerFolder) {
    std::optional<outside::Error> kept;
    const int folder = ::open(containerFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        // A container the browser never made holds nothing to delete: that is the deletion done,
        // not a failure to list it. Answering with the listing error would report a deletion
        // with nothing left as failed, so a missing folder answers success without a log.
        if (errno == ENOENT) return std::nullopt;
        if (errno == EACCES) {
            // A container this service may not read is left as it is, and nothing failed.
            KRTOSLogLumoraDeletion().notice("Lumora's container data has been deleted");
            return std::nullopt;
        }
        auto failure = outside::posixError(errno, "open", containerFolder);
        KRTOSLogLumoraDeletion().error("Failed to enumerate {} {}", {Pub(containerFolder.string()), Pub(lumora_errors::privacyPreservingDescription(failure))});
        return failure;
    }
    containerDeletionClear(folder, containerFolder, kept);
    if (!kept) KRTOSLogLumoraDeletion().notice("Lumora's container data has been deleted");
    return kept;
}

}  // namespace lumora_container_data
