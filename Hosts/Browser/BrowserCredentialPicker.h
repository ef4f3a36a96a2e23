// The browser host's answer to a site's passkey request: the password manager's authorization
// panel (VXAuthorizationViewController) with the credential picker pane over the site's saved
// passkeys and passwords from the password store, in a window of the host's windows
// ("credential-picker", the scene() handed to the AppHost). The choice the person confirms, or
// the cancellation, is reported once through onFinished and closes the window.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Hosts/Browser/BrowserPanelWindows.h"
#include "Keystile/RequestPanes/HZAuthorizationPanel.h"
#include "Lockwell/BrowserPanels/VXCredentialPickerViewController.h"
#include "Outside/UI/Scene.h"

class KRTSavedAccountStore;
class VXAuthorizationViewController;

namespace lumora::browser {

class BrowserCredentialPicker : public HZAuthorizationViewControllerDelegate, public std::enable_shared_from_this<BrowserCredentialPicker> {
public:
    static constexpr const char* kSceneID = "credential-picker";

    static std::shared_ptr<BrowserCredentialPicker> make(std::shared_ptr<KRTSavedAccountStore> store);

    outside::ui::Scene scene();
    void setWindows(outside::ui::AppHost* host, outside::ui::qt::Application* windows) { panels_ = {host, windows}; }

    // The request of a page of `host` (a host name): the picker over its saved passkeys and
    // passwords. False, and nothing shown, when the store holds none for it.
    bool presentPasskeyRequest(const std::string& host);
    const std::shared_ptr<VXAuthorizationViewController>& panel() const { return panel_; }
    bool isWindowOpen() const { return panel_ && !finished_ && panels_.isOpen(kSceneID); }

    struct Outcome {
        std::optional<std::string> chosenUser;  // the user of the confirmed choice
        std::optional<outside::Error> error;    // the request ended without a choice
    };
    std::function<void(const Outcome&)> onFinished;
    std::function<void(const std::string&)> onReport;
    // Asks the person for their account password before a saved credential is released; the
    // answer is checked by the local authenticator. None, or no answer: nothing is released.
    std::function<void(std::function<void(std::optional<std::string>)>)> askAccountPassword;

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
    explicit BrowserCredentialPicker(std::shared_ptr<KRTSavedAccountStore> store) : store_(std::move(store)) {}
    void finish(Outcome outcome);
    void checkAccountPassword(VXCredentialPickerViewController::LocalAuthenticationCompletion done);
    void report(const std::string& line) const {
        if (onReport) onReport(line);
    }

    std::shared_ptr<KRTSavedAccountStore> store_;
    std::shared_ptr<VXAuthorizationViewController> panel_;
    std::optional<std::string> chosenUser_;
    bool finished_ = false;
    BrowserPanelWindows panels_;
};

}  // namespace lumora::browser
