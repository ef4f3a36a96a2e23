// The recent items of the open tabs of the person's other devices, for the active browser
// profile. It observes its device provider and asks its store to ingest it again when the
// active profile's devices change, when the profile changes and when the device provider is
// replaced. No active profile: no items.
//
// Used on the store's thread. The device provider reports on the thread that set its devices,
// which must be that one too.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Outside/Velloway/CloudTabs/KRTCloudTabDeviceProvider.h"
#include "Panemoor/StartPage/KRTRecentsProvider.h"

class KRTRecentCloudTabsProvider : public KRTRecentsProvider,
                                   public KRTCloudTabDeviceObserving,
                                   public std::enable_shared_from_this<KRTRecentCloudTabsProvider> {
public:
    // Registers as the device provider's cloud tabs observer (this one only: a provider set
    // later is not observed).
    static std::shared_ptr<KRTRecentCloudTabsProvider> initWithCloudTabDeviceProvider(
        const std::shared_ptr<KRTCloudTabDeviceProvider>& deviceProvider);

    KRTRecentItemSet recentItems() const override;

    const std::shared_ptr<KRTCloudTabDeviceProvider>& cloudTabDeviceProvider() const { return cloudTabDeviceProvider_; }
    void setCloudTabDeviceProvider(const std::shared_ptr<KRTCloudTabDeviceProvider>& deviceProvider);
    const std::optional<std::string>& activeProfileIdentifier() const { return activeProfileIdentifier_; }
    void setActiveProfileIdentifier(const std::optional<std::string>& identifier);

    void cloudTabDeviceProviderDidUpdateCloudTabsInProfileWithIdentifier(const std::shared_ptr<KRTCloudTabDeviceProvider>& deviceProvider,
                                                                         const std::string& profileIdentifier) override;

    // The system symbol of a device type identifier; none for an empty or unknown one.
    static outside::imaging::ImagePtr deviceIconForIdentifier(const std::optional<std::string>& deviceTypeIdentifier);

private:
    KRTRecentCloudTabsProvider() = default;
    void ingest();

    std::shared_ptr<KRTCloudTabDeviceProvider> cloudTabDeviceProvider_;
    std::optional<std::string> activeProfileIdentifier_;
};
