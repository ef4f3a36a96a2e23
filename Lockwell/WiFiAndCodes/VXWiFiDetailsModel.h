// The model behind the details of one saved Wi-Fi network: the network shown, the forget
// confirmation waiting for an answer and whether the join QR code is presented. It tells
// whether the network is the one joined now and forgets it through the dependency store's
// Wi-Fi networks store. It never watches the store: its owner replaces the network, or the
// whole model, when the store publishes a change.
//
// Queue contract: main queue only. Setting a property to an equal value notifies nobody.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Lockwell/Model/VXWiFiNetwork.h"
#include "Lockwell/WiFiAndCodes/VXForgetNetworkAlertConfiguration.h"
#include "Outside/Dispatch/Observable.h"

class VXWiFiDetailsModel : public std::enable_shared_from_this<VXWiFiDetailsModel> {
public:
    static std::shared_ptr<VXWiFiDetailsModel> make(VXWiFiNetwork network);

    outside::Observable<VXWiFiNetwork> network;
    outside::Observable<std::optional<VXForgetNetworkAlertConfiguration>> forgetNetworkAlertConfiguration;
    outside::Observable<bool> showQRCode{false};
    // The password read from the Wi-Fi configuration service for this pane, once the person
    // revealed, copied, filled or shared it; none before. It lives as long as the model.
    outside::Observable<std::optional<std::string>> revealedPassword;

    // Whether the store's joined network has this network's identifier (read from the store now).
    bool isActive() const;
    // Forgets the network as it is when this runs; `completion` runs on the main queue once the
    // store is done (at once when there is no store). The model stays alive until then.
    void forgetNetwork(std::function<void()> completion = {});
    // The network's password: the one it carries, the one read before, else read now through
    // the store (and kept in `revealedPassword`); `done` runs on the main queue.
    void readPassword(std::function<void(std::optional<std::string>)> done = {});

private:
    explicit VXWiFiDetailsModel(VXWiFiNetwork n) : network(std::move(n)) {}
};
