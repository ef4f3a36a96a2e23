#include "Outside/Velloway/CloudTabs/KRTCloudTabDeviceProvider.h"

std::vector<KRTCloudTabProviderPtr> KRTCloudTabDeviceProvider::syncedRemoteCloudTabDevicesForProfileWithIdentifier(
    const std::string& profileIdentifier) const {
    std::lock_guard lock(mutex_);
    auto found = devicesByProfile_.find(profileIdentifier);
    return found == devicesByProfile_.end() ? std::vector<KRTCloudTabProviderPtr>{} : found->second;
}

void KRTCloudTabDeviceProvider::addCloudTabsObserver(const std::shared_ptr<KRTCloudTabDeviceObserving>& observer) {
    if (!observer) return;
    std::lock_guard lock(mutex_);
    observers_.push_back(observer);
}

void KRTCloudTabDeviceProvider::setSyncedRemoteCloudTabDevices(const std::string& profileIdentifier,
                                                               std::vector<KRTCloudTabProviderPtr> devices) {
    std::vector<std::shared_ptr<KRTCloudTabDeviceObserving>> observers;
    {
        std::lock_guard lock(mutex_);
        devicesByProfile_[profileIdentifier] = std::move(devices);
        std::erase_if(observers_, [&](const auto& weak) {
            auto observer = weak.lock();
            if (!observer) return true;
            observers.push_back(std::move(observer));
            return false;
        });
    }
    auto self = shared_from_this();
    for (const auto& observer : observers) observer->cloudTabDeviceProviderDidUpdateCloudTabsInProfileWithIdentifier(self, profileIdentifier);
}
