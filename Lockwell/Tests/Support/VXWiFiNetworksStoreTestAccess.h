// How the library's tests put networks in a Wi-Fi networks store without a Wi-Fi service: a
// store of a fixed list (reported loaded on a later turn of the main queue), and the saved list
// (its map rebuilt as the store rebuilds it), the joined network and the loaded flag, which
// only the store itself sets.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Lockwell/Model/VXWiFiNetworksStore.h"

class VXWiFiNetworksStoreTestAccess {
public:
    static std::shared_ptr<VXWiFiNetworksStore> make(std::vector<VXWiFiNetwork> networks = {}) {
        return VXWiFiNetworksStore::makeWithNetworks(std::move(networks));
    }
    static void setSavedNetworks(VXWiFiNetworksStore& store, std::vector<VXWiFiNetwork> networks) {
        store.setSavedNetworks(std::move(networks));
    }
    static void setActiveWiFiNetwork(VXWiFiNetworksStore& store, std::optional<VXWiFiNetwork> network) {
        store.activeWiFiNetwork.set(std::move(network));
    }
    static void setLoadedNetworks(VXWiFiNetworksStore& store, bool loaded) { store.loadedNetworks.set(loaded); }
};
