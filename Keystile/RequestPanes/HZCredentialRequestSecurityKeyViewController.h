// The security-key panes: the texts that ask the user to insert and activate a key (set up,
// sign in with one key, sign in with one of several), and the pane that shows them, or an
// error of the key, under a security-key header. On a phone the texts add that an NFC key can be
// brought near the phone (this platform is a computer, so by default they never do).
//
// Main queue (the pane); the text functions are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Keystile/RequestPanes/HZCredentialRequestPaneViewController.h"
#include "Outside/Marrowin/Support/KRTDevice.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationPresentationContext.h"

enum HZCredentialRequestSecurityKeyCredentialsMode : std::int64_t {
    HZCredentialRequestSecurityKeyCredentialsModeRegistration = 0,
    HZCredentialRequestSecurityKeyCredentialsModeSingleCredential = 1,
    HZCredentialRequestSecurityKeyCredentialsModeMultipleCredentials = 2,
};

struct HZCredentialRequestSecurityKeyStringUtilities {
    static std::int64_t modeForPresentationContext(const JWXAuthorizationPresentationContext& context);
    static std::optional<std::string> titleWithMode(std::int64_t mode);
    static std::optional<std::string> titleWithPresentationContext(const JWXAuthorizationPresentationContext& context);
    // `deviceClass` is the device's class (`KRTDevice`): a phone's texts carry the NFC hint.
    static std::optional<std::string> messageWithMode(std::int64_t mode, const std::string& serviceName, std::int64_t serviceType,
                                                      std::int64_t deviceClass = KRTDevice::currentDevice().deviceClass());
    static std::optional<std::string> messageWithPresentationContext(const JWXAuthorizationPresentationContext& context);
    static std::string activateSecurityKeyAgainMessageText(std::int64_t deviceClass = KRTDevice::currentDevice().deviceClass());
    // A text the caller put in place of a pane's own: present and not empty.
    static std::optional<std::string> override(const std::optional<std::string>& text);
};

class HZCredentialRequestSecurityKeyViewController : public HZCredentialRequestBasicPaneViewController {
public:
    static constexpr std::int64_t noCredentialsErrorCode = 5;

    static std::shared_ptr<HZCredentialRequestSecurityKeyViewController> make(const JWXAuthorizationPresentationContext& context,
                                                                             bool reinsertSecurityKey = false);
    static std::shared_ptr<HZCredentialRequestSecurityKeyViewController> makePresentingError(const JWXAuthorizationPresentationContext& context,
                                                                                            std::int64_t errorCode);
    static std::shared_ptr<HZCredentialRequestSecurityKeyViewController> make(std::int64_t preferredIcon, std::int64_t mode, const std::string& serviceName,
                                                                             std::int64_t serviceType, std::optional<std::string> overrideTitle,
                                                                             std::optional<std::string> overrideSubtitle);
    // No override title; the activate-again text as subtitle when re-inserting, else the mode's message.
    static std::shared_ptr<HZCredentialRequestSecurityKeyViewController> make(std::int64_t preferredIcon, std::int64_t mode, const std::string& serviceName,
                                                                             std::int64_t serviceType, bool reinsertSecurityKey);
    struct ErrorOverrides {
        std::optional<std::string> title, subtitle, noCredentialsErrorTitle, noCredentialsErrorMessage;
    };
    static std::shared_ptr<HZCredentialRequestSecurityKeyViewController> makePresentingError(std::int64_t preferredIcon, std::int64_t mode,
                                                                                            const std::string& serviceName, std::int64_t serviceType,
                                                                                            std::int64_t errorCode, ErrorOverrides overrides = {});

    HZCredentialRequestSecurityKeyViewController(std::int64_t preferredIcon, std::optional<std::string> title, std::optional<std::string> subtitle);
};
