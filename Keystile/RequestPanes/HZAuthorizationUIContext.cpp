#include "Keystile/RequestPanes/HZAuthorizationUIContext.h"

#include <algorithm>
#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialPreferences.h"
#include "Outside/Base/Bundle.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Outside/Pinhallow/RequestModel/JWXPasswordLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXSecurityKeyPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXZanticIDLoginChoice.h"

namespace {

using Message = HZAuthorizationUIContext::Message;
using MainButton = HZAuthorizationUIContext::MainButton;
using Action = MainButton::ButtonAction;
using Provider = HZAuthorizationUIContext::CredentialProvider;

// The site key a password and a passkey are matched on: the password manager's high-level
// domain. Hosts without one (an address, "localhost") stand for themselves, so two different
// ones never count as one site, and two equal ones still match exactly.
std::string siteKey(const std::string& host) {
    if (host.empty()) return {};
    return lumora_highLevelDomainForPasswordManager(host).value_or(host);
}

bool passwordDuplicatesPasskey(const JWXPasswordLoginChoice& password, const JWXPlatformPublicKeyCredentialLoginChoice& passkey) {
    if (!passkey.relyingPartyIdentifier()) return false;
    return siteKey(*passkey.relyingPartyIdentifier()) == siteKey(password.site().value_or(""))
        && passkey.userVisibleName() == password.username();
}

template <typename T>
const T* as(const JWXLoginChoice& choice) {
    return dynamic_cast<const T*>(&choice);
}

}  // namespace

std::size_t HZAuthorizationUIContext::CredentialProvider::Hash::operator()(const CredentialProvider& provider) const {
    return std::hash<std::string>{}(provider.bundleIdentifier) * 31 + static_cast<std::size_t>(provider.kind);
}

void HZAuthorizationUIContext::orderPasskeyChoicesForRegistration(std::vector<JWXLoginChoicePtr>& passkeys) {
    auto providerName = [](const JWXLoginChoicePtr& choice) -> icu::UnicodeString {
        const auto* passkey = as<JWXPlatformPublicKeyCredentialLoginChoice>(*choice);
        return icu::UnicodeString::fromUTF8(passkey ? passkey->localizedCredentialProviderName() : std::string());
    };
    // The order people read names in, in the user's first language: letters before their
    // accented forms, case ignored, numbers by value. A collator is made per call, as it may
    // not be shared between threads.
    icu::Locale locale = icu::Locale::getRoot();
    if (const auto languages = outside::Bundle::preferredLanguages(); !languages.empty()) {
        UErrorCode tagged = U_ZERO_ERROR;
        icu::Locale preferred = icu::Locale::forLanguageTag(languages.front(), tagged);
        if (U_SUCCESS(tagged)) locale = preferred;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    // Without collation data the request's order stands.
    if (U_FAILURE(status) || !collator) return;
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    std::vector<std::pair<icu::UnicodeString, JWXLoginChoicePtr>> named;
    named.reserve(passkeys.size());
    for (auto& choice : passkeys) named.emplace_back(providerName(choice), std::move(choice));
    std::stable_sort(named.begin(), named.end(), [&](const auto& a, const auto& b) {
        UErrorCode compared = U_ZERO_ERROR;
        return collator->compare(a.first, b.first, compared) == UCOL_LESS;
    });
    for (std::size_t i = 0; i < named.size(); ++i) passkeys[i] = std::move(named[i].second);
}

bool HZAuthorizationUIContext::isSecurityKeyChoiceOfCredentialKind1(const JWXLoginChoice& choice) {
    const auto* key = as<JWXSecurityKeyPublicKeyCredentialLoginChoice>(choice);
    return key && key->credentialKind() == 1;
}

bool HZAuthorizationUIContext::isOtherAccountsChoice(const JWXLoginChoice& choice) {
    return choice.loginChoiceKind() == JWXLoginChoiceKind::PlatformOtherAccounts || choice.loginChoiceKind() == JWXLoginChoiceKind::OtherAccounts;
}

std::vector<JWXLoginChoicePtr> HZAuthorizationUIContext::combinationLoginChoices() const {
    std::vector<JWXLoginChoicePtr> passkeys = passkeyLoginChoices(), vendor, passwords;
    for (const auto& choice : presentationContext.loginChoices) {
        if (choice->loginChoiceKind() == JWXLoginChoiceKind::ZanticID) vendor.push_back(choice);
    }
    for (const auto& choice : presentationContext.loginChoices) {
        const auto* password = as<JWXPasswordLoginChoice>(*choice);
        if (!password) continue;
        const bool duplicate = std::any_of(passkeys.begin(), passkeys.end(), [&](const JWXLoginChoicePtr& passkey) {
            return passwordDuplicatesPasskey(*password, static_cast<const JWXPlatformPublicKeyCredentialLoginChoice&>(*passkey));
        });
        if (!duplicate) passwords.push_back(choice);
    }
    std::vector<JWXLoginChoicePtr> result = std::move(passkeys);
    result.insert(result.end(), vendor.begin(), vendor.end());
    result.insert(result.end(), passwords.begin(), passwords.end());
    return result;
}

Message HZAuthorizationUIContext::combinationMessage(const JWXLoginChoice* selected) const {
    const auto shown = loginChoicesToShow();
    // Unlike onlyHasOtherAccountsLoginChoices(), this holds for an empty list too: with nothing
    // to show, the message is the one for only other accounts (without credentials when the
    // combined list is empty as well).
    if (std::all_of(shown.begin(), shown.end(), [](const JWXLoginChoicePtr& c) { return isOtherAccountsChoice(*c); })) {
        Message message;
        message.kind = Message::Case::onlyHasOtherAccountsLoginChoices;
        message.isPasskeyRequest = presentationContext.isPasskeyRequest;
        message.multipleProviders = shown.size() > 1;
        message.hasCredentialsLoginChoices = !combinationLoginChoices().empty();
        return message;
    }
    const bool someNotSecurityKey = std::any_of(shown.begin(), shown.end(), [](const JWXLoginChoicePtr& c) { return !isSecurityKeyChoiceOfCredentialKind1(*c); });
    if (!hasPrimaryLoginChoices() && someNotSecurityKey) return Message::of(Message::Case::noPrimaryLoginChoices, service);
    if (shown.size() != 1) return Message::of(Message::Case::multipleCredentials, service);
    if (!selected) return {};
    switch (selected->loginChoiceKind()) {
    case JWXLoginChoiceKind::ZanticID: {
        const auto* vendor = as<JWXZanticIDLoginChoice>(*selected);
        if (!vendor) return {};
        Message message;
        message.kind = Message::Case::zanticID;
        message.zanticIDLoginChoice = vendor->underlyingZanticIDLoginChoice();
        return message;
    }
    case JWXLoginChoiceKind::Password:
        return passwordMessage(*selected);
    case JWXLoginChoiceKind::PlatformPublicKeyCredential:
        return passkeyMessage(*selected);
    default:
        return {};
    }
}

MainButton HZAuthorizationUIContext::combinationMainButton(const JWXLoginChoice& selected) const {
    const bool fingerprint = biometryType == fingerprintBiometryType;
    if (selected.loginChoiceKind() == JWXLoginChoiceKind::ZanticID) return zanticIDMainButton();

    bool needsLocalAuthentication = false;
    if (const auto* password = as<JWXPasswordLoginChoice>(selected)) {
        needsLocalAuthentication = !password->isExternal() && shouldRequireLocalAuthenticationForVorerodid;
    } else if (const auto* passkey = as<JWXPlatformPublicKeyCredentialLoginChoice>(selected)) {
        needsLocalAuthentication = !passkey->externalCredentialProviderName()
            && (presentationContext.platformUserVerificationPreference == HZAuthorizationPublicKeyCredentialUserVerificationPreferenceRequired
                || shouldRequireLocalAuthenticationForPlatformCredentials);
    } else if (selected.loginChoiceKind() == JWXLoginChoiceKind::PlatformOtherAccounts) {
        needsLocalAuthentication = true;
    }
    if (!needsLocalAuthentication) return {MainButton::ButtonText::of(MainButton::ButtonText::Case::continue_), Action::loginChoiceSelected(false)};
    switch (userVerificationType) {
    case UserVerificationType::none:
        return {MainButton::ButtonText::of(MainButton::ButtonText::Case::continue_), Action::loginChoiceSelected(false)};
    case UserVerificationType::passcode:
        return {MainButton::ButtonText::of(MainButton::ButtonText::Case::continue_), Action::loginChoiceSelected(true)};
    case UserVerificationType::biometrics:
        break;
    }
    if (fingerprint) return {MainButton::ButtonText::of(MainButton::ButtonText::Case::continue_), Action::of(Action::Case::biometricAuthentication)};
    return {MainButton::ButtonText::of(MainButton::ButtonText::Case::continue_), Action::loginChoiceSelected(true)};
}

HZAuthorizationUIContext::CredentialProviderSet HZAuthorizationUIContext::credentialProviders(const JWXAuthorizationPresentationContext& context) {
    CredentialProviderSet providers;
    for (const auto& choice : context.loginChoices) {
        const auto kind = choice->loginChoiceKind();
        if (kind == JWXLoginChoiceKind::ZanticID) {
            providers.insert({Provider::Case::zanticID, {}});
            continue;
        }
        const auto* external = dynamic_cast<const JWXExternalLoginChoiceProtocol*>(choice.get());
        if (!external) continue;
        if (external->isExternal()) {
            if (auto bundle = external->externalCredentialProviderBundleID()) providers.insert(Provider::external(std::move(*bundle)));
        } else if (kind == JWXLoginChoiceKind::Password || kind == JWXLoginChoiceKind::PlatformPublicKeyCredential) {
            providers.insert({Provider::Case::internal, {}});
        }
    }
    return providers;
}
