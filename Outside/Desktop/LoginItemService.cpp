#include "Outside/Desktop/LoginItemService.h"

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
    auto record = isSafeFileName(bundleIdentifier_) ? ApplicationRegistry::shared()->recordForBundleIdentifier(bundleIdentifier_)
                                                    : std::nullopt;
    if (!record) return loginItemError(LoginItemErrorCode::NotFound, "No application has this bundle identifier.");
    auto exec = desktopEntryExecPath(record->executable.string());
    if (!exec || !record->executable.is_absolute()) {
        return loginItemError(LoginItemErrorCode::InvalidExecutable, "The application's program cannot be started at login.");
    }
    std::ostringstream entry;
    entry << "[Desktop Entry]\nType=Application\nName=" << desktopEntryValue(record->localizedName) << "\nExec=" << *exec
          << "\nX-GNOME-Autostart-enabled=true\nX-Lumora-BundleIdentifier=" << bundleIdentifier_ << "\n";
    const std::string text = entry.str();
    if (auto made = outside::createDirectories(entryPath().parent_path()); !made) return std::move(made).error();
    auto written = outside::writeFileAtomically(entryPath(), std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                                                   text.size()), 0600);
    if (!written) return loginItemError(LoginItemErrorCode::WriteFailed, "The login item could not be written.");
    return {};
}

outside::Status LoginItemService::unregisterItem() {
    std::error_code ec;
    std::filesystem::remove(entryPath(), ec);
    if (ec) return loginItemError(LoginItemErrorCode::WriteFailed, "The login item could not be removed.");
    return {};
}

LoginItemService::Status LoginItemService::status() const {
    if (!isSafeFileName(bundleIdentifier_) || !ApplicationRegistry::shared()->recordForBundleIdentifier(bundleIdentifier_)) {
        return notFound;
    }
    std::ifstream file(entryPath());
    if (!file) return notRegistered;
    std::string line;
    while (std::getline(file, line)) {
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return requiresApproval;
    }
    return enabled;
}

}  // namespace outside::desktop
