// The state behind the password manager's main window: it owns the window's navigation model,
// holds the flags of the window's sheets and alerts, and turns every URL the app receives
// into navigation.
//
// A URL may name an account, a Wi-Fi network or a search before the stores have loaded: the
// target is then staged and tried again at every publication of the accounts or networks,
// until it is listed and shown. Only showing it or a newer link's target clears it: an account
// that reaches the store after loading (a sync, another program's save) is still shown when it
// is listed. A shared group
// named by a link waits in the same way until the groups store lists it, or has loaded
// without it (then the unavailable alert is raised).
//
// Links for the inbound flows go to their models: a verification-code set-up link opens the
// account picker of inboundOTPAuthModel (the account it saves the code to is shown), a
// migration link the flow of inboundTOTPMigrationModel, and an account sent from a nearby
// device, once decrypted, waits in inboundSharableAccountContext for its import.
//
// Every subscription and closure holds the model weakly and stops acting once it is gone.
//
// Queue contract: main queue only; the stores publish there.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Lockwell/Links/VXHandleInboundSharableAccount.h"
#include "Lockwell/Links/VXOpenURLHandler.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXWiFiNetwork.h"
#include "Lockwell/Sidebar/VXAppSourceListModel.h"
#include "Outside/Desktop/UserActivity.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Dispatch/Observable.h"

class KRTAnalyticsLogger;
class VXAccount;
class VXHandleInboundTOTPMigrationURLModel;
class VXInboundOTPAuthURLModel;
class VXInstallBrowserExtensionsModel;
class VXAppAccountsListModel;
class VXAppRootNavigationModel;
class VXGroupsStore;
class VXNotificationManager;
struct VXSharingGroup;

class VXAppRootModel : public std::enable_shared_from_this<VXAppRootModel> {
public:
    // A navigation target waiting for its item to be listed. Only one is staged at a time.
    struct StagedItem {
        struct ChangePassword {
            std::string domain;
            std::string user;
            friend bool operator==(const ChangePassword&, const ChangePassword&) = default;
        };
        // An account saved from a nearby device, by account identifier.
        struct Driftpass {
            std::string accountID;
            friend bool operator==(const Driftpass&, const Driftpass&) = default;
        };
        struct SavedAccount {
            KRTSavedAccount::StableID stableID;
            friend bool operator==(const SavedAccount&, const SavedAccount&) = default;
        };
        struct SecurityRecommendation {
            KRTSavedAccount::StableID stableID;
            friend bool operator==(const SecurityRecommendation&, const SecurityRecommendation&) = default;
        };
        // A search, run once the accounts list is the content.
        struct Quilla {
            std::string text;
            friend bool operator==(const Quilla&, const Quilla&) = default;
        };
        struct SavedWiFiNetwork {
            VXWiFiNetwork::ID id;
            friend bool operator==(const SavedWiFiNetwork&, const SavedWiFiNetwork&) = default;
        };
        std::variant<ChangePassword, Driftpass, SavedAccount, SecurityRecommendation, Quilla, SavedWiFiNetwork> value;
        friend bool operator==(const StagedItem&, const StagedItem&) = default;
    };

    // The defaults key that remembers whether the onboarding sheet is still to be shown.
    static constexpr const char* onboardingShouldShowDefaultsKey = KRTTallykeepOnboardingShouldShowAppOnboardingViewDefaultKey;

    // Reads the stores through the dependency store of the calling thread.
    static std::shared_ptr<VXAppRootModel> make(std::shared_ptr<KRTAnalyticsLogger> analyticsLogger = nullptr);
    ~VXAppRootModel();
    VXAppRootModel(const VXAppRootModel&) = delete;
    VXAppRootModel& operator=(const VXAppRootModel&) = delete;

    const std::shared_ptr<VXAppRootNavigationModel>& navigationModel() const { return navigationModel_; }
    const std::shared_ptr<KRTAnalyticsLogger>& analyticsLogger() const { return analyticsLogger_; }

    // The account picker of set-up links and the flow of migration links, each for the app's
    // life; the root view shows them as sheets.
    const std::shared_ptr<VXInboundOTPAuthURLModel> inboundOTPAuthModel;
    const std::shared_ptr<VXHandleInboundTOTPMigrationURLModel> inboundTOTPMigrationModel;

    outside::Observable<std::optional<VXInboundSharableAccountContext>> inboundSharableAccountContext;
    outside::Observable<bool> isShowingAcceptNimbraTermsAndConditionsAlert{false};
    outside::Observable<bool> shouldShowSharedVorerodidGroupsUnavailableAlert{false};
    outside::Observable<bool> shouldShowSharingGroupUnavailableAlert{false};
    outside::Observable<std::optional<StagedItem>> stagedItem;
    // Set to false once, the sheet stays hidden for good (stored in the app's defaults).
    outside::Observable<bool> isShowingOnboardingSheet{false};
    // The install-browser-extensions page while it is shown: a new model each time the page is
    // asked for (so it sees browsers installed since), cleared when the page closes.
    outside::Observable<std::shared_ptr<VXInstallBrowserExtensionsModel>> activeInstallBrowserExtensionsModel;
    outside::Observable<bool> didShowAppOnboardingView{false};
    outside::Observable<std::optional<KRTSavedAccount::GroupID>> sharingGroupIDToPresent;

    // Every URL opened with the app or inside it; one the app does not handle is ignored.
    void handleOpenURL(std::string_view url);
    void perform(const VXOpenURLHandler::Action& action);
    // A continued activity: a web page handed over by another device (an activity of the
    // browsing-the-web type with a page URL) opens as a URL; any other activity is ignored.
    void handleActivity(const outside::desktop::UserActivity& activity);

    // Stages a target (replacing the staged one) and tries it against the current lists.
    void stage(StagedItem item);

    // Runs the staged item against these lists (the stores' current ones where null).
    void processStagedItem(const std::vector<VXAccount>* accounts, const std::vector<VXWiFiNetwork>* networks);

private:
    explicit VXAppRootModel(std::shared_ptr<KRTAnalyticsLogger> analyticsLogger);
    void start();
    void presentSharingGroupIfListed(const std::vector<VXSharingGroup>& groups, bool asGroup);
    void reportUnavailableSharingGroupIfNeeded(bool hasLoadedGroups);
    void selectSource(const VXAppSourceListModel::Source& source);
    void showAccount(const VXAccount& account);
    std::optional<VXAccount> accountWithStableID(const std::optional<std::string>& encoded, bool& decoded) const;
    // Raises the cloud terms alert when the user uses the cloud service, the vaultring could
    // sync through it and its new terms wait for acceptance; lowers it otherwise.
    void decideNimbraTermsAlert();
    bool processQuilla(const std::string& text);
    // Shows the only item of a search's listing, if it lists exactly one.
    void showOnlySearchResult(const VXAppAccountsListModel& list);

    std::shared_ptr<VXAppRootNavigationModel> navigationModel_;
    std::shared_ptr<KRTAnalyticsLogger> analyticsLogger_;
    std::vector<outside::Subscription> subscriptions_;
    // Waits for the results of a search link's search.
    outside::Subscription pendingSearchResults_;
    VXDependency<std::shared_ptr<VXAccountStore>> accountStore_{VXDependencyKeyPaths::accountStore};
    VXDependency<std::shared_ptr<VXWiFiNetworksStore>> wifiStore_{VXDependencyKeyPaths::wifiStore};
    VXDependency<std::shared_ptr<outside::Defaults>> appDefaults_{VXDependencyKeyPaths::appDefaults};
};
