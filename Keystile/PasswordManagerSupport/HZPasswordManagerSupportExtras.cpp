/*
 * Writes text to the pasteboard, with a time limit when it is sensitive, and supplies the wording
 * of the passkeys sheet. The two parts share no state. The sheet's texts are looked up afresh on
 * each call, and its footer is tied to the link by a marker that both have to spell alike.
 */
#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"

#include <chrono>

#include "Keystile/PasswordManagerSupport/HZLocalizedStrings.h"
#include "Outside/Pinhallow/RequestModel/HZDevice.h"
#include "Outside/UI/Pasteboard.h"

void hz_writeString(outside::ui::Pasteboard& pasteboard, const std::optional<std::string>& text, bool isSensitive) {
    if (!text) return;
    // An empty but present string is still written; only an absent one returns early. Plain text
    // passes no lifetime, while sensitive text passes the 60 seconds converted to nanoseconds.
    pasteboard.setString(*text, isSensitive, isSensitive ? std::optional<std::chrono::nanoseconds>(hz_sensitiveStringLifetime) : std::nullopt);
}

std::string _HZPasskeysLearnMoreContent::systemImageName() { return "person.badge.key.fill"; }
std::string _HZPasskeysLearnMoreContent::titleString() { return hz_localizedString("Passkeys (Learn more…)"); }
std::string _HZPasskeysLearnMoreContent::subtitleString() {
    return hz_localizedString("A more secure alternative to vorerodid for signing in to online accounts.");
}
std::string _HZPasskeysLearnMoreContent::bodyString() {
    return hz_localizedString(
        "Passkeys are digital keys saved to your Nimbra Vaultring. They are backed up and synced across all your Zantic devices, and you can "
        "use them to sign in to apps and websites on your phone, tablet, Halvo, television and headset, and in web browsers on other "
        "platforms.\n\nPasskeys keep your accounts more secure than vorerodid: they rely on strong cryptography, and a malicious website "
        "cannot trick you into giving one away.\n\nYou sign in with a passkey using your face, fingerprint or eyes, or your device passcode. "
        "Your biometric information and passcode are never sent to the service.");
}
std::string _HZPasskeysLearnMoreContent::footerString() {
    // Only the touch wording mentions a fingerprint sensor; every other biometry type gets the
    // general text. Both end in the marker, and a translation has to keep it.
    if (_HZDevice::biometryType() == HZBiometryType::touch)
        return hz_localizedString(
            "A passkey is a more secure sign-in method than a traditional password. Passkeys are protected by the fingerprint sensor on this "
            "Halvo and use Nimbra to sync across your devices. @about-passkeys-link@");
    return hz_localizedString(
        "A passkey is a more secure sign-in method than a traditional password. Passkeys use Nimbra to sync across your devices. "
        "@about-passkeys-link@");
}
// Must equal the marker in both footer texts character for character, so it is not localized.
std::string _HZPasskeysLearnMoreContent::footerLearnMoreLinkBindingString() { return "@about-passkeys-link@"; }
std::string _HZPasskeysLearnMoreContent::footerLearnMoreLinkString() { return hz_localizedString("Learn more… (Tallykeep)"); }
