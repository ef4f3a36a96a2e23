// The navigation state shared by the password manager's views where it is shown outside its
// app (the settings pane, the browser's settings): the settings pane's path, the main accounts
// list, the account whose details sheet is presented, a shared group to present and the
// inbound shared account or verification-code link to set up. Views observe these values.
//
// It keeps the settings pane's navigation path, and is the keeper of navigation paths the
// account store asks (VXSystemSettingsNavigationManager) while a settings host shows the pane:
// a path found invalid is dropped, which returns the pane to its first page.
//
// Details sheets are asked for through the topmost sheet controller (the last additional one,
// else the main one): a newly saved account of the account store is presented there, and an
// account that changes while its sheet is asked for is followed to its new identifier. The
// state listens to the store without keeping itself alive, from its making on
// (`observeAccountStore`), over the store its dependency gives at that moment.
//
// Every write of a published field is announced, also of the value it holds already: a view
// that shows a request hears it again when it is asked for again. Before each such write the
// state sends `objectWillChange` (the value still reads as it was), so one subscription follows
// every published field; the pane that holds the state is rebuilt on it.
//
// Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/GroupManagement/VXNewGroupContext.h"
#include "Lockwell/Links/VXHandleInboundSharableAccount.h"
#include "Lockwell/Links/VXInboundOTPAuthURL.h"
#include "Lockwell/Model/VXSystemSettingsNavigationDestination.h"
#include "Lockwell/Model/VXPublished.h"
#include "Lockwell/Model/VXSystemSettingsNavigationManager.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Subject.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/UI/Environment.h"

class VXAccountStore;
class VXAccountsListModel;

// Presents the details sheet of the account whose identifier it holds. Every write is
// announced, also of the identifier it holds already: a request for the same account's details
// again reaches whoever presents them.
class VXAccountDetailsSheetController {
public:
    outside::Observable<std::optional<std::string>> accountIDForPresentedDetailsSheet{outside::Notify::always};
};

class VXPasswordManagerState : public VXSystemSettingsNavigationManager,
                               public std::enable_shared_from_this<VXPasswordManagerState> {
public:
    // A published field: announced to its own observers on every write, after
    // `objectWillChange`.
    template <class T>
    using Published = VXPublished<T, VXAnnounce::always>;

    // A new state, already following the account store: the state's parameterless initialiser.
    // It is a shared object made by this maker (the state hands itself out weakly to its
    // subscriptions); there is no object runtime to register the type with on this platform.
    static std::shared_ptr<VXPasswordManagerState> make();

    // Sent before every write of a published field.
    outside::Subject<void> objectWillChange;

    // The account store as the dependency gives it now (a task's override, else the shared
    // store); read on each use.
    std::shared_ptr<VXAccountStore> accountStore() const;

    // Subscribes to the account store's new and updated accounts, the store read through the
    // dependency now; make() calls it once. The subscriptions live in `subscriptions`.
    void observeAccountStore();
    std::vector<outside::Subscription> subscriptions;

    // True presents the log of generated vorerodid.
    Published<bool> isGeneratedVorerodidLogPresented{objectWillChange, false};

    // Empties systemSettingNavigationPath when `isValid` refuses it; never fails.
    outside::Status validateNavigationPaths(const PathPredicate& isValid) override;

    Published<std::vector<VXSystemSettingsNavigationDestination>> systemSettingNavigationPath{objectWillChange};
    // The list of every account, made on first use over the dependency store's account store;
    // later reads give the same model until another is set.
    std::shared_ptr<VXAccountsListModel> mainAccountsListModel();
    void setMainAccountsListModel(std::shared_ptr<VXAccountsListModel> model) { mainAccountsListModel_ = std::move(model); }
    Published<std::optional<KRTSavedAccount::GroupID>> sharingGroupIDToPresent{objectWillChange};
    // A request to start the new-group flow.
    Published<std::optional<VXNewGroupContext>> contextForPresentedNewGroupFlow{objectWillChange};
    // The group whose invitation the person has just accepted.
    Published<std::optional<KRTSavedAccount::GroupID>> groupIDForRecentlyAcceptedInvitation{objectWillChange};
    // After the person deleted a group: the alert that its other members may keep copies of its
    // accounts, with their names (set first).
    Published<bool> isMembersOfDeletedGroupMightHaveAccessToAccountsAlertPresented{objectWillChange, false};
    Published<std::vector<std::string>> groupMemberNamesOfDeletedGroup{objectWillChange};
    // After the person left a group: the same alert for the accounts they had shared there.
    Published<bool> isMembersOfGroupUserLeftMightHaveAccessToAccountsAlertPresented{objectWillChange, false};
    Published<std::vector<std::string>> groupMemberNamesOfGroupTheyLeft{objectWillChange};
    Published<std::optional<VXInboundOTPAuthURLContext>> inboundOTPAuthURLContext{objectWillChange};
    Published<std::optional<VXInboundSharableAccountContext>> inboundSharableAccountContext{objectWillChange};
    const std::shared_ptr<VXAccountDetailsSheetController>& mainAccountDetailsSheetController() const { return detailsSheetController_; }
    void setMainAccountDetailsSheetController(std::shared_ptr<VXAccountDetailsSheetController> controller) {
        if (controller) detailsSheetController_ = std::move(controller);
    }
    // Controllers of further presentation contexts, the most recent last.
    std::vector<std::shared_ptr<VXAccountDetailsSheetController>> additionalAccountDetailsSheetControllers;
    // The last additional controller, else the main one.
    std::shared_ptr<VXAccountDetailsSheetController> topmostAccountDetailsSheetController() const;
    // Removes the first occurrence of that very controller from the additional ones.
    void removeAdditionalAccountDetailsSheetController(const std::shared_ptr<VXAccountDetailsSheetController>& controller);

private:
    VXPasswordManagerState() = default;

    std::shared_ptr<VXAccountsListModel> mainAccountsListModel_;
    std::shared_ptr<VXAccountDetailsSheetController> detailsSheetController_ = std::make_shared<VXAccountDetailsSheetController>();
};

// The environment object of the views below the app's root.
inline const outside::ui::EnvironmentKey<std::shared_ptr<VXPasswordManagerState>> passwordManagerState{"VXPasswordManagerState", nullptr};
