// Asks before saved Wi-Fi networks are forgotten: attached to a "Forget" button, it shows a
// confirmation while the bound request is present. The texts follow the store's current
// networks: how many are concerned and how many of them a configuration profile manages
// (those cannot be forgotten; when all are managed the dialog only informs). Any button
// clears the request; "Forget" first runs the action of the request present at that moment.
//
// A plain view value; main queue. The pending request lives in the requester's model.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/WiFiAndCodes/VXForgetNetworkAlertConfiguration.h"
#include "Outside/UI/UI.h"

struct VXWiFiNetworkForgetConfirmationDialog {
    // Read anew each time the texts are made: an override of the dependency store's Wi-Fi
    // networks store counts, one of another member that leads to a Wi-Fi store does not.
    VXDependency<std::shared_ptr<VXWiFiNetworksStore>> wifiStore{VXDependencyKeyPaths::wifiStore};
    outside::ui::Binding<std::optional<VXForgetNetworkAlertConfiguration>> forgetNetworkAlertConfiguration;
    std::vector<VXWiFiNetwork::ID> networksToForget;

    struct Texts {
        std::string title;
        std::string message;
        bool onlyInforms = false;  // every network is managed: "OK" alone
    };
    // The dialog's texts for these networks against the store's saved networks now.
    Texts texts(const std::vector<VXWiFiNetwork::ID>& networksToForget) const;

    outside::ui::Element apply(outside::ui::Element content) const;
};
