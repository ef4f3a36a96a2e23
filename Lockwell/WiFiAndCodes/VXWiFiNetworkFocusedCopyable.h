// What the copy menu offers of a Wi-Fi network: its name, and its password when it has one.
// See Lockwell/SharedComponents/VXFocusedCopyMenu.h.
#pragma once

#include <string>
#include <vector>

#include "Lockwell/Model/VXWiFiNetwork.h"
#include "Lockwell/SharedComponents/VXFocusedCopyMenu.h"
#include "Lockwell/WiFiAndCodes/VXWiFiNetworkCopyActions.h"

template <>
struct VXFocusedCopyable<VXWiFiNetwork> {
    using Member = VXWiFiNetworkCopyMember;
    static std::vector<Member> allCases() { return {VXWiFiNetworkCopyMemberAllCases.begin(), VXWiFiNetworkCopyMemberAllCases.end()}; }
    static bool canCopy(const VXWiFiNetwork& network, Member member) { return VXWiFiNetworkCopyActions::canCopy(network, member); }
    static void copy(const VXWiFiNetwork& network, Member member) { VXWiFiNetworkCopyActions::copy(network, member); }
    static std::string copyTitle(const VXWiFiNetwork&, Member member) { return VXWiFiNetworkCopyActions::copyTitle(member); }
};
