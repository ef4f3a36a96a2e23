// The summary of an extension's permissions that the settings interface shows: its access
// level, the sites it has and asks for as host names, its commands and its allowances.
#include <algorithm>
#include <cctype>

#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Panemoor/Extensions/KRTManagedExtensionsController.h"
#include "Panemoor/Extensions/KRTWebExtensionCommand.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

namespace {

// Adds the sites of `patterns` as host names; a pattern for every URL stands for all of them,
// so nothing after it matters.
void summaryAddHostsFromPatterns(const KRTWebExtensionMatchPatternSet& patterns, std::set<std::string>& hosts) {
    for (const auto& pattern : patterns) {
        if (pattern->matchesAllURLs()) {
            hosts.insert("*");
            return;
        }
        if (pattern->scheme() == "file") continue;
        std::string host = pattern->host().value_or("");
        for (std::string_view prefix : {"www.", "*."})
            if (host.starts_with(prefix)) {
                host.erase(0, prefix.size());
                break;
            }
        hosts.insert(host.empty() ? "*" : host);
    }
}

// The order a file browser lists names in: letters without regard to case, runs of digits by
// their value.
bool summaryHostPrecedes(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            auto ai = a.find_first_not_of('0', i), bj = b.find_first_not_of('0', j);
            std::string_view da(a.data() + std::min(ai, ei), ei - std::min(ai, ei)), db(b.data() + std::min(bj, ej), ej - std::min(bj, ej));
            if (da.size() != db.size()) return da.size() < db.size();
            if (da != db) return da < db;
            i = ei;
            j = ej;
            continue;
        }
        const int ca = std::tolower(static_cast<unsigned char>(a[i])), cb = std::tolower(static_cast<unsigned char>(b[j]));
        if (ca != cb) return ca < cb;
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
    return a < b;
}

outside::Value summarySites(const std::set<std::string>& hosts) {
    if (hosts.count("*")) return outside::Value(std::string(KRTExtensionPermissionAllValue));
    if (hosts.empty()) return outside::Value(std::string(KRTExtensionPermissionNoneValue));
    std::vector<std::string> sorted(hosts.begin(), hosts.end());
    std::sort(sorted.begin(), sorted.end(), summaryHostPrecedes);
    outside::Value::Array list;
    for (auto& host : sorted) list.emplace_back(std::move(host));
    return outside::Value(std::move(list));
}

}  // namespace

outside::Value::Dictionary KRTWebExtensionData::_userVisiblePermissionsIncludingCommands(bool includeCommands) {
    if (!canLoad()) return {};
    auto controller = std::dynamic_pointer_cast<KRTWebExtensionsController>(lumoraExtensionsController());
    if (controller) controller->loadPermissionsIfNecessaryForExtension(shared_from_this());
    outside::Value::Dictionary summary;
    summary[std::string(KRTExtensionPermissionLevelKey)] = std::string(KRTExtensionPermissionDiscreteAccessLevelKey);
    summary[std::string(KRTExtensionPermissionHasInjectedContentKey)] = hasAbilityToInjectContentIntoWebpages();
    summary[std::string(KRTExtensionPermissionRequestsTrackingKey)] = hasDeclarativeNetRequestHostAccessPermission();

    std::set<std::string> configured;
    summaryAddHostsFromPatterns(currentPermissionOrigins(), configured);
    const auto configuredSites = summarySites(configured);
    summary[std::string(KRTExtensionPermissionConfiguredSitesKey)] = configuredSites;
    std::set<std::string> requested = configured;
    if (!requested.count("*")) summaryAddHostsFromPatterns(requestedPermissionOrigins(), requested);
    const auto requestedSites = requestsAccessToAllHosts() ? outside::Value(std::string(KRTExtensionPermissionAllValue)) : summarySites(requested);
    summary[std::string(KRTExtensionPermissionRequestedSitesKey)] = requestedSites;

    const bool allDomainsManaged = controller && controller->managedExtensionsController().allDomainsAreManagedForComposedIdentifier(composedIdentifier());
    const bool hasDevToolsPage = wevcoreExtension() && wevcoreExtension()->manifest().count("devtools_page") > 0;
    const bool requestsCurrentSite = (hasPermission("activeTab") || hasDevToolsPage) && !allDomainsManaged;
    summary["Requested Current Site"] = requestsCurrentSite;
    const outside::Value none{std::string(KRTExtensionPermissionNoneValue)};
    if (configuredSites == none && requestedSites == none && !requestsCurrentSite)
        summary[std::string(KRTExtensionPermissionLevelKey)] = std::string(
            hasDeclarativeNetRequestPermission() ? KRTExtensionPermissionNoneForContentBlockerValue : KRTExtensionPermissionNoPermissionsAddedValue);
    if (!lumora_isWebAppProxy()) summary["Override Page"] = newTabOverridePageURL().has_value();

    if (includeCommands) {
        outside::Value::Array list;
        bool customized = false;
        for (const auto& command : commands()) {
            list.emplace_back(outside::Value::Dictionary{{"CommandName", outside::Value(command->identifier())},
                                                         {"CommandDescription", outside::Value(command->description())},
                                                         {"CommandShortcut", outside::Value(command->userVisibleShortcut())},
                                                         {"CommandConflict", outside::Value(std::string())}});
            customized = customized || hasCustomizedShortcutForCommand(*command);
        }
        if (!list.empty()) summary["Commands"] = outside::Value(std::move(list));
        summary["CommandsHaveBeenCustomized"] = customized;
    }
    summary[std::string(KRTPrivateBrowsingPermissionsKey)] = allowedInPrivateBrowsing();
    return summary;
}
