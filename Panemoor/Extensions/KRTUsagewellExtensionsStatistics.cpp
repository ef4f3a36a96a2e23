/*
 * Takes a snapshot of a profile's extensions through functions the caller supplies, and counts
 * from it, so later changes to an extension do not alter the report.
 */
#include "Panemoor/Extensions/KRTUsagewellExtensionsStatistics.h"

#include <algorithm>

KRTUsagewellExtensionsStatistics::KRTUsagewellExtensionsStatistics(
    const std::vector<ExtensionPtr>& extensions,
    const std::function<std::optional<std::string>(const outside::desktop::Extension&)>& extractDeveloperIdentifier,
    const std::function<std::string(const outside::desktop::Extension&)>& extractComposedIdentifier,
    const std::function<KRTExtensionTelemetryData(const ExtensionPtr&)>& extensionTelemetryData, bool newTabPageIsOverridden)
    : newTabPageIsOverridden_(newTabPageIsOverridden) {
    entries_.reserve(extensions.size());
    for (const auto& extension : extensions) {
        // Null pointers are skipped, so entries_ can be shorter than the list passed in and its
        // indexes need not match.
        if (!extension) continue;
        // The values follow the order of Entry's fields: composed identifier, developer
        // identifier, telemetry.
        entries_.push_back({extractComposedIdentifier(*extension), extractDeveloperIdentifier(*extension), extensionTelemetryData(extension)});
    }
}

std::size_t KRTUsagewellExtensionsStatistics::enabledExtensionsCount() const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& entry) { return entry.telemetry.enabled; }));
}
