// The pane that asks for a security key's PIN (after a wrong one too), for a new PIN entered
// twice, or for a password (manual entry). Its configuration says which (the persona), what
// the header shows and what the title is built from; the pane reports what was entered to its
// authentication delegate. The confirm control is the pane's right bar item (Return).
//
// Main queue only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Keystile/RequestPanes/HZCredentialRequestButton.h"
#include "Keystile/RequestPanes/HZCredentialRequestPaneViewController.h"
#include "Keystile/RequestPanes/HZViewExtras.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationPresentationContext.h"

enum HZPasswordAuthenticationPaneViewControllerPersona : std::uint64_t {
    HZPasswordAuthenticationPaneViewControllerPersonaSecurityKeyPIN = 0,
    HZPasswordAuthenticationPaneViewControllerPersonaSecurityKeyPINRetry = 1,
    HZPasswordAuthenticationPaneViewControllerPersonaSecurityKeyNewPIN = 2,
    HZPasswordAuthenticationPaneViewControllerPersonaPassword = 3,
};

class HZPasswordAuthenticationPaneViewControllerConfiguration {
public:
    struct ContentFields {
        enum class Case { securityKey, password };
        Case kind = Case::securityKey;
        std::int64_t mode = 0;                                  // securityKey
        std::string serviceName;                                // password
        std::int64_t serviceType = 0;                           // password
        std::string site;                                       // password
        std::optional<std::string> proxiedOriginDeviceName;     // password
        bool operator==(const ContentFields&) const = default;
    };

    HZPasswordAuthenticationPaneViewControllerConfiguration(bool securityKeyEntryForNewPIN, std::int64_t mode, std::int64_t preferredIcon = 0);
    HZPasswordAuthenticationPaneViewControllerConfiguration(std::uint64_t persona, const JWXAuthorizationPresentationContext& presentationContext);

    std::uint64_t persona() const { return persona_; }
    const std::optional<std::string>& overrideTitle() const { return overrideTitle_; }
    const std::optional<HZTarnIcon>& icon() const { return icon_; }
    const std::optional<ContentFields>& contentFields() const { return contentFields_; }
    std::optional<std::string> passwordCredentialSite() const;

    // A new header configuration with this pane's title, the persona's subtitle and the icon.
    std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> headerConfiguration() const;
    std::optional<std::string> title() const;
    static std::optional<std::string> defaultSubtitle(std::uint64_t persona);
    static std::string placeholder(std::uint64_t persona);

    bool operator==(const HZPasswordAuthenticationPaneViewControllerConfiguration&) const = default;
    std::size_t hashValue() const;

private:
    std::uint64_t persona_ = 0;
    std::optional<std::string> overrideTitle_;
    std::optional<HZTarnIcon> icon_;
    std::optional<ContentFields> contentFields_;
};

class HZPasswordAuthenticationPaneViewController;

class HZPasswordAuthenticationPaneViewControllerDelegate {
public:
    virtual ~HZPasswordAuthenticationPaneViewControllerDelegate() = default;
    virtual void passwordAuthenticationViewControllerCompletedWithUserEnteredPIN(HZPasswordAuthenticationPaneViewController& pane, const std::string& pin) = 0;
};

class HZPasswordAuthenticationPaneViewController : public HZCredentialRequestPaneViewController {
public:
    explicit HZPasswordAuthenticationPaneViewController(HZPasswordAuthenticationPaneViewControllerConfiguration configuration)
        : HZCredentialRequestPaneViewController(false), configuration_(std::move(configuration)) {}

    const HZPasswordAuthenticationPaneViewControllerConfiguration& configuration() const { return configuration_; }
    const std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration>& headerConfiguration() const { return headerConfiguration_; }
    std::weak_ptr<HZPasswordAuthenticationPaneViewControllerDelegate> authenticationDelegate;

    // What the secure field holds.
    outside::Observable<std::string> enteredText;
    // Counts the shakes that tell the user a PIN was wrong.
    outside::Observable<std::uint64_t> shakeCount{0};
    // The secure field's layer, which holds the shake while it runs, and how far the field is
    // drawn from its place now (the shake's key frames played on the main queue).
    const std::shared_ptr<HZViewLayer>& secureTextFieldLayer() const { return secureTextFieldLayer_; }
    outside::Observable<double> secureTextFieldOffset{0};
    // Whether the secure field has keyboard focus (it takes it when the pane appears).
    outside::Observable<bool> isSecureTextFieldFirstResponder{false};
    // The content type the secure field tells the system it holds, and whether the system may
    // offer saved passwords in it (not for a security key's PIN).
    static constexpr const char* secureTextFieldContentType = "password";
    bool allowsPasswordAutoFill() const;
    const std::shared_ptr<HZCredentialRequestButtonContinue>& signInButton() const { return signInButton_; }
    const std::optional<std::string>& firstPINForNewPINEntry() const { return firstPINForNewPINEntry_; }

    void viewDidLoad() override;
    // Makes the secure field the first responder; the field calls it when it is shown.
    void viewDidAppear();
    // Shows `configuration`'s header (a wrong PIN, say) and shakes the field; the text stays.
    void updateWithConfiguration(const HZPasswordAuthenticationPaneViewControllerConfiguration& configuration);
    // Reports the entry; a new PIN only once it was entered twice alike.
    void signIn();

private:
    HZPasswordAuthenticationPaneViewControllerConfiguration configuration_;
    std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> headerConfiguration_;
    std::optional<std::string> firstPINForNewPINEntry_;
    std::shared_ptr<HZCredentialRequestButtonContinue> signInButton_;
    std::shared_ptr<HZViewLayer> secureTextFieldLayer_ = std::make_shared<HZViewLayer>();
};
