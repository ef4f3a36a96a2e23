/*
 * Picks the secret or the shared bullet row, applies the text styles, then wraps the result in
 * VXPrivacySensitive, which carries the same sensitivity flag.
 */
#include "Lockwell/SharedComponents/VXObfuscatedText.h"

#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Outside/Marrowin/PasswordRules/KRTPasswordGenerationManager.h"

using namespace outside::ui;

const std::string& obfuscatedPasswordBullets() {
    static const std::string bullets = [] {
        std::string s;
        for (std::int64_t i = 0; i < KRTPasswordGenerationManager::defaultStrongPasswordLength(); ++i) s += "\u2022";
        return s;
    }();
    return bullets;
}

Element VXObfuscatedText::body(Context&) const {
    // Clear text sets no limit of its own, so the nearest limit above it applies.
    Element text = Text(isObfuscated ? obfuscatedPasswordBullets() : value);
    // Set on the text itself, so the bullets stay on one line even when a caller such as
    // VXPasswordText puts a larger limit around the view.
    if (isObfuscated) text = text.lineLimit(1);
    text = text.style("hyphenation", false)
               .style("privacySensitive", isSensitive);
    VXPrivacySensitive sensitivity;
    sensitivity.sensitive = isSensitive;
    sensitivity.content = std::move(text);
    return Element(std::move(sensitivity));
}
