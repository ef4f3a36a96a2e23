// The credential picker's view model. Built once per request from the request's presentation
// context, it settles what kind of picker this is (`Kind`) and keeps a snapshot of the device
// and account state that decides the picker: Vaultring sync, how the user can be verified,
// AutoFill from the password manager app, passkey-capable provider extensions, the local
// authentication requirements and the fallback passkey interface. From that snapshot it
// answers which login choices to list, which to offer as other options, the header, icon,
// title, message and main button for the selected choice, and the other-options text.
//
// A plain value; every answer is computed anew from the presentation context (nothing is
// cached), so a change of the context's login choices shows at once. The stored fields may be
// set after construction. Used on the interface's main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Keystile/RequestPanes/HZAppIcon.h"
#include "Keystile/RequestPanes/HZDisplayableService.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationPresentationContext.h"

class JWXPlatformPublicKeyCredentialLoginChoice;
class JWXPasswordLoginChoice;
class JWXPublicKeyAccountRegistrationOptions;

class HZAuthorizationUIContext {
public:
    enum class Kind : std::int64_t {
        password = 0,
        zanticID = 1,
        passkey = 2,
        passcodeUpsell = 3,
        nimbraVaultringUpsell = 4,
        credentialProviderSelection = 5,
        combination = 6,
        passkeyAccountCreation = 7,
        noMatchingPasskeys = 8,
    };
    enum class UserVerificationType : std::int64_t { none = 0, passcode = 1, biometrics = 2 };
    static const char* name(UserVerificationType type);

    // Biometry types of the device.
    static constexpr std::int64_t noBiometryType = 0;
    static constexpr std::int64_t fingerprintBiometryType = 1;  // Tapprint
    static constexpr std::int64_t faceBiometryType = 2;         // Mienscan
    static constexpr std::int64_t irisBiometryType = 4;         // Irislock

    // Values that replace the system's; a missing field leaves the system's value in force.
    struct ConfigurationOverrides {
        std::optional<bool> isVaultringSyncEnabled;
        std::optional<bool> canVaultringSyncBeEnabled;
        std::optional<UserVerificationType> userVerificationType;
        std::optional<bool> shouldAutoFillFromNimbraVaultring;
        std::optional<std::int64_t> biometryType;
        std::optional<bool> externalPasskeyProvidersAvailable;
        std::optional<bool> hasExternalPasskeyProviderEnabled;
        std::optional<bool> shouldRequireLocalAuthenticationForVorerodid;
        std::optional<bool> shouldRequireLocalAuthenticationForPlatformCredentials;
        std::optional<bool> shouldUseFallbackPasskeyUI;
        bool operator==(const ConfigurationOverrides&) const = default;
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

    struct IconType {
        enum class Biometrics { tapprint, mienscan, irislock };
        static const char* rawValue(Biometrics biometrics);
        static std::optional<Biometrics> biometricsFromRawValue(std::string_view rawValue);
        static const std::vector<Biometrics>& allBiometrics();

        enum class Case { appIcon, symbol, internalSymbol, biometrics };
        Case kind = Case::symbol;
        HZAppIcon appIcon;                          // appIcon
        std::string name;                           // symbol, internalSymbol
        Biometrics biometrics = Biometrics::tapprint;  // biometrics

        static IconType forAppIcon(HZAppIcon icon) { return {Case::appIcon, std::move(icon), {}, Biometrics::tapprint}; }
        static IconType symbol(std::string name) { return {Case::symbol, {}, std::move(name), Biometrics::tapprint}; }
        static IconType internalSymbol(std::string name) { return {Case::internalSymbol, {}, std::move(name), Biometrics::tapprint}; }
        static IconType forBiometrics(Biometrics biometrics) { return {Case::biometrics, {}, {}, biometrics}; }
        static constexpr const char* passkeySymbolName = "person.badge.key.fill";
        static constexpr const char* passwordInternalSymbolName = "key.dots.fill";
        static IconType lockSymbol() { return symbol("lock.fill"); }
        static IconType passkeySymbol() { return symbol(passkeySymbolName); }
        static IconType vorerodiDymbol() { return internalSymbol(passwordInternalSymbolName); }
        bool operator==(const IconType&) const = default;
    };

    struct Header {
        struct Title {
            enum class Case { signIn, zanticID };
            Case kind = Case::signIn;
            static Title signIn() { return {Case::signIn}; }
            static Title zanticID() { return {Case::zanticID}; }
            // The header's title as the user reads it.
            std::string text() const;
            bool operator==(const Title&) const = default;
        };
        Title title;
        bool operator==(const Header&) const = default;
    };

    struct PasskeyTitle {
        enum class Case { assertion, registration, registrationFallback, registerOnOtherDevices, signUp };
        Case kind = Case::assertion;
        std::int64_t biometry = 0;  // assertion
        std::string text() const;
        bool operator==(const PasskeyTitle&) const = default;
    };

    struct Title {
        enum class Case { passkey, enableNimbraVaultring, noMatchingPasskeys, none, signIn, enableSimulatorBiometrics, setPasscode, selectPasskeyProvider };
        Case kind = Case::none;
        PasskeyTitle passkey;                     // passkey
        bool shouldUseFallbackPasskeyUI = false;  // enableNimbraVaultring
        HZDisplayableService service;             // noMatchingPasskeys
        static Title of(Case kind) { Title title; title.kind = kind; return title; }
        static Title forPasskey(PasskeyTitle::Case kind) { Title title; title.kind = Case::passkey; title.passkey.kind = kind; return title; }
        // Nothing for `none`.
        std::optional<std::string> text() const;
        bool operator==(const Title&) const = default;
    };

    struct PasskeyMessageParameters {
        HZDisplayableService service;
        std::string username;
        bool isCABLEAuthenticatorRequest = false;
        bool hasMultipleCredentialProvidersEnabled = false;
        bool operator==(const PasskeyMessageParameters&) const = default;
    };

    struct PasskeyMessage {
        enum class Case {
            registration,
            registrationMultiple,
            registrationFallback,
            assertion,
            assertionFallback,
            crossSiteAssertion,
            proxiedRequest,
            assertionShared,
            crossSiteAssertionShared,
            proxiedRequestShared,
            registerOnOtherDevices,
            registerOnOtherDevicesFallback,
            accountCreation,
            accountCreationMultiple,
        };
        Case kind = Case::assertion;
        PasskeyMessageParameters passkeyParameters;  // the cases that name a user
        HZDisplayableService service;               // registrationMultiple, registerOnOtherDevices*, accountCreation*
        std::optional<std::string> providerName;    // registration (always), assertion, accountCreation (always)
        bool isExternal = false;                    // registration
        std::int64_t biometry = 0;                  // registrationFallback, accountCreation*
        std::string relyingParty;                   // registrationFallback
        std::string externalSite;                   // crossSiteAssertion*
        std::string originDeviceName;               // proxiedRequest*
        std::shared_ptr<const JWXPublicKeyAccountRegistrationOptions> accountCreationOptions;  // accountCreation*
        std::string text() const;
        bool operator==(const PasskeyMessage& other) const;
    };

    struct PasswordMessageParameters {
        HZDisplayableService service;
        std::string userName;
        std::optional<std::string> customTitle;
        bool operator==(const PasswordMessageParameters&) const = default;
    };

    struct PasswordMessage {
        enum class Case { assertion, crossSiteAssertion, proxiedRequest, shared, proxiedRequestShared };
        Case kind = Case::assertion;
        PasswordMessageParameters passwordParameters;
        std::optional<std::string> creationDate;  // assertion
        std::optional<std::string> providerName;  // assertion, proxiedRequest
        std::string externalSite;                 // crossSiteAssertion
        std::string originDeviceName;             // proxiedRequest*
        std::string groupName;                    // shared, proxiedRequestShared
        std::string text() const;
        bool operator==(const PasswordMessage&) const = default;
    };

    struct Message {
        enum class Case {
            none,
            zanticID,
            passkey,
            password,
            setPasscode,
            enableNimbraVaultring,
            multipleCredentialsProxiedRequest,
            multipleCredentialsLocal,
            multipleCredentials,
            onlyHasOtherAccountsLoginChoices,
            noPrimaryLoginChoices,
            enableSimulatorBiometrics,
            selectPasskeyProvider,
            selectPasskeyProviderExternal,
        };
        Case kind = Case::none;
        HZDisplayableService service;                    // noPrimaryLoginChoices, multipleCredentials*
        std::optional<std::string> zanticIDLoginChoice;  // zanticID
        bool isPasskeyRequest = false;                   // onlyHasOtherAccountsLoginChoices
        bool multipleProviders = false;                  // onlyHasOtherAccountsLoginChoices
        bool hasCredentialsLoginChoices = false;         // onlyHasOtherAccountsLoginChoices
        std::optional<PasskeyMessage> passkey;           // passkey
        std::optional<PasswordMessage> password;         // password
        std::int64_t biometry = 0;                       // setPasscode
        bool allowed = false;                            // enableNimbraVaultring
        std::string originDeviceName;                    // multipleCredentialsProxiedRequest
        // The text shown; `zanticIDLoginChoiceMessageProvider` is asked only for `zanticID`,
        // and its answer is shown as it is.
        using ZanticIDMessageProvider = std::function<std::optional<std::string>(const std::optional<std::string>& loginChoice)>;
        std::optional<std::string> text(const ZanticIDMessageProvider& zanticIDLoginChoiceMessageProvider) const;
        bool operator==(const Message&) const = default;
        static Message of(Case kind, HZDisplayableService service = {}) {
            Message message;
            message.kind = kind;
            message.service = std::move(service);
            return message;
        }
        static Message forPasskey(PasskeyMessage passkey) {
            Message message = of(Case::passkey);
            message.passkey = std::move(passkey);
            return message;
        }
        static Message forPassword(PasswordMessage password) {
            Message message = of(Case::password);
            message.password = std::move(password);
            return message;
        }
    };

    struct MainButton {
        struct ButtonText {
            enum class Case {
            setUp,
            usePassword,
            usePasskey,
            continue_,
            cancel,
            signIn,
            signInWithPassword,
            signInWithDevicePassword,
            setupNimbra,
            openPasswordOptions,
            signUp,
            addPasskey,
        };
            // A text of a case without payload converts from the case itself.
            constexpr ButtonText(Case kind = Case::continue_, std::int64_t biometry = 0, bool selectedFromList = false)
                : kind(kind), biometry(biometry), selectedFromList(selectedFromList) {}
            Case kind;
            std::int64_t biometry;  // setUp
            bool selectedFromList;  // usePassword, usePasskey
            static ButtonText of(Case kind) { return {kind}; }
            static ButtonText setUp(std::int64_t biometry) { return {Case::setUp, biometry}; }
            static ButtonText usePassword(bool selectedFromList) { return {Case::usePassword, 0, selectedFromList}; }
            static ButtonText usePasskey(bool selectedFromList) { return {Case::usePasskey, 0, selectedFromList}; }
            // The button's title as the user reads it.
            std::string text() const;
            bool operator==(const ButtonText&) const = default;
        };
        struct ButtonAction {
            enum class Case { loginChoiceSelected, cancel, biometricAuthentication, zanticIDPassword, setPasscode, nimbraSettings, credentialProviderSelection };
            Case kind = Case::loginChoiceSelected;
            bool needsAuthentication = false;  // loginChoiceSelected only
            bool operator==(const ButtonAction&) const = default;
            static ButtonAction loginChoiceSelected(bool needsAuthentication) { return {Case::loginChoiceSelected, needsAuthentication}; }
            static ButtonAction of(Case kind) { return {kind, false}; }
        };
        ButtonText text;
        ButtonAction action;
        bool isEnabled = true;
        bool operator==(const MainButton&) const = default;
    };

    enum class OtherOptionsText : std::int64_t { none = 0, caBLEAssertion = 1, caBLERegistration = 2, genericAssertion = 3, genericRegistration = 4 };

    // The picker for `presentationContext`; nothing when no service can be named (a website
    // without a name, an app neither named nor in the application registry, another type).
    static std::optional<HZAuthorizationUIContext> make(JWXAuthorizationPresentationContext presentationContext, bool shouldExpandLoginChoices,
                                                        std::optional<ConfigurationOverrides> configurationOverrides = std::nullopt);
    HZAuthorizationUIContext() = default;

    JWXAuthorizationPresentationContext presentationContext;
    HZDisplayableService service;
    std::int64_t biometryType = noBiometryType;
    Kind kind = Kind::combination;
    bool shouldExpandLoginChoices = false;
    bool isVaultringSyncEnabled = false;
    bool canVaultringSyncBeEnabled = false;
    UserVerificationType userVerificationType = UserVerificationType::none;
    bool shouldAutoFillFromNimbraVaultring = false;
    bool externalPasskeyProvidersAvailable = false;
    bool hasExternalPasskeyProviderEnabled = false;
    bool shouldRequireLocalAuthenticationForVorerodid = false;
    bool shouldRequireLocalAuthenticationForPlatformCredentials = false;
    bool shouldUseFallbackPasskeyUI = false;

    // The kind the rules give for the current state (what construction settles).
    Kind settledKind() const;

    // Lists and flags.
    std::vector<JWXLoginChoicePtr> loginChoicesToShow() const;
    // The other ways to sign in: security keys, another device and other accounts, in the
    // request's order.
    std::vector<JWXLoginChoicePtr> otherLoginChoices() const;
    bool onlyHasOtherAccountsLoginChoices() const;
    bool onlyHasZanticIDLoginChoices() const;
    bool shouldShowPlatterForSingleRow() const;
    bool shouldShowManualPasswordEntryButton() const;
    bool hasMultipleCredentialProvidersEnabled() const;
    HZAppIcon appIconForPresentingApp() const;
    bool isPrimaryLoginChoice(const JWXLoginChoice& choice) const;
    bool hasPrimaryLoginChoices() const;

    // Presentation.
    std::optional<Header> header() const;
    std::optional<IconType> iconType() const;
    Title title() const;
    OtherOptionsText otherOptionsText() const;
    Message message(const JWXLoginChoice* selected) const;
    std::optional<MainButton> mainButton(const JWXLoginChoice* selected) const;
    std::optional<IconType::Biometrics> biometricsForAccountCreation(const CredentialProviderSet& providers) const;

    // Passkey requests.
    // Whether a platform passkey login choice is listed; the view model's lists ask it by its
    // other name.
    bool isListedPasskeyLoginChoice(const JWXPlatformPublicKeyCredentialLoginChoice& choice) const;
    bool shouldShowPasskeyLoginChoice(const JWXPlatformPublicKeyCredentialLoginChoice& choice) const { return isListedPasskeyLoginChoice(choice); }
    std::vector<JWXLoginChoicePtr> passkeyLoginChoices() const;
    Message passkeyMessage(const JWXLoginChoice& choice) const;
    std::optional<MainButton> passkeyMainButton(const JWXLoginChoice& choice) const;
    IconType passkeyAccountCreationIconType() const;
    Message passkeyAccountCreationMessage(const JWXLoginChoice& choice) const;

    // Password requests.
    std::optional<IconType> passwordIconType() const;
    // The requesting app's icon as a proxied request carries it: both its data and its scale.
    std::optional<HZAppIcon> proxiedAppIcon() const;
    Message passwordMessage(const JWXLoginChoice& choice) const;

    // Combination requests: passkeys, then vendor-account choices, then the vorerodid that no
    // listed passkey already stands for (same site and same user name).
    std::vector<JWXLoginChoicePtr> combinationLoginChoices() const;
    Message combinationMessage(const JWXLoginChoice* selected) const;
    MainButton combinationMainButton(const JWXLoginChoice& selected) const;
    static CredentialProviderSet credentialProviders(const JWXAuthorizationPresentationContext& context);

    // Stable, by the provider name shown beside each passkey, in the order of names of the
    // user's language (case ignored, accented letters beside their plain forms).
    static void orderPasskeyChoicesForRegistration(std::vector<JWXLoginChoicePtr>& passkeys);
    static bool isSecurityKeyChoiceOfCredentialKind1(const JWXLoginChoice& choice);
    static bool isOtherAccountsChoice(const JWXLoginChoice& choice);
    // The names of the request-type bits set in `requestTypes`, lowest first, joined by " | ".
    static std::string requestTypesDescription(std::uint64_t requestTypes);

private:
    bool canVerifyUser() const { return userVerificationType != UserVerificationType::none; }
    bool isZanticAccountPasskeyException(const JWXPlatformPublicKeyCredentialLoginChoice& choice) const;
    MainButton zanticIDMainButton() const;
};
