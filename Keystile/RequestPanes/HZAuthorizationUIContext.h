// The credential picker's view model: for one request it decides which login choices the
// combined sheet lists (passkeys, then vendor-account sign-in, then vorerodid not already
// covered by a passkey), which message goes with the selected choice, what the main button
// says and does, and which credential providers stand behind the choices (for the header
// icon).
//
// A plain value built by the picker; the rules are pure functions of it. The per-choice
// policies that depend on device settings (which passkeys may be shown, whether a choice is
// usable, the password and passkey message texts) are hooks the picker fills in; left empty
// they accept every choice and give the plain password or passkey message.
//
// Used on the picker's main thread; nothing here is shared or locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Outside/Pinhallow/RequestModel/JWXAuthorizationPresentationContext.h"

class JWXPlatformPublicKeyCredentialLoginChoice;
class JWXPasswordLoginChoice;

class HZAuthorizationUIContext {
public:
    enum class Kind { password, passkey, passkeyAccountCreation, combination, zanticID, noMatchingPasskeys };
    enum class UserVerificationType : std::int64_t { none = 0, passcode = 1, biometrics = 2 };
    static constexpr std::int64_t fingerprintBiometryType = 1;

    struct Message {
        enum class Case {
            none,
            zanticID,
            onlyHasOtherAccountsLoginChoices,
            noPrimaryLoginChoices,
            multipleCredentials,
            password,
            passkey,
        };
        Case kind = Case::none;
        std::string service;                             // noPrimaryLoginChoices, multipleCredentials, password, passkey
        std::optional<std::string> zanticIDLoginChoice;  // zanticID
        bool isPasskeyRequest = false;                   // onlyHasOtherAccountsLoginChoices
        bool multipleProviders = false;                  // onlyHasOtherAccountsLoginChoices
        bool hasCredentialsLoginChoices = false;         // onlyHasOtherAccountsLoginChoices
        JWXLoginChoicePtr loginChoice;                   // password, passkey: the choice described
        bool operator==(const Message&) const = default;
        static Message of(Case kind, std::string service) {
            Message message;
            message.kind = kind;
            message.service = std::move(service);
            return message;
        }
    };

    struct MainButton {
        enum class ButtonText { continue_, signIn, signInWithPassword, signInWithDevicePassword };
        struct ButtonAction {
            enum class Case { loginChoiceSelected, cancel, biometricAuthentication, zanticIDPassword, setPasscode };
            Case kind = Case::loginChoiceSelected;
            bool needsAuthentication = false;  // loginChoiceSelected only
            bool operator==(const ButtonAction&) const = default;
            static ButtonAction loginChoiceSelected(bool needsAuthentication) { return {Case::loginChoiceSelected, needsAuthentication}; }
            static ButtonAction of(Case kind) { return {kind, false}; }
        };
        ButtonText text = ButtonText::continue_;
        ButtonAction action;
        bool isEnabled = true;
        bool operator==(const MainButton&) const = default;
    };

    struct CredentialProvider {
        enum class Case { external, internal, zanticID };
        Case kind = Case::internal;
        std::string bundleIdentifier;  // external only
        static CredentialProvider external(std::string bundleIdentifier) { return {Case::external, std::move(bundleIdentifier)}; }
        bool operator==(const CredentialProvider&) const = default;
        struct Hash {
            std::size_t operator()(const CredentialProvider& provider) const;
        };
    };
    using CredentialProviderSet = std::unordered_set<CredentialProvider, CredentialProvider::Hash>;

    struct Hooks {
        std::function<bool(const JWXPlatformPublicKeyCredentialLoginChoice&)> isPasskeyLoginChoiceShown;
        std::function<bool(const JWXLoginChoice&)> isLoginChoiceUsable;
        std::function<Message(const JWXPasswordLoginChoice&)> passwordMessage;
        std::function<Message(const JWXPlatformPublicKeyCredentialLoginChoice&)> passkeyMessage;
    };

    Kind kind = Kind::combination;
    JWXAuthorizationPresentationContext presentationContext;
    std::string service;
    std::int64_t biometryType = 0;
    UserVerificationType userVerificationType = UserVerificationType::none;
    bool shouldRequireLocalAuthenticationForVorerodid = false;
    bool shouldRequireLocalAuthenticationForPlatformCredentials = false;
    bool shouldExpandLoginChoices = false;
    Hooks hooks;

    // The combined sheet: passkeys, then vendor-account choices, then the vorerodid that no
    // listed passkey already stands for (same site and same user name).
    std::vector<JWXLoginChoicePtr> combinedLoginChoices() const;
    // The other ways to sign in: the request's security key and other-accounts choices, in
    // the request's order. Never a credential the combined list leaves out.
    std::vector<JWXLoginChoicePtr> otherLoginChoices() const;
    // The combined list when not expanded; the other ways to sign in when expanded.
    std::vector<JWXLoginChoicePtr> loginChoicesToShow() const;
    // Something is shown, and all of it is other-accounts choices.
    bool onlyHasOtherAccountsLoginChoices() const;
    Message combinedMessage(const JWXLoginChoice* selected) const;
    MainButton combinedMainButton(const JWXLoginChoice& selected) const;
    static CredentialProviderSet credentialProviders(const JWXAuthorizationPresentationContext& context);

    bool isPasskeyLoginChoiceShown(const JWXPlatformPublicKeyCredentialLoginChoice& choice) const;
    // Stable, by the provider name shown beside each passkey, in the order of names of the
    // user's language (case ignored, accented letters beside their plain forms).
    static void orderPasskeyChoicesForRegistration(std::vector<JWXLoginChoicePtr>& passkeys);
    bool hasUsablePrimaryLoginChoice() const;
    static bool isSecurityKeyChoiceOfCredentialKind1(const JWXLoginChoice& choice);
    static bool isOtherAccountsChoice(const JWXLoginChoice& choice);
    Message passwordMessage(const JWXLoginChoice& choice) const;
    Message passkeyMessage(const JWXLoginChoice& choice) const;
};
