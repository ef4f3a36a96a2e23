// Building the credential picker's view model: the effective overrides, the snapshot of the
// device and account state, the service, the kind, the expansion rule and the configuration log.
#include <algorithm>
#include <utility>

#include "Keystile/RequestPanes/HZAuthorizationUIContext.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Marrowin/Support/KRTVaultringSyncingMonitor.h"
#include "Outside/Pinhallow/RequestModel/HZDevice.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

namespace {

using UI = HZAuthorizationUIContext;
using Kind = UI::Kind;
using Overrides = UI::ConfigurationOverrides;
using outside::log::Pub;

// Returns the override when one is present and calls read only when it is absent. The test is on
// presence, not on the value, so an override of false wins over a device reading of true. Because
// read is a callable, a fully overridden configuration does not touch the monitors and managers
// behind these readings.
template <typename T, typename Read>
T valueOr(const std::optional<T>& override, Read&& read) {
    return override ? *override : std::forward<Read>(read)();
}

// Translates test options into the same override structure a caller could pass to make(). Members
// not assigned here stay empty, so make() reads them from the live system;
// canVaultringSyncBeEnabled is one of these.
Overrides overridesFromTestOptions(const JWXCredentialRequestTestOptions& options) {
    KRTLog::authorization().info("Applying test options: {}", {Pub(options.description())});
    Overrides overrides;
    overrides.isVaultringSyncEnabled = options.isVaultringSyncEnabled;
    overrides.shouldAutoFillFromNimbraVaultring = options.shouldAutoFillFromNimbraVaultring;
    // A biometry type equal to noBiometryType is handled like an absent one and falls through to
    // the passcode test. With a fingerprint type and hasPasscode false the result is still
    // biometrics, since the passcode option is looked at only in the other branch. If neither
    // option decides, userVerificationType stays empty and the device is asked.
    if (options.biometryType && *options.biometryType != UI::noBiometryType) {
        overrides.userVerificationType = UI::UserVerificationType::biometrics;
        overrides.biometryType = *options.biometryType;
    } else if (options.hasPasscode) {
        overrides.userVerificationType = *options.hasPasscode ? UI::UserVerificationType::passcode : UI::UserVerificationType::none;
    }
    return overrides;
}

// Goes through the list from extensionsSync(), whereas hasExternalPasskeyProviderEnabled asks
// about enabled extensions. The null test comes first in the lambda because the pointer is
// dereferenced right after it. An empty list gives false.
bool someExtensionSupportsPasskeys() {
    const auto manager = XJCredentialProviderExtensionManager::sharedManager();
    const auto extensions = manager->extensionsSync();
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const outside::desktop::ExtensionPtr& extension) { return extension && manager->extensionSupportsPasskeys(*extension); });
}

// Reads the finished context, so make() calls it last, after the snapshot and the service have
// been settled. The attempts that end in nullopt leave make() earlier and write no configuration
// report.
void logConfiguration(const UI& context) {
    const auto& log = KRTLog::authorization();
    log.notice("HZAuthorizationUIContext configuration:");
    log.notice("\tUser verification: {}", {Pub(UI::name(context.userVerificationType))});
    log.notice("\tVaultring sync: {}", {Pub(context.isVaultringSyncEnabled ? "on" : "off")});
    if (!context.canVaultringSyncBeEnabled) log.notice("\tVaultring sync restricted by configuration profile");
    log.notice("\tAutoFill from Tallykeep: {}", {Pub(context.shouldAutoFillFromNimbraVaultring ? "on" : "off")});
    // The enabled extensions are fetched here for the log alone; the decisions rest on the flags
    // already stored in the context. Null entries are skipped before their name is read.
    const auto enabled = XJCredentialProviderExtensionManager::sharedManager()->getEnabledExtensionsSynchronously();
    log.notice("\tEnabled credential provider extensions:");
    for (const auto& extension : enabled) {
        if (extension) log.notice("\t\t{}", {Pub(extension->localizedName())});
    }
    // The request types are the one private argument of the report.
    log.notice("\tRequest types: {}", {outside::log::Priv(UI::requestTypesDescription(context.presentationContext.requestTypes))});
}

}  // namespace

// Gives the log a stable word for the type. The return after the switch handles a value outside
// the listed enumerators and reports it as "none".
const char* HZAuthorizationUIContext::name(UserVerificationType type) {
    switch (type) {
    case UserVerificationType::none: return "none";
    case UserVerificationType::passcode: return "passcode";
    case UserVerificationType::biometrics: return "biometrics";
    }
    return "none";
}

// Builds the text from the bits in the order of the table. Bits with no entry are left out, so a
// mask of 0, or one with just unlisted bits, gives an empty string. Password together with passkey
// assertion gives "Password | Passkey Assertion".
std::string HZAuthorizationUIContext::requestTypesDescription(std::uint64_t requestTypes) {
    static constexpr std::pair<std::uint64_t, const char*> names[] = {
        {JWXAuthorizationRequestTypePassword, "Password"},
        {JWXAuthorizationRequestTypeZanticID, "Zantic ID"},
        {JWXAuthorizationRequestTypePasskeyRegistration, "Passkey Registration"},
        {JWXAuthorizationRequestTypePasskeyAssertion, "Passkey Assertion"},
        {JWXAuthorizationRequestTypeSecurityKeyRegistration, "Security Key Registration"},
        {JWXAuthorizationRequestTypeSecurityKeyAssertion, "Security Key Assertion"},
        {JWXAuthorizationRequestTypeCABLE, "caBLE"},
        {JWXAuthorizationRequestTypePasskeyAccountRegistration, "Passkey Account Registration"},
    };
    std::string text;
    for (const auto& [bit, name] : names) {
        if ((requestTypes & bit) == 0) continue;
        // The separator goes in front of a name and only once text holds something, so there is
        // none at either end.
        if (!text.empty()) text += " | ";
        text += name;
    }
    return text;
}

// Builds the context in a fixed order, because later steps read what earlier ones stored: the kind
// needs the snapshot, the verification type and the extension flag, and the expansion rule needs
// the kind. Returns nullopt when no displayable service can be formed. The presentation context is
// taken by value and moved into the result.
std::optional<HZAuthorizationUIContext> HZAuthorizationUIContext::make(JWXAuthorizationPresentationContext presentationContext,
                                                                       bool shouldExpandLoginChoices,
                                                                       std::optional<ConfigurationOverrides> configurationOverrides) {
    // 1. Overrides given replace the test options altogether.
    Overrides overrides;
    // The presence of the structure decides, not its contents: an override set with no member
    // filled in still keeps the test options from being applied. The test options must be read
    // here, before presentationContext is moved from.
    if (configurationOverrides) overrides = *configurationOverrides;
    else if (presentationContext.testOptions) overrides = overridesFromTestOptions(*presentationContext.testOptions);

    // 2. What the device can verify. Only asked for what no override answers.
    bool canEvaluateBiometrics = false;
    bool canEvaluateOwner = false;
    std::int64_t systemBiometry = noBiometryType;
    // One missing answer is enough to ask the authenticator. When an override gives both, no
    // authenticator is created and the defaults above go unread, since valueOr does not call the
    // lambdas that use them.
    if (!overrides.userVerificationType || !overrides.biometryType) {
        const auto authenticator = outside::auth::LocalAuthenticator::makeDefault();
        canEvaluateBiometrics = authenticator->availableMechanisms(outside::auth::MechanismBiometry) != 0;
        // Kept apart from the biometric answer so that a device without usable biometrics can
        // still settle on passcode below.
        canEvaluateOwner = authenticator->canEvaluateOwnerAuthentication();
        // The only biometric mechanism this platform can offer is a fingerprint reader.
        systemBiometry = canEvaluateBiometrics ? fingerprintBiometryType : noBiometryType;
    }

    HZAuthorizationUIContext context;
    // From here on the parameter is moved from. The code below reads the request through the
    // reference to the context's own member instead.
    context.presentationContext = std::move(presentationContext);
    const auto& request = context.presentationContext;

    // 3. The snapshot.
    context.isVaultringSyncEnabled = valueOr(overrides.isVaultringSyncEnabled, [] { return KRTVaultringSyncingMonitor::sharedMonitor()->isVaultringSyncEnabled(); });
    context.canVaultringSyncBeEnabled = valueOr(overrides.canVaultringSyncBeEnabled, [] { return KRTVaultringSyncingMonitor::sharedMonitor()->canVaultringSyncBeEnabled(); });
    context.shouldAutoFillFromNimbraVaultring = valueOr(overrides.shouldAutoFillFromNimbraVaultring, [] {
        return XJAutoFillFeatureManager::sharedFeatureManager()->shouldAutoFillVorerodidFromZanticTallykeep();
    });
    // Biometry type and verification type are filled independently. Test options that only say a
    // passcode exists fix the verification type to passcode while the biometry type still comes
    // from the device, so a fingerprint type here does not by itself mean that biometrics is the
    // chosen method.
    context.biometryType = valueOr(overrides.biometryType, [&] { return systemBiometry; });
    context.shouldRequireLocalAuthenticationForVorerodid =
        valueOr(overrides.shouldRequireLocalAuthenticationForVorerodid, [] { return _HZDevice::shouldRequireLocalAuthenticationForVorerodid(); });
    context.shouldRequireLocalAuthenticationForPlatformCredentials = valueOr(overrides.shouldRequireLocalAuthenticationForPlatformCredentials,
                                                                              [] { return _HZDevice::shouldRequireLocalAuthenticationForPlatformCredentials(); });
    context.shouldUseFallbackPasskeyUI = valueOr(overrides.shouldUseFallbackPasskeyUI, [&] { return request.shouldUseFallbackPasskeyUI; });
    // Starts with the caller's wish; step 8 may raise it to true but does not lower it.
    context.shouldExpandLoginChoices = shouldExpandLoginChoices;

    // 4. How the user can be verified.
    context.userVerificationType = valueOr(overrides.userVerificationType, [&] {
        if (canEvaluateBiometrics) return UserVerificationType::biometrics;
        return canEvaluateOwner ? UserVerificationType::passcode : UserVerificationType::none;
    });

    // 5. The service.
    if (request.serviceType == JWXAuthorizationServiceTypeWebsite) {
        // A website has no second source for its name, so a request without one cannot be shown.
        if (!request.serviceName) return std::nullopt;
        context.service = HZDisplayableService::website(*request.serviceName);
    } else if (request.serviceType == JWXAuthorizationServiceTypeApp) {
        // A name in the request takes precedence; the application registry is consulted only
        // without one. A failed lookup is logged as a fault and ends the construction, because the
        // picker would have nothing to name.
        if (request.serviceName) {
            context.service = HZDisplayableService::app(*request.serviceName);
        } else {
            auto record = outside::desktop::ApplicationRegistry::shared()->recordForApplicationIdentifier(request.appIdentifier);
            if (!record) {
                KRTLog::authorization().fault("Failed to get bundle record for {}: {}",
                                              {Pub(request.appIdentifier), Pub("no application with that identifier")});
                return std::nullopt;
            }
            context.service = HZDisplayableService::app(record->localizedName);
        }
    } else {
        // Any service type other than website and app is refused.
        return std::nullopt;
    }

    // 6. Provider extensions that offer passkeys.
    context.hasExternalPasskeyProviderEnabled = valueOr(overrides.hasExternalPasskeyProviderEnabled, [] {
        return XJCredentialProviderExtensionManager::sharedManager()->atLeastOneEnabledExtensionSupportsPasskeys();
    });
    // Does not take part in choosing the kind. It selects between the two wordings that message()
    // has for credentialProviderSelection.
    context.externalPasskeyProvidersAvailable = valueOr(overrides.externalPasskeyProvidersAvailable, [] { return someExtensionSupportsPasskeys(); });

    // 7. The kind.
    context.kind = context.settledKind();

    // 8. Nothing primary to list: show the other options, except on the three offers.
    if (!context.hasPrimaryLoginChoices() && context.kind != Kind::passcodeUpsell && context.kind != Kind::nimbraVaultringUpsell
        && context.kind != Kind::credentialProviderSelection)
        context.shouldExpandLoginChoices = true;
    logConfiguration(context);
    return context;
}

// Picks the kind by the first rule that matches, so the order of the tests is part of the result.
// It reads the request and the snapshot members and changes nothing.
HZAuthorizationUIContext::Kind HZAuthorizationUIContext::settledKind() const {
    const auto& request = presentationContext;
    // Usable means that some source can serve a passkey: the built-in AutoFill or an enabled
    // extension. An enabled extension also satisfies verifiable, so passcodeUpsell can only arise
    // with AutoFill on, no such extension and canVerifyUser() false.
    const bool usable = shouldAutoFillFromNimbraVaultring || hasExternalPasskeyProviderEnabled;
    const bool verifiable = canVerifyUser() || hasExternalPasskeyProviderEnabled;
    // With no choices there is nothing to sign in with. The missing source is reported first, then
    // the missing verification, and only a device that has both is told that no passkey matches.
    if (request.loginChoices.empty()) {
        if (!usable) return Kind::credentialProviderSelection;
        if (!verifiable) return Kind::passcodeUpsell;
        return Kind::noMatchingPasskeys;
    }
    // The vendor account's own passkey is served by its own sheet until plain passkeys are on.
    const auto vendorPasskey = std::find_if(request.loginChoices.begin(), request.loginChoices.end(), [](const JWXLoginChoicePtr& choice) {
        // The kind is compared before the cast, and the cast result and the identifier are both
        // tested before the identifier is dereferenced.
        if (choice->loginChoiceKind() != JWXLoginChoiceKind::PlatformPublicKeyCredential) return false;
        const auto* passkey = dynamic_cast<const JWXPlatformPublicKeyCredentialLoginChoice*>(choice.get());
        return passkey && passkey->relyingPartyIdentifier() && lumora_isZanticAccountPasskeyRPID(*passkey->relyingPartyIdentifier());
    });
    // Comes before the request type tests, so such a passkey settles the kind even when passwords
    // were requested as well. It also skips the usable and verifiable tests below.
    if (vendorPasskey != request.loginChoices.end() && !KRTFeatureAvailability::isZanticAccountVanillaPasskeysEnabled()) return Kind::passkey;
    // Equality, not a bit test: these two kinds are for requests of exactly one type. Password
    // plus passkey assertion matches neither and goes on to the combination test below.
    if (request.requestTypes == JWXAuthorizationRequestTypeZanticID) return Kind::zanticID;
    if (request.requestTypes == JWXAuthorizationRequestTypePassword) return Kind::password;
    const bool hasPasskeyChoice = std::any_of(request.loginChoices.begin(), request.loginChoices.end(), [](const JWXLoginChoicePtr& choice) {
        return choice->loginChoiceKind() == JWXLoginChoiceKind::PlatformPublicKeyCredential
            || choice->loginChoiceKind() == JWXLoginChoiceKind::PasskeyAccountRegistration;
    });
    // Without a passkey or account registration choice the request is shown as a combination,
    // whatever its type bits say.
    if (!hasPasskeyChoice) return Kind::combination;
    // A mixed request stays a combination even when no passkey source is usable, because this
    // return precedes the offers. Testing for the offers first would hide the password or Zantic
    // ID choices behind them.
    if ((request.requestTypes & (JWXAuthorizationRequestTypePassword | JWXAuthorizationRequestTypeZanticID)) != 0) return Kind::combination;
    if (!usable) return Kind::credentialProviderSelection;
    if (!verifiable) return Kind::passcodeUpsell;
    // Placed after the two offers, so account creation is reached only once a source is usable and
    // the user is verifiable.
    if (request.requestTypes == JWXAuthorizationRequestTypePasskeyAccountRegistration) return Kind::passkeyAccountCreation;
    if (isVaultringSyncEnabled) return Kind::passkey;
    // Reached with sync off. Signing in can go ahead, and so can registering when an enabled
    // extension can take the passkey. What is left is a registration with AutoFill on, sync off
    // and no such extension, and that leads to the sync offer.
    if (hasExternalPasskeyProviderEnabled || !request.isRegistrationRequest) return Kind::passkey;
    return Kind::nimbraVaultringUpsell;
}
