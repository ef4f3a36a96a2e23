/*
 * Works out where start page background images lie, checks and replaces those files, and carries
 * notifications between the browser's processes. File locations are computed afresh from a folder
 * setting held for the whole process, so changing the setting affects later calls but not URLs
 * already handed out. A post reaches this process's own centre directly and other processes as
 * JSON over the system centre; receiving has to be switched on once for each name. A counter
 * shared by all guard objects tells whether sudden termination is held off.
 */
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"

#include <atomic>
#include <filesystem>
#include <mutex>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/SystemNotificationCenter.h"
#include "Outside/Imaging/ImageSource.h"

namespace fs = std::filesystem;

namespace Velloway {

namespace {

fs::path root() { return outside::xdg::dataHome() / "Lumora" / "StartPageBackgrounds"; }

struct ProfileFolder {
    std::mutex lock;
    std::optional<fs::path> folder;
};

ProfileFolder& profileFolder() {
    static ProfileFolder* shared = new ProfileFolder();  // lives as long as the process
    return *shared;
}

// The backgrounds of the profile the browser runs with lie in that profile; with none set, in
// the data folder.
fs::path backgroundsFolder() {
    // The path is built and returned by value under the lock, so a caller never holds a reference
    // into a folder that another thread may be replacing.
    std::lock_guard guard(profileFolder().lock);
    return profileFolder().folder.value_or(root() / "Backgrounds");
}

outside::URL folderURL(const fs::path& path) { return *outside::URL::fileURL(path, true); }

// A background file larger than this is no background.
constexpr std::size_t kLargestFile = 256u << 20;

std::atomic<int>& guards() {
    static std::atomic<int> count{0};
    return count;
}

}  // namespace

// None puts the backgrounds back in the data folder. Files already in the previous folder are not
// moved.
void lumora_setStartPageBackgroundImageFolder(std::optional<fs::path> folder) {
    std::lock_guard guard(profileFolder().lock);
    profileFolder().folder = std::move(folder);
}

outside::URL lumora_startPageBackgroundImageFolderURL() { return folderURL(backgroundsFolder()); }

outside::URL lumora_startPageBackgroundImageFileURLForDefaultProfile() {
    return *outside::URL::fileURL(backgroundsFolder() / "DefaultProfile.heic");
}

std::optional<outside::URL> lumora_startPageBackgroundImageFileURLForIdentifier(const std::string& identifier) {
    // An identifier becomes a file name, so only ASCII letters, digits, '-' and '_' pass, up to
    // 128 of them. "work-2" gives work-2.heic, while "../x" is refused because '.' and '/' could
    // lead out of the folder.
    if (identifier.empty() || identifier.size() > 128) return std::nullopt;
    for (char c : identifier)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return std::nullopt;
    return outside::URL::fileURL(backgroundsFolder() / (identifier + ".heic"));
}

outside::URL lumora_startPageBackgroundImageTidepackFolderURL() { return folderURL(root() / "Downloaded"); }

outside::URL lumora_startPageBackgroundImageThumbnailTidepackFolderURL() { return folderURL(root() / "DownloadedThumbnails"); }

std::optional<outside::URL> lumora_ensureDirectoryExists(const outside::URL& url) {
    auto path = url.filePath();
    if (!path || !outside::createDirectories(*path, outside::kOwnerOnlyDirectoryMode)) return std::nullopt;
    return url;
}

// True only when an image source can be opened from the file, so it asks for more than the file
// being there.
bool lumora_imageExistsAtFileURL(const outside::URL& fileURL) { return outside::imaging::ImageSource::withURL(fileURL) != nullptr; }

outside::Status lumora_replaceItemAtURL(const outside::URL& destination, const outside::URL& source) {
    auto to = destination.filePath();
    auto from = source.filePath();
    if (!to || !from) return outside::Error::withDescription("com.zantic.Velloway.StartPageBackgrounds", 1, "Not a file URL.");
    // The source is read whole before the destination is touched, so an unreadable or oversized
    // source leaves the old file as it was. The source itself stays in place.
    auto bytes = outside::readFile(*from, kLargestFile);
    if (!bytes) return bytes.error();
    return outside::writeFileAtomically(*to, *bytes, outside::kOwnerOnlyFileMode);
}

std::set<std::string> lumora_fileNamesInFolder(const outside::URL& url) {
    std::set<std::string> names;
    auto path = url.filePath();
    if (!path) return names;
    std::error_code ec;
    // Errors go to `ec` instead of being thrown: a missing folder gives an empty set, and a
    // failure part way through ends the loop with the names found so far.
    for (fs::directory_iterator it(*path, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        // Hidden files, folders and entries whose type cannot be read are left out.
        if (!name.empty() && name.front() != '.' && it->is_regular_file(typeError)) names.insert(name);
    }
    return names;
}

outside::NotificationCenter& lumora_distributedNotificationCenter() {
    static outside::NotificationCenter* center = new outside::NotificationCenter();  // lives as long as the process
    return *center;
}

namespace {

// Names this process's posts, so that it skips its own when the bus brings them back.
const std::string& distributedSenderIdentifier() {
    // Made on first use and then fixed, so it differs from one run of the process to the next.
    static const std::string identifier = outside::UUID::random().uuidString();
    return identifier;
}

constexpr std::string_view kDistributedSenderKey = "sender";
constexpr std::string_view kDistributedDetailsKey = "details";

}  // namespace

void lumora_postDistributedNotification(const std::string& name, outside::Value::Dictionary details) {
    // Local observers get the details directly and first, before the dictionary is moved into the
    // payload below. They are therefore served even when the details cannot be encoded as JSON.
    lumora_distributedNotificationCenter().post(name, nullptr, details);
    auto payload = outside::json::encode(outside::Value(outside::Value::Dictionary{
        {std::string(kDistributedSenderKey), outside::Value(distributedSenderIdentifier())},
        {std::string(kDistributedDetailsKey), outside::Value(std::move(details))}}));
    if (payload) outside::ipc::SystemNotificationCenter::shared().post(name, *payload);
}

void lumora_receiveDistributedNotificationsNamed(const std::string& name) {
    static std::mutex mutex;
    static std::set<std::string>* received = new std::set<std::string>();  // lives as long as the process
    {
        std::lock_guard lock(mutex);
        // A second request for the same name returns here; another observer would deliver each
        // incoming post twice. The lock covers only this set and is released before the observer
        // is added.
        if (!received->insert(name).second) return;
    }
    outside::ipc::SystemNotificationCenter::shared().addPayloadObserver(
        name, outside::dispatch::Queue::main(), [](const std::string& posted, const std::string& payload) {
            // Another process's payload is outside input: anything but the form posted above is
            // dropped, and so is this process's own post, already delivered here.
            auto decoded = outside::json::decode(payload);
            const auto* message = decoded ? decoded->asDictionary() : nullptr;
            if (!message) return;
            const auto sender = message->find(kDistributedSenderKey);
            const auto details = message->find(kDistributedDetailsKey);
            // A message without a text sender is dropped as well, since it could not be told apart
            // from this process's own.
            if (sender == message->end() || !sender->second.asString() || *sender->second.asString() == distributedSenderIdentifier()) return;
            if (details == message->end() || !details->second.asDictionary()) return;
            // Goes to the local centre only. Sending it through lumora_postDistributedNotification
            // would put it back on the bus under this process's identifier, and processes would
            // keep answering each other.
            lumora_distributedNotificationCenter().post(posted, nullptr, *details->second.asDictionary());
        });
}

// Guards may overlap: with two alive the count is 2, and termination stays disabled until both are
// destroyed.
SuddenTerminationDisabler::SuddenTerminationDisabler(std::string reason) : reason_(std::move(reason)) { guards().fetch_add(1); }

SuddenTerminationDisabler::~SuddenTerminationDisabler() { guards().fetch_sub(1); }

bool SuddenTerminationDisabler::suddenTerminationDisabled() { return guards().load() > 0; }

}  // namespace Velloway
