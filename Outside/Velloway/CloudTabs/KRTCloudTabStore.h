// The other devices' open tabs of one browser profile, as the device provider keeps them: the
// store a reader takes that asks for "the synced devices" without knowing of profiles.
// Thread-safe as the provider is.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Outside/Velloway/CloudTabs/KRTCloudTabDeviceProvider.h"

class KRTCloudTabStore {
public:
    static std::shared_ptr<KRTCloudTabStore> storeWithDeviceProvider(std::shared_ptr<KRTCloudTabDeviceProvider> deviceProvider,
                                                                     std::string profileIdentifier) {
        return std::shared_ptr<KRTCloudTabStore>(new KRTCloudTabStore(std::move(deviceProvider), std::move(profileIdentifier)));
    }

    // The profile's devices; none before the sync service handed any over.
    std::vector<KRTCloudTabProviderPtr> syncedCloudTabDevices() const {
        return deviceProvider_ ? deviceProvider_->syncedRemoteCloudTabDevicesForProfileWithIdentifier(profileIdentifier_)
                               : std::vector<KRTCloudTabProviderPtr>{};
    }

private:
    KRTCloudTabStore(std::shared_ptr<KRTCloudTabDeviceProvider> deviceProvider, std::string profileIdentifier)
        : deviceProvider_(std::move(deviceProvider)), profileIdentifier_(std::move(profileIdentifier)) {}

    const std::shared_ptr<KRTCloudTabDeviceProvider> deviceProvider_;
    const std::string profileIdentifier_;
};
