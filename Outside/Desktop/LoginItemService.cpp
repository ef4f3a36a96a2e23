/*
 * Keeps one autostart file per application and reads the state of such files back. Registering
 * checks the identifier, finds the application's record, then writes a desktop entry with the
 * program's path. Status and the listing keep no state of their own: both parse the files again on
 * each call and share one test for an entry the user turned off. Changes made by other programs
 * therefore show at the next call.
 */
#include "Outside/Desktop/LoginItemService.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/DesktopEntry.h"

namespace outside::desktop {
namespace {

Error loginItemError(LoginItemErrorCode code, std::string description) {
    return Error::withDescription(std::string(kLoginItemErrorDomain), static_cast<std::int64_t>(code), std::move(description));
}

// A bundle identifier names the file: only the characters of a reverse-DNS name.
bool isSafeFileName(std::string_view name) {
    // The ".desktop" suffix makes at most 208 bytes of the 200 allowed here, below the 255 that
    // common Linux file systems accept. A leading dot would make a hidden file.
    if (name.empty() || name.size() > 200 || name.front() == '.') return false;
    for (char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
    }
    return name.find("..") == std::string_view::npos;
}

}  // namespace

LoginItemService::LoginItemService(std::string bundleIdentifier) : bundleIdentifier_(std::move(bundleIdentifier)) {}

std::filesystem::path LoginItemService::entryPath() const { return xdg::configHome() / "autostart" / (bundleIdentifier_ + ".desktop"); }

outside::Status LoginItemService::registerItem() {
    // The name check comes first, so an identifier with a slash or a line break reaches neither
    // the registry nor the file written below.
    auto record = isSafeFileName(bundleIdentifier_) ? ApplicationRegistry::shared()->recordForBundleIdentifier(bundleIdentifier_)
                                                    : std::nullopt;
    if (!record) return loginItemError(LoginItemErrorCode::NotFound, "No application has this bundle identifier.");
    auto exec = desktopEntryExecPath(record->executable.string());
    // The path must be absolute because the session starts the entry from a working directory
    // unknown here.
    if (!exec || !record->executable.is_absolute()) {
        return loginItemError(LoginItemErrorCode::InvalidExecutable, "The application's program cannot be started at login.");
    }
    std::ostringstream entry;
    // The identifier goes in unescaped, which relies on isSafeFileName having admitted only
    // letters, digits, dots, hyphens and underscores. The display name has no such check and
    // passes through desktopEntryValue.
    entry << "[Desktop Entry]\nType=Application\nName=" << desktopEntryValue(record->localizedName) << "\nExec=" << *exec
          << "\nX-GNOME-Autostart-enabled=true\nX-Lumora-BundleIdentifier=" << bundleIdentifier_ << "\n";
    const std::string text = entry.str();
    // This error is passed on with its own domain and code, unlike the write failure below.
    if (auto made = outside::createDirectories(entryPath().parent_path()); !made) return std::move(made).error();
    auto written = outside::writeFileAtomically(entryPath(), std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                                                   text.size()), 0600);
    if (!written) return loginItemError(LoginItemErrorCode::WriteFailed, "The login item could not be written.");
    return {};
}

outside::Status LoginItemService::unregisterItem() {
    std::error_code ec;
    // Removing a file that does not exist sets no error, so unregistering twice succeeds.
    std::filesystem::remove(entryPath(), ec);
    if (ec) return loginItemError(LoginItemErrorCode::WriteFailed, "The login item could not be removed.");
    return {};
}

namespace {

// Compares the whole line, so different case or a trailing space does not count as turned off.
bool isTurnedOff(const std::string& line) { return line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false"; }

}  // namespace

LoginItemService::Status LoginItemService::status() const {
    if (!isSafeFileName(bundleIdentifier_) || !ApplicationRegistry::shared()->recordForBundleIdentifier(bundleIdentifier_)) {
        return notFound;
    }
    std::ifstream file(entryPath());
    // An entry that cannot be opened counts as not registered here, while the listing below
    // reports it as an error.
    if (!file) return notRegistered;
    std::string line;
    while (std::getline(file, line)) {
        if (isTurnedOff(line)) return requiresApproval;
    }
    return enabled;
}

Result<std::vector<BackgroundItem>> backgroundItemsOfCategory(int category) {
    std::vector<BackgroundItem> items;
    if (category != kBackgroundItemCategoryLoginItems) return items;
    const auto folder = xdg::configHome() / "autostart";
    std::error_code ec;
    // A missing folder leaves ec clear and means an empty list; ec is set only when the check
    // itself failed.
    if (!std::filesystem::exists(folder, ec)) {
        if (ec) return loginItemError(LoginItemErrorCode::ReadFailed, "The login items could not be read.");
        return items;
    }
    std::vector<std::filesystem::path> entries;
    // A failed increment sets ec and ends the loop, so the check after it tells a broken listing
    // from a finished one.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".desktop") entries.push_back(it->path());
    if (ec) return loginItemError(LoginItemErrorCode::ReadFailed, "The login items could not be read.");
    // Directory iteration has no defined order; sorting makes the result repeatable.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        std::ifstream file(entry);
        // Opening a directory as a stream can succeed on Linux, hence the separate check. One bad
        // entry fails the whole query.
        if (!file || std::filesystem::is_directory(entry, ec)) return loginItemError(LoginItemErrorCode::ReadFailed, "The login items could not be read.");
        BackgroundItem item{entry.stem().string(), true};
        std::string line;
        while (std::getline(file, line)) {
            // "Name=" does not match translated keys such as "Name[de]=". If the key occurs twice,
            // the later line wins.
            if (line.starts_with("Name=")) item.name = line.substr(5);
            if (isTurnedOff(line)) item.isAllowedToRun = false;
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace outside::desktop
