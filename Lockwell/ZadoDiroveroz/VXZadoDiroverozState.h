// The model behind the compact password list of the menu-bar extra and of the AutoFill
// popover. It follows one served application (the app in front, or the one that asked for
// credentials) and derives from it and from the stores what the list shows: the listed items
// (every account, or the menu-bar extra's short list of matching then recently created
// accounts, or the results of a search over accounts and networks), the accounts suggested
// for the app, and the verification codes received for it. It also holds what the list
// presents (details, the new-password page, a delete confirmation).
//
// The served application's identity is written through its setters, which run their
// follow-up work on every assignment, also of an equal value; only a change resets what the
// list presents. Suggestions are made by one task at a time: a refresh while one runs
// empties the suggestions, the running task's result is published but pins no short list, and
// one more task then catches up with what changed meanwhile (nothing that arrived is lost).
//
// Queue contract: main queue only. The search filters on a background queue and publishes on
// the main queue; a newer search or a cleared text cancels it. Subscriptions and the search
// hold the state weakly; a suggestion task holds it until it ends.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/AccountDetailsWindows/VXDeleteItemsAlertConfiguration.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItem.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/ApplicationIconService.h"
#include "Outside/Desktop/RunningApplication.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Marrowin/Support/KRTKnownWebBrowserManager.h"
#include "Plinthor/AppCredentials/XJWebcredshareDatabaseEntry.h"
#include "Plinthor/OneTimeCodes/XJAutoFillOneTimeCode.h"

namespace outside {
class Defaults;
}
class VXAddAccountModel;
class XJAppAutoFillOneTimeCodeProvider;

// One value of a credential the list hands to its host instead of a whole account.
struct VXZadoDiroverozPartialCredential {
    enum class Kind { username, password, verificationCode, wifiCredential };
    Kind kind;
    std::string value;         // the user name, password or code; the network's name for wifiCredential
    std::string wifiPassword;  // wifiCredential only

    static VXZadoDiroverozPartialCredential username(std::string v) { return {Kind::username, std::move(v), {}}; }
    static VXZadoDiroverozPartialCredential password(std::string v) { return {Kind::password, std::move(v), {}}; }
    static VXZadoDiroverozPartialCredential verificationCode(std::string v) { return {Kind::verificationCode, std::move(v), {}}; }
    static VXZadoDiroverozPartialCredential wifiCredential(std::string ssid, std::string password) {
        return {Kind::wifiCredential, std::move(ssid), std::move(password)};
    }
    friend bool operator==(const VXZadoDiroverozPartialCredential&, const VXZadoDiroverozPartialCredential&) = default;
    std::size_t hash() const;
};

class VXZadoDiroverozState : public std::enable_shared_from_this<VXZadoDiroverozState> {
public:
    // A received code, equal to another when their code objects are equal.
    struct OneTimeCode {
        XJAutoFillOneTimeCodePtr code;
        friend bool operator==(const OneTimeCode& a, const OneTimeCode& b) {
            return a.code == b.code || (a.code && b.code && a.code->isEqual(*b.code));
        }
        std::size_t hash() const { return code ? code->hash() : 0; }
    };

    // Where the state reaches outside itself. Null members take the process's own: a new
    // one-time code provider, the credential store's approved entries, the desktop's icons,
    // the current tab a known browser reports through the desktop.
    struct Services {
        std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> oneTimeCodeProvider;
        // The approved shared-web-credential entries of an app; may answer on any queue.
        std::function<void(const std::optional<std::string>& appID, std::function<void(XJWebcredshareDatabaseEntryList)>)>
            approvedWebcredshareEntries;
        // The URL of the current tab of the browser whose bundle lies at the path; may answer on
        // any queue.
        std::function<void(const std::filesystem::path&, std::function<void(outside::Result<outside::URL>)>)> currentActiveTabURL;
        std::shared_ptr<const outside::desktop::ApplicationIconService> iconService;
        // Whether the password manager's processes share their lock state; null asks the lock
        // policy enforcer's own check.
        std::function<bool()> isSharedLockStateEnabled;
    };

    static std::shared_ptr<VXZadoDiroverozState> make(bool isMenuBarExtra, Services services = {});
    ~VXZadoDiroverozState();
    VXZadoDiroverozState(const VXZadoDiroverozState&) = delete;
    VXZadoDiroverozState& operator=(const VXZadoDiroverozState&) = delete;

    const bool isMenuBarExtra;

    // The published properties notify their observers on every assignment, also of an equal
    // value (the search text's own change action then does nothing).
    outside::Observable<std::vector<VXAccount>> suggestedAccounts{outside::Notify::always};
    outside::Observable<std::optional<VXItem>> presentedItem{outside::Notify::always};
    outside::Observable<std::shared_ptr<VXAddAccountModel>> addAccountModel{outside::Notify::always};
    outside::Observable<std::vector<OneTimeCode>> oneTimeCodes{outside::Notify::always};
    outside::Observable<std::optional<VXDeleteItemsAlertConfiguration>> deleteItemsAlertConfiguration{outside::Notify::always};
    outside::Observable<std::vector<VXItem>> listedItems{outside::Notify::always};
    // Setting it relists (the search results, or the accounts once it is empty).
    outside::Observable<std::string> searchText{outside::Notify::always};
    outside::Observable<std::string> highlightSearchText{outside::Notify::always};
    outside::Observable<std::vector<VXAccount>> menuBarExtraAccounts{outside::Notify::always};
    // The browser in front, when the password manager's extension could be set up there and
    // its suggestion was not silenced.
    outside::Observable<std::optional<KRTKnownWebBrowser>> webBrowserToShowExtensionTipFor{outside::Notify::always};
    outside::Observable<std::optional<std::int64_t>> autoFillMode{outside::Notify::always};
    outside::Observable<bool> isExplicitAutoFillMode{false, outside::Notify::always};
    // When the popover was last on screen; written and read by its host.
    std::optional<outside::Date> lastActiveDate;

    // The served application and its identity.
    const std::optional<outside::desktop::RunningApplication>& runningApplication() const { return runningApplication_; }
    void setRunningApplication(std::optional<outside::desktop::RunningApplication> application);
    // Every assignment of one of these refreshes the suggestions (the bundle identifier and the
    // domains also the codes, the identifier also the extension tip); a changed value also
    // closes what the list presents.
    outside::Observable<std::optional<std::string>> appID{outside::Notify::always};
    outside::Observable<std::optional<std::string>> localizedAppName{outside::Notify::always};
    outside::Observable<std::optional<std::string>> unlocalizedAppName{outside::Notify::always};
    outside::Observable<std::vector<std::string>> associatedDomains{outside::Notify::always};

    bool isUpdatingSuggestions() const { return isUpdatingSuggestions_; }
    const std::shared_ptr<XJAppAutoFillOneTimeCodeProvider>& oneTimeCodeProvider() const { return oneTimeCodeProvider_; }

    // Closes what the list presents and clears the search.
    void resetPresentation();
    // Shows the new-password page; its model's completion closes it again.
    void presentAddAccount();
    // The password manager's link for the presented item, else its general link.
    outside::URL urlForPresentedItem() const;
    // The general link with the fragment "?NewPassword".
    std::optional<outside::URL> newPasswordURL() const;

    // The known browser that is the served app, when its suggestion may be shown, the
    // extension is not known to be installed there and its store page exists.
    std::optional<KRTKnownWebBrowser> webBrowserForExtensionTip() const;
    // Opens the extension's store page in that browser; the tip stays.
    void setUpTallykeepExtensionForWebBrowser(const KRTKnownWebBrowser& browser);
    // Silences the browser's suggestion for 90 days and hides the tip.
    void silenceSuggestionToInstallTallykeepExtensionForWebBrowser(const KRTKnownWebBrowser& browser);

    bool showsSuggestions() const;
    bool isListEmpty() const;
    bool shouldAllowFillingIndividualAccountFields() const;
    // With no active network, true only for an absent identifier.
    bool isActiveWiFiNetwork(const std::optional<std::string>& networkID) const;

    // Re-reads the codes on every change of the delivered codes, until the returned
    // subscription ends.
    outside::Subscription observeDeliveredCodes();
    // The icon of the app a received code came from (messages or mail), cached by app.
    std::optional<outside::desktop::IconImage> iconForOneTimeCodeSource(const XJAutoFillOneTimeCode& code);

    // The service-name and the domain hints of the served application, on the main queue.
    struct HintStrings {
        std::vector<std::string> serviceNameHintStrings;
        std::vector<std::string> domainHintStrings;
    };
    void hintStrings(std::function<void(HintStrings)> completion);
    std::vector<std::string> appNames() const;
    // The matching accounts, most recently used first; none when nothing matches.
    static std::optional<std::vector<VXAccount>> menuBarExtraMatches(const std::vector<VXAccount>& accounts,
                                                                     const std::vector<std::string>& domainHintStrings,
                                                                     const std::vector<std::string>& serviceNameHintStrings);

private:
    VXZadoDiroverozState(bool isMenuBarExtra, Services services);
    void start();
    void accountsDidChange(const std::vector<VXAccount>& accounts);
    void updateListedItems(const std::optional<std::vector<VXAccount>>& accounts, const std::optional<std::vector<VXWiFiNetwork>>& networks);
    void updateMenuBarExtraAccounts(const std::vector<VXAccount>& accounts, const std::optional<std::vector<VXAccount>>& pinnedAccounts);
    void listMenuBarExtraAccounts();
    void refreshSuggestedAccounts();
    void startSuggestionTask(std::vector<VXAccount> accounts);
    void updateSuggestedAccounts(std::vector<VXAccount> accounts, HintStrings hints);
    void updateOneTimeCodes();
    void updateExtensionTip();
    // After an assignment of an identity field: codes (when the field feeds them), suggestions,
    // and a reset when the value changed.
    void identityDidSet(bool changed, bool readsCodes);
    void searchTextDidChange(const std::string& oldValue, const std::string& newValue);
    std::vector<VXAccount> currentAccounts() const;

    std::optional<outside::desktop::RunningApplication> runningApplication_;
    bool isUpdatingSuggestions_ = false;
    // A refresh came while a suggestion task ran: one more runs when it ends.
    bool suggestionsOutdated_ = false;
    std::shared_ptr<std::atomic<bool>> searchCancelled_;

    Services services_;
    std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> oneTimeCodeProvider_;
    std::map<std::string, outside::desktop::IconImage> oneTimeCodeProviderImageCache_;
    std::vector<outside::Subscription> subscriptions_;
    VXDependency<std::shared_ptr<VXAccountStore>> accountStore_{VXDependencyKeyPaths::accountStore};
    VXDependency<std::shared_ptr<VXItemStoreManager>> itemStoreManager_{VXDependencyKeyPaths::itemStoreManager};
};

// How long the AutoFill popover keeps what it presents: the number under
// "VXSystemAutoFillPopoverStateDuration" in the browser's defaults (`defaults`, or the
// process's browser defaults when null), else 120 seconds.
double VXZadoDiroverozPopoverStateDuration(const std::shared_ptr<outside::Defaults>& defaults = nullptr);
