// The finished sentences of the question asked before saved Wi-Fi networks are forgotten, in
// the core library's own string table. Each takes the count selector (1 for one network, any
// other number for several) or the names of the managed networks, and whether the device
// names networks "WLAN" rather than "Wi-Fi".
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class KRTWiFiNetworkLocalizedStrings {
public:
    // "Forget Wi-Fi Network?", "Forget Wi-Fi Networks?" (or their WLAN forms).
    static std::string forgetNetworksTitleStringForNumberOfNetworks(std::uint64_t numberOfNetworks, bool preferWLANTerminology);
    // The title when none of the networks can be forgotten.
    static std::string forgetManagedNetworksTitleStringPreferringWLANTerminology(bool preferWLANTerminology);
    // What forgetting does to the network (or networks).
    static std::string forgetNetworksSubtitleStringForNumberOfNetworks(std::uint64_t numberOfNetworks, bool preferWLANTerminology);
    // Why the network (or networks), all installed by a configuration profile, stay.
    static std::string forgetAllManagedNetworksSubtitleStringForNumberOfNetworks(std::uint64_t numberOfNetworks, bool preferWLANTerminology);
    // The sentence naming the managed networks among several that will stay.
    static std::string forgetSomeManagedNetworksSubtitleSuffixStringForNames(const std::vector<std::string>& names, bool preferWLANTerminology);
};
