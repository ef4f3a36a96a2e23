#include "Lockwell/WiFiAndCodes/VXWiFiDetailsModel.h"

#include "Lockwell/Model/VXWiFiNetworksStore.h"

std::shared_ptr<VXWiFiDetailsModel> VXWiFiDetailsModel::make(VXWiFiNetwork network) {
    return std::shared_ptr<VXWiFiDetailsModel>(new VXWiFiDetailsModel(std::move(network)));
}

bool VXWiFiDetailsModel::isActive() const {
    auto store = VXWiFiNetworksStore::current();
    if (!store) return false;
    const auto active = store->activeWiFiNetwork.get();
    return active && active->id == network.get().id;
}

void VXWiFiDetailsModel::forgetNetwork(std::function<void()> completion) {
    auto store = VXWiFiNetworksStore::current();
    if (!store) {
        if (completion) completion();
        return;
    }
    store->forgetNetwork(network.get(), [self = shared_from_this(), completion = std::move(completion)] {
        if (completion) completion();
    });
}
