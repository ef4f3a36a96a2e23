// The copy commands of a saved Wi-Fi network: its name, and its password when it has one.
// copy() runs on the main queue (the pasteboard's); the rest on any thread.
#pragma once

#include <array>
#include <string>

#include "Lockwell/Model/VXWiFiNetwork.h"

enum class VXWiFiNetworkCopyMember { name, password };

inline constexpr std::array<VXWiFiNetworkCopyMember, 2> VXWiFiNetworkCopyMemberAllCases = {VXWiFiNetworkCopyMember::name,
                                                                                           VXWiFiNetworkCopyMember::password};

namespace VXWiFiNetworkCopyActions {

bool canCopy(const VXWiFiNetwork& network, VXWiFiNetworkCopyMember member);
std::string copyTitle(VXWiFiNetworkCopyMember member);
// The name as ordinary text; the password as sensitive text that leaves the pasteboard 60
// seconds later (read from the Wi-Fi configuration service first when the network carries
// none). Nothing happens when there is nothing to copy.
void copy(const VXWiFiNetwork& network, VXWiFiNetworkCopyMember member);

}  // namespace VXWiFiNetworkCopyActions
