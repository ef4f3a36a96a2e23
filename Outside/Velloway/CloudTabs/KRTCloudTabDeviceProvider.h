// The person's other devices and their open tabs, per browser profile, as the sync service
// hands them over (setSyncedRemoteCloudTabDevices); observers hear of each change of a
// profile's devices. The one place the browser keeps other devices' tabs: the start page's
// recents and its For You section both read it.
//
// Thread-safe; observers are told on the thread that set the devices, outside the lock, and
// are kept weakly.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Outside/Base/Value.h"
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
    // Devices from the dictionaries the sync service answers to a request for the cloud tab
    // devices (each as it is or wrapped under "Dictionary": "DeviceName", "DeviceTypeIdentifier",
    // "Tabs" of "UUID", "Title", "URL", "DateLastViewed" and "TopicTitle"); a dictionary without
    // a device name and a tab without a valid URL are left out.
    static std::vector<KRTCloudTabProviderPtr> devicesWithDictionaryRepresentations(const outside::Value::Array& devices);

private:
    KRTCloudTabDeviceProvider() = default;

    mutable std::mutex mutex_;
    std::map<std::string, std::vector<KRTCloudTabProviderPtr>> devicesByProfile_;
    std::vector<std::weak_ptr<KRTCloudTabDeviceObserving>> observers_;
};
