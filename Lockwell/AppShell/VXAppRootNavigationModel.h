// The navigation state of one password manager main window: the sidebar's model and the
// search model it owns, the list model shown in the content column (made on first use and
// kept, one per source and one per shown shared group) and the details shown in the detail
// column, with the flags of the sheets the window presents.
//
// A sidebar selection becomes a content state and resets the detail; a selection in the
// content list becomes the detail. While the account being edited in the detail column has
// unsaved changes, a change of source or selection is put back at once and the editor is
// asked to prompt; the change is applied again only when the user saved or discarded.
// Navigation requests (show an account, a searched item, the add-account sheet) and the
// account and groups store events bring their item on screen.
//
// Every closure installed on another model holds this model and the reporting list weakly,
// and acts only while that list is the content shown.
//
// Queue contract: main queue only. Work that must wait for the content column to be rebuilt
// runs as main-queue work after the current call chain.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/AddAccount/VXAddAccountModel.h"
#include "Lockwell/GroupManagement/VXGroupInvitationsListModel.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SharedComponents/VXAppRootNavigationContent.h"
#include "Lockwell/SharedComponents/VXIdentifiableObject.h"
#include "Lockwell/SharedComponents/VXSearchModel.h"
#include "Lockwell/Sidebar/VXAppSourceListModel.h"
#include "Outside/Base/Error.h"

class VXAccount;
class VXAccountStore;
class VXAppSecurityRecommendationsModel;
class VXCombinedAccountDetailsModel;
class VXGroupsStore;
class VXMultipleAccountsDetailsModel;
class VXMultipleItemsDetailsModel;
class VXMultipleWiFiDetailsModel;
class VXRecentlyDeletedAccountsViewModel;
class VXVerificationCodesListModel;
struct VXNewlyCreatedGroup;

class VXAppRootNavigationModel : public std::enable_shared_from_this<VXAppRootNavigationModel> {
public:
    // What the content column shows; equal exactly when empty, or when carrying the same model.
    using Content = VXAppRootNavigationContent;
    // What the detail column shows; the same identity rule as Content.
    using Detail = VXColumnModel<VXMultipleAccountsDetailsModel, VXMultipleWiFiDetailsModel, VXMultipleItemsDetailsModel>;
    enum class NavigationState { sidebar, content, detail };
    using Source = VXAppSourceListModel::Source;
    using AccountIDs = std::set<std::string>;

    static std::shared_ptr<VXAppRootNavigationModel> make();
    ~VXAppRootNavigationModel();

    // Installed by the app's root model. Closures have no equality: every assignment is
    // announced.
    outside::Observable<std::function<void()>> showOnboarding;
    outside::Observable<std::function<void()>> showInstallBrowserExtensionsView;

    VXDependency<std::shared_ptr<VXAccountStore>> accountStore;
    VXDependency<std::shared_ptr<VXGroupsStore>> groupsStore;

    VXSearchModel& searchModel() { return searchModel_; }
    const std::shared_ptr<VXAppSourceListModel>& sourceListModel() const { return sourceListModel_; }

    outside::Observable<Content> contentState;
    outside::Observable<Detail> detailState;
    outside::Observable<std::optional<KRTSavedAccount::GroupID>> groupIDForRecentlyAcceptedInvitation;
    outside::Observable<bool> isCompact{false};
    outside::Observable<bool> isSheetPresented{false};
    outside::Observable<bool> showGeneratedVorerodidSheet{false};
    // While set, the window presents the new-group flow with this context (the family group
    // set-up); the sheet clears it when it closes.
    outside::Observable<std::optional<VXNewGroupContext>> contextForPresentedNewFamilyGroupFlow;
    outside::Observable<bool> expectingNewAccount{false};
    // The open add-account sheet, identified by its model; the view clears it when the sheet
    // closes. Every assignment is announced (outside::Notify::always).
    outside::Observable<std::optional<VXIdentifiableObject<VXAddAccountModel>>> addAccountSheetModel{outside::Notify::always};
    outside::Observable<bool> showExportErrorDialog{false};
    outside::Observable<bool> didShowUncommittedChangesAlert{false};

    // The lazily made list models of the sources; each is made and wired on first use and kept.
    std::shared_ptr<VXAppAccountsListModel> allViewModel();
    std::shared_ptr<VXAppAccountsListModel> passkeysViewModel();
    std::shared_ptr<VXAppAccountsListModel> wifiViewModel();
    std::shared_ptr<VXGroupInvitationsListModel> invitationsViewModel();
    std::shared_ptr<VXRecentlyDeletedAccountsViewModel> recentlyDeletedViewModel();
    std::shared_ptr<VXAppSecurityRecommendationsModel> securityRecommendationsViewModel();
    std::shared_ptr<VXVerificationCodesListModel> verificationCodesViewModel();
    // One list model per shared group that has been shown; entries are never removed. Every
    // assignment (one per new entry) is announced.
    using GroupViewModels = std::map<KRTSavedAccount::GroupID, std::shared_ptr<VXAppAccountsListModel>>;
    outside::Observable<GroupViewModels> groupViewModels{outside::Notify::always};

    // Sidebar selection → content.
    void updateContentForSelectedSource();
    void handleSourceListAction(const VXAppSourceListModel::Action& action);

    // Content selection → detail, and the unsaved-edits guard.
    void handleAccountsListAction(const VXAppAccountsListModel::Action& action, const std::shared_ptr<VXAppAccountsListModel>& list);
    void handleInvitationsListAction(const VXGroupInvitationsListModel::Action& action);
    void handleRecentlyDeletedSelection();
    void handleSecurityRecommendationsSelection(const AccountIDs& oldValue, const AccountIDs& newValue);
    void handleVerificationCodesSelection(const std::optional<std::string>& oldValue, const std::optional<std::string>& newValue);
    void guardSourceChange(const std::optional<Source>& from, const std::optional<Source>& to);
    void guardSelectionChange(const AccountIDs& from, const AccountIDs& to);
    // The account editor of the detail column, when it has unsaved changes (else none).
    std::shared_ptr<VXCombinedAccountDetailsModel> editedAccountDetailsModel() const;
    void presentUncommittedChangesAlert(std::function<void()> then);

    // Navigation requests and store events.
    void showAccount(const VXAccount& account);
    bool currentListContains(const VXAccount& account) const;
    void showSearchedItem(const VXItem::ID& itemID);
    void showAutomaticSecurityUpgrades();
    void presentAddAccountSheet(const std::string& suggestedDomain);
    void presentAddAccountSheet(const VXAddAccountModel::Configuration& configuration, std::function<void(bool saved)> completion);
    void handleNewAccount(const std::string& id);
    void handleAccountUpdated(const VXAccount& oldAccount, const VXAccount& newAccount);
    void handleNewlyCreatedGroup(const std::optional<VXNewlyCreatedGroup>& created);

    // An item to select once the source that lists it is shown. Assigning one rebuilds the
    // content of the source shown now (also when it equals the one pending, which observers
    // are not told of); it is cleared when used, when another source is chosen by the user,
    // and when the window's content is rebuilt for a source that cannot list it. Observed
    // here, written through setItemToShowAfterSelectingSource, which runs that reaction.
    outside::Observable<std::optional<VXItem>> itemToShowAfterSelectingSource;
    void setItemToShowAfterSelectingSource(std::optional<VXItem> item);

    // The details' own dismissal (a hidden finding that the list no longer shows): the
    // list's selection empties, and the detail column with it. The window stays.
    void closeDetails();

    // The last export failure, announced at every assignment; setting one (through
    // setExportError) raises showExportErrorDialog.
    outside::Observable<std::optional<outside::Error>> exportError{outside::Notify::always};
    void setExportError(std::optional<outside::Error> error);

private:
    VXAppRootNavigationModel();
    void start();
    std::shared_ptr<VXAppAccountsListModel> makeAccountsList(VXAppAccountsListModel::Configuration configuration);
    std::shared_ptr<VXAppAccountsListModel> groupViewModel(const KRTSavedAccount::GroupID& groupID);
    void selectSource(std::optional<Source> source);
    void updateContent(bool forStagedItem);

    VXSearchModel searchModel_;
    std::shared_ptr<VXAppSourceListModel> sourceListModel_;
    std::vector<outside::Subscription> subscriptions_;

    std::shared_ptr<VXAppAccountsListModel> allViewModel_, passkeysViewModel_, wifiViewModel_;
    std::shared_ptr<VXGroupInvitationsListModel> invitationsViewModel_;
    std::shared_ptr<VXRecentlyDeletedAccountsViewModel> recentlyDeletedViewModel_;
    std::shared_ptr<VXAppSecurityRecommendationsModel> securityRecommendationsViewModel_;
    std::shared_ptr<VXVerificationCodesListModel> verificationCodesViewModel_;
};
