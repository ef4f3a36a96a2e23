#include "Outside/Desktop/SettingsHost.h"

#include <mutex>

namespace outside::desktop {

namespace {
std::mutex settingsHostMutex;
std::shared_ptr<SettingsHost> sharedSettingsHost;
}  // namespace

SettingsHost::~SettingsHost() = default;

std::shared_ptr<SettingsHost> SettingsHost::shared() {
    std::lock_guard lock(settingsHostMutex);
    return sharedSettingsHost;
}

void SettingsHost::setShared(std::shared_ptr<SettingsHost> host) {
    std::lock_guard lock(settingsHostMutex);
    sharedSettingsHost = std::move(host);
}

void SettingsHost::report(const SettingsNavigationEvent& event) {
    if (auto host = shared()) host->didNavigate(event);
}

}  // namespace outside::desktop
