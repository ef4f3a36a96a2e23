// The person's other devices and their open tabs, per browser profile, as the sync service
// hands them over (setSyncedRemoteCloudTabDevices); observers hear of each change of a
// profile's devices.
//
// Thread-safe; observers are told on the thread that set the devices, outside the lock, and
// are kept weakly.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Outside/Velloway/CloudTabs/KRTCloudTabProvider.h"

class KRTCloudTabDeviceProvider;

class KRTCloudTabDeviceObserving {
public:
    virtual ~KRTCloudTabDeviceObserving() = default;
    virtual void cloudTabDeviceProviderDidUpdateCloudTabsInProfileWithIdentifier(const std::shared_ptr<KRTCloudTabDeviceProvider>&,
                                                                                 const std::string& /*profileIdentifier*/) {}
};

class KRTCloudTabDeviceProvider : public std::enable_shared_from_this<KRTCloudTabDeviceProvider> {
public:
    static std::shared_ptr<KRTCloudTabDeviceProvider> make() { return std::shared_ptr<KRTCloudTabDeviceProvider>(new KRTCloudTabDeviceProvider()); }

    // None for a profile whose devices were never set.
    std::vector<KRTCloudTabProviderPtr> syncedRemoteCloudTabDevicesForProfileWithIdentifier(const std::string& profileIdentifier) const;
    void addCloudTabsObserver(const std::shared_ptr<KRTCloudTabDeviceObserving>& observer);

    void setSyncedRemoteCloudTabDevices(const std::string& profileIdentifier, std::vector<KRTCloudTabProviderPtr> devices);

private:
    KRTCloudTabDeviceProvider() = default;

    mutable std::mutex mutex_;
    std::map<std::string, std::vector<KRTCloudTabProviderPtr>> devicesByProfile_;
    std::vector<std::weak_ptr<KRTCloudTabDeviceObserving>> observers_;
};
