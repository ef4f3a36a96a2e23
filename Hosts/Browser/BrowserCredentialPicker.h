// The browser host's answer to a site's passkey request: the password manager's authorization
// panel (VXAuthorizationViewController) with the credential picker pane over the site's saved
// passkeys and passwords from the password store, in a window of the host's windows
// ("credential-picker", the scene() handed to the AppHost). A request that allows security keys
// also offers the security key choice: chosen, it runs the ceremony with the keys of
// `securityKeys`, and a key that needs its PIN has the panel ask for it (a wrong one again, with
// the retries the key has left). The choice the person confirms, the security key's assertion,
// or the cancellation, is reported once through onFinished and closes the window.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Hosts/Browser/BrowserPanelWindows.h"
#include "Keyminder/WebAuthnPanel/WevWebAuthenticationPanel.h"
#include "Keystile/RequestPanes/HZAuthorizationPanel.h"
#include "Lockwell/BrowserPanels/VXCredentialPickerViewController.h"
#include "Outside/UI/Scene.h"

class KRTSavedAccountStore;
class VXAuthorizationViewController;

namespace lumora::browser {

// What a site's passkey request accepts.
struct PasskeyRequest {
    // A security key as well as the credentials saved here.
    bool allowsSecurityKeys = false;
};

class BrowserCredentialPicker : public HZAuthorizationViewControllerDelegate, public std::enable_shared_from_this<BrowserCredentialPicker> {
public:
    static constexpr const char* kSceneID = "credential-picker";

    static std::shared_ptr<BrowserCredentialPicker> make(std::shared_ptr<KRTSavedAccountStore> store);

    outside::ui::Scene scene();
    void setWindows(outside::ui::AppHost* host, outside::ui::qt::Application* windows) { panels_ = {host, windows}; }

    // The request of a page of `host` (a host name): the picker over its saved passkeys and
    // passwords, and the security key choice when the request allows keys (with nothing saved,
    // the security key pane comes first and the ceremony starts at once). False, and nothing
    // shown, when there is nothing to offer.
    bool presentPasskeyRequest(const std::string& host, PasskeyRequest request = {});
    const std::shared_ptr<VXAuthorizationViewController>& panel() const { return panel_; }
    bool isWindowOpen() const { return panel_ && !finished_ && panels_.isOpen(kSceneID); }

    struct Outcome {
        std::optional<std::string> chosenUser;  // the user of the confirmed choice
        std::optional<outside::Error> error;    // the request ended without a choice
        // The security key's answer, when the choice was the security key.
        std::shared_ptr<const outside::wev::WevAssertionResponse> assertion;
    };
    std::function<void(const Outcome&)> onFinished;
    std::function<void(const std::string&)> onReport;
    // The security keys the security key choice talks to; none: the keys attached now.
    outside::wev::WevWebAuthenticationPanel::DeviceSource securityKeys;

    // HZAuthorizationViewControllerDelegate.
    void authorizationViewControllerDidRequestCredentialForLoginChoice(HZAuthorizationPanel& panel, JWXLoginChoicePtr loginChoice,
                                                                      std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
                                                                      CredentialCompletion completion) override;
    void authorizationViewControllerDidCompleteWithCredential(HZAuthorizationPanel& panel, std::shared_ptr<const JWXCredentialProtocol> credential,
                                                             std::optional<outside::Error> error) override;
    void authorizationViewControllerValidateUserEnteredPIN(HZAuthorizationPanel& panel, const std::string& pin,
                                                          std::function<void(bool, std::optional<outside::Error>)> completion) override;
    void authorizationViewControllerDidIgnorePINRequest(HZAuthorizationPanel&) override {}
    void authorizationViewControllerDeliverCredentialToClient(HZAuthorizationPanel& panel, std::shared_ptr<const JWXCredentialProtocol> credential,
                                                             std::optional<outside::Error> error) override;
    void authorizationViewControllerDismiss(HZAuthorizationPanel& panel) override;

private:
    class SecurityKeyCeremony;
    explicit BrowserCredentialPicker(std::shared_ptr<KRTSavedAccountStore> store) : store_(std::move(store)) {}
    void finish(Outcome outcome);
    void startSecurityKeyCeremony();
    void askForPIN(std::uint64_t remainingRetries, std::function<void(std::string)> answer);
    void securityKeyCeremonyEnded(outside::Result<std::shared_ptr<outside::wev::WevAssertionResponse>> result);
    void report(const std::string& line) const {
        if (onReport) onReport(line);
    }

    std::shared_ptr<KRTSavedAccountStore> store_;
    std::shared_ptr<VXAuthorizationViewController> panel_;
    std::optional<std::string> chosenUser_;
    bool finished_ = false;
    BrowserPanelWindows panels_;
    // The running security key ceremony, the answer its PIN request waits for, and the panel's
    // wait for the verdict on the PIN last typed.
    std::shared_ptr<SecurityKeyCeremony> ceremony_;
    std::function<void(std::string)> pinAnswer_;
    std::function<void(bool, std::optional<outside::Error>)> pinVerdict_;
    bool pinBlocked_ = false;
    bool noCredentialOnKey_ = false;
};

}  // namespace lumora::browser
