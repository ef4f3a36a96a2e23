// Which autoplay quirks a website may use: the list of sites that ships in the library's
// bundle ("SitesAllowedToUseAutoplayQuirks.plist"), or a newer copy of it kept in the
// downloads folder, read once and kept.
//
// No remote configuration service exists on this system, so no newer copy is fetched: a copy
// placed in the downloads folder as "<resource name>-<version>.plist" (by an installer or an
// administrator) replaces the built-in list when it parses; one that does not is ignored.
//
// Main queue only.
#pragma once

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
class KRTAutoplayQuirkWhitelistSnapshotTransformer {
public:
    std::shared_ptr<KRTAutoplayQuirkWhitelistSnapshot> objectFromData(const outside::Data& data) const;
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
    // Nothing is left to save: no update runs here.
    void prepareForTermination();

    // The copy in the downloads folder that would replace the built-in list.
    std::filesystem::path downloadedWhitelistPath() const;
    bool attemptsConfigurationUpdates() const { return updateInterval_ != 0; }
    double updateInterval() const { return updateInterval_; }

private:
    std::shared_ptr<KRTAutoplayQuirkWhitelistSnapshot> snapshot();

    std::optional<std::filesystem::path> builtInWhitelistURL_;
    std::filesystem::path downloadsDirectoryURL_;
    std::string resourceName_, resourceVersion_, updateDateDefaultsKey_;
    double updateInterval_;
    bool loaded_ = false;
    std::shared_ptr<KRTAutoplayQuirkWhitelistSnapshot> snapshot_;
};
