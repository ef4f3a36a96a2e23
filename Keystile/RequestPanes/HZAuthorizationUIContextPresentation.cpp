// The credential picker's lists, flags and presentation decisions, by kind.
#include <algorithm>

#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialPreferences.h"
#include "Keystile/RequestPanes/HZAuthorizationUIContext.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Pinhallow/RequestModel/JWXPasskeyAccountRegistrationLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPasswordLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyAccountRegistrationOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXSecurityKeyPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXZanticIDLoginChoice.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

namespace {

using UI = HZAuthorizationUIContext;
using Kind = UI::Kind;
using Message = UI::Message;
using MainButton = UI::MainButton;
using ButtonTitle = MainButton::ButtonText;
using Action = MainButton::ButtonAction;
using IconType = UI::IconType;
using Title = UI::Title;
using PasskeyMessage = UI::PasskeyMessage;
using PasswordMessage = UI::PasswordMessage;

// Gives a typed view of a choice, or null when its concrete type is not T or derived from it, so
// callers test the result before use. The pointer owns nothing and is valid only as long as the
// choice.
template <typename T>
const T* asChoice(const JWXLoginChoice& choice) {
    return dynamic_cast<const T*>(&choice);
}

// Exposes the enumerator's numeric value for the range test and the switch below. Both depend on
// these numbers, so renumbering or inserting kinds changes which list a choice lands in.
std::int64_t kindNumber(const JWXLoginChoice& choice) { return static_cast<std::int64_t>(choice.loginChoiceKind()); }

// Marks the choices that belong behind the other options entry. otherLoginChoices() collects
// exactly these and hasPrimaryLoginChoices() leaves them out, so the two views stay complementary
// on this test. A kind numbered 6 is an other option, one numbered 7 is not.
bool isOtherOptionKind(const JWXLoginChoice& choice) {
    const auto kind = kindNumber(choice);
    return kind >= 3 && kind <= 6;
}

// Buttons are enabled unless the caller says otherwise; account creation passes the state of its
// form.
MainButton button(ButtonTitle text, Action action, bool enabled = true) {
    MainButton result;
    result.text = text;
    result.action = action;
    result.isEnabled = enabled;
    return result;
}

// Reduces the sorted provider list to a set of distinct providers. Third-party ones are keyed by
// bundle identifier, while the rest share one internal value with an empty identifier. Two
// different third-party providers plus an internal one make three entries. The message and the
// icon use the size and emptiness of this set.
UI::CredentialProviderSet accountCreationProviders(const JWXPasskeyAccountRegistrationLoginChoice& choice) {
    UI::CredentialProviderSet providers;
    for (const auto& provider : choice.userState()->sortedCredentialProviders) {
        if (provider.kind() == HZCredentialProvider::Case::thirdParty)
            providers.insert(UI::CredentialProvider::external(provider.bundleIdentifier()));
        else
            providers.insert({UI::CredentialProvider::Case::internal, {}});
    }
    return providers;
}

// The password manager app's name.
std::string passwordManagerName() { return KRTLookUpLocalizedString("Tallykeep", "Tallykeep (app name)"); }

}  // namespace

// Compares by content, member by member. A member added to PasskeyMessage has to be added here
// too, or messages that differ only in it will compare equal.
bool HZAuthorizationUIContext::PasskeyMessage::operator==(const PasskeyMessage& other) const {
    // The first test covers options that are both absent. The second compares the contents, and
    // dereferences only after both sides are known to be set. One set and one absent do not match.
    const bool sameOptions = accountCreationOptions == other.accountCreationOptions
        || (accountCreationOptions && other.accountCreationOptions && *accountCreationOptions == *other.accountCreationOptions);
    return kind == other.kind && passkeyParameters == other.passkeyParameters && service == other.service && providerName == other.providerName
        && isExternal == other.isExternal && biometry == other.biometry && relyingParty == other.relyingParty
        && externalSite == other.externalSite && originDeviceName == other.originDeviceName && sameOptions;
}

// These strings are also what biometricsFromRawValue() matches against, so changing one changes
// what is accepted there.
const char* HZAuthorizationUIContext::IconType::rawValue(Biometrics biometrics) {
    switch (biometrics) {
    case Biometrics::tapprint: return "tapprint";
    case Biometrics::mienscan: return "mienscan";
    case Biometrics::irislock: return "irislock";
    }
    return "";
}

// Inverse of rawValue(): it compares the text with the name of each listed value, so there is no
// second table to maintain. The match is exact and case-sensitive; "irislock" gives irislock,
// while "Irislock" gives nullopt.
std::optional<HZAuthorizationUIContext::IconType::Biometrics> HZAuthorizationUIContext::IconType::biometricsFromRawValue(std::string_view raw) {
    for (const auto biometrics : allBiometrics()) {
        if (raw == rawValue(biometrics)) return biometrics;
    }
    return std::nullopt;
}

// The list is built once on first use and lives until the program ends, so returning a reference
// is sound. A new enumerator has to be added here as well, or biometricsFromRawValue() will not
// find it.
const std::vector<HZAuthorizationUIContext::IconType::Biometrics>& HZAuthorizationUIContext::IconType::allBiometrics() {
    static const std::vector<Biometrics> all{Biometrics::tapprint, Biometrics::mienscan, Biometrics::irislock};
    return all;
}

// Lists and flags.

bool HZAuthorizationUIContext::isZanticAccountPasskeyException(const JWXPlatformPublicKeyCredentialLoginChoice& choice) const {
    // The same condition that makes settledKind() choose the kind passkey early. The two must stay
    // in step: otherwise the sheet could be chosen for this passkey while isPrimaryLoginChoice()
    // and isListedPasskeyLoginChoice() refuse it. The identifier is tested before it is
    // dereferenced.
    return choice.relyingPartyIdentifier() && lumora_isZanticAccountPasskeyRPID(*choice.relyingPartyIdentifier())
        && !KRTFeatureAvailability::isZanticAccountVanillaPasskeysEnabled();
}

// Decides whether a choice can be offered directly in the present state of the device. It switches
// on the number of the kind and then casts, so a choice whose concrete type does not fit its
// number counts as not primary.
bool HZAuthorizationUIContext::isPrimaryLoginChoice(const JWXLoginChoice& choice) const {
    switch (kindNumber(choice)) {
    case 0:
        return true;
    case 1: {
        const auto* password = asChoice<JWXPasswordLoginChoice>(choice);
        // An external password does not depend on the built-in AutoFill setting; other passwords
        // do.
        return password && (password->isExternal() || shouldAutoFillFromNimbraVaultring);
    }
    case 2: {
        const auto* passkey = asChoice<JWXPlatformPublicKeyCredentialLoginChoice>(choice);
        if (!passkey) return false;
        // External passkeys and the Zantic account exception skip the device conditions. The rest
        // need a verifiable user and AutoFill, plus sync if the request is a registration. With
        // sync off, a built-in passkey is therefore primary for signing in but not for
        // registering.
        return passkey->isExternal() || isZanticAccountPasskeyException(*passkey)
            || (canVerifyUser() && shouldAutoFillFromNimbraVaultring && (isVaultringSyncEnabled || !presentationContext.isRegistrationRequest));
    }
    // Kinds 3 to 6 answer true here, yet hasPrimaryLoginChoices() filters them out before asking.
    // Of this group only 7 can count as primary there.
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        return true;
    default:
        return false;
    }
}

// make() uses this to decide whether to open on the other options. Other option kinds are excluded
// first, since isPrimaryLoginChoice() would accept them. An empty request gives false.
bool HZAuthorizationUIContext::hasPrimaryLoginChoices() const {
    return std::any_of(presentationContext.loginChoices.begin(), presentationContext.loginChoices.end(),
                       [&](const JWXLoginChoicePtr& choice) { return !isOtherOptionKind(*choice) && isPrimaryLoginChoice(*choice); });
}

// Decides in two stages: first whether the device state admits the passkey, then whether the
// fallback interface removes it. A passkey that carries an external provider name skips the first
// stage, because verification, sync and AutoFill here concern the built-in source.
bool HZAuthorizationUIContext::isListedPasskeyLoginChoice(const JWXPlatformPublicKeyCredentialLoginChoice& choice) const {
    const bool exception = isZanticAccountPasskeyException(choice);
    bool passes = true;
    if (!choice.externalCredentialProviderName()) {
        // Without user verification, or when registering with sync off, only the Zantic account
        // exception gets through, even if AutoFill is on. Otherwise AutoFill alone is enough.
        if (!canVerifyUser() || (!isVaultringSyncEnabled && presentationContext.isRegistrationRequest)) passes = exception;
        else passes = exception || shouldAutoFillFromNimbraVaultring;
    }
    // Runs last so that it also applies to passkeys admitted without the device checks: the
    // fallback interface lists no external passkey.
    if (passes && choice.isExternal() && shouldUseFallbackPasskeyUI) return false;
    return passes;
}

// Filters the request's choices by type and by shouldShowPasskeyLoginChoice(). For signing in the
// order of the request is kept; for a registration the filtered list is passed on for ordering.
// passkeyMessage() counts this list, so a change to the filter can also change the wording of the
// message.
std::vector<JWXLoginChoicePtr> HZAuthorizationUIContext::passkeyLoginChoices() const {
    std::vector<JWXLoginChoicePtr> passkeys;
    for (const auto& choice : presentationContext.loginChoices) {
        if (const auto* passkey = asChoice<JWXPlatformPublicKeyCredentialLoginChoice>(*choice); passkey && shouldShowPasskeyLoginChoice(*passkey))
            passkeys.push_back(choice);
    }
    if (presentationContext.isRegistrationRequest) orderPasskeyChoicesForRegistration(passkeys);
    return passkeys;
}

// Keeps the order of the request. The list does double duty: it is the content of the expanded
// view and the basis for the wording of otherOptionsText().
std::vector<JWXLoginChoicePtr> HZAuthorizationUIContext::otherLoginChoices() const {
    std::vector<JWXLoginChoicePtr> others;
    for (const auto& choice : presentationContext.loginChoices) {
        if (isOtherOptionKind(*choice)) others.push_back(choice);
    }
    return others;
}

// The single source for the visible rows, which the flags below and passwordMessage() also
// consult. For passkeys, combinations and the three offers, shouldExpandLoginChoices swaps the
// primary rows for the other options instead of appending them.
std::vector<JWXLoginChoicePtr> HZAuthorizationUIContext::loginChoicesToShow() const {
    switch (kind) {
    case Kind::password:
    case Kind::zanticID:
    case Kind::passkeyAccountCreation:
        // These kinds show the whole request and ignore the expansion flag, so a flag raised in
        // make() does not change their rows.
        return presentationContext.loginChoices;
    case Kind::passkey:
        return shouldExpandLoginChoices ? otherLoginChoices() : passkeyLoginChoices();
    case Kind::passcodeUpsell:
    case Kind::nimbraVaultringUpsell:
    case Kind::credentialProviderSelection:
        // Before expansion an offer has no rows, just its title, message and button.
        return shouldExpandLoginChoices ? otherLoginChoices() : std::vector<JWXLoginChoicePtr>{};
    case Kind::combination:
        return shouldExpandLoginChoices ? otherLoginChoices() : combinationLoginChoices();
    case Kind::noMatchingPasskeys:
        // Stays empty although make() sets the expansion flag for a request without choices.
        return {};
    }
    return {};
}

bool HZAuthorizationUIContext::onlyHasOtherAccountsLoginChoices() const {
    const auto shown = loginChoicesToShow();
    // The emptiness test is needed because all_of is true for an empty range, and an empty picker
    // should not count as having just other accounts.
    return !shown.empty() && std::all_of(shown.begin(), shown.end(), [](const JWXLoginChoicePtr& c) { return isOtherAccountsChoice(*c); });
}

bool HZAuthorizationUIContext::onlyHasZanticIDLoginChoices() const {
    const auto shown = loginChoicesToShow();
    return std::all_of(shown.begin(), shown.end(), [](const JWXLoginChoicePtr& c) { return c->loginChoiceKind() == JWXLoginChoiceKind::ZanticID; });
}

// Depends on the visible rows, not on the request: a request with several choices qualifies if
// filtering leaves one passkey. The size is tested first, which makes front() valid.
bool HZAuthorizationUIContext::shouldShowPlatterForSingleRow() const {
    const auto shown = loginChoicesToShow();
    return shown.size() == 1 && shown.front()->loginChoiceKind() == JWXLoginChoiceKind::PlatformPublicKeyCredential;
}

bool HZAuthorizationUIContext::shouldShowManualPasswordEntryButton() const {
    // A bit test, so a proxied request for passwords and passkeys together qualifies too.
    return presentationContext.isProxiedRequest && (presentationContext.requestTypes & JWXAuthorizationRequestTypePassword) != 0;
}

// Asks the manager on each call instead of using the snapshot, so the answer can change during the
// life of the context. The passkey and password messages use it to decide whether naming the
// provider is useful; with one provider enabled the answer is false.
bool HZAuthorizationUIContext::hasMultipleCredentialProvidersEnabled() const {
    return XJCredentialProviderExtensionManager::sharedManager()->numberOfAutoFillProvidersEnabled() > 1;
}

HZAppIcon HZAuthorizationUIContext::appIconForPresentingApp() const {
    return HZAppIcon::forBundleIdentifier(presentationContext.appIdentifier);
}

// Presentation.

std::optional<HZAuthorizationUIContext::Header> HZAuthorizationUIContext::header() const {
    // A combination whose visible rows are Zantic ID choices gets the same header as a pure Zantic
    // ID request. iconType() applies the same test, so header and icon change together.
    if (kind == Kind::zanticID || (kind == Kind::combination && onlyHasZanticIDLoginChoices())) return Header{Header::Title::zanticID()};
    return std::nullopt;
}

// Nullopt means that this kind has no icon to show. For the two upsells the icon follows the
// expansion flag, because the expanded view lists other options and no longer makes the offer.
std::optional<HZAuthorizationUIContext::IconType> HZAuthorizationUIContext::iconType() const {
    switch (kind) {
    case Kind::password:
        return passwordIconType();
    case Kind::zanticID:
        return IconType::forAppIcon(appIconForPresentingApp());
    case Kind::passkey:
        // All three conditions are needed. Signing in, the expanded view and the regular interface
        // go without an icon for this kind.
        if (!shouldExpandLoginChoices && presentationContext.isRegistrationRequest && shouldUseFallbackPasskeyUI)
            return IconType::forAppIcon(HZAppIcon::passwordManager());
        return std::nullopt;
    case Kind::passcodeUpsell:
        return shouldExpandLoginChoices ? IconType::passkeySymbol() : IconType::lockSymbol();
    case Kind::nimbraVaultringUpsell:
        return shouldExpandLoginChoices ? IconType::passkeySymbol() : IconType::symbol("key.nimbra");
    case Kind::credentialProviderSelection:
    case Kind::noMatchingPasskeys:
        return IconType::passkeySymbol();
    case Kind::combination:
        if (onlyHasZanticIDLoginChoices()) return IconType::forAppIcon(appIconForPresentingApp());
        return std::nullopt;
    case Kind::passkeyAccountCreation:
        return passkeyAccountCreationIconType();
    }
    return std::nullopt;
}

// The expanded form of an offer has no title, since the setup it asks for is no longer what the
// view shows. Two titles carry extra data: the sync offer takes the fallback flag and
// noMatchingPasskeys takes the service.
HZAuthorizationUIContext::Title HZAuthorizationUIContext::title() const {
    switch (kind) {
    case Kind::password:
    case Kind::combination:
        return Title::of(Title::Case::signIn);
    case Kind::zanticID:
        return Title::of(Title::Case::none);
    case Kind::passkey:
        // Signing in is settled before the expansion flag is looked at, so its title is the same
        // in both views. Only a registration distinguishes the expanded, fallback and regular
        // titles.
        if (!presentationContext.isRegistrationRequest) return Title::of(Title::Case::signIn);
        if (shouldExpandLoginChoices) return Title::forPasskey(PasskeyTitle::Case::registerOnOtherDevices);
        return Title::forPasskey(shouldUseFallbackPasskeyUI ? PasskeyTitle::Case::registrationFallback : PasskeyTitle::Case::registration);
    case Kind::passcodeUpsell:
        return Title::of(shouldExpandLoginChoices ? Title::Case::none : Title::Case::setPasscode);
    case Kind::nimbraVaultringUpsell: {
        if (shouldExpandLoginChoices) return Title::of(Title::Case::none);
        Title title = Title::of(Title::Case::enableNimbraVaultring);
        title.shouldUseFallbackPasskeyUI = shouldUseFallbackPasskeyUI;
        return title;
    }
    case Kind::credentialProviderSelection:
        return Title::of(shouldExpandLoginChoices ? Title::Case::none : Title::Case::selectPasskeyProvider);
    case Kind::passkeyAccountCreation:
        return Title::forPasskey(PasskeyTitle::Case::signUp);
    case Kind::noMatchingPasskeys: {
        Title title = Title::of(Title::Case::noMatchingPasskeys);
        title.service = service;
        return title;
    }
    }
    return Title::of(Title::Case::none);
}

// Chooses the label that leads to the other options. Once expanded, those options are already the
// visible rows, so there is nothing left to lead to.
HZAuthorizationUIContext::OtherOptionsText HZAuthorizationUIContext::otherOptionsText() const {
    if (shouldExpandLoginChoices) return OtherOptionsText::none;
    switch (kind) {
    case Kind::passkey:
    case Kind::passcodeUpsell:
    case Kind::nimbraVaultringUpsell:
    case Kind::credentialProviderSelection:
    case Kind::combination:
        break;
    default:
        return OtherOptionsText::none;
    }
    const auto others = otherLoginChoices();
    const bool registration = presentationContext.isRegistrationRequest;
    // The specific wording is used only if the single other option is of kind
    // SecurityKeyOtherAccounts. With that one plus a second option, the generic wording is used,
    // because the entry then leads to more than one thing.
    if (others.size() == 1 && others.front()->loginChoiceKind() == JWXLoginChoiceKind::SecurityKeyOtherAccounts)
        return registration ? OtherOptionsText::caBLERegistration : OtherOptionsText::caBLEAssertion;
    if (!others.empty()) return registration ? OtherOptionsText::genericRegistration : OtherOptionsText::genericAssertion;
    return OtherOptionsText::none;
}

// Chooses the explanatory text for the kind and the selected row. The selection may be null: kinds
// that describe a particular credential then return an empty message, while the offers and their
// expanded forms do not look at it.
HZAuthorizationUIContext::Message HZAuthorizationUIContext::message(const JWXLoginChoice* selected) const {
    switch (kind) {
    case Kind::password:
        return selected ? passwordMessage(*selected) : Message{};
    case Kind::zanticID:
        // Null covers both no selection and a selection of another type; either way the result is
        // an empty message.
        if (const auto* vendor = selected ? asChoice<JWXZanticIDLoginChoice>(*selected) : nullptr) {
            Message message = Message::of(Message::Case::zanticID);
            message.zanticIDLoginChoice = vendor->underlyingZanticIDLoginChoice();
            return message;
        }
        return {};
    case Kind::passkey:
        return selected ? passkeyMessage(*selected) : Message{};
    case Kind::passcodeUpsell: {
        if (shouldExpandLoginChoices) return Message::of(Message::Case::multipleCredentials, service);
        Message message = Message::of(Message::Case::setPasscode);
        // Carries the biometry type so that the text can refer to it. mainButton() passes the same
        // value to setUp(), which keeps message and button consistent.
        message.biometry = biometryType;
        return message;
    }
    case Kind::nimbraVaultringUpsell:
        return shouldExpandLoginChoices ? Message::of(Message::Case::multipleCredentials, service) : Message{};
    case Kind::credentialProviderSelection:
        if (shouldExpandLoginChoices) return Message::of(Message::Case::multipleCredentials, service);
        // Two wordings of the same offer, chosen by whether a provider extension that supports
        // passkeys was found when the context was built.
        return Message::of(externalPasskeyProvidersAvailable ? Message::Case::selectPasskeyProviderExternal : Message::Case::selectPasskeyProvider);
    case Kind::combination:
        return selected ? combinationMessage(selected) : Message{};
    case Kind::passkeyAccountCreation:
        return selected ? passkeyAccountCreationMessage(*selected) : Message{};
    case Kind::noMatchingPasskeys:
        return {};
    }
    return {};
}

// Needs no selected row; it depends on the verification type and, for biometrics, on the sensor.
// Without local verification the action turns to the account password instead.
HZAuthorizationUIContext::MainButton HZAuthorizationUIContext::zanticIDMainButton() const {
    switch (userVerificationType) {
    case UserVerificationType::none:
        return button(ButtonTitle::of(ButtonTitle::Case::signInWithPassword), Action::of(Action::Case::zanticIDPassword));
    case UserVerificationType::passcode:
        // The argument of loginChoiceSelected says whether local authentication is required with
        // the selection, as the values passed in mainButton() and passkeyMainButton() show.
        return button(ButtonTitle::of(ButtonTitle::Case::signInWithDevicePassword), Action::loginChoiceSelected(true));
    case UserVerificationType::biometrics:
        break;
    }
    // A fingerprint reader has its own action, biometricAuthentication. The other biometric types
    // use the ordinary selection and ask for authentication there.
    if (biometryType == fingerprintBiometryType) return button(ButtonTitle::of(ButtonTitle::Case::continue_), Action::of(Action::Case::biometricAuthentication));
    return button(ButtonTitle::of(ButtonTitle::Case::signIn), Action::loginChoiceSelected(true));
}

// Nullopt means no main button. Password, combination and account creation need a selected row, as
// do the passkey and expanded offer cases through asForPasskey. The Zantic ID button and the
// collapsed offers work without one.
std::optional<HZAuthorizationUIContext::MainButton> HZAuthorizationUIContext::mainButton(const JWXLoginChoice* selected) const {
    const bool fingerprint = biometryType == fingerprintBiometryType;
    const auto asForPasskey = [&]() -> std::optional<MainButton> { return selected ? passkeyMainButton(*selected) : std::nullopt; };
    switch (kind) {
    case Kind::password: {
        const auto* password = selected ? asChoice<JWXPasswordLoginChoice>(*selected) : nullptr;
        if (!password) return std::nullopt;
        // Tested before the fingerprint case, so an external password does not lead to biometric
        // authentication here.
        if (password->isExternal()) return button(ButtonTitle::of(ButtonTitle::Case::continue_), Action::loginChoiceSelected(false));
        // Both conditions are needed, because the biometry type can say fingerprint while the
        // verification type is passcode, for instance when an override sets one of them alone.
        if (userVerificationType == UserVerificationType::biometrics && fingerprint)
            return button(ButtonTitle::of(ButtonTitle::Case::continue_), Action::of(Action::Case::biometricAuthentication));
        return button(ButtonTitle::of(ButtonTitle::Case::continue_), Action::loginChoiceSelected(shouldRequireLocalAuthenticationForVorerodid));
    }
    case Kind::zanticID:
        return zanticIDMainButton();
    case Kind::passkey:
        return asForPasskey();
    case Kind::passcodeUpsell: {
        if (shouldExpandLoginChoices) return asForPasskey();
        return button(ButtonTitle::setUp(biometryType), Action::of(Action::Case::setPasscode));
    }
    case Kind::nimbraVaultringUpsell:
        if (shouldExpandLoginChoices) return asForPasskey();
        // When sync cannot be enabled, as under a configuration profile, a button to the settings
        // would lead nowhere, so the offer appears without one.
        if (!canVaultringSyncBeEnabled) return std::nullopt;
        return button(ButtonTitle::of(ButtonTitle::Case::setupNimbra), Action::of(Action::Case::nimbraSettings));
    case Kind::credentialProviderSelection:
        if (shouldExpandLoginChoices) return asForPasskey();
        return button(ButtonTitle::of(ButtonTitle::Case::openPasswordOptions), Action::of(Action::Case::credentialProviderSelection));
    case Kind::combination:
        if (!selected) return std::nullopt;
        return combinationMainButton(*selected);
    case Kind::passkeyAccountCreation: {
        const auto* registration = selected ? asChoice<JWXPasskeyAccountRegistrationLoginChoice>(*selected) : nullptr;
        if (!registration) return std::nullopt;
        const bool enabled = registration->isLoginChoiceButtonEnabled();
        // If an extension is selected as the provider, the choice is sent without local
        // authentication. This test comes before the fingerprint case so that the sensor is not
        // used for it.
        if (registration->userState()->selectedCredentialProviderExtensionIdentifier())
            return button(ButtonTitle::of(ButtonTitle::Case::signUp), Action::loginChoiceSelected(false), enabled);
        // The fingerprint action is used only while the form is complete enough to be enabled.
        // Otherwise the ordinary selection action is attached to a button that is itself disabled.
        if (fingerprint && enabled) return button(ButtonTitle::of(ButtonTitle::Case::signUp), Action::of(Action::Case::biometricAuthentication), enabled);
        return button(ButtonTitle::of(ButtonTitle::Case::signUp), Action::loginChoiceSelected(true), enabled);
    }
    case Kind::noMatchingPasskeys:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<HZAuthorizationUIContext::IconType::Biometrics> HZAuthorizationUIContext::biometricsForAccountCreation(
    const CredentialProviderSet& providers) const {
    // Both the icon and the message of account creation go through this test. A biometry type
    // alone is not enough: the user must be verified by biometrics and there must be a provider to
    // save the passkey with.
    if (userVerificationType != UserVerificationType::biometrics || providers.empty()) return std::nullopt;
    switch (biometryType) {
    case fingerprintBiometryType: return IconType::Biometrics::tapprint;
    case faceBiometryType: return IconType::Biometrics::mienscan;
    case irisBiometryType: return IconType::Biometrics::irislock;
    // Covers noBiometryType and values without a matching icon; callers fall back to the passkey
    // symbol.
    default: return std::nullopt;
    }
}

// Passkey requests.

HZAuthorizationUIContext::Message HZAuthorizationUIContext::passkeyMessage(const JWXLoginChoice& choice) const {
    // Works from the general to the particular: the expanded view, then several rows, then the one
    // passkey. Only the last part reads details of the selected passkey, since a text for several
    // rows cannot speak for one of them. A selection that is not a passkey gets the general text.
    const auto* passkey = asChoice<JWXPlatformPublicKeyCredentialLoginChoice>(choice);
    if (!passkey) return Message::of(Message::Case::multipleCredentials, service);
    const bool registration = presentationContext.isRegistrationRequest;
    PasskeyMessage message;
    if (shouldExpandLoginChoices) {
        // In the expanded view a sign-in keeps the general text, while a registration explains
        // saving on another device.
        if (!registration) return Message::of(Message::Case::multipleCredentials, service);
        message.kind = shouldUseFallbackPasskeyUI ? PasskeyMessage::Case::registerOnOtherDevicesFallback : PasskeyMessage::Case::registerOnOtherDevices;
        message.service = service;
        return Message::forPasskey(std::move(message));
    }
    // Counts the rows that survive filtering, not the choices in the request. Three passkeys of
    // which one is shown lead to the detailed message below.
    if (passkeyLoginChoices().size() >= 2) {
        if (!registration) return Message::of(Message::Case::multipleCredentials, service);
        message.kind = PasskeyMessage::Case::registrationMultiple;
        message.service = service;
        return Message::forPasskey(std::move(message));
    }
    const bool multipleProviders = hasMultipleCredentialProvidersEnabled();
    // Filled before the cases split, so the messages below share the same service, user name and
    // provider information.
    message.passkeyParameters = {service, passkey->userVisibleName(), presentationContext.isCABLEAuthenticatorRequest, multipleProviders};
    if (registration) {
        if (shouldUseFallbackPasskeyUI) {
            // Nothing can be named without the relying party.
            if (!passkey->relyingPartyIdentifier()) return {};
            message.kind = PasskeyMessage::Case::registrationFallback;
            message.biometry = biometryType;
            message.relyingParty = *passkey->relyingPartyIdentifier();
        } else {
            message.kind = PasskeyMessage::Case::registration;
            // The provider is named whether or not several are enabled, unlike in the plain
            // sign-in case, because a registration has to say where the passkey will be saved.
            message.providerName = passkey->localizedCredentialProviderName();
            message.isExternal = passkey->isExternal();
        }
        return Message::forPasskey(std::move(message));
    }
    const bool shared = passkey->isSharedCredential();
    // The order sets the precedence: fallback, cross-site destination, proxied device, shared,
    // plain. A shared passkey in a request that has both a destination site and an origin device
    // name gives crossSiteAssertionShared, and the device name is not used. In the fallback
    // interface the sharing is not mentioned.
    if (shouldUseFallbackPasskeyUI) {
        message.kind = PasskeyMessage::Case::assertionFallback;
    } else if (presentationContext.destinationSiteForCrossSiteAssertion) {
        message.kind = shared ? PasskeyMessage::Case::crossSiteAssertionShared : PasskeyMessage::Case::crossSiteAssertion;
        message.externalSite = *presentationContext.destinationSiteForCrossSiteAssertion;
    } else if (presentationContext.proxiedOriginDeviceName) {
        message.kind = shared ? PasskeyMessage::Case::proxiedRequestShared : PasskeyMessage::Case::proxiedRequest;
        message.originDeviceName = *presentationContext.proxiedOriginDeviceName;
    } else if (shared) {
        message.kind = PasskeyMessage::Case::assertionShared;
    } else {
        message.kind = PasskeyMessage::Case::assertion;
        // With one provider enabled the name is left empty, as there is nothing to tell apart.
        if (multipleProviders) message.providerName = passkey->localizedCredentialProviderName();
    }
    return Message::forPasskey(std::move(message));
}

std::optional<HZAuthorizationUIContext::MainButton> HZAuthorizationUIContext::passkeyMainButton(const JWXLoginChoice& choice) const {
    const auto* passkey = asChoice<JWXPlatformPublicKeyCredentialLoginChoice>(choice);
    // External passkeys, and rows that are not passkeys, go on without local authentication. This
    // precedes the switch, so they keep their button even when the device has no way to verify the
    // user.
    if (!passkey || passkey->isExternal()) return button(ButtonTitle::of(ButtonTitle::Case::continue_), Action::loginChoiceSelected(false));
    // Either side is enough: the request can demand verification or the device setting can.
    const bool needsAuthentication = presentationContext.platformUserVerificationPreference == HZAuthorizationPublicKeyCredentialUserVerificationPreferenceRequired
        || shouldRequireLocalAuthenticationForPlatformCredentials;
    switch (userVerificationType) {
    case UserVerificationType::none:
        // A built-in passkey has no button when the user cannot be verified, even if neither the
        // request nor the device setting demands authentication.
        return std::nullopt;
    case UserVerificationType::passcode:
        return button(ButtonTitle::of(ButtonTitle::Case::continue_), Action::loginChoiceSelected(needsAuthentication));
    case UserVerificationType::biometrics:
        // Does not look at needsAuthentication: on a fingerprint reader the touch is itself the
        // confirmation. For other biometrics the flag decides.
        if (biometryType == fingerprintBiometryType) return button(ButtonTitle::of(ButtonTitle::Case::continue_), Action::of(Action::Case::biometricAuthentication));
        return button(ButtonTitle::of(ButtonTitle::Case::continue_), Action::loginChoiceSelected(needsAuthentication));
    }
    return std::nullopt;
}

// Looks at the first choice only, since a selection is not passed in. An empty request, another
// type of choice or an unavailable biometric all end at the passkey symbol.
HZAuthorizationUIContext::IconType HZAuthorizationUIContext::passkeyAccountCreationIconType() const {
    const auto& choices = presentationContext.loginChoices;
    if (!choices.empty()) {
        if (const auto* registration = asChoice<JWXPasskeyAccountRegistrationLoginChoice>(*choices.front())) {
            if (auto biometrics = biometricsForAccountCreation(accountCreationProviders(*registration))) return IconType::forBiometrics(*biometrics);
        }
    }
    return IconType::passkeySymbol();
}

// Describes the account about to be created. The number of distinct providers decides between a
// text that names the provider and one that leaves it open.
HZAuthorizationUIContext::Message HZAuthorizationUIContext::passkeyAccountCreationMessage(const JWXLoginChoice& choice) const {
    const auto* registration = asChoice<JWXPasskeyAccountRegistrationLoginChoice>(choice);
    if (!registration) return {};
    const auto providers = accountCreationProviders(*registration);
    PasskeyMessage message;
    message.service = service;
    // Uses the same test as the icon, so the text does not mention a sensor that the icon does not
    // show.
    message.biometry = biometricsForAccountCreation(providers) ? biometryType : noBiometryType;
    message.accountCreationOptions = registration->accountRegistrationOptions();
    if (providers.size() == 1) {
        message.kind = PasskeyMessage::Case::accountCreation;
        // A set of size 1 was built from this list, so the list is not empty and front() is valid.
        // If several internal entries collapsed into that one value, the first in sorted order
        // supplies the name.
        const auto& first = registration->userState()->sortedCredentialProviders.front();
        message.providerName = first.isTallykeepApp() ? passwordManagerName() : first.localizedName();
    } else {
        message.kind = PasskeyMessage::Case::accountCreationMultiple;
    }
    return Message::forPasskey(std::move(message));
}

// Password requests.

std::optional<HZAuthorizationUIContext::IconType> HZAuthorizationUIContext::passwordIconType() const {
    // The icon comes only from a proxied request; a local password request has none. It is moved
    // out because the local optional is not used again.
    if (auto icon = proxiedAppIcon()) return IconType::forAppIcon(std::move(*icon));
    return std::nullopt;
}

std::optional<HZAppIcon> HZAuthorizationUIContext::proxiedAppIcon() const {
    // Data and scale are needed together. With one of them missing the icon is dropped instead of
    // being drawn at a guessed size.
    if (presentationContext.proxiedIconData && presentationContext.proxiedIconScale)
        return HZAppIcon::fromData(*presentationContext.proxiedIconData, *presentationContext.proxiedIconScale);
    return std::nullopt;
}

// Returns a text for several rows unless exactly one is shown, and otherwise describes that one
// password. Its proxied, shared and plain variants differ in whether a group or a provider is
// named.
HZAuthorizationUIContext::Message HZAuthorizationUIContext::passwordMessage(const JWXLoginChoice& choice) const {
    const auto* password = asChoice<JWXPasswordLoginChoice>(choice);
    if (!password) return {};
    // Decided before any detail of the selection is used, so the text stays the same while the
    // user moves between rows. A proxied request names the originating device first and does not
    // reach the local accounts test.
    if (loginChoicesToShow().size() != 1) {
        if (presentationContext.proxiedOriginDeviceName) {
            Message message = Message::of(Message::Case::multipleCredentialsProxiedRequest, service);
            message.originDeviceName = *presentationContext.proxiedOriginDeviceName;
            return message;
        }
        // Compares counts, not the entries themselves: three choices with three local accounts
        // give the local wording, three with two give the general one.
        const bool allLocal = presentationContext.localAccountLoginChoices.size() == presentationContext.loginChoices.size();
        return Message::of(allLocal ? Message::Case::multipleCredentialsLocal : Message::Case::multipleCredentials, service);
    }
    PasswordMessage message;
    message.passwordParameters = {service, password->username(), password->customTitle()};
    std::optional<std::string> providerName;
    // The name is filled only if several providers are enabled. A password without an external
    // display name is attributed to the password manager app.
    if (hasMultipleCredentialProvidersEnabled())
        providerName = password->externalCredentialProviderDisplayName() ? *password->externalCredentialProviderDisplayName() : passwordManagerName();
    // Both parts are required, which is also what makes the dereference of groupName() below
    // valid. A shared password without a group name is described like an ordinary one.
    const bool sharedWithGroup = password->isSharedCredential() && password->groupName();
    if (presentationContext.proxiedOriginDeviceName) {
        message.originDeviceName = *presentationContext.proxiedOriginDeviceName;
        if (sharedWithGroup) {
            message.kind = PasswordMessage::Case::proxiedRequestShared;
            message.groupName = *password->groupName();
        } else {
            // Naming the provider and naming the group exclude each other: the shared variants
            // carry the group, these carry the provider, which may be empty.
            message.kind = PasswordMessage::Case::proxiedRequest;
            message.providerName = providerName;
        }
    } else if (sharedWithGroup) {
        message.kind = PasswordMessage::Case::shared;
        message.groupName = *password->groupName();
    } else {
        message.kind = PasswordMessage::Case::assertion;
        message.providerName = providerName;
    }
    return Message::forPassword(std::move(message));
}
