// The usage report of one profile's extensions: per extension its composed and developer
// identifiers and its figures (on or off, manifest version, site access, new tab page), and
// whether an enabled extension replaces the new tab page. The report reads each extension
// once, when it is made; nothing in it names a site the user visited.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace outside::desktop {
class Extension;
}

struct KRTExtensionTelemetryData {
    bool enabled = false;
    std::string identifier;
    int manifestVersion = 0;
    // The extension may read and change every website.
    bool allWebsitesPermissionLevel = false;
    std::size_t websitesGrantedAccessCount = 0;
    std::size_t websitesDeniedAccessCount = 0;
    bool canOverrideNewTabPage = false;

    bool operator==(const KRTExtensionTelemetryData&) const = default;
};

class KRTUsagewellExtensionsStatistics {
public:
    using ExtensionPtr = std::shared_ptr<outside::desktop::Extension>;
    struct Entry {
        std::string composedIdentifier;
        std::optional<std::string> developerIdentifier;
        KRTExtensionTelemetryData telemetry;
    };

    KRTUsagewellExtensionsStatistics(const std::vector<ExtensionPtr>& extensions,
                                     const std::function<std::optional<std::string>(const outside::desktop::Extension&)>& extractDeveloperIdentifier,
                                     const std::function<std::string(const outside::desktop::Extension&)>& extractComposedIdentifier,
                                     const std::function<KRTExtensionTelemetryData(const ExtensionPtr&)>& extensionTelemetryData,
                                     bool newTabPageIsOverridden);

    const std::vector<Entry>& entries() const { return entries_; }
    bool newTabPageIsOverridden() const { return newTabPageIsOverridden_; }
    std::size_t enabledExtensionsCount() const;

private:
    std::vector<Entry> entries_;
    bool newTabPageIsOverridden_ = false;
};
