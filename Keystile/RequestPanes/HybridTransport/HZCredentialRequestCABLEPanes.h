// The panes of sign-in and passkey saving with a phone or tablet near the computer (the
// hybrid transport): the QR code to scan, "Connecting…" while the devices find each other,
// continuing on the other device, and Bluetooth being off.
//
// The hybrid mode is shared by the QR pane and, with its own meaning, the Bluetooth pane:
//   QR pane:        0 save a passkey, 1 save a credential (fallback passkey interface), 2 sign in
//   Bluetooth pane: 0 save a passkey on another device, 1 sign in with a passkey from another
//                   device, 2 sign in to another device (this device scanned a QR code)
//
// Main queue only; the connecting pane's timer fires on the main queue and holds the pane
// weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Keystile/RequestPanes/HZCredentialRequestButton.h"
#include "Keystile/RequestPanes/HZCredentialRequestConfirmButtonSubPane.h"
#include "Keystile/RequestPanes/HZCredentialRequestPaneViewController.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/Log/Log.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationPresentationContext.h"

// The hybrid-transport login choice: the link the QR code carries.
class HZCABLELoginChoice final : public JWXLoginChoice {
public:
    explicit HZCABLELoginChoice(outside::URL qrCodeURL) : JWXLoginChoice(JWXLoginChoiceKind::SecurityKeyOtherAccounts), qrCodeURL_(std::move(qrCodeURL)) {}
    const outside::URL& qrCodeURL() const { return qrCodeURL_; }

private:
    outside::URL qrCodeURL_;
};

class HZCredentialRequestCABLEClientViewController : public HZCredentialRequestPaneViewController {
public:
    static constexpr double spacingBelowCodeWithSecurityKey = 12;

    HZCredentialRequestCABLEClientViewController(const JWXAuthorizationPresentationContext& context, std::shared_ptr<const HZCABLELoginChoice> loginChoice,
                                                 std::optional<outside::log::Activity> activity);
    HZCredentialRequestCABLEClientViewController(std::int64_t mode, std::string serviceName, std::uint64_t serviceType,
                                                 std::optional<std::string> destinationSiteForCrossSiteAssertion, std::int64_t cableAuthenticatorRequirement,
                                                 std::shared_ptr<const HZCABLELoginChoice> loginChoice, JWXLoginChoicePtr securityKeyLoginChoice,
                                                 std::optional<outside::log::Activity> activity = std::nullopt);

    std::int64_t mode() const { return mode_; }
    const std::string& serviceName() const { return serviceName_; }
    std::uint64_t serviceType() const { return serviceType_; }
    const std::optional<std::string>& destinationSiteForCrossSiteAssertion() const { return destinationSiteForCrossSiteAssertion_; }
    std::int64_t cableAuthenticatorRequirement() const { return cableAuthenticatorRequirement_; }
    const std::shared_ptr<const HZCABLELoginChoice>& loginChoice() const { return loginChoice_; }
    const JWXLoginChoicePtr& securityKeyLoginChoice() const { return securityKeyLoginChoice_; }

    // The header's subtitle for this pane's mode, service and destination; nothing for any
    // other combination.
    static std::optional<std::string> subtitle(std::int64_t mode, const std::string& serviceName, std::uint64_t serviceType,
                                               const std::optional<std::string>& destinationSite);

    void viewDidLoad() override;
    // The "Use Security Key" button's action.
    void useSecurityKey();
    // Made in viewDidLoad: the code shown and, with a security-key choice, the button.
    const std::shared_ptr<class _HZCABLEQRCodeView>& qrCodeView() const { return qrCodeView_; }
    const std::shared_ptr<HZCredentialRequestButton>& securityKeyButton() const { return securityKeyButton_; }

private:
    std::int64_t mode_;
    std::string serviceName_;
    std::uint64_t serviceType_;
    std::optional<std::string> destinationSiteForCrossSiteAssertion_;
    std::int64_t cableAuthenticatorRequirement_;
    std::shared_ptr<const HZCABLELoginChoice> loginChoice_;
    JWXLoginChoicePtr securityKeyLoginChoice_;
    std::optional<outside::log::Activity> authorizationActivity_;
    std::shared_ptr<class _HZCABLEQRCodeView> qrCodeView_;
    std::shared_ptr<HZCredentialRequestButton> securityKeyButton_;
};

class HZCredentialRequestCABLEConnectingViewController : public HZCredentialRequestPaneViewController {
public:
    static constexpr std::chrono::seconds informativeTextDelay{5};
    static constexpr double minimumHeaderHeight = 300;
    // The side of the small spinning indicator.
    static constexpr double smallSpinnerSide = 16;

    HZCredentialRequestCABLEConnectingViewController() : HZCredentialRequestPaneViewController(false) {}

    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear();
    void viewWillDisappear();

    // The spinning progress indicator beside "Connecting…", of the small control size; it spins
    // from viewWillAppear on.
    struct ActivityIndicator {
        bool isSpinning = false;
        bool operator==(const ActivityIndicator&) const = default;
    };
    // The hint's label once it is shown: its text, and its opacity (0 when it is added, 1 once
    // it has faded in). Nothing before.
    struct InformativeTextLabel {
        std::string text;
        double opacity = 0;
        bool operator==(const InformativeTextLabel&) const = default;
    };

    ActivityIndicator activityIndicator() const { return activityIndicator_.get(); }
    std::optional<InformativeTextLabel> informativeTextLabel() const { return informativeTextLabel_.get(); }
    outside::Observable<std::optional<InformativeTextLabel>>& informativeTextLabelObservable() const { return informativeTextLabel_; }
    bool isSpinning() const { return activityIndicator().isSpinning; }
    bool isInformativeTextShown() const { return informativeTextLabel().has_value(); }
    bool hasInformativeTextTimer() const { return informativeTextTimer_ != nullptr; }

    // The header stack, at least minimumHeaderHeight high, with the spinner and "Connecting…"
    // over it, centred across with the label's baseline on its middle; once shown, the hint at
    // the bottom, on the layout margins.
    outside::ui::Element body(outside::ui::Context& cx) const override;

private:
    void showInformativeText();
    std::shared_ptr<outside::dispatch::Timer> informativeTextTimer_;
    mutable outside::Observable<ActivityIndicator> activityIndicator_;
    mutable outside::Observable<std::optional<InformativeTextLabel>> informativeTextLabel_;
};

class HZCredentialRequestCABLEAuthenticatingViewController : public HZCredentialRequestBasicPaneViewController {
public:
    explicit HZCredentialRequestCABLEAuthenticatingViewController(const JWXAuthorizationPresentationContext& context);
    HZCredentialRequestCABLEAuthenticatingViewController(const std::string& serviceName, std::uint64_t serviceType, bool isRegistrationRequest);
    // The header's title; nothing for a service type other than an app or a website.
    static std::optional<std::string> title(const std::string& serviceName, std::uint64_t serviceType, bool isRegistrationRequest);
};

class HZCredentialRequestEnableBluetoothViewController : public HZCredentialRequestPaneViewController {
public:
    static constexpr double spacingAfterButton = 80;

    HZCredentialRequestEnableBluetoothViewController(const JWXAuthorizationPresentationContext& context, std::optional<outside::log::Activity> activity);
    explicit HZCredentialRequestEnableBluetoothViewController(std::int64_t mode, std::optional<outside::log::Activity> activity = std::nullopt)
        : HZCredentialRequestPaneViewController(false), mode_(mode), authorizationActivity_(std::move(activity)) {}

    std::int64_t mode() const { return mode_; }
    // Called by the "Turn on Bluetooth" button; the pane turns nothing on itself.
    std::function<void()> enableBluetoothHandler;

    // The message for a mode on a device class (1 phone, 3 tablet, anything else this computer).
    static std::optional<std::string> message(std::int64_t mode, std::int64_t deviceClass);

    void viewDidLoad() override;
    void turnOnBluetooth() const;
    // Made in viewDidLoad: the confirm button sub-pane, with the pane's activity, whose button
    // turns Bluetooth on.
    const std::shared_ptr<HZCredentialRequestConfirmButtonSubPane>& confirmButtonSubPane() const { return confirmButtonSubPane_; }
    std::shared_ptr<HZCredentialRequestButton> turnOnButton() const {
        return confirmButtonSubPane_ ? confirmButtonSubPane_->authorizationButton() : nullptr;
    }

private:
    std::int64_t mode_;
    std::optional<outside::log::Activity> authorizationActivity_;
    std::shared_ptr<HZCredentialRequestConfirmButtonSubPane> confirmButtonSubPane_;
};
