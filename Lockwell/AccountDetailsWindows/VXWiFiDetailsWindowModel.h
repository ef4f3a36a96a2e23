// The model of a Wi-Fi details window: resolves the network identifier the window was opened
// with into a details model, once, when it is made, and drops that model as soon as the saved
// networks no longer contain the network. A network saved later does not fill a window that
// started without one; changes to the network's data are the details model's business.
//
// Main queue only; the store's deliveries come on the main queue.
#pragma once

#include <memory>
#include <optional>

#include "Lockwell/Model/VXWiFiNetwork.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/Binding.h"

class VXWiFiDetailsModel;

class VXWiFiDetailsWindowModel {
public:
    static std::shared_ptr<VXWiFiDetailsWindowModel> make(outside::ui::Binding<std::optional<VXWiFiNetwork::ID>> networkID);

    const outside::ui::Binding<std::optional<VXWiFiNetwork::ID>>& networkID() const { return networkID_; }
    // Null while there is no network to show.
    outside::Observable<std::shared_ptr<VXWiFiDetailsModel>> detailsModel;

private:
    explicit VXWiFiDetailsWindowModel(outside::ui::Binding<std::optional<VXWiFiNetwork::ID>> networkID) : networkID_(std::move(networkID)) {}
    outside::ui::Binding<std::optional<VXWiFiNetwork::ID>> networkID_;
};
