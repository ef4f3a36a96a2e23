// The vendor messaging service's availability centre: whether a service of the messaging
// app (service 1: sending messages) can be used on this device, asked per listener.
//
// The service is present on a device only where its settings file is:
//   <dataHome>/lumora/vendor-accounts/messaging-availability.json
//   {"services": {"1": <availability>}}   (1 available, 0 unavailable, 2 unknown)
// No file: the device has no messaging service, and sharedInstance() is null. The file is read
// again at each question. Listeners are kept in memory; a listener that is not registered for
// a service learns 0 for it.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace outside::vendoraccounts {

class MessagingAvailabilityCenter {
public:
    explicit MessagingAvailabilityCenter(std::filesystem::path settingsFile);

    // The centre of this device; null when the device has no messaging service.
    static std::shared_ptr<MessagingAvailabilityCenter> sharedInstance();
    static std::filesystem::path defaultSettingsFile();

    void addListenerID(const std::string& listenerID, std::int64_t service);
    void removeListenerID(const std::string& listenerID, std::int64_t service);
    // The service's availability as the settings give it, for a registered listener.
    std::int64_t availabilityForListenerID(const std::string& listenerID, std::int64_t service) const;

    // Every registration and removal so far, in order ("+id" / "-id"), and the listeners now
    // registered: what a caller did with the centre.
    std::vector<std::string> listenerHistory() const;
    std::size_t registeredListenerCount() const;

private:
    const std::filesystem::path settingsFile_;
    mutable std::mutex mutex_;
    std::set<std::pair<std::string, std::int64_t>> listeners_;
    std::vector<std::string> history_;
};

}  // namespace outside::vendoraccounts
