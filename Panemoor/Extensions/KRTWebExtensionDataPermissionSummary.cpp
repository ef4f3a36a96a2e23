// The summary of an extension's permissions that the settings interface shows: its access
// level, the sites it has and asks for as host names, its commands and its allowances.
#include <algorithm>
#include <cctype>

#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Panemoor/Extensions/KRTManagedExtensionsController.h"
#include "Panemoor/Extensions/KRTWebExtensionCommand.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionUtilities.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

namespace {

// Adds the sites of `patterns` as host names; a pattern for every URL stands for all of them,
// so nothing after it matters.
void addHostsFromPatternsToSet(const KRTWebExtensionMatchPatternSet& patterns, std::set<std::string>& hosts) {
    for (const auto& pattern : patterns) {
        if (pattern->matchesAllURLs()) {
            hosts.insert("*");
            return;
        }
        if (pattern->scheme() == "file") continue;
        std::string host = pattern->host().value_or("");
        // Both leading forms go, whichever comes first: "*.www.example.com" is "example.com".
        for (bool stripped = true; stripped;) {
            stripped = false;
            for (std::string_view prefix : {"www.", "*."})
                if (host.starts_with(prefix)) {
                    host.erase(0, prefix.size());
                    stripped = true;
                }
        }
        // An empty host becomes "*" as well. The loop goes on in that case, which does no harm,
        // because summarySites looks for "*" before it looks at any other host.
        hosts.insert(host.empty() ? "*" : host);
    }
}

// Gives one of two shapes: a single string when the answer is all or none, otherwise an array of
// host names. A reader of the summary has to handle both.
outside::Value summarySites(const std::set<std::string>& hosts) {
    if (hosts.count("*")) return outside::Value(std::string(KRTExtensionPermissionAllValue));
    if (hosts.empty()) return outside::Value(std::string(KRTExtensionPermissionNoneValue));
    // The elements of a set are const and in byte order, so the hosts are copied to a vector that
    // can be sorted again for display and then moved from.
    std::vector<std::string> sorted(hosts.begin(), hosts.end());
    std::sort(sorted.begin(), sorted.end(), KRTWebExtensionUtilities::precedesInFileBrowserOrder);
    outside::Value::Array list;
    for (auto& host : sorted) list.emplace_back(std::move(host));
    return outside::Value(std::move(list));
}

}  // namespace

outside::Value::Dictionary KRTWebExtensionData::_userVisiblePermissionsIncludingCommands(bool includeCommands) {
    // An extension that cannot be loaded gives an empty dictionary, without even the access level
    // key.
    if (!_canLoadWithoutLogging()) return {};
    // The cast gives null when there is no controller or it is of another type. The summary is
    // still built then, so each later use of the controller tests it first.
    auto controller = std::dynamic_pointer_cast<KRTWebExtensionsController>(lumoraExtensionsController());
    // This has to come before the origins and permissions are read below, or the summary could be
    // made before they are loaded. shared_from_this needs the object to be owned by a shared_ptr
    // already.
    if (controller) controller->loadPermissionsIfNecessaryForExtension(shared_from_this());
    outside::Value::Dictionary summary;
    // This level is provisional: it is overwritten further down when the extension turns out to
    // have and ask for nothing.
    summary[std::string(KRTExtensionPermissionLevelKey)] = std::string(KRTExtensionPermissionDiscreteAccessLevelKey);
    summary[std::string(KRTExtensionPermissionHasInjectedContentKey)] = hasAbilityToInjectContentIntoWebpages();
    summary[std::string(KRTExtensionPermissionRequestsTrackingKey)] = hasDeclarativeNetRequestHostAccessPermission();

    std::set<std::string> configured;
    addHostsFromPatternsToSet(currentPermissionOrigins(), configured);
    const auto configuredSites = summarySites(configured);
    summary[std::string(KRTExtensionPermissionConfiguredSitesKey)] = configuredSites;
    // The requested sites start as a copy of the configured ones, so a site the user has granted
    // is listed even if the manifest does not name it. With "a.example" configured and "b.example"
    // in the manifest, the result lists both.
    std::set<std::string> requested = configured;
    // Every site the manifest reaches: its host permissions and the sites its content scripts match.
    if (!requested.count("*")) addHostsFromPatternsToSet(manifestAccessibleOrigins(), requested);
    // A request for all hosts overrides the collected names, however few they are.
    const auto requestedSites = requestsAccessToAllHosts() ? outside::Value(std::string(KRTExtensionPermissionAllValue)) : summarySites(requested);
    summary[std::string(KRTExtensionPermissionRequestedSitesKey)] = requestedSites;

    // Without a controller the domains count as not managed.
    const bool allDomainsManaged = controller && controller->managedExtensionsController().allDomainsAreManagedForComposedIdentifier(composedIdentifier());
    const bool hasDevToolsPage = wevcoreExtension() && wevcoreExtension()->manifest().count("devtools_page") > 0;
    // Either the activeTab permission or a developer tools page counts as asking for the current
    // site, but not when all domains are managed.
    const bool requestsCurrentSite = (hasPermission("activeTab") || hasDevToolsPage) && !allDomainsManaged;
    summary["Requested Current Site"] = requestsCurrentSite;
    const outside::Value none{std::string(KRTExtensionPermissionNoneValue)};
    // Both site values must be the "none" string; a list of hosts is an array and never equals it.
    // The replacement level then depends on whether the extension holds the declarative net
    // request permission.
    if (configuredSites == none && requestedSites == none && !requestsCurrentSite)
        summary[std::string(KRTExtensionPermissionLevelKey)] = std::string(
            hasDeclarativeNetRequestPermission() ? KRTExtensionPermissionNoneForContentBlockerValue : KRTExtensionPermissionNoPermissionsAddedValue);
    // For a web app proxy the key is missing rather than false.
    if (!lumora_isWebAppProxy()) summary["Override Page"] = newTabOverridePageURL().has_value();

    if (includeCommands) {
        outside::Value::Array list;
        for (const auto& command : commands())
            list.emplace_back(outside::Value::Dictionary{{"CommandName", outside::Value(command->commandName())},
                                                         {"CommandDescription", outside::Value(command->commandDescription())},
                                                         {"CommandShortcut", outside::Value(command->shortcut())},
                                                         {"CommandConflict", outside::Value(_conflictWarningStringForCommand(*command))}});
        // With no commands the "Commands" key is left out, while the customised flag below is
        // still set whenever commands were asked for.
        if (!list.empty()) summary["Commands"] = outside::Value(std::move(list));
        summary["CommandsHaveBeenCustomized"] = _hasAnyCustomizedCommand();
    }
    summary[std::string(KRTPrivateBrowsingPermissionsKey)] = allowedInPrivateBrowsing();
    return summary;
}
