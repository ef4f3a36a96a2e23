// The device capability query: a yes/no answer for a capability key. Known keys:
// - "wapi": the device works under a wireless regulatory domain whose networks use the WAPI
//   standard (China), where the system names wireless networks "WLAN" rather than "Wi-Fi".
//   Read from the kernel's wireless regulatory domain
//   (/sys/module/cfg80211/parameters/ieee80211_regdom); false when it cannot be read.
// Unknown keys answer false. A ScopedDeviceCapability (tests, previews) answers a key with a
// fixed value while it lives. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace outside {

bool deviceCapability(std::string_view key);

class ScopedDeviceCapability {
public:
    ScopedDeviceCapability(std::string key, bool value);
    ~ScopedDeviceCapability();
    ScopedDeviceCapability(const ScopedDeviceCapability&) = delete;
    ScopedDeviceCapability& operator=(const ScopedDeviceCapability&) = delete;

private:
    std::string key_;
};

}  // namespace outside
