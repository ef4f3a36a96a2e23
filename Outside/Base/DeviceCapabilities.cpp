/*
 * Answers a capability key from a mutex-guarded map of overrides first, and works out the real
 * answer only when no override is in force.
 */
#include "Outside/Base/DeviceCapabilities.h"

#include <fstream>
#include <map>
#include <mutex>
#include <optional>

namespace outside {

namespace {

std::mutex& overridesMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, bool, std::less<>>& overrides() {
    // The transparent comparator lets find() take a string_view without building a string.
    static std::map<std::string, bool, std::less<>> map;
    return map;
}

bool regulatoryDomainIsChina() {
    std::ifstream file("/sys/module/cfg80211/parameters/ieee80211_regdom");
    std::string domain;
    if (!file || !(file >> domain)) return false;
    return domain == "CN";
}

}  // namespace

bool deviceCapability(std::string_view key) {
    {
        // The lock ends with this block, so the file read below never holds up other threads.
        std::lock_guard lock(overridesMutex());
        if (auto found = overrides().find(key); found != overrides().end()) return found->second;
    }
    if (key == "wapi") return regulatoryDomainIsChina();
    return false;
}

ScopedDeviceCapability::ScopedDeviceCapability(std::string key, bool value) : key_(std::move(key)) {
    std::lock_guard lock(overridesMutex());
    overrides()[key_] = value;
}

ScopedDeviceCapability::~ScopedDeviceCapability() {
    std::lock_guard lock(overridesMutex());
    overrides().erase(key_);
}

}  // namespace outside
