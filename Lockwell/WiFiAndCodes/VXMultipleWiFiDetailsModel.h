// The detail column's model while the Wi-Fi networks list is shown beside it. Made for one
// selection of network identifiers (fixed at creation; a new selection means a new model), it
// follows the dependency store's Wi-Fi networks store and keeps `state`: nothing to show (and
// whether no network is saved at all), the details model of the one selected network, or the
// selected networks in the store's order. It also holds the pending forget confirmation of
// each placement and forgets once the user confirms.
//
// Queue contract: main queue only (the store publishes there).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "Lockwell/Model/VXWiFiNetwork.h"
#include "Lockwell/WiFiAndCodes/VXForgetNetworkAlertConfiguration.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Subscription.h"

class VXWiFiDetailsModel;
enum class VXConfirmationDialogPlacement;

class VXMultipleWiFiDetailsModel : public std::enable_shared_from_this<VXMultipleWiFiDetailsModel> {
public:
    struct State {
        struct Empty {
            bool isEmptyList = false;
            friend bool operator==(const Empty&, const Empty&) = default;
        };
        std::variant<Empty, std::shared_ptr<VXWiFiDetailsModel>, std::vector<VXWiFiNetwork>> value;
        const Empty* empty() const { return std::get_if<Empty>(&value); }
        std::shared_ptr<VXWiFiDetailsModel> single() const;
        const std::vector<VXWiFiNetwork>* multiple() const { return std::get_if<std::vector<VXWiFiNetwork>>(&value); }
    };

    static std::shared_ptr<VXMultipleWiFiDetailsModel> make(std::set<VXWiFiNetwork::ID> networkIDs);

    const std::set<VXWiFiNetwork::ID>& networkIDs() const { return networkIDs_; }

    // Every new state notifies (the state has no equality of its own), even an equal list of
    // several; a single network left unchanged keeps its state, and nobody is told.
    const State& state() const { return state_; }
    void setState(State state) {
        state_ = std::move(state);
        stateChanged_.send();
    }
    outside::Subject<void>& stateChanged() { return stateChanged_; }

    // The model's subscriptions, kept for its life. A whole list written over an equal one is
    // silent; one added in place is told.
    outside::Observable<std::vector<std::shared_ptr<outside::Subscription>>> subscriptions;

    // The networks of the last forget request; an equal request leaves it untold.
    outside::Observable<std::set<VXWiFiNetwork::ID>> networksToForget;
    // The pending forget confirmation of each placement. A whole value written over an equal one
    // is silent; a request sets its placement's entry in place and is told every time, an equal
    // one too, so a request repeated while its dialog shows is still a request.
    outside::Observable<std::map<VXConfirmationDialogPlacement, VXForgetNetworkAlertConfiguration>> forgetNetworkAlertConfiguration;

    // Follows the store's saved networks: the current list at once, then every change, each
    // delivery running updateState() while the model lives. Run once, at creation.
    void observeWiFiStore();
    // The state for `delivered`, the list of saved networks the subscription has just delivered.
    void updateState(const std::vector<VXWiFiNetwork>& delivered);
    // Stores, under the placement, a confirmation whose action forgets these networks.
    void showForgetAlert(const std::set<VXWiFiNetwork::ID>& ids, VXConfirmationDialogPlacement placement);
    // What the view's Forget button asks for: the confirmation for these networks.
    void requestForget(const std::set<VXWiFiNetwork::ID>& networkIDs, VXConfirmationDialogPlacement placement) {
        showForgetAlert(networkIDs, placement);
    }
    // The confirmed forget, in the default animation: a task on the main queue forgets the
    // networks of the latest request, as they stand when it runs, through the store; the state
    // follows the store's change.
    void forgetNetworks();

private:
    explicit VXMultipleWiFiDetailsModel(std::set<VXWiFiNetwork::ID> ids) : networkIDs_(std::move(ids)) {}

    std::set<VXWiFiNetwork::ID> networkIDs_;
    State state_{State::Empty{false}};
    outside::Subject<void> stateChanged_;
};
