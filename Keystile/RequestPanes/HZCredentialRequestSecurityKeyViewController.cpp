/*
 * Turns an authorization request, or an error code, into the title and subtitle of a security-key
 * pane. The factories that take a context unpack it into plain values and pass them to the longer
 * overloads, which choose the texts and construct the pane. A non-empty override is tried first,
 * and the text for the mode fills in where there is none. The texts go through one lookup helper
 * that uses the English wording as its fallback, and the service name is put in after that lookup.
 */
#include "Keystile/RequestPanes/HZCredentialRequestSecurityKeyViewController.h"

#include "Outside/Base/Bundle.h"
#include "Outside/Marrowin/Support/KRTDevice.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"

namespace {

using Strings = HZCredentialRequestSecurityKeyStringUtilities;

// What a phone adds to the texts: it can also read a key over NFC.
constexpr const char* nfcHint = " If you have an NFC key, bring it near the top of this Pocketa.";

// The bundle is looked up on the first call and kept for the life of the process, a failed lookup
// included: if it was not found then, later calls return the English text too.
std::string securityKeyText(const char* key, const char* english) {
    static const auto bundle = outside::Bundle::named("Keystile");
    return bundle ? bundle->localizedString(key, english) : std::string(english);
}

// Replaces the first "%@" only and does not scan the inserted name, so a name that itself contains
// "%@" stays as it is. A text without the placeholder comes back unchanged.
std::string withName(const std::string& text, const std::string& name) {
    std::string out = text;
    if (const auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, name);
    return out;
}

}  // namespace

// An empty string counts as no override, so callers can test the result alone and fall back to
// their own text.
std::optional<std::string> HZCredentialRequestSecurityKeyStringUtilities::override(const std::optional<std::string>& text) {
    if (text && !text->empty()) return text;
    return std::nullopt;
}

// Registration is decided first, whatever the credential list holds. For an assertion, 0 or 1
// allowed credentials give the single mode and 2 or more the multiple mode, so an empty list reads
// as "your security key", not "one of your security keys".
std::int64_t HZCredentialRequestSecurityKeyStringUtilities::modeForPresentationContext(const JWXAuthorizationPresentationContext& context) {
    if (context.isRegistrationRequest) return HZCredentialRequestSecurityKeyCredentialsModeRegistration;
    return context.allowedCredentialsForSecurityKeyAssertion.size() < 2 ? HZCredentialRequestSecurityKeyCredentialsModeSingleCredential
                                                                        : HZCredentialRequestSecurityKeyCredentialsModeMultipleCredentials;
}

std::optional<std::string> HZCredentialRequestSecurityKeyStringUtilities::titleWithMode(std::int64_t mode) {
    switch (mode) {
    case HZCredentialRequestSecurityKeyCredentialsModeRegistration: return securityKeyText("Set Up Security Key", "Set Up Security Key");
    case HZCredentialRequestSecurityKeyCredentialsModeSingleCredential:
    // The lookup key carries a "(sheet title)" suffix that the English fallback leaves out, so the
    // suffix must not be copied into the second argument.
    case HZCredentialRequestSecurityKeyCredentialsModeMultipleCredentials: return securityKeyText("Use Security Key (sheet title)", "Use Security Key");
    default: return std::nullopt;
    }
}

// Follows the same order as the six-argument make: override first, then the title for the mode.
std::optional<std::string> HZCredentialRequestSecurityKeyStringUtilities::titleWithPresentationContext(const JWXAuthorizationPresentationContext& context) {
    if (auto title = override(context.overrideTitle)) return title;
    return titleWithMode(modeForPresentationContext(context));
}

std::optional<std::string> HZCredentialRequestSecurityKeyStringUtilities::messageWithMode(std::int64_t mode, const std::string& serviceName,
                                                                                         std::int64_t serviceType, std::int64_t deviceClass) {
    // Any other service type gives no message at all, even with a valid mode, because the lookup
    // key below exists only in an app and a website form.
    if (serviceType != JWXAuthorizationServiceTypeApp && serviceType != JWXAuthorizationServiceTypeWebsite) return std::nullopt;
    std::string sentence;
    switch (mode) {
    // These sentences are also the start of the lookup key, so changing a word here changes which
    // translation is found. "%@" has to stay in the sentence for the service name to appear.
    case HZCredentialRequestSecurityKeyCredentialsModeRegistration: sentence = "To set up a security key for “%@”, insert and activate your security key."; break;
    case HZCredentialRequestSecurityKeyCredentialsModeSingleCredential: sentence = "To continue with “%@”, insert and activate your security key."; break;
    case HZCredentialRequestSecurityKeyCredentialsModeMultipleCredentials:
        sentence = "To continue with “%@”, insert and activate one of your security keys.";
        break;
    default: return std::nullopt;
    }
    // The hint is added before the key is built, so a phone's message has a key of its own and is
    // translated as a whole, not joined from two translations.
    if (deviceClass == KRTDevice::phoneDeviceClass) sentence += nfcHint;
    // For a website with one credential, away from a phone, the key is "To continue with “%@”,
    // insert and activate your security key. (website)", while the fallback is the same sentence
    // without " (website)".
    const std::string key = sentence + (serviceType == JWXAuthorizationServiceTypeApp ? " (app)" : " (website)");
    // The name goes in after the lookup: inserted earlier it would become part of the key, and a
    // translation could not place it where its own grammar needs it.
    return withName(securityKeyText(key.c_str(), sentence.c_str()), serviceName);
}

std::optional<std::string> HZCredentialRequestSecurityKeyStringUtilities::messageWithPresentationContext(const JWXAuthorizationPresentationContext& context) {
    if (auto subtitle = override(context.overrideSubtitle)) return subtitle;
    return messageWithMode(modeForPresentationContext(context), context.serviceName.value_or(""), context.serviceType);
}

// The text is its own lookup key, hint included, so the phone and the other form are two separate
// entries. The default device class is read anew at each call.
std::string HZCredentialRequestSecurityKeyStringUtilities::activateSecurityKeyAgainMessageText(std::int64_t deviceClass) {
    std::string text = "To finish, insert and activate your security key again.";
    if (deviceClass == KRTDevice::phoneDeviceClass) text += nfcHint;
    return securityKeyText(text.c_str(), text.c_str());
}

HZCredentialRequestSecurityKeyViewController::HZCredentialRequestSecurityKeyViewController(std::int64_t preferredIcon, std::optional<std::string> title,
                                                                                         std::optional<std::string> subtitle)
    : HZCredentialRequestBasicPaneViewController(HZCredentialRequestPaneHeaderConfiguration::securityKeyHeaderWithIcon(preferredIcon, std::move(title), std::move(subtitle))) {}

std::shared_ptr<HZCredentialRequestSecurityKeyViewController> HZCredentialRequestSecurityKeyViewController::make(const JWXAuthorizationPresentationContext& context,
                                                                                                               bool reinsertSecurityKey) {
    // When re-inserting, the activate-again text takes the override's place, so it wins over the
    // context's own subtitle. The title override still applies.
    const auto subtitle = reinsertSecurityKey ? std::optional(Strings::activateSecurityKeyAgainMessageText()) : context.overrideSubtitle;
    return make(context.useAlternativeSecurityKeysIcon ? HZCredentialRequestSecurityKeyPreferredIconImage : HZCredentialRequestSecurityKeyPreferredIconSymbol,
                Strings::modeForPresentationContext(context), context.serviceName.value_or(""), context.serviceType, context.overrideTitle, subtitle);
}

// Passes four overrides along, because which of them matter depends on the error code, and that is
// decided in the longer overload.
std::shared_ptr<HZCredentialRequestSecurityKeyViewController> HZCredentialRequestSecurityKeyViewController::makePresentingError(
    const JWXAuthorizationPresentationContext& context, std::int64_t errorCode) {
    return makePresentingError(context.useAlternativeSecurityKeysIcon ? HZCredentialRequestSecurityKeyPreferredIconImage : HZCredentialRequestSecurityKeyPreferredIconSymbol,
                               Strings::modeForPresentationContext(context), context.serviceName.value_or(""), context.serviceType, errorCode,
                               {context.overrideTitle, context.overrideSubtitle, context.overrideNoCredentialsErrorTitle, context.overrideNoCredentialsErrorMessage});
}

// Each text falls back on its own: a caller may override the title and still get the mode's
// message. With an unknown mode and no overrides both stay absent, and the pane is built without
// them.
std::shared_ptr<HZCredentialRequestSecurityKeyViewController> HZCredentialRequestSecurityKeyViewController::make(
    std::int64_t preferredIcon, std::int64_t mode, const std::string& serviceName, std::int64_t serviceType, std::optional<std::string> overrideTitle,
    std::optional<std::string> overrideSubtitle) {
    auto title = Strings::override(overrideTitle);
    if (!title) title = Strings::titleWithMode(mode);
    auto subtitle = Strings::override(overrideSubtitle);
    if (!subtitle) subtitle = Strings::messageWithMode(mode, serviceName, serviceType);
    return std::make_shared<HZCredentialRequestSecurityKeyViewController>(preferredIcon, std::move(title), std::move(subtitle));
}

std::shared_ptr<HZCredentialRequestSecurityKeyViewController> HZCredentialRequestSecurityKeyViewController::make(std::int64_t preferredIcon, std::int64_t mode,
                                                                                                               const std::string& serviceName,
                                                                                                               std::int64_t serviceType, bool reinsertSecurityKey) {
    return make(preferredIcon, mode, serviceName, serviceType, std::nullopt,
                reinsertSecurityKey ? std::optional(Strings::activateSecurityKeyAgainMessageText()) : std::nullopt);
}

std::shared_ptr<HZCredentialRequestSecurityKeyViewController> HZCredentialRequestSecurityKeyViewController::makePresentingError(
    std::int64_t preferredIcon, std::int64_t mode, const std::string& serviceName, std::int64_t /*serviceType: the error texts are the same for both*/, std::int64_t errorCode,
    ErrorOverrides overrides) {
    std::optional<std::string> title, subtitle;
    // Code 5 has its own title and message, which do not depend on the mode. Its overrides are
    // separate from the general title override, which is not consulted in this branch.
    if (errorCode == noCredentialsErrorCode) {
        title = Strings::override(overrides.noCredentialsErrorTitle);
        if (!title) title = securityKeyText("No Credentials Found", "No Credentials Found");
        subtitle = Strings::override(overrides.noCredentialsErrorMessage);
        // Only the built-in message gets the service name; an override is shown as given, with any
        // "%@" left in it.
        if (!subtitle)
            subtitle = withName(securityKeyText("No credentials were found for “%@” on this security key. Try again with a different security key.",
                                                "No credentials were found for “%@” on this security key. Try again with a different security key."),
                                serviceName);
    } else {
        title = Strings::override(overrides.title);
        // Other errors keep the title of the step the user was in, such as "Set Up Security Key"
        // during registration, and only the subtitle tells of the error.
        if (!title) title = Strings::titleWithMode(mode);
        subtitle = descriptionForErrorCode(errorCode);
    }
    return std::make_shared<HZCredentialRequestSecurityKeyViewController>(preferredIcon, std::move(title), std::move(subtitle));
}
