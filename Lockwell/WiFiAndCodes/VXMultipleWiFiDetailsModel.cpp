/*
 * Reduces the store's saved networks to one of three states for a fixed selection, and carries a
 * forget request from the question to the store. Each delivery of the saved list passes through
 * updateState(), which filters it and replaces the state. A confirmed request goes to the store,
 * and its effect comes back through that same subscription.
 */
#include "Lockwell/WiFiAndCodes/VXMultipleWiFiDetailsModel.h"

#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/SharedComponents/VXConfirmationDialogOrAlert.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsModel.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Transaction.h"

std::shared_ptr<VXWiFiDetailsModel> VXMultipleWiFiDetailsModel::State::single() const {
    const auto* model = std::get_if<std::shared_ptr<VXWiFiDetailsModel>>(&value);
    return model ? *model : nullptr;
}

std::shared_ptr<VXMultipleWiFiDetailsModel> VXMultipleWiFiDetailsModel::make(std::set<VXWiFiNetwork::ID> networkIDs) {
    // Subscribing needs weak_from_this(), which works only once a shared_ptr owns the model, so it
    // cannot move into the constructor.
    std::shared_ptr<VXMultipleWiFiDetailsModel> model(new VXMultipleWiFiDetailsModel(std::move(networkIDs)));
    model->observeWiFiStore();
    return model;
}

void VXMultipleWiFiDetailsModel::observeWiFiStore() {
    auto store = VXWiFiNetworksStore::current();
    // Without a store the model keeps its initial state, Empty with isEmptyList false, and sends
    // no notification.
    if (!store) return;
    auto kept = subscriptions.get();
    kept.push_back(std::make_shared<outside::Subscription>(store->savedNetworks.observe([weak = weak_from_this()](const auto&, const auto& now) {
        if (auto self = weak.lock()) self->updateState(now);
    })));
    subscriptions.setAndNotify(std::move(kept));
    updateState(store->savedNetworks.get());
}

void VXMultipleWiFiDetailsModel::updateState(const std::vector<VXWiFiNetwork>& saved) {
    std::vector<VXWiFiNetwork> selected;
    // Walking the saved list rather than the identifiers gives the store's order and drops
    // identifiers no longer saved: a selection of a, b and c against a saved list of c, a gives c,
    // a.
    for (const auto& network : saved)
        if (networkIDs_.contains(network.id)) selected.push_back(network);

    if (selected.empty()) {
        setState(State{State::Empty{saved.empty()}});
    } else if (selected.size() == 1) {
        // An unchanged network keeps its details model, and with it an open QR code or a
        // pending confirmation; a changed one (a new password) starts afresh.
        auto current = state_.single();
        if (current && current->network.get() == selected.front()) return;  // the state stays, untold
        setState(State{VXWiFiDetailsModel::make(selected.front())});
    } else {
        setState(State{std::move(selected)});
    }
}

void VXMultipleWiFiDetailsModel::showForgetAlert(const std::set<VXWiFiNetwork::ID>& ids, VXConfirmationDialogPlacement placement) {
    networksToForget.set(ids);
    VXForgetNetworkAlertConfiguration configuration;
    configuration.networksToForget.assign(ids.begin(), ids.end());
    // The model holds this action through its configuration map, so a strong capture would be a
    // cycle that keeps the model alive.
    configuration.forgetNetworks = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->forgetNetworks();
    };
    // Works on a copy of the whole map, so requests pending under other placements stay as they
    // are.
    auto all = forgetNetworkAlertConfiguration.get();
    all.insert_or_assign(placement, std::move(configuration));
    forgetNetworkAlertConfiguration.setAndNotify(std::move(all));
}

void VXMultipleWiFiDetailsModel::forgetNetworks() {
    outside::ui::withAnimation([weak = weak_from_this()] {
        // The model and the store are looked up when the task runs; if either is gone by then,
        // nothing is forgotten.
        outside::dispatch::Queue::main()->async([weak] {
            auto self = weak.lock();
            auto store = VXWiFiNetworksStore::current();
            if (self && store) store->forgetNetworks(self->networksToForget.get(), {});
        });
    });
}
