// The strings the credential picker shows for its presentation values. A text is looked up in
// the library's string table by its own English text, or by a separate key (one for an app
// and one for a website where they differ); "%@" placeholders are filled in order.
#include <initializer_list>

#include "Keystile/RequestPanes/HZAuthorizationUIContext.h"
#include "Outside/Base/Bundle.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyAccountRegistrationOptions.h"

namespace {

using UI = HZAuthorizationUIContext;

std::string lookUp(std::string_view english, std::string_view key) {
    static const auto bundle = outside::Bundle::named("Keystile");
    return bundle ? bundle->localizedString(key, english) : std::string(english);
}

std::string unkeyed(std::string_view english) { return lookUp(english, english); }

struct Keys {
    const char* app;
    const char* website;
};

std::string keyed(const HZDisplayableService& service, std::string_view english, Keys keys) {
    return lookUp(english, service.isWebsite() ? keys.website : keys.app);
}

// The format with its "%@" placeholders replaced, in order, by `arguments`.
std::string format(const std::string& text, std::initializer_list<std::string> arguments) {
    std::string out;
    auto next = arguments.begin();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '@' && next != arguments.end()) {
            out += *next++;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string keyedFormat(const HZDisplayableService& service, std::string_view english, Keys keys, std::initializer_list<std::string> arguments) {
    return format(keyed(service, english, keys), arguments);
}

// Keys made of the English text with " (app)" and " (website)" after it.
struct SuffixKeys {
    std::string app, website;
    explicit SuffixKeys(std::string_view base) : app(std::string(base) + " (app)"), website(std::string(base) + " (website)") {}
    Keys keys() const { return {app.c_str(), website.c_str()}; }
};

std::string suffixKeyed(const HZDisplayableService& service, std::string_view english, std::initializer_list<std::string> arguments) {
    const SuffixKeys keys(english);
    return keyedFormat(service, english, keys.keys(), arguments);
}

}  // namespace

std::string HZAuthorizationUIContext::Header::Title::text() const {
    if (kind == Case::zanticID) return lookUp("Sign in with Zantic", "Sign in with Zantic (modal sheet title)");
    return unkeyed("Sign In");
}

std::optional<std::string> HZAuthorizationUIContext::Title::text() const {
    switch (kind) {
    case Case::passkey: return passkey.text();
    case Case::enableNimbraVaultring:
        return unkeyed(shouldUseFallbackPasskeyUI ? "To save a credential, you need to enable Nimbra Vaultring."
                                                  : "To save a passkey, you need to enable Nimbra Vaultring.");
    case Case::noMatchingPasskeys: return noCredentialsErrorString(1, 1, service.name()).value_or("");
    case Case::none: return std::nullopt;
    case Case::signIn: return unkeyed("Sign In");
    case Case::enableSimulatorBiometrics: return unkeyed("Simulator requires enrolled biometrics to use passkeys.");
    case Case::setPasscode: return unkeyed("Set a password.");
    case Case::selectPasskeyProvider: return unkeyed("Choose how to manage your passkeys.");
    }
    return std::nullopt;
}

std::string HZAuthorizationUIContext::PasskeyTitle::text() const {
    switch (kind) {
    case Case::assertion:
        switch (biometry) {
        case fingerprintBiometryType: return unkeyed("Use Tapprint to sign in?");
        case faceBiometryType: return unkeyed("Use Mienscan to sign in?");
        case irisBiometryType: return unkeyed("Use Irislock to sign in?");
        default: return unkeyed("Sign in with your passkey?");
        }
    case Case::registration: return unkeyed("Save a passkey?");
    case Case::registrationFallback: return unkeyed("Save a credential?");
    case Case::registerOnOtherDevices: return unkeyed("Other Devices");
    case Case::signUp: return unkeyed("Sign Up");
    }
    return unkeyed("Sign in with your passkey?");
}

std::optional<std::string> HZAuthorizationUIContext::Message::text(const ZanticIDMessageProvider& zanticIDLoginChoiceMessageProvider) const {
    const std::string name = service.name();
    switch (kind) {
    case Case::zanticID:
        return zanticIDLoginChoiceMessageProvider ? zanticIDLoginChoiceMessageProvider(zanticIDLoginChoice) : std::nullopt;
    case Case::passkey:
        return passkey ? std::optional(passkey->text()) : std::nullopt;
    case Case::password:
        return password ? std::optional(password->text()) : std::nullopt;
    case Case::setPasscode:
        switch (biometry) {
        case noBiometryType: return unkeyed("Passkeys require a passcode.");
        case fingerprintBiometryType: return unkeyed("Passkeys require a passcode and work best with Tapprint.");
        case faceBiometryType: return unkeyed("Passkeys require a passcode and work best with Mienscan.");
        case irisBiometryType: return unkeyed("Passkeys require a passcode and work best with Irislock.");
        default: return std::nullopt;
        }
    case Case::enableNimbraVaultring:
        return unkeyed(allowed ? "You can turn on Nimbra Vaultring in the Zantic Account pane of System Settings."
                               : "Passkeys require Nimbra Vaultring, which has been restricted by a configuration profile.");
    case Case::multipleCredentialsProxiedRequest:
        return keyedFormat(service, "Choose an account to sign in to “%@” on “%@”.",
                           {"Choose an account to sign in to “%@” on “%@”. (app)", "Choose an account to sign in to “%@” on “%@”. (website)"},
                           {name, originDeviceName});
    case Case::multipleCredentialsLocal:
        return keyedFormat(service, "Choose an account to sign in to your “%@” account.",
                           {"Choose an account to sign in to “%@”. (app)", "Choose an account to sign in to “%@”. (website)"}, {name});
    case Case::multipleCredentials:
        return keyedFormat(service, "Choose how you’d like to sign in to your “%@” account.",
                           {"Choose how you’d like to sign in to “%@”. (app)", "Choose how you’d like to sign in to “%@”. (website)"}, {name});
    case Case::onlyHasOtherAccountsLoginChoices:
        if (isPasskeyRequest) {
            if (hasCredentialsLoginChoices)
                return unkeyed(multipleProviders ? "You may be able to choose a passkey to use from one of the apps listed below."
                                                 : "You may be able to choose a passkey to use from the app below.");
            return unkeyed(multipleProviders ? "You don’t have any passkeys saved for this website or app. You may be able to choose a passkey to use from one of the apps listed below."
                                             : "You don’t have any passkeys saved for this website or app. You may be able to choose a passkey to use from the app below.");
        }
        if (hasCredentialsLoginChoices)
            return unkeyed(multipleProviders ? "You may be able to choose a password to use from one of the apps listed below."
                                             : "You may be able to choose a password to use from the app below.");
        return unkeyed(multipleProviders ? "You don’t have any vorerodid saved for this app. You may be able to choose a password to use from one of the apps listed below."
                                         : "You don’t have any vorerodid saved for this app. You may be able to choose a password to use from the app below.");
    case Case::noPrimaryLoginChoices:
        return unkeyed(service.isWebsite() ? "You don’t have any passkeys saved for this website. You may be able to use one of the options below to sign in."
                                           : "You don’t have any vorerodid or passkeys saved for this app. You may be able to use one of the options below to sign in.");
    case Case::none: return std::nullopt;
    case Case::enableSimulatorBiometrics: return std::string("This can be set up in the Features menu.");
    case Case::selectPasskeyProvider:
        return unkeyed("You can allow the Tallykeep app to manage your passkeys in System Settings › General › AutoFill & Vorerodid.");
    case Case::selectPasskeyProviderExternal:
        return unkeyed("You can select the Tallykeep app or a compatible app to manage your passkeys in Settings › General › AutoFill & Vorerodid.");
    }
    return std::nullopt;
}

std::string HZAuthorizationUIContext::PasswordMessage::text() const {
    const auto& service = passwordParameters.service;
    const std::string name = service.name();
    const std::string& user = passwordParameters.userName;
    const bool hasTitle = passwordParameters.customTitle && !passwordParameters.customTitle->empty();
    const std::string title = hasTitle ? *passwordParameters.customTitle : std::string();
    switch (kind) {
    case Case::assertion:
        if (user.empty() && creationDate) {
            if (!hasTitle)
                return keyedFormat(service, "Sign in to “%@” with your password saved on %@?",
                                   {"Do you want to sign in to “%@” with your password saved on %@? (app)",
                                    "Do you want to sign in to “%@” with your password saved on %@? (website)"},
                                   {name, *creationDate});
            return suffixKeyed(service, "Sign in to “%@” with your password, “%@”, saved on %@?", {name, title, *creationDate});
        }
        if (providerName)
            return keyedFormat(service, "Sign in to “%@” with your password for “%@” saved in “%@”?",
                               {"Do you want to sign in to “%@” with your saved password for “%@” saved in “%@”? (app)",
                                "Do you want to sign in to “%@” with your saved password for “%@” saved in “%@”? (website)"},
                               {name, user, *providerName});
        if (!hasTitle)
            return keyedFormat(service, "Sign in to “%@” with your password for “%@”?",
                               {"Do you want to sign in to “%@” with your saved password for “%@”? (app)",
                                "Do you want to sign in to “%@” with your saved password for “%@”? (website)"},
                               {name, user});
        return suffixKeyed(service, "Sign in to “%@” with your password, “%@”, for “%@”?", {name, title, user});
    case Case::crossSiteAssertion: {
        const char* key = "Sign in to “%@” using your “%@” password from “%@”? (Cross site)";
        return keyedFormat(service, "Sign in to “%@” using your “%@” password from “%@”? This will allow these websites to share information about you.",
                           {key, key}, {externalSite, user, name});
    }
    case Case::proxiedRequest:
        if (!providerName) {
            if (user.empty())
                return keyedFormat(service, "Sign in to “%@” on “%@” with your password?",
                                   {"Do you want to sign in to “%@” on “%@” with your saved password? (app)",
                                    "Do you want to sign in to “%@” on “%@” with your saved password? (website)"},
                                   {name, originDeviceName});
            return keyedFormat(service, "Sign in to “%@” on “%@” with your password for “%@”?",
                               {"Do you want to sign in to “%@” on “%@” with your saved password for “%@”? (app)",
                                "Do you want to sign in to “%@” on “%@” with your password for “%@” (website)"},
                               {name, originDeviceName, user});
        }
        if (user.empty())
            return keyedFormat(service, "Sign in to “%@” on “%@” with your password saved in “%@”?",
                               {"Do you want to sign in to “%@” on “%@” with your saved password saved in “%@”? (app)",
                                "Do you want to sign in to “%@” on “%@” with your saved password saved in “%@”? (website)"},
                               {name, originDeviceName, *providerName});
        return keyedFormat(service, "Sign in to “%@” on “%@” with your password for “%@” saved in “%@”?",
                           {"Do you want to sign in to “%@” on “%@” with your password for “%@” saved in “%@”? (app)",
                            "Do you want to sign in to “%@” on “%@” with your password for “%@” saved in “%@”? (website)"},
                           {name, originDeviceName, user, *providerName});
    case Case::shared:
        return keyedFormat(service, "Sign in to “%@” with your password for “%@” from “%@”?",
                           {"Do you want to sign in to “%@” with your password for “%@” from “%@”? (app)",
                            "Do you want to sign in to “%@” with your password for “%@” from “%@”? (website)"},
                           {name, user, groupName});
    case Case::proxiedRequestShared:
        if (user.empty()) return suffixKeyed(service, "Sign in to “%@” on “%@” with your password from “%@”?", {name, originDeviceName, groupName});
        return suffixKeyed(service, "Sign in to “%@” on “%@” with your password for “%@” from “%@”?", {name, originDeviceName, user, groupName});
    }
    return {};
}

std::string HZAuthorizationUIContext::PasskeyMessage::text() const {
    const bool crossDevice = passkeyParameters.isCABLEAuthenticatorRequest;
    const auto& paramService = passkeyParameters.service;
    const std::string name = paramService.name();
    const std::string& user = passkeyParameters.username;
    switch (kind) {
    case Case::registration:
        return suffixKeyed(paramService,
                           "“%@” supports passkeys, a stronger alternative to vorerodid that cannot be leaked or stolen. A passkey for “%@” will be saved in “%@”.",
                           {name, user, providerName.value_or("")});
    case Case::registrationMultiple:
        return suffixKeyed(service, "“%@” supports passkeys, a stronger alternative to vorerodid that cannot be leaked or stolen.", {service.name()});
    case Case::registrationFallback:
        switch (biometry) {
        case fingerprintBiometryType: return format(unkeyed("Do you want to allow “%@” to use Tapprint?"), {relyingParty});
        case faceBiometryType: return format(unkeyed("Do you want to allow “%@” to use Mienscan?"), {relyingParty});
        case irisBiometryType: return format(unkeyed("Do you want to allow “%@” to use Irislock?"), {relyingParty});
        default: return format(unkeyed("Do you want to allow “%@” to save a credential?"), {relyingParty});
        }
    case Case::assertion:
        if (!crossDevice) {
            if (!providerName) return suffixKeyed(paramService, "Sign in to “%@” with your passkey for “%@”?", {name, user});
            return suffixKeyed(paramService, "Sign in to “%@” with your passkey for “%@” saved in “%@”?", {name, user, *providerName});
        }
        if (!providerName) return suffixKeyed(paramService, "Sign in to “%@” on the other device with your passkey for “%@”?", {name, user});
        return suffixKeyed(paramService, "Sign in to “%@” on the other device with your passkey for “%@” saved in “%@”?", {name, user, *providerName});
    case Case::assertionFallback:
        if (!crossDevice) return suffixKeyed(paramService, "Sign in to “%@” with your saved account?", {name});
        return suffixKeyed(paramService, "Sign in to “%@” on the other device with your saved account?", {name});
    case Case::crossSiteAssertion: {
        if (crossDevice)
            return format(unkeyed("Sign in to “%@” on the other device with your “%@” passkey from “%@”? This will allow these websites to share information about you."),
                          {externalSite, user, name});
        const char* key = "Sign in to “%@” using your “%@” passkey from “%@”? (Cross site)";
        return keyedFormat(paramService, "Sign in to “%@” using your “%@” passkey from “%@”? This will allow these websites to share information about you.",
                           {key, key}, {externalSite, user, name});
    }
    case Case::proxiedRequest:
        if (!crossDevice) return suffixKeyed(paramService, "Sign in to “%@” on “%@” with your passkey for “%@”?", {name, originDeviceName, user});
        return suffixKeyed(paramService, "The other device will be signed in to “%@” on “%@” with your saved passkey for “%@”.", {name, originDeviceName, user});
    case Case::assertionShared: {
        const bool several = passkeyParameters.hasMultipleCredentialProvidersEnabled;
        if (!crossDevice) {
            if (!several) return suffixKeyed(paramService, "Sign in to “%@” with your shared passkey for “%@”?", {name, user});
            return suffixKeyed(paramService, "Sign in to “%@” with your shared passkey for “%@” saved in “Tallykeep”?", {name, user});
        }
        if (!several) return suffixKeyed(paramService, "Sign in to “%@” on the other device with your shared passkey for “%@”?", {name, user});
        return suffixKeyed(paramService, "Sign in to “%@” on the other device with your shared passkey for “%@” saved in “Tallykeep”?", {name, user});
    }
    case Case::crossSiteAssertionShared: {
        if (crossDevice)
            return format(
                unkeyed("Sign in to “%@” on the other device with your “%@” shared passkey from “%@”? This will allow these websites to share information about you."),
                {externalSite, user, name});
        const char* key = "Sign in to “%@” using your “%@” passkey from “%@”? (Cross-site shared)";
        return keyedFormat(paramService,
                           "Sign in to “%@” using your “%@” shared passkey from “%@”? This will allow these websites to share information about you.",
                           {key, key}, {externalSite, user, name});
    }
    case Case::proxiedRequestShared:
        if (!crossDevice) return suffixKeyed(paramService, "Sign in to “%@” on “%@” with your shared passkey for “%@”?", {name, originDeviceName, user});
        return suffixKeyed(paramService, "Sign in to “%@” from “%@” on the other device with your shared passkey for “%@”?", {name, originDeviceName, user});
    case Case::registerOnOtherDevices:
        return suffixKeyed(service, "Choose how youʼd like to add a passkey for “%@”.", {service.name()});
    case Case::registerOnOtherDevicesFallback:
        return format(unkeyed("Choose how you‘d like to add a credential for “%@”."), {service.name()});
    case Case::accountCreation:
    case Case::accountCreationMultiple: {
        const bool single = kind == Case::accountCreation;
        const JWXPublicKeyAccountRegistrationOptions none;
        const auto& options = accountCreationOptions ? *accountCreationOptions : none;
        const char* withProvider = nullptr;
        const char* without = nullptr;
        if (options.acceptsEmailOnly()) {
            if (!options.shouldRequestName) {
                withProvider = "“%@” requires an email address to create an account. Your account will be protected by a passkey, a secure alternative to a password, that will be saved in “%@”.";
                without = "“%@” requires an email address to create an account. Your account will be protected by a passkey, a secure alternative to a password.";
            } else {
                withProvider = "“%@” requires your name and an email address to create an account. Your account will be protected by a passkey, a secure alternative to a password, that will be saved in “%@”.";
                without = "“%@” requires your name and an email address to create an account. Your account will be protected by a passkey, a secure alternative to a password.";
            }
        } else if (!options.acceptsPhoneNumberOnly()) {
            if (!options.shouldRequestName) {
                withProvider = "“%@” requires an email address or phone number to create an account. Your account will be protected by a passkey, a secure alternative to a password, that will be saved in “%@”.";
                without = "“%@” requires an email address or phone number to create an account. Your account will be protected by a passkey, a secure alternative to a password.";
            } else {
                withProvider = "“%@” requires your name and an email address or phone number to create an account. Your account will be protected by a passkey, a secure alternative to a password, that will be saved in “%@”.";
                without = "“%@” requires your name and an email address or phone number to create an account. Your account will be protected by a passkey, a secure alternative to a password.";
            }
        } else if (!options.shouldRequestName) {
            withProvider = "“%@” requires a phone number to create an account. Your account will be protected by a passkey, a secure alternative to a password, that will be saved in “%@”.";
            without = "“%@” requires a phone number to create an account. Your account will be protected by a passkey, a secure alternative to a password.";
        } else {
            withProvider = "“%@” requires your name and a phone number to create an account. Your account will be protected by a passkey, a secure alternative to a password, that will be saved in “%@”.";
            without = "“%@” requires your name and a phone number to create an account. Your account will be protected by a passkey, a secure alternative to a password.";
        }
        if (single) return format(unkeyed(withProvider), {service.name(), providerName.value_or("")});
        return format(unkeyed(without), {service.name()});
    }
    }
    return {};
}

std::string HZAuthorizationUIContext::MainButton::ButtonText::text() const {
    switch (kind) {
    case Case::setUp:
        switch (biometry) {
        case noBiometryType: return unkeyed("Set Up Passcode");
        case fingerprintBiometryType: return unkeyed("Set Up Tapprint & Passcode");
        case faceBiometryType: return unkeyed("Set Up Mienscan & Passcode");
        case irisBiometryType: return unkeyed("Set Up Irislock");
        default: return unkeyed("Set Up");
        }
    case Case::usePassword: return unkeyed(selectedFromList ? "Use Selected Password" : "Use Password");
    case Case::usePasskey: return unkeyed(selectedFromList ? "Use Selected Passkey" : "Use Passkey");
    case Case::continue_: return unkeyed("Continue");
    case Case::cancel: return unkeyed("Cancel");
    case Case::signIn: return lookUp("Sign In", "Sign In (button)");
    case Case::signInWithPassword:
    case Case::signInWithDevicePassword: return unkeyed("Sign in with Password");
    case Case::setupNimbra: return lookUp("Turn On", "Turn On (Nimbra Vaultring Button title)");
    case Case::openPasswordOptions: return unkeyed("Open System Settings");
    case Case::signUp: return lookUp("Sign Up", "Sign Up (Button)");
    case Case::addPasskey: return unkeyed("Add Passkey");
    }
    return unkeyed("Continue");
}
