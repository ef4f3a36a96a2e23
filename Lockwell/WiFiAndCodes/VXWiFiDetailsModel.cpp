/*
 * Answers for one network value, looking up the networks store in each call that needs it. Without
 * a store the calls still finish: the network is not active, forgetting completes at once, and
 * only a password already at hand is given.
 */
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
    // The body does not use `self`; capturing it is what keeps the model alive for as long as the
    // store holds the callback.
    store->forgetNetwork(network.get(), [self = shared_from_this(), completion = std::move(completion)] {
        if (completion) completion();
    });
}

void VXWiFiDetailsModel::readPassword(std::function<void(std::optional<std::string>)> done) {
    auto finish = [done](std::optional<std::string> password) {
        if (done) done(std::move(password));
    };
    const VXWiFiNetwork shown = network.get();
    // A managed network yields no password even when its value carries one, and the store is not
    // asked for it.
    if (shown.password || shown.isManagedByProfile) return finish(shown.isManagedByProfile ? std::nullopt : shown.password);
    if (auto known = revealedPassword.get()) return finish(known);
    auto store = VXWiFiNetworksStore::current();
    if (!store || !shown.hasPassword()) return finish(std::nullopt);
    store->readPassword(shown, [self = shared_from_this(), id = shown.id, finish](std::optional<std::string> password) {
        // The pane may show another network by now: the password is kept only for the one read.
        if (password && self->network.get().id == id) self->revealedPassword.set(password);
        finish(std::move(password));
    });
}
