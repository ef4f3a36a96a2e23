// The saved Wi-Fi networks the password manager lists, the network joined now, and their
// search. This system reads no networks from the machine yet: a store starts from the
// networks it is given (none by default) and reports them loaded on the main queue.
//
// Queue contract: create and use it on the main queue; observers are told there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Lockwell/Model/VXWiFiNetwork.h"
#include "Outside/Dispatch/Observable.h"

class VXWiFiNetworksStore : public std::enable_shared_from_this<VXWiFiNetworksStore> {
public:
    // Starts loading at once; the networks arrive on a later turn of the main queue.
    static std::shared_ptr<VXWiFiNetworksStore> make(std::vector<VXWiFiNetwork> networks = {});
    // The dependency store's Wi-Fi networks store, read anew (through its item store manager,
    // so an override of the manager counts); null when there is none.
    static std::shared_ptr<VXWiFiNetworksStore> current();

    outside::Observable<std::vector<VXWiFiNetwork>> savedNetworks;
    outside::Observable<bool> loadedNetworks{false};
    outside::Observable<std::optional<VXWiFiNetwork>> activeWiFiNetwork;

    struct ScoredNetworks {
        std::vector<VXWiFiNetwork> networks;
        std::unordered_map<VXWiFiNetwork::ID, int> scores;
    };
    // Networks whose name or security label contains the text (case-insensitive), in input
    // order; the joined network scores one more.
    static ScoredNetworks filterWithScores(const std::vector<VXWiFiNetwork>& networks, std::string_view searchText,
                                           const std::optional<VXWiFiNetwork::ID>& activeNetworkID);
    static std::vector<VXWiFiNetwork> filter(const std::vector<VXWiFiNetwork>& networks, std::string_view searchText,
                                             const std::optional<VXWiFiNetwork::ID>& activeNetworkID);
    // Forgets the networks with these identifiers, except managed ones, then publishes the rest;
    // completion on the main queue.
    void forgetNetworks(const std::set<VXWiFiNetwork::ID>& ids, std::function<void()> completion);

private:
    VXWiFiNetworksStore() = default;
    std::vector<VXWiFiNetwork> stored_;
};
