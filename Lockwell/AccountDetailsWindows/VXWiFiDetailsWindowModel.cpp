#include "Lockwell/AccountDetailsWindows/VXWiFiDetailsWindowModel.h"

#include <algorithm>

#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsModel.h"

namespace {

bool contains(const std::vector<VXWiFiNetwork>& networks, const VXWiFiNetwork::ID& id) {
    return std::any_of(networks.begin(), networks.end(), [&](const VXWiFiNetwork& n) { return n.id == id; });
}

}  // namespace

std::shared_ptr<VXWiFiDetailsWindowModel> VXWiFiDetailsWindowModel::make(outside::ui::Binding<std::optional<VXWiFiNetwork::ID>> networkID) {
    std::shared_ptr<VXWiFiDetailsWindowModel> model(new VXWiFiDetailsWindowModel(std::move(networkID)));
    const auto store = VXWiFiNetworksStore::current();
    if (!store) return model;
    // Held weakly: the subscription ends with the model.
    store->savedNetworks.observe(std::weak_ptr<VXWiFiDetailsWindowModel>(model),
                                 [](VXWiFiDetailsWindowModel& self, const std::vector<VXWiFiNetwork>&, const std::vector<VXWiFiNetwork>& networks) {
                                     const auto id = self.networkID_.get();
                                     if (id && !contains(networks, *id)) self.detailsModel.set(nullptr);
                                 });
    if (const auto id = model->networkID_.get()) {
        const auto networks = store->savedNetworks.get();
        const auto found = std::find_if(networks.begin(), networks.end(), [&](const VXWiFiNetwork& n) { return n.id == *id; });
        if (found != networks.end()) model->detailsModel.set(VXWiFiDetailsModel::make(*found));
    }
    return model;
}
