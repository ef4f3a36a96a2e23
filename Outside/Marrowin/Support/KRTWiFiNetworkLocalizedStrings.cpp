#include "Outside/Marrowin/Support/KRTWiFiNetworkLocalizedStrings.h"

#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

namespace {

std::string text(std::string_view english) { return KRTLookUpLocalizedString(english, std::nullopt, std::nullopt, KRTLibraryHandle::marrowin()); }

}  // namespace

std::string KRTWiFiNetworkLocalizedStrings::forgetNetworksTitleStringForNumberOfNetworks(std::uint64_t number, bool wlan) {
    if (number == 1) return text(wlan ? "Forget WLAN?" : "Forget Wi-Fi Network?");
    return text(wlan ? "Forget WLANs?" : "Forget Wi-Fi Networks?");
}

std::string KRTWiFiNetworkLocalizedStrings::forgetManagedNetworksTitleStringPreferringWLANTerminology(bool wlan) {
    return text(wlan ? "Managed WLANs Can’t Be Forgotten" : "Managed Networks Can’t Be Forgotten");
}

std::string KRTWiFiNetworkLocalizedStrings::forgetNetworksSubtitleStringForNumberOfNetworks(std::uint64_t number, bool wlan) {
    if (number == 1) return text(wlan ? "This WLAN will be removed from your saved WLANs." : "This network will be removed from your saved networks.");
    return text(wlan ? "These WLANs will be removed from your saved WLANs." : "These networks will be removed from your saved networks.");
}

std::string KRTWiFiNetworkLocalizedStrings::forgetAllManagedNetworksSubtitleStringForNumberOfNetworks(std::uint64_t number, bool wlan) {
    if (number == 1)
        return text(wlan ? "This WLAN was installed by a configuration profile and can’t be forgotten here."
                         : "This network was installed by a configuration profile and can’t be forgotten here.");
    return text(wlan ? "These WLANs were installed by a configuration profile and can’t be forgotten here."
                     : "These networks were installed by a configuration profile and can’t be forgotten here.");
}

std::string KRTWiFiNetworkLocalizedStrings::forgetSomeManagedNetworksSubtitleSuffixStringForNames(const std::vector<std::string>& names, bool wlan) {
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
    const std::string format = text(wlan ? "WLANs installed by a configuration profile won’t be forgotten: %@."
                                         : "Networks installed by a configuration profile won’t be forgotten: %@.");
    // A translation that does not fit its variable still names the networks.
    auto filled = outside::formatLocalized(format, {outside::Value(joined)});
    return filled.ok() ? std::move(filled).value() : format + " " + joined;
}
