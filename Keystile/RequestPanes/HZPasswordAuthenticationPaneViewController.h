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

// A text field that does not show what is typed: what it holds, how it looks, whether it has
// keyboard focus, and its layer, which holds a shake while it runs, with how far the field is
// drawn from its place now (the shake's key frames played on the main queue).
class HZSecureTextField {
public:
    bool translatesAutoresizingMaskIntoConstraints = false;
    // The content type it tells the system it holds, and whether the system may offer saved
    // passwords in it.
    std::string contentType = "password";
    bool allowsPasswordAutoFill = true;
    std::string placeholderString;
    std::int64_t maximumNumberOfLines = 1;
    outside::ui::Font font;

    outside::Observable<std::string> stringValue;
    outside::Observable<bool> isFirstResponder{false};
    const std::shared_ptr<HZViewLayer> layer = std::make_shared<HZViewLayer>();
    outside::Observable<double> offset{0};
    // Counts the shakes, so that a shown field plays each one.
    outside::Observable<std::uint64_t> shakeCount{0};
};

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

    // The secure text field, made when the view loads (nothing before).
    const std::shared_ptr<HZSecureTextField>& secureTextField() const { return secureTextField_; }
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
    std::shared_ptr<HZSecureTextField> secureTextField_;
};
