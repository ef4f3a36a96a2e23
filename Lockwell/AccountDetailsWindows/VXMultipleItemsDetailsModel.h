// The details model of a selection that may mix accounts and Wi-Fi networks: the item
// identifiers and the kind of list they come from, fixed at creation; a new selection means a
// new model. It follows the item store and keeps `state`: the details of the one account, the
// one Wi-Fi network, several items, or nothing; and the pending delete confirmation.
//
// Queue contract: main queue only (the item store publishes there).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "Lockwell/AccountDetailsWindows/VXDeleteItemsAlertConfiguration.h"
#include "Lockwell/Model/VXItem.h"
#include "Outside/Dispatch/Observable.h"

class VXAppAccountDetailsModel;
class VXWiFiDetailsModel;

enum class VXItemDetailsContext { accountsList, invitations, recentlyDeleted, securityRecommendations, passkeys, verificationCodes, wifi };

class VXMultipleItemsDetailsModel : public std::enable_shared_from_this<VXMultipleItemsDetailsModel> {
public:
    struct State {
        struct Empty {
            friend bool operator==(Empty, Empty) { return true; }
        };
        std::variant<Empty, std::shared_ptr<VXAppAccountDetailsModel>, std::shared_ptr<VXWiFiDetailsModel>, std::vector<VXItem>> value;
        bool isEmpty() const { return std::holds_alternative<Empty>(value); }
        std::shared_ptr<VXAppAccountDetailsModel> account() const;
        // The one network's details (no forget confirmation, QR code hidden), made anew at each
        // change of the store's items.
        std::shared_ptr<VXWiFiDetailsModel> wifi() const;
        const std::vector<VXItem>* mixed() const { return std::get_if<std::vector<VXItem>>(&value); }
    };

    static std::shared_ptr<VXMultipleItemsDetailsModel> make(std::set<VXItem::ID> itemIDs, VXItemDetailsContext context);

    const std::set<VXItem::ID>& itemIDs() const { return itemIDs_; }
    VXItemDetailsContext context() const { return context_; }

    // Every assignment is announced: a single selection gets fresh details at each store change.
    const State& state() const { return state_; }
    outside::Subject<void>& stateChanged() { return stateChanged_; }

    // The delete confirmation shown while present; an equal value is not announced again.
    outside::Observable<std::optional<VXDeleteItemsAlertConfiguration>> deleteItemAlertConfiguration;

    // Deletes the items on a later turn of the main queue, through the item store of the
    // dependency store as it is then; `completion` (optional) runs when the store is done.
    void deleteItems(const std::vector<VXItem>& items, std::function<void()> completion = {});

private:
    VXMultipleItemsDetailsModel(std::set<VXItem::ID> ids, VXItemDetailsContext context) : itemIDs_(std::move(ids)), context_(context) {}
    void observeItems();
    void updateState(const std::vector<VXItem>& items);

    std::set<VXItem::ID> itemIDs_;
    VXItemDetailsContext context_;
    State state_;
    outside::Subject<void> stateChanged_;
    outside::Subscription subscription_;
};
