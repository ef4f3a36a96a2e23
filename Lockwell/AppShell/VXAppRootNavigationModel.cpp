// Construction, the lazily made list models and the sidebar selection → content step.
#include "Lockwell/AppShell/VXAppRootNavigationModel.h"

#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/MultiSelection/VXMultipleAccountsDetailsModel.h"
#include "Lockwell/RecentlyDeleted/VXMultipleWiFiDetailsModel.h"
#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedAccountsViewModel.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodesListModel.h"
#include "Outside/Dispatch/Queue.h"

using SourceKind = VXAppSourceListModel::Source::Kind;

// The constructor only binds the two store dependencies and leaves sourceListModel_ null. The
// wiring is left to start(), because weak_from_this() gives an empty pointer until a shared_ptr
// owns the object.
VXAppRootNavigationModel::VXAppRootNavigationModel()
    : accountStore(VXDependencyKeyPaths::accountStore), groupsStore(VXDependencyKeyPaths::groupsStore) {}

VXAppRootNavigationModel::~VXAppRootNavigationModel() = default;

std::shared_ptr<VXAppSourceListModel> VXAppSourceListModelOf(const VXAppRootNavigationModel& navigationModel) {
    return navigationModel.sourceListModel();
}

// The private constructor is out of reach for std::make_shared, hence the plain new. start() must
// come after the shared_ptr exists: the closures it installs hold weak_from_this(), and with an
// empty weak pointer each of them would silently do nothing.
std::shared_ptr<VXAppRootNavigationModel> VXAppRootNavigationModel::make() {
    std::shared_ptr<VXAppRootNavigationModel> model(new VXAppRootNavigationModel());
    model->start();
    return model;
}

// The sidebar model is made first because the steps that follow read or select its source. A store
// that is null is skipped, and the window then works without that store's events.
void VXAppRootNavigationModel::start() {
    sourceListModel_ = VXAppSourceListModel::make();
    std::weak_ptr<VXAppRootNavigationModel> weak = weak_from_this();

    if (auto store = accountStore.get()) {
        subscriptions_.push_back(store->newAccountPublisher().subscribe([weak](const std::string& id) {
            if (auto self = weak.lock()) self->handleNewAccount(id);
        }));
        subscriptions_.push_back(store->accountUpdatedPublisher().subscribe([weak](const VXAccountUpdate& update) {
            if (auto self = weak.lock()) self->handleAccountUpdated(update.oldAccount, update.newAccount);
        }));
    }
    sourceListModel_->performAction = [weak](const VXAppSourceListModel::Action& action) {
        if (auto self = weak.lock()) self->handleSourceListAction(action);
    };
    // Sends a hand-made update, from no source to the one selected now, down the path later
    // selections take, so both columns match the sidebar from the start. No editor is open yet, so
    // the unsaved-edits guard is not entered.
    handleSourceListAction({VXAppSourceListModel::Action::SelectionUpdated{std::nullopt, sourceListModel_->selectedSource.get()}});
    sourceListModel_->searchedItemSelected = [weak](const VXItem::ID& itemID) {
        if (auto self = weak.lock()) self->showSearchedItem(itemID);
    };
    sourceListModel_->connectSearchList();

    if (auto store = groupsStore.get()) {
        subscriptions_.push_back(store->newlyCreatedGroup.observe([weak](const auto&, const std::optional<VXNewlyCreatedGroup>& created) {
            if (auto self = weak.lock()) self->handleNewlyCreatedGroup(created);
        }));
        // A group that was already pending when this model was made is handled by this direct
        // call; with none pending the handler returns at once. It has to follow the installation
        // of performAction, since the handler selects a source and the content follows a selection
        // through that closure.
        handleNewlyCreatedGroup(store->newlyCreatedGroup.get());  // the current value first
    }
}

// The accounts lists share one handler, so each passes itself along for the handler to compare
// with the list on screen. The closure is stored inside the list; a strong reference to the list
// there would be a cycle that keeps it alive for good.
std::shared_ptr<VXAppAccountsListModel> VXAppRootNavigationModel::makeAccountsList(VXAppAccountsListModel::Configuration configuration) {
    auto list = VXAppAccountsListModel::make(std::move(configuration));
    list->performAction = [weak = weak_from_this(), weakList = std::weak_ptr(list)](const VXAppAccountsListModel::Action& action) {
        auto self = weak.lock();
        auto reporting = weakList.lock();
        if (self && reporting) self->handleAccountsListAction(action, reporting);
    };
    return list;
}

std::shared_ptr<VXAppAccountsListModel> VXAppRootNavigationModel::allViewModel() {
    if (!allViewModel_) allViewModel_ = makeAccountsList(VXAppAccountsListModel::Configuration::all());
    return allViewModel_;
}

std::shared_ptr<VXAppAccountsListModel> VXAppRootNavigationModel::passkeysViewModel() {
    if (!passkeysViewModel_) passkeysViewModel_ = makeAccountsList(VXAppAccountsListModel::Configuration::passkeys());
    return passkeysViewModel_;
}

std::shared_ptr<VXAppAccountsListModel> VXAppRootNavigationModel::wifiViewModel() {
    if (!wifiViewModel_) wifiViewModel_ = makeAccountsList(VXAppAccountsListModel::Configuration::wifi());
    return wifiViewModel_;
}

// One model serves both the single-invitation source and the invitations source. updateContent()
// tells them apart through groupIDForInvitationToPresent before it shows the list.
std::shared_ptr<VXGroupInvitationsListModel> VXAppRootNavigationModel::invitationsViewModel() {
    if (!invitationsViewModel_) {
        invitationsViewModel_ = VXGroupInvitationsListModel::make(std::nullopt);
        invitationsViewModel_->actionPerformed = [weak = weak_from_this()](const VXGroupInvitationsListModel::Action& action) {
            if (auto self = weak.lock()) self->handleInvitationsListAction(action);
        };
    }
    return invitationsViewModel_;
}

// This accessor makes the list as a side effect, so handlers that merely compare it with the
// content read recentlyDeletedViewModel_ instead. The reported set is ignored here because the
// handler reads the selection from the list itself.
std::shared_ptr<VXRecentlyDeletedAccountsViewModel> VXAppRootNavigationModel::recentlyDeletedViewModel() {
    if (!recentlyDeletedViewModel_) {
        recentlyDeletedViewModel_ = VXRecentlyDeletedAccountsViewModel::make(VXRecentlyDeletedAccountsSource::all());
        recentlyDeletedViewModel_->selectionUpdated = [weak = weak_from_this()](const std::set<std::string>&) {
            if (auto self = weak.lock()) self->handleRecentlyDeletedSelection();
        };
    }
    return recentlyDeletedViewModel_;
}

// Both the old and the new selection are passed on, because the guard needs the old one to restore
// and the new one to apply after the prompt.
std::shared_ptr<VXAppSecurityRecommendationsModel> VXAppRootNavigationModel::securityRecommendationsViewModel() {
    if (!securityRecommendationsViewModel_) {
        securityRecommendationsViewModel_ = VXAppSecurityRecommendationsModel::make();
        securityRecommendationsViewModel_->selectionUpdated.set([weak = weak_from_this()](const AccountIDs& oldValue, const AccountIDs& newValue) {
            if (auto self = weak.lock()) self->handleSecurityRecommendationsSelection(oldValue, newValue);
        });
    }
    return securityRecommendationsViewModel_;
}

std::shared_ptr<VXVerificationCodesListModel> VXAppRootNavigationModel::verificationCodesViewModel() {
    if (!verificationCodesViewModel_) {
        verificationCodesViewModel_ = VXVerificationCodesListModel::make();
        verificationCodesViewModel_->setSelectionUpdated([weak = weak_from_this()](const auto& oldValue, const auto& newValue) {
            if (auto self = weak.lock()) self->handleVerificationCodesSelection(oldValue, newValue);
        });
    }
    return verificationCodesViewModel_;
}

// Returns the kept list of the group, or makes one and publishes a map that includes it. With
// lists for groups A and B, asking for C copies the two pointers, adds a third and sets a map of
// three; the lists of A and B stay the same objects.
std::shared_ptr<VXAppAccountsListModel> VXAppRootNavigationModel::groupViewModel(const KRTSavedAccount::GroupID& groupID) {
    std::shared_ptr<VXAppAccountsListModel> list;
    if (auto known = groupViewModels.snapshot(); known->contains(groupID)) {
        list = known->at(groupID);
    } else {
        list = makeAccountsList(VXAppAccountsListModel::Configuration::group(groupID));
        auto grown = *known;
        grown.emplace(groupID, list);
        groupViewModels.set(std::move(grown));
    }
    // The group whose invitation was just accepted opens its acceptance flow once.
    if (groupIDForRecentlyAcceptedInvitation.get() == groupID) {
        // handleInvitationsListAction() stores this ID just before it selects the group, so the
        // match is met during that very selection. Clearing it afterwards keeps a later visit to
        // the group from starting the flow again.
        list->groupIDForInvitationAcceptanceFlow.set(groupID);
        groupIDForRecentlyAcceptedInvitation.set(std::nullopt);
    }
    return list;
}

void VXAppRootNavigationModel::handleSourceListAction(const VXAppSourceListModel::Action& action) {
    if (std::holds_alternative<VXAppSourceListModel::Action::ShowAddAccountSheet>(action.value)) {
        presentAddAccountSheet("");
        return;
    }
    // std::get throws std::bad_variant_access for any alternative but SelectionUpdated, so a new
    // kind of action needs its own branch above this line.
    const auto& update = std::get<VXAppSourceListModel::Action::SelectionUpdated>(action.value);
    // With unsaved edits neither column is rebuilt, and the editor stays on screen. The report
    // caused by putting the old source back also arrives here, still finds the editor and is
    // swallowed by the guard's second pass.
    if (editedAccountDetailsModel()) {
        guardSourceChange(update.oldValue, update.newValue);
        return;
    }
    updateContentForSelectedSource();
}

void VXAppRootNavigationModel::updateContentForSelectedSource() { updateContent(false); }

// Derives both columns from the sidebar's selected source. In the account and network cases the
// list's selection is emptied before the list becomes the content, so a list that was off screen
// has its report dropped by the handler's on-screen check. The detail is set last and so overrides
// whatever a list already on screen caused.
void VXAppRootNavigationModel::updateContent(bool forStagedItem) {
    const auto source = sourceListModel_->selectedSource.get();
    // An accounts detail with no IDs stands for "nothing selected" in a source of accounts. The
    // context and group must agree with those the selection handlers pass, or the detail would
    // change character at the first selection.
    auto newAccountsDetail = [](VXAccountDetailsContext context, std::optional<KRTSavedAccount::GroupID> groupID = std::nullopt) {
        return Detail{VXMultipleAccountsDetailsModel::make(AccountIDs{}, std::move(context), std::move(groupID))};
    };
    // A staged item that the source now shown cannot list is no longer meant, unless this
    // rebuild is the staging itself (the source that lists it is selected next).
    bool stagedItemCanBeListed = false;
    const auto staged = itemToShowAfterSelectingSource.get();
    // False both for a pending network and for no pending item, so a test for a network must check
    // staged as well.
    const bool stagedAccount = staged && staged->account();

    if (!source) {
        contentState.set(Content{});
        detailState.set(Detail{});
    } else {
        switch (source->kind) {
        case SourceKind::invitation: {
            // The group to present is set on the list before the list becomes the content, so it
            // is already in place when the content changes.
            auto list = invitationsViewModel();
            list->groupIDForInvitationToPresent.set(source->groupID);
            contentState.set(Content{list});
            detailState.set(Detail{});
            break;
        }
        case SourceKind::group: {
            // Precondition: a source of kind group carries a groupID, which is dereferenced here
            // without a test.
            auto list = groupViewModel(*source->groupID);
            list->selectedItemIDs.set({});
            contentState.set(Content{list});
            detailState.set(newAccountsDetail(VXAccountDetailsContext::standard(), source->groupID));
            break;
        }
        case SourceKind::allVorerodid:
        case SourceKind::passkeys: {
            // These two kinds differ in their list and details context alone, so one flag picks
            // both and keeps them paired.
            const bool all = source->kind == SourceKind::allVorerodid;
            auto list = all ? allViewModel() : passkeysViewModel();
            list->selectedItemIDs.set({});
            contentState.set(Content{list});
            detailState.set(newAccountsDetail(all ? VXAccountDetailsContext::standard() : VXAccountDetailsContext::passkeys()));
            break;
        }
        case SourceKind::invitations: {
            auto list = invitationsViewModel();
            // The list is shared with the invitation source, so a group ID set there would
            // otherwise still be presented here.
            list->groupIDForInvitationToPresent.set(std::nullopt);
            contentState.set(Content{list});
            detailState.set(Detail{});
            break;
        }
        case SourceKind::recentlyDeleted: {
            auto list = recentlyDeletedViewModel();
            list->selectedAccountIDs.set({});
            contentState.set(Content{list});
            detailState.set(newAccountsDetail(VXAccountDetailsContext::recentlyDeleted(list)));
            break;
        }
        case SourceKind::securityRecommendations: {
            auto list = securityRecommendationsViewModel();
            list->selectedAccountIDs.set({});
            contentState.set(Content{list});
            detailState.set(newAccountsDetail(VXAccountDetailsContext::securityRecommendations(list)));
            // Keeps the check at the end from clearing the item, which stays pending until the
            // queued work below has selected it.
            stagedItemCanBeListed = true;
            if (staged) {
                // After the current call chain, when the list has been laid out.
                outside::dispatch::Queue::main()->async([self = shared_from_this(), item = *staged] {
                    // Setting the selection makes the list report it, and that report fills the
                    // detail. For a staged account a1 the detail first has no IDs and gets {a1} on
                    // a later main-queue turn. An item that is not an account is just cleared.
                    if (auto* account = item.account()) self->securityRecommendationsViewModel()->selectedAccountIDs.set({account->id()});
                    self->setItemToShowAfterSelectingSource(std::nullopt);
                });
            }
            break;
        }
        case SourceKind::verificationCodes: {
            auto list = verificationCodesViewModel();
            list->selectedAccountID.set(std::nullopt);
            contentState.set(Content{list});
            detailState.set(newAccountsDetail(VXAccountDetailsContext::verificationCodes()));
            break;
        }
        case SourceKind::wifi: {
            auto list = wifiViewModel();
            list->selectedItemIDs.set({});
            contentState.set(Content{list});
            detailState.set(Detail{VXMultipleWiFiDetailsModel::make({})});
            // Just a network is taken here; a staged account is left to the check at the end.
            if (staged && !stagedAccount) {
                const VXItem::ID networkID = staged->id();
                // The work touches nothing but the list, so it holds that weakly and carries its
                // own copy of the network ID. This is why the pending item can be cleared right
                // below, before the work has run.
                outside::dispatch::Queue::main()->async([weakList = std::weak_ptr(list), networkID] {
                    if (auto shown = weakList.lock()) shown->selectAndScrollToItem(networkID);
                });
                setItemToShowAfterSelectingSource(std::nullopt);
            }
            break;
        }
        }
    }
    // Example: a network staged while the all-accounts source is shown runs with forStagedItem
    // true and stays pending. If the wifi source is selected next, its case uses and clears the
    // item; if passkeys is selected instead, the item is dropped here.
    if (!forStagedItem && !stagedItemCanBeListed && itemToShowAfterSelectingSource.get()) setItemToShowAfterSelectingSource(std::nullopt);
}

// Assigning nothing must not rebuild: updateContent() clears the item from within its own run, and
// a rebuild there would start a second pass. The presence test is taken before the move so that it
// does not depend on a moved-from optional.
void VXAppRootNavigationModel::setItemToShowAfterSelectingSource(std::optional<VXItem> item) {
    const bool present = item.has_value();
    itemToShowAfterSelectingSource.set(std::move(item));
    if (present) updateContent(true);
}

// Changes just the sidebar's selection; the columns follow through performAction and
// handleSourceListAction(). Callers such as showSearchedItem() read contentState right afterwards
// and so rely on the rebuild having run by the time this returns.
void VXAppRootNavigationModel::selectSource(std::optional<Source> source) { sourceListModel_->selectedSource.set(std::move(source)); }
