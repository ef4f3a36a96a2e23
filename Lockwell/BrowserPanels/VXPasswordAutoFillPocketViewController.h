// The AutoFill pocket: the panel in which the browser offers the saved passwords, passkeys,
// Wi-Fi networks and history entries for the page or app in front, and through which the
// user's choice returns to the browser. The browser makes it with the whole request at once;
// the pocket builds the account picker's configuration and model on stores of its own (which
// it installs in the shared dependency store) and turns the picker's choices into the
// browser's callbacks. The picker lists, filters and ranks; the pocket does none of it.
//
// Creating a pocket replaces the shared dependency store's item store manager; the
// replacement stays after the pocket goes.
//
// Main queue only, callbacks included.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/BrowserPanels/VXAccountPickerConfiguration.h"
#include "Lockwell/BrowserPanels/VXPanelView.h"
#include "Lockwell/Model/VXItem.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Marrowin/Passkeys/KRTGlobalFrameIdentifier.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/UI/UI.h"

class KRTAutoFillQuirksManager;
class KRTSavedAccountContext;
class KRTSavedAccountStore;
class JWXLocalAuthenticationContext;
class VXAccountPickerModel;
class VXPasswordManagerState;

inline constexpr std::string_view kVXPasswordAutoFillPocketErrorDomain = "com.zantic.Lockwell.PasswordAutoFillPocket";

// Whether the picker sheet is shown.
class VXLumoraAutoFillModel {
public:
    outside::Observable<bool> sheetPresented{true};
};

// The pocket's root: empty itself, it presents the picker as a sheet while the model says so,
// behind the unlock gate unless the lockout policy is bypassed.
struct VXPasswordAutoFillPocketView {
    std::shared_ptr<VXPasswordManagerState> appState;
    std::shared_ptr<VXAccountPickerModel> pickerModel;
    bool bypassLockoutPolicy = false;
    std::function<void(KRTSavedAccountPtr)> onAccountChosen;
    std::function<void(std::optional<std::string>, KRTSavedAccountPtr)> onTextToInsertChosen;
    std::shared_ptr<VXLumoraAutoFillModel> model;

    outside::ui::Element body(outside::ui::Context& cx) const;
};

// A view controller: its view hosts the pocket's root, so that a front can embed it as a child.
class _VXPasswordAutoFillPocketViewController : public VXPanelViewController {
public:
    using AccountHandler = std::function<void(KRTSavedAccountPtr)>;
    using TextToInsertHandler = std::function<void(std::optional<std::string>, KRTSavedAccountPtr)>;
    using WiFiNetworkHandler = std::function<void(std::string ssid, std::string password)>;
    using HistoryItemHandler = std::function<void(KRTSavedAccountPtr, std::optional<std::string>)>;
    // The connected app's process audit token; all zero: no connected app.
    using AuditToken = std::array<std::uint32_t, 8>;

    // The request, in the browser's order.
    struct Request {
        std::int64_t persona = 0;  // 0 AutoFill, 1 universal AutoFill, 2 add a verification code
        std::string appID;
        KRTSavedAccountCredentialTypes credentialTypes = 0;
        std::optional<std::string> promptString;
        std::optional<std::string> promptStringWhenPasskeysAreAvailable;
        std::vector<std::string> serviceNameHintStrings;
        std::vector<std::string> domainNameHintStrings;
        std::shared_ptr<KRTSavedAccountStore> savedAccountStore;  // null: the shared one
        std::optional<std::string> suggestedDomainForNewAccount;
        std::optional<std::string> localizedHostAppNameForNewAccount;
        std::optional<std::string> bundleIDForFallbackIconForNewAccount;
        std::shared_ptr<KRTAutoFillQuirksManager> autoFillQuirksManager;  // null: the shared one
        bool shouldShowAutoFillPasskeys = false;
        std::optional<KRTGlobalFrameIdentifier> currentWebFrameIdentifierForAutoFillPasskeys;
        AuditToken connectedAppAuditToken{};
        bool isConnectedAppAWebBrowser = false;
        std::optional<std::string> initialSearchQuery;
        KRTSavedAccountPtr savedAccountToInitiallyShowDetailsFor;
        bool shouldAllowAddingNewVorerodid = false;
        bool bypassLockoutPolicy = false;
        std::shared_ptr<const JWXLocalAuthenticationContext> authenticatedContext;
        std::shared_ptr<KRTSavedAccountContext> savedAccountContext;  // null: the default context
        AccountHandler didSelectAccountHandler;
        TextToInsertHandler didSelectTextToInsertHandler;
        WiFiNetworkHandler didSelectWiFiNetworkHandler;
    };
    // The history form: the picker also lists the history of one saved account.
    struct History {
        KRTSavedAccountPtr savedAccountForHistorySection;
        HistoryItemHandler didSelectHistoryItem;
    };

    // A persona index outside 0 to 2 is the caller's error: "Unexpected index value for
    // VXAccountPickerConfiguration.Persona", and no pocket.
    static outside::Result<std::shared_ptr<_VXPasswordAutoFillPocketViewController>> make(Request request);
    static outside::Result<std::shared_ptr<_VXPasswordAutoFillPocketViewController>> make(Request request, History history);

    // The configuration the request made (updateHintStrings changes the picker's, not this).
    const VXAccountPickerConfiguration& pickerConfiguration() const { return pickerConfiguration_; }
    const std::shared_ptr<VXAccountPickerModel>& pickerModel() const { return pickerModel_; }
    const std::shared_ptr<VXLumoraAutoFillModel>& model() const { return model_; }
    const std::optional<VXAccount>& savedAccountForHistorySection() const { return savedAccountForHistorySection_; }
    VXAccountPickerConfiguration::Persona persona() const { return persona_; }


    std::shared_ptr<const JWXLocalAuthenticationContext> authenticatedContext() const;
    void setAuthenticatedContext(std::shared_ptr<const JWXLocalAuthenticationContext> context);
    std::string searchQuery() const;
    void setSearchQuery(std::string query);
    // Changes the picker's hints and shows it again with them.
    void updateHintStrings(const std::vector<std::string>& serviceNameHintStrings, const std::vector<std::string>& domainNameHintStrings,
                           std::optional<std::string> suggestedDomainForNewAccount);

    static VXAccountPickerConfiguration configurationForRequest(const Request& request, VXAccountPickerConfiguration::Persona persona);

protected:
    // A hosting view whose root content is the pocket's root view.
    void loadView() override;

private:
    _VXPasswordAutoFillPocketViewController() = default;
    // The pocket and its stores, before its picker model is made.
    static outside::Result<std::shared_ptr<_VXPasswordAutoFillPocketViewController>> prepare(Request request);
    void makePickerModel(std::optional<VXAccount> historyAccount, bool withHistory);
    void didChooseItem(const std::optional<VXItem>& item);
    VXPasswordAutoFillPocketView rootView() const;

    VXAccountPickerConfiguration::Persona persona_ = VXAccountPickerConfiguration::Persona::autoFill;
    bool bypassLockoutPolicy_ = false;
    std::shared_ptr<KRTSavedAccountStore> savedAccountStore_;
    std::shared_ptr<KRTAutoFillQuirksManager> autoFillQuirksManager_;
    AccountHandler didSelectAccountHandler_;
    TextToInsertHandler didSelectTextToInsertHandler_;
    WiFiNetworkHandler didSelectWiFiNetworkHandler_;
    std::shared_ptr<VXPasswordManagerState> appState_;
    std::shared_ptr<VXAccountPickerModel> pickerModel_;
    std::shared_ptr<VXLumoraAutoFillModel> model_;
    std::optional<VXAccount> savedAccountForHistorySection_;
    HistoryItemHandler didSelectHistoryItem_;
    VXAccountPickerConfiguration pickerConfiguration_;
    std::shared_ptr<const JWXLocalAuthenticationContext> initialAuthenticatedContext_;
};
