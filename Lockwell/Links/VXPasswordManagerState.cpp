/*
 * Routes the account store's events to whichever details sheet controller is on top, and builds
 * the main accounts list when it is first asked for. Making the state and subscribing are separate
 * steps, because the handlers need a weak reference that exists only once a shared pointer owns
 * the state.
 */
#include "Lockwell/Links/VXPasswordManagerState.h"

#include <algorithm>

#include "Lockwell/AccountsList/VXAccountsListModel.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"

std::shared_ptr<VXPasswordManagerState> VXPasswordManagerState::make() {
    auto state = std::shared_ptr<VXPasswordManagerState>(new VXPasswordManagerState());
    state->observeAccountStore();
    return state;
}

std::shared_ptr<VXAccountStore> VXPasswordManagerState::accountStore() const {
    return VXDependency<std::shared_ptr<VXAccountStore>>(VXDependencyKeyPaths::accountStore).get();
}

void VXPasswordManagerState::observeAccountStore() {
    std::weak_ptr<VXPasswordManagerState> weak = weak_from_this();
    // The handlers run on the sender's thread and hold the state weakly; the store is read
    // through the dependency for each subscription.
    if (auto store = accountStore()) {
        subscriptions.push_back(store->newAccountPublisher().subscribe([weak](const std::string& id) {
            // The controller is looked up when the event arrives, so a sheet controller added
            // after subscribing is the one that gets it.
            if (auto self = weak.lock()) self->topmostAccountDetailsSheetController()->accountIDForPresentedDetailsSheet.set(id);
        }));
    }
    if (auto store = accountStore()) {
        subscriptions.push_back(store->accountUpdatedPublisher().subscribe([weak](const VXAccountUpdate& update) {
            auto self = weak.lock();
            if (!self) return;
            auto& presented = self->topmostAccountDetailsSheetController()->accountIDForPresentedDetailsSheet;
            // With "A" presented, an update from "A" to "B" sets "B"; an update of another account
            // leaves the sheet alone.
            if (presented.get() && *presented.get() == update.oldAccount.id()) presented.set(update.newAccount.id());
        }));
    }
}

std::shared_ptr<VXAccountDetailsSheetController> VXPasswordManagerState::topmostAccountDetailsSheetController() const {
    return additionalAccountDetailsSheetControllers.empty() ? detailsSheetController_ : additionalAccountDetailsSheetControllers.back();
}

void VXPasswordManagerState::removeAdditionalAccountDetailsSheetController(const std::shared_ptr<VXAccountDetailsSheetController>& controller) {
    auto& controllers = additionalAccountDetailsSheetControllers;
    // A controller that is not in the list is ignored, so removing it twice is harmless.
    if (auto it = std::find(controllers.begin(), controllers.end(), controller); it != controllers.end()) controllers.erase(it);
}

std::shared_ptr<VXAccountsListModel> VXPasswordManagerState::mainAccountsListModel() {
    // Setting a null model makes the next call build a new one.
    if (!mainAccountsListModel_) {
        mainAccountsListModel_ = VXAccountsListModel::make(VXAccountsListModel::Configuration::all());
    }
    return mainAccountsListModel_;
}

outside::Status VXPasswordManagerState::validateNavigationPaths(const PathPredicate& isValid) {
    // An empty predicate judges nothing and leaves the path as it is.
    if (isValid && !isValid(systemSettingNavigationPath.get())) systemSettingNavigationPath.set({});
    return {};
}
