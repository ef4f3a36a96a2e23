// The pane that says passkeys need the Nimbra Vaultring turned on. When the user may turn it
// on, its footer has a button that opens the system settings at the vendor account's cloud
// service section (the pane stays); when a configuration profile forbids it, the pane only
// says so and the user can cancel.
//
// Main queue only.
#pragma once

#include <memory>

#include "Keystile/RequestPanes/HZCredentialRequestButton.h"
#include "Keystile/RequestPanes/HZCredentialRequestPaneViewController.h"

class HZCredentialRequestEnableNimbraVaultringViewController : public HZCredentialRequestPaneViewController {
public:
    static constexpr const char* settingsURL = "x-zantic.systempreferences:com.zantic.systempreferences.ZanticIDSettings*ZanticIDSettings?Nimbra";

    // Asks the vaultring syncing monitor whether syncing may be turned on.
    HZCredentialRequestEnableNimbraVaultringViewController();
    explicit HZCredentialRequestEnableNimbraVaultringViewController(bool canVaultringBeEnabled)
        : HZCredentialRequestPaneViewController(true), canVaultringSyncBeEnabled_(canVaultringBeEnabled) {}

    bool canVaultringSyncBeEnabled() const { return canVaultringSyncBeEnabled_; }
    const std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration>& headerConfiguration() const { return headerConfiguration_; }
    // The turn-on button; nothing when the store is restricted.
    const std::shared_ptr<HZCredentialRequestButtonContinue>& turnOnButton() const { return turnOnButton_; }

    void viewDidLoad() override;
    // Opens the settings; the pane stays.
    void turnOnVaultring();

private:
    const bool canVaultringSyncBeEnabled_;
    std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> headerConfiguration_;
    std::shared_ptr<HZCredentialRequestButtonContinue> turnOnButton_;
};
