// Which autoplay quirks a website may use: the list of sites that ships in the library's
// bundle ("SitesAllowedToUseAutoplayQuirks.plist"), or a newer version of it, as the core
// library's remotely updatable data controller hands it out (on this system a version placed in
// the downloads folder as "<resource name>-<version>.plist": no remote configuration service
// fetches one), read once and kept.
//
// Main queue only.
#pragma once

#include "Outside/Marrowin/Support/KRTRemotelyUpdatableDataController.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Panemoor/WebViewHelpers/WebView/KRTAutoplayQuirkWhitelistSnapshot.h"

// Defaults keys: the date of the last update of the list, and a debug interval (seconds)
// between updates.
inline constexpr const char* KRTAutoplayQuirksWhitelistConfigurationUpdateDateKey = "KRTAutoplayQuirksWhitelistConfigurationUpdateDate";
inline constexpr const char* KRTDebugAutoplayWhitelistConfigurationUpdateIntervalKey = "KRTDebugAutoplayWhitelistConfigurationUpdateInterval";

// A snapshot from the bytes of a list; none (the error dropped) when they are not one.
class KRTAutoplayQuirkWhitelistSnapshotTransformer final : public KRTConfigurationDataTransformer<KRTAutoplayQuirkWhitelistSnapshot> {
public:
    std::shared_ptr<KRTAutoplayQuirkWhitelistSnapshot> objectFromData(const outside::Data& data) const override;
};

class KRTAutoplayQuirkWhitelistManager {
public:
    // The library's list, the browser's settings folder, "SitesAllowedToUseAutoplayQuirks"
    // version "1", and the update interval of the debug default (one day when 0 or absent).
    KRTAutoplayQuirkWhitelistManager();
    KRTAutoplayQuirkWhitelistManager(std::optional<std::filesystem::path> builtInWhitelistURL, std::filesystem::path downloadsDirectoryURL,
                                     std::string resourceName, std::string resourceVersion, std::string updateDateDefaultsKey,
                                     double updateInterval);

    // The quirk type bits the list gives exactly `domain` (0 when none, or when no list could
    // be read); the list is read on first use. The handler runs before this returns.
    void quirksForDomain(const std::string& domain, const std::function<void(std::uint64_t)>& completionHandler);
    // Forwards to the controller.
    void prepareForTermination();

    // The version in the downloads folder that would replace the built-in list.
    std::filesystem::path downloadedWhitelistPath() const { return remotelyUpdatableDataController_->downloadedConfigurationURL(); }
    bool attemptsConfigurationUpdates() const { return remotelyUpdatableDataController_->attemptsConfigurationUpdates(); }
    double updateInterval() const { return remotelyUpdatableDataController_->updateInterval(); }
    const KRTRemotelyUpdatableDataController<KRTAutoplayQuirkWhitelistSnapshot>& remotelyUpdatableDataController() const {
        return *remotelyUpdatableDataController_;
    }

private:
    std::unique_ptr<KRTRemotelyUpdatableDataController<KRTAutoplayQuirkWhitelistSnapshot>> remotelyUpdatableDataController_;
};
