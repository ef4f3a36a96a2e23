/*
 * Picks the prompt by the type of model the content holds, tried one after another, and for an
 * accounts list by the kind in its configuration. The member function fetches the groups store
 * from the dependencies and hands over to the free function, which takes the store as an argument.
 */
#include "Lockwell/AppShell/VXSearchPrompt.h"

#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Base/DeviceCapabilities.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

std::optional<std::string> searchPrompt(const VXAppRootNavigationModel::Content& content, const std::shared_ptr<VXGroupsStore>& groups) {
    if (content.as<VXAppSecurityRecommendationsModel>()) return KRTLookUpLocalizedString("Search Security");
    if (content.as<VXVerificationCodesListModel>()) return KRTLookUpLocalizedString("Search Codes");
    if (content.as<VXRecentlyDeletedAccountsViewModel>()) return KRTLookUpLocalizedString("Search Deleted");
    auto list = content.as<VXAppAccountsListModel>();
    if (!list) return std::nullopt;  // invitations and the empty state
    using Kind = VXAppAccountsListModel::Configuration::Kind;
    const auto& configuration = list->configuration();
    switch (configuration.kind) {
    case Kind::passkeys:
        return KRTLookUpLocalizedString("Search Passkeys");
    case Kind::wifi:
        return outside::deviceCapability("wapi") ? KRTLookUpLocalizedString("Search WLAN") : KRTLookUpLocalizedString("Search Wi-Fi");
    case Kind::group: {
        // A null store, a configuration without a group ID and an ID the store cannot resolve all
        // end in the default prompt.
        if (!groups || !configuration.groupID) return std::nullopt;
        auto group = groups->group(*configuration.groupID);
        if (!group) return std::nullopt;
        const std::string format = KRTLookUpLocalizedString("Search “%@”");
        const outside::Value name(group->name);
        auto filled = outside::formatLocalized(format, std::span<const outside::Value>(&name, 1));
        // When formatting gives nothing, the localized format is returned as it is, placeholder
        // included.
        return filled ? *filled : format;
    }
    default:
        return std::nullopt;
    }
}

std::optional<std::string> VXAppRootNavigationContent::searchPrompt() const {
    // The leading :: is needed: inside the member, the plain name finds the member itself, which
    // takes no arguments.
    return ::searchPrompt(*this, VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get());
}
