/*
 * Works out where a web app's files and the browser's settings live on disk, and reads what a web
 * app's bundle says of itself. Web app answers go from the bundle path to its Info.plist and then
 * to the identifier, which must pass as a folder name before it becomes part of a path. The plist
 * is read afresh for each question, so a changed path or file shows in the next answer. The
 * template bundle and the chosen settings folder are process-wide, each behind its own mutex. An
 * update has to begin successfully before it can be finalized.
 */
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/OwnedFd.h"

const char* const KRTDesqBundleLSApplicationCategoryTypeKey = "ApplicationCategoryType";
const char* const KRTWebAppProxyForGuidedBrowsingKey = "LumoraWebAppForGuidedBrowsing";

namespace {

// One per process; `lock` guards both of the other fields.
struct TemplateBundle {
    std::mutex lock;
    std::optional<std::filesystem::path> path;
    // The locked Contents folder while an update is in progress; invalid otherwise.
    outside::OwnedFd updating;
};

TemplateBundle& templateBundle() {
    static TemplateBundle bundle;
    return bundle;
}

// The caller must hold `bundle.lock`. A path set by the host wins over the environment, and a
// variable that is unset or empty means no bundle.
std::optional<std::filesystem::path> currentPath(const TemplateBundle& bundle) {
    if (bundle.path) return bundle.path;
    const char* fromEnvironment = std::getenv("LUMORA_WEB_APP_BUNDLE");
    if (!fromEnvironment || !*fromEnvironment) return std::nullopt;
    return std::filesystem::path(fromEnvironment);
}

// Guards names that become a single path component. Refusing a leading dot rules out "." and "..",
// and the allowed characters leave out "/", so "com.example.app" passes and "a/b" does not. 255 is
// the usual limit for a file name on Linux.
bool namesOneFolder(const std::string& identifier) {
    if (identifier.empty() || identifier.size() > 255 || identifier.front() == '.') return false;
    for (char c : identifier) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

// An Info.plist larger than this is not one a template bundle holds.
constexpr std::size_t kMaxInfoPlistBytes = 4 << 20;

// The template bundle's Info.plist; none without a bundle or a readable file.
std::optional<outside::Value> infoPlist() {
    // Takes the template bundle's lock inside, so nothing here may be called with that lock held:
    // a std::mutex cannot be locked twice by one thread.
    auto bundle = lumora_templateApplicationBundlePath();
    if (!bundle) return std::nullopt;
    auto bytes = outside::readFile(*bundle / "Contents" / "Info.plist", kMaxInfoPlistBytes);
    if (!bytes) return std::nullopt;
    auto info = outside::plist::decode(*bytes);
    if (!info) return std::nullopt;
    return *info;
}

// A string of the template bundle's Info.plist; none when absent, empty or of another type.
std::optional<std::string> infoString(const char* key) {
    auto info = infoPlist();
    if (!info) return std::nullopt;
    const outside::Value* value = info->find(key);
    // Points into `info`, which is why the text is returned as a copy.
    const std::string* text = value ? value->asString() : nullptr;
    if (!text || text->empty()) return std::nullopt;
    return *text;
}

}  // namespace

std::optional<std::string> lumora_templateApplicationBundleIdentifier() {
    auto identifier = infoString("CFBundleIdentifier");
    if (!identifier || !namesOneFolder(*identifier)) return std::nullopt;
    return identifier;
}

std::optional<std::string> lumora_currentTemplateApplicationName() { return infoString("CFBundleName"); }

bool lumora_isWebAppProxy() { return lumora_templateApplicationBundleIdentifier().has_value(); }

bool lumora_isWebAppProxyForGuidedBrowsing() {
    if (!lumora_isWebAppProxy()) return false;
    // A second read of the plist, which may fail even though the check above succeeded; that
    // counts as no.
    auto info = infoPlist();
    const outside::Value* value = info ? info->find(KRTWebAppProxyForGuidedBrowsingKey) : nullptr;
    return value && value->asBool() == true;
}

std::optional<std::filesystem::path> lumora_webAppContainerLibraryDirectory(const std::string& bundleIdentifier) {
    if (!namesOneFolder(bundleIdentifier)) return std::nullopt;
    return outside::xdg::dataHome() / "lumora" / "Containers" / bundleIdentifier / "Library";
}

std::optional<std::filesystem::path> lumora_webAppSettingsDirectoryURL() {
    auto identifier = lumora_templateApplicationBundleIdentifier();
    if (!identifier) return std::nullopt;
    auto library = lumora_webAppContainerLibraryDirectory(*identifier);
    if (!library) return std::nullopt;
    return *library / "Settings";
}

std::shared_ptr<outside::Defaults> lumora_templateApplicationDefaults() {
    auto identifier = lumora_templateApplicationBundleIdentifier();
    if (!identifier) return nullptr;
    auto defaults = outside::Defaults::forDomain(*identifier);
    // A domain that cannot be opened gives null as well, just like running outside a web app.
    return defaults ? *defaults : nullptr;
}

std::filesystem::path lumora_webExtensionsSettingsDirectoryURLForProductionLumora() {
    // Built from the data home directly, so a settings folder chosen for this process does not
    // move it.
    return outside::xdg::dataHome() / "lumora" / "Browser" / "Extensions";
}

namespace {
std::mutex& browserSettingsMutex() {
    static std::mutex mutex;
    return mutex;
}
// Guarded by browserSettingsMutex(); empty: the default folder.
std::filesystem::path& chosenBrowserSettingsDirectory() {
    static auto* directory = new std::filesystem::path();  // lives as long as the process
    return *directory;
}
}  // namespace

std::filesystem::path lumora_browserSettingsDirectoryURL() {
    std::lock_guard lock(browserSettingsMutex());
    const auto& chosen = chosenBrowserSettingsDirectory();
    // Returned by value while the lock is held, so a later change of the folder cannot affect a
    // path already handed out.
    return chosen.empty() ? outside::xdg::dataHome() / "lumora" / "Browser" : chosen;
}

void lumora_setBrowserSettingsDirectoryURL(std::filesystem::path directory) {
    std::lock_guard lock(browserSettingsMutex());
    chosenBrowserSettingsDirectory() = std::move(directory);
}

std::filesystem::path lumora_containerSettingsDirectory() { return lumora_browserSettingsDirectoryURL(); }

std::filesystem::path lumora_webExtensionsSettingsDirectoryURL() { return lumora_browserSettingsDirectoryURL() / "Extensions"; }

std::optional<std::filesystem::path> lumora_profileDirectoryURLWithID(const std::string& identifier, bool createIfNeeded) {
    // The identifier names one folder: never a path that leaves the profiles' folder.
    if (!namesOneFolder(identifier)) return std::nullopt;
    auto directory = lumora_browserSettingsDirectoryURL() / "Profiles" / identifier;
    if (createIfNeeded) {
        std::error_code error;
        // Makes missing parents too, and reports no error when the folder is already there, so
        // asking repeatedly does no harm.
        std::filesystem::create_directories(directory, error);
        if (error) return std::nullopt;
    }
    return directory;
}

std::vector<std::filesystem::path> lumora_webAppExtensionSettingsURLsWithDirectory(std::string_view directory, std::string_view settingsFileName) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // A missing Containers folder sets `error` at once and the result is empty. An error part of
    // the way through ends the walk but keeps the files found so far.
    for (std::filesystem::directory_iterator it(outside::xdg::dataHome() / "lumora" / "Containers", error), end; !error && it != end; it.increment(error)) {
        // Folder names go through the same check as identifiers, so an entry such as ".tmp" is
        // skipped.
        auto library = lumora_webAppContainerLibraryDirectory(it->path().filename().string());
        if (!library) continue;
        auto file = *library / "Settings" / directory / settingsFileName;
        // Kept apart from `error`, so a container without the file does not end the loop.
        std::error_code statError;
        if (std::filesystem::is_regular_file(file, statError)) files.push_back(std::move(file));
    }
    // Directory iteration has no specified order.
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<std::filesystem::path> lumora_templateApplicationBundlePath() {
    auto& bundle = templateBundle();
    std::lock_guard guard(bundle.lock);
    return currentPath(bundle);
}

void lumora_setTemplateApplicationBundlePath(std::optional<std::filesystem::path> path) {
    auto& bundle = templateBundle();
    std::lock_guard guard(bundle.lock);
    bundle.path = std::move(path);
}

bool lumora_updateTemplateApplicationBundle() {
    auto& bundle = templateBundle();
    std::lock_guard guard(bundle.lock);
    auto path = currentPath(bundle);
    // Refuses a second update within this process; the file lock below is what keeps other
    // processes out.
    if (!path || bundle.updating.valid()) return false;
    // Read access is enough for locking and flushing a folder. O_CLOEXEC keeps a program started
    // during the update from inheriting the descriptor, which would hold the lock beyond finalize.
    outside::OwnedFd contents(::open((*path / "Contents").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // LOCK_NB makes a held lock an immediate refusal. Waiting would block with `bundle.lock` held,
    // and with it every reader of the bundle path.
    if (!contents.valid() || ::flock(contents.get(), LOCK_EX | LOCK_NB) != 0) return false;
    // The lock lasts as long as this descriptor is open, so it is kept until finalize.
    bundle.updating = std::move(contents);
    return true;
}

bool lumora_finalizeTemplateApplicationBundle() {
    auto& bundle = templateBundle();
    std::lock_guard guard(bundle.lock);
    if (!bundle.updating.valid()) return false;
    // Flushes the folder's own entries, not the contents of the files in it. The result is stored
    // because the lock is released either way: after a failed flush the update is over and a new
    // one can begin.
    bool flushed = ::fsync(bundle.updating.get()) == 0;
    bundle.updating = outside::OwnedFd();  // closing lets go of the lock
    return flushed;
}

outside::Result<outside::Bundle> lumora_lumoraSharedBundle() { return outside::Bundle::named("Velloway"); }
