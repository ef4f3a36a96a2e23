// Where start page backgrounds lie and the file operations their owners use. Folders are
// under the browser's data directory, owner-only (0700); files written here are owner-only
// (0600). Thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"

namespace Velloway {

// Places the background files below in `folder`: the host gives the folder of the profile it
// runs with, so each profile keeps its own. None puts them back in the data folder.
void lumora_setStartPageBackgroundImageFolder(std::optional<std::filesystem::path> folder);
// The folder of every profile's and tab group's background file.
outside::URL lumora_startPageBackgroundImageFolderURL();
// The default profile's background file.
outside::URL lumora_startPageBackgroundImageFileURLForDefaultProfile();
// The background file of a profile or tab group identifier; none for an identifier that is
// empty or holds anything but letters, digits, '-' and '_' (it names a file in the folder).
std::optional<outside::URL> lumora_startPageBackgroundImageFileURLForIdentifier(const std::string& identifier);
// The folders of the downloaded full-size background images and of their thumbnails.
outside::URL lumora_startPageBackgroundImageTidepackFolderURL();
outside::URL lumora_startPageBackgroundImageThumbnailTidepackFolderURL();

// Creates the folder (and its parents) when missing and gives it back; none on failure.
std::optional<outside::URL> lumora_ensureDirectoryExists(const outside::URL& folderURL);
// A regular file whose content is a picture the image codecs recognise.
bool lumora_imageExistsAtFileURL(const outside::URL& fileURL);
// Replaces the file at `destination` with a copy of the file at `source`, whole or not at all;
// the copy is owner-only. The destination's folder must exist.
outside::Status lumora_replaceItemAtURL(const outside::URL& destination, const outside::URL& source);
// The names of the regular files in a folder, hidden ones skipped; empty when it cannot be read.
std::set<std::string> lumora_fileNamesInFolder(const outside::URL& folderURL);

// The centre of notifications meant for every process of the browser: a centre of its own,
// apart from the process's default centre. A post on it stays in this process; one made with
// lumora_postDistributedNotification reaches every process of the user that receives its name.
outside::NotificationCenter& lumora_distributedNotificationCenter();
// Posts `name` with `details` on this process's distributed centre at once, and through the
// system-wide notifications to the distributed centre of every other process that receives the
// name (there, on the main queue, with no object). Details cross processes as JSON: strings,
// numbers, booleans, arrays and dictionaries.
void lumora_postDistributedNotification(const std::string& name, outside::Value::Dictionary details = {});
// From now on this process's distributed centre hears the posts of `name` that other processes
// make with lumora_postDistributedNotification; once per name, later calls change nothing.
void lumora_receiveDistributedNotificationsNamed(const std::string& name);

// Keeps the process from being ended abruptly while it lives (the host asks before it exits;
// see suddenTerminationDisabled). Made with the reason of the work it covers.
class SuddenTerminationDisabler {
public:
    explicit SuddenTerminationDisabler(std::string reason);
    ~SuddenTerminationDisabler();
    SuddenTerminationDisabler(const SuddenTerminationDisabler&) = delete;
    SuddenTerminationDisabler& operator=(const SuddenTerminationDisabler&) = delete;

    // Whether some guard lives now.
    static bool suddenTerminationDisabled();

private:
    std::string reason_;
};

}  // namespace Velloway
