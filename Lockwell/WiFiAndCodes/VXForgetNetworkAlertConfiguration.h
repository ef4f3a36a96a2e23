// A pending request to forget saved Wi-Fi networks, held by a model while the user is asked:
// the networks concerned, in the requester's order, and the action that forgets them. Two
// requests for the same networks are equal whatever their actions, so restating a pending
// request does not present the confirmation again.
//
// A plain value; made and run on the main queue.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "Lockwell/Model/VXWiFiNetwork.h"

struct VXForgetNetworkAlertConfiguration {
    std::vector<VXWiFiNetwork::ID> networksToForget;
    std::function<void()> forgetNetworks;

    friend bool operator==(const VXForgetNetworkAlertConfiguration& a, const VXForgetNetworkAlertConfiguration& b) {
        return a.networksToForget == b.networksToForget;
    }
};

// Hashes what equality compares: the number of networks, then each identifier in order.
template <>
struct std::hash<VXForgetNetworkAlertConfiguration> {
    std::size_t operator()(const VXForgetNetworkAlertConfiguration& configuration) const noexcept {
        std::size_t seed = std::hash<std::size_t>{}(configuration.networksToForget.size());
        for (const auto& id : configuration.networksToForget)
            seed ^= std::hash<VXWiFiNetwork::ID>{}(id) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};
