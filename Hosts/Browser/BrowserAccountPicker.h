// The browser host's AutoFill pocket: focusing the user name or password field of a sign-in
// form opens the account picker over the saved accounts of the field's frame (the saved-account
// store's own matching: exact host, registrable domain, associated domains), and the account
// the person chooses is filled into that form, in that frame only, through the AutoFill page
// scripts (KRTAutoFillSavedAccountFiller, with all its checks: the frame's origin is one of the
// account's sites, it still shows the document the form was found in, every field is shown).
// Nothing of the account reaches the page before the choice; the page's own scripts see the
// values only as they are typed.
//
// The picker also lists the passkeys the authentication agent offers for a passkey request
// this browser runs (KRTKeystileAgentProxy::shared(), asked for the browser's application
// identifier); choosing one hands it to the agent, which answers the request, and fills
// nothing.
//
// The picker stands behind the password manager's lock screen (VXAccountLockablePickerView):
// while the lock policy of this process is locked, its window asks for the user's password
// first (the password manager's own check), and it locks again as soon as the window closes.
// Besides the frame's accounts it offers: the past passwords of the most recently used one
// (its recently used section; an entry fills that account with the password it records); a
// new account ("New Password…", saved for the frame's origin and then filled); and, while the
// person searches, every saved account with a password. Choosing an account of another site
// asks whether to use it once or to add the frame's site to it first; either answer fills it
// into the frame, whose origin the person confirmed, and an account the site was added to is
// listed and filled on that site from then on.
//
// The picker is the password manager's (VXAccountPickerModel, VXAccountPickerView) over an
// account store of its own that holds only the frame's accounts, so the picker never loads
// the whole store; its model reads it through dependencies(), which the host binds on the main
// thread for as long as the picker is used. The picker opens in a window of the host's
// windows ("account-picker", the scene() handed to the AppHost); without windows it exists only
// as its model (tests, benchmarks).
//
// Main queue only (the thread that runs the main queue and the windows).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hosts/Browser/BrowserPanelWindows.h"
#include "Lockwell/Model/VXDependencyStoreProxy.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/UI/Scene.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillSavedAccountFiller.h"

class KRTSavedAccountStore;
class KRTAutoFillQuirksManager;
class VXAccountPickerModel;
class VXAccountStore;
class VXItemStoreManager;
class VXSecureWindowLockPolicyEnforcer;

namespace lumora::browser {

// Why a saved account was not filled, as the person reads it.
std::string fillRefusalText(const outside::Error& error);

class BrowserAccountPicker : public KRTAutoFillFocusObserver, public std::enable_shared_from_this<BrowserAccountPicker> {
public:
    using SignInForm = KRTAutoFillSavedAccountFiller::SignInForm;
    using WebViewPtr = KRTAutoFillSavedAccountFiller::WebViewPtr;
    static constexpr const char* kSceneID = "account-picker";

    // `quirks` may be null (no associated domains).
    static std::shared_ptr<BrowserAccountPicker> make(std::shared_ptr<KRTAutoFillJavaScriptInjectionController> controller,
                                                      std::shared_ptr<KRTSavedAccountStore> store,
                                                      std::shared_ptr<KRTAutoFillQuirksManager> quirks);
    ~BrowserAccountPicker() override;

    // The stores the picker's model reads (the frame's accounts, no Wi-Fi networks); bind it
    // with a VXDependencyStoreProxy::Scope on the main thread while the picker is in use.
    VXDependencyStoreProxy dependencies() const;
    // The window group that shows the open picker (nothing while none is open). Not the
    // host's first group: an AppHost opens a window of that one at start.
    outside::ui::Scene scene();
    // Where the picker opens; the Qt application may be null (windows without a screen).
    void setWindows(outside::ui::AppHost* host, outside::ui::qt::Application* windows);
    // The page whose fields open the picker; the host also adds the picker as a focus observer.
    void attach(const WebViewPtr& webView);

    // The lock policy the picker's lock screen follows (this process's own).
    const std::shared_ptr<VXSecureWindowLockPolicyEnforcer>& lockPolicyEnforcer() const { return lock_; }
    // The open picker's model; null when none is open.
    std::shared_ptr<VXAccountPickerModel> model() const;
    // The sign-in form the open picker fills.
    std::optional<SignInForm> target() const;
    // Opens the picker for the form (replacing one that is open); false, with nothing opened,
    // when the form's frame has no saved account.
    bool present(const SignInForm& target);
    // Closes the open picker without a choice (or the window telling why a fill was refused).
    void dismiss();

    // Lines for the person (user names, sites and outcomes; never a password).
    std::function<void(const std::string&)> onReport;
    // After each picker was shown in its window, and after each choice's fill ended (an error
    // of KRTAutoFillJavaScriptInjectionControllerErrorDomain when it was refused).
    std::function<void()> onShown;
    std::function<void(const KRTSavedAccountPtr&, const outside::Result<KRTAutoFillFillResult>&)> onFilled;

    // KRTAutoFillFocusObserver
    void textFieldFocusedWithFrameInfo(const FrameInfo& frame, const KRTFormMetadata& form, const KRTFormControlMetadata& control) override;
    void textDidChangeInTextFieldWithMetadata(const KRTFormControlMetadata&, const KRTFormMetadata&, const FrameInfo&) override {}
    void textFieldBlurredWithFrameInfo(const FrameInfo& frame, const KRTFormMetadata& form, const KRTFormControlMetadata& control) override;
    // A focused field that the picker could fill shows the AutoFill button. The person pressed
    // the AutoFill button of a field: its sign-in form's picker opens, even
    // where a focus that came back alone would leave it closed.
    void manualAutoFillRequestForControl(const KRTFormControlMetadata& control, const KRTFormMetadata& form, const FrameInfo& frame) override;

private:
    void openPickerFor(const FrameInfo& frame, const KRTFormMetadata& form, const KRTFormControlMetadata& control);
    // The focused field shows the AutoFill button when the picker could fill it: a field of a
    // sign-in form whose frame has saved accounts.
    void showAutoFillButtonIfFillable(const FrameInfo& frame, const KRTFormMetadata& form, const KRTFormControlMetadata& control);
    BrowserAccountPicker(std::shared_ptr<KRTAutoFillJavaScriptInjectionController> controller, std::shared_ptr<KRTSavedAccountStore> store,
                         std::shared_ptr<KRTAutoFillQuirksManager> quirks);
    // How the account to fill was chosen: a row of the site, a history entry (a copy of the
    // account holding the entry's password), or after the add-site prompt.
    enum class Choice { account, historyEntry, confirmedForSite };
    void chosen(std::uint64_t presentation, std::optional<KRTSavedAccountPtr> account, bool passkeyUsed, Choice choice);
    void showWindow();
    void closeWindow();
    bool isWindowOpen() const;
    void report(const std::string& line) const;
    outside::ui::Element refusalView(const std::string& text);

    // A field of a sign-in form of a frame's document: the one that lost the page's focus
    // while a panel's window was open (the picker's, the save-password dialog's: the panel
    // took the focus), or the one whose picker just closed, chosen or cancelled (the page may
    // tell of the field's blur only after that). Once no panel is open, the focus that comes
    // back to that field with the page's window is not a person's new focus: the first one
    // opens nothing (a focus anywhere else, or one while a panel is still open, ends the wait).
    struct FormOfDocument {
        std::string frameID;
        std::string url;
        std::optional<std::string> documentIdentifier;
        std::int64_t formID = 0;
        std::string controlID;
        bool operator==(const FormOfDocument&) const = default;
    };
    struct Open {
        std::uint64_t presentation = 0;
        SignInForm target;
        std::shared_ptr<VXAccountPickerModel> model;
        // The field whose focus opened it, as its focus was told (none when opened otherwise).
        std::optional<FormOfDocument> openedFrom;
        // The host's observations of the model (its search text, its prompt, its store's list).
        std::vector<outside::Subscription> observations;
    };

    std::shared_ptr<KRTAutoFillJavaScriptInjectionController> controller_;
    std::shared_ptr<KRTAutoFillSavedAccountFiller> filler_;
    std::shared_ptr<VXAccountStore> siteAccounts_;
    std::shared_ptr<VXItemStoreManager> items_;
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> lock_;
    std::weak_ptr<outside::webengine::WebView> view_;
    BrowserPanelWindows panels_;
    std::optional<Open> open_;
    // Why the last chosen account was not filled, shown in the picker's window until closed.
    std::optional<std::string> refusal_;
    std::optional<FormOfDocument> focusComingBack_;
    std::uint64_t presentations_ = 0;
    std::uint64_t focuses_ = 0;
};

}  // namespace lumora::browser
