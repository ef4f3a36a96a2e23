// The tabs open on the user's other devices, as the browser last heard of them from the sync
// service: the devices, each with its name and its tabs. The browser fills the store, either
// with devices it made or with the device dictionaries the sync service answers to a request
// for the synced cloud tab devices ("DeviceName", "Tabs" of "Title" and "URL").
//
// Lives on the main queue: every call is made there.
#pragma once

#include <string>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"

struct KRTCloudTab {
    std::string title;
    outside::URL url;
};

struct KRTCloudTabDevice {
    std::string name;
    // The name the interface shows; the same as `name` unless the browser set another one to
    // tell two devices of one name apart.
    std::string disambiguatedName;
    std::vector<KRTCloudTab> tabs;
};

class KRTCloudTabStore {
public:
    const std::vector<KRTCloudTabDevice>& syncedCloudTabDevices() const { return devices_; }
    void setSyncedCloudTabDevices(std::vector<KRTCloudTabDevice> devices) { devices_ = std::move(devices); }
    // Devices from the sync service's dictionaries; a dictionary without a device name and a
    // tab without a valid URL are left out.
    void setSyncedCloudTabDevicesWithDictionaryRepresentations(const outside::Value::Array& devices);

private:
    std::vector<KRTCloudTabDevice> devices_;
};
