#include "Lockwell/Model/VXWiFiNetworksStore.h"

#include <algorithm>
#include <cctype>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Outside/Dispatch/Queue.h"

namespace {

std::string folded(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string securityLabel(const VXWiFiNetwork& n) {
    if (n.isManagedByProfile) return "Managed";
    if (n.isPersonalHotspot) return "Personal Hotspot";
    return n.strongestSupportedSecurityType == 0 ? "None" : "WPA";
}

}  // namespace

std::shared_ptr<VXWiFiNetworksStore> VXWiFiNetworksStore::make(std::vector<VXWiFiNetwork> networks) {
    std::shared_ptr<VXWiFiNetworksStore> store(new VXWiFiNetworksStore());
    store->stored_ = std::move(networks);
    outside::dispatch::Queue::main()->async([store] {
        store->savedNetworks.set(store->stored_);
        store->loadedNetworks.set(true);
    });
    return store;
}

VXWiFiNetworksStore::ScoredNetworks VXWiFiNetworksStore::filterWithScores(const std::vector<VXWiFiNetwork>& networks,
                                                                          std::string_view searchText,
                                                                          const std::optional<VXWiFiNetwork::ID>& activeNetworkID) {
    ScoredNetworks out;
    auto text = folded(searchText);
    for (const auto& n : networks) {
        int score;
        if (folded(n.ssid).find(text) != std::string::npos) score = 2;
        else if (folded(securityLabel(n)).find(text) != std::string::npos) score = 1;
        else continue;
        if (activeNetworkID && *activeNetworkID == n.id) ++score;
        out.networks.push_back(n);
        out.scores[n.id] = score;
    }
    return out;
}

std::vector<VXWiFiNetwork> VXWiFiNetworksStore::filter(const std::vector<VXWiFiNetwork>& networks, std::string_view searchText,
                                                       const std::optional<VXWiFiNetwork::ID>& activeNetworkID) {
    return filterWithScores(networks, searchText, activeNetworkID).networks;
}

void VXWiFiNetworksStore::forgetNetworks(const std::set<VXWiFiNetwork::ID>& ids, std::function<void()> completion) {
    auto self = shared_from_this();
    outside::dispatch::Queue::main()->async([self, ids, completion] {
        // A network a configuration profile installed stays: only its profile can remove it.
        std::erase_if(self->stored_, [&](const VXWiFiNetwork& n) { return ids.count(n.id) > 0 && !n.isManagedByProfile; });
        self->savedNetworks.set(self->stored_);
        if (completion) completion();
    });
}

std::shared_ptr<VXWiFiNetworksStore> VXWiFiNetworksStore::current() {
    auto manager = VXDependency<std::shared_ptr<VXItemStoreManager>>{VXDependencyKeyPaths::itemStoreManager}.get();
    return manager ? manager->wifiStore() : nullptr;
}
