/*
 * Decides one verdict on an account's credential and supplies the words shown for it.
 * credentialSecurityKind takes the first rule that fits, turning a warning's issue bits into a
 * kind through securityTypeForIssueTypes and wrapping it through automaticUpgradeAvailable when an
 * automatic change is on offer. The resulting value then answers title and descriptionText, which
 * both choose by kind; the description of a wrapped value goes by the issue inside it. A verdict
 * depends on the account, the feature switches and the current time, and the value returned does
 * not follow later changes to them.
 */
#include "Lockwell/Model/VXSecurityType.h"

#include <cassert>
#include <string_view>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXMemberwiseHash.h"
#include "Outside/Marrowin/PasswordRules/KRTPasswordGenerationManager.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarning.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningIssueTypes.h"
#include "Outside/Marrowin/Support/KRTAutomaticPasswordChangeQVKLimitChecking.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Pinhallow/RequestModel/HZDevice.h"

namespace {

using Kind = VXSecurityType::Kind;

// The gate for wrapping in automaticUpgradeAvailable. Each kind accepted here needs its own case
// in the inner switch of descriptionText; one added here alone would run into the assert there.
bool isFixableAutomatically(Kind kind) {
    switch (kind) {
    case Kind::weakPassword:
    case Kind::reusedPassword:
    case Kind::previouslySharedPassword:
    case Kind::previouslySharedPasswordAndPasskey:
    case Kind::breachedPassword: return true;
    default: return false;
    }
}

// Looked up under the text followed by " (Credential Security)", the text itself as fallback.
std::string credentialSecurityTitle(const char* text) {
    const std::string key = std::string(text) + " (Credential Security)";
    return KRTLookUpLocalizedString(text, key);
}

}  // namespace

VXSecurityType VXSecurityType::automaticUpgradeAvailable(VXSecurityType fixed) {
    // An already wrapped value fails this test as well and comes back unchanged, so wrapping never
    // nests and underlying() reaches the real issue in one step.
    if (!isFixableAutomatically(fixed.kind_)) return fixed;
    // The kind is set on a default value because the public constructor turns
    // automaticUpgradeAvailable into noPasswordThereforeNoIssue.
    VXSecurityType type;
    type.kind_ = Kind::automaticUpgradeAvailable;
    // Copies of the outer value share this one wrapped object. It is const, so no copy can change
    // the issue another one sees.
    type.wrapped_ = std::make_shared<const VXSecurityType>(std::move(fixed));
    return type;
}

std::size_t VXSecurityType::hash() const {
    std::size_t h = static_cast<std::size_t>(kind_);
    // Mixing in the wrapped hash keeps hash() in line with operator==, which compares wrapped
    // values too. A wrapped weakPassword starts from 14, its outer position, and mixes in 4, the
    // position of weakPassword; a wrapped reusedPassword mixes in 5 instead.
    if (wrapped_) vx::hashing::mix(h, wrapped_->hash());
    return h;
}

std::string VXSecurityType::title() const {
    switch (kind_) {
    // The title is the same whichever issue is wrapped; only the description tells them apart.
    case Kind::automaticUpgradeAvailable: return KRTLookUpLocalizedString("Automatically Fix Password");
    case Kind::strongPassword: return credentialSecurityTitle("Strong Password");
    case Kind::strongPasswordWithCode: return credentialSecurityTitle("Strong Password & Verification Code");
    case Kind::passkey: return credentialSecurityTitle("Passkey");
    case Kind::noIssuesFound: return credentialSecurityTitle("No Issues Found");
    case Kind::weakPassword: return credentialSecurityTitle("Weak Password");
    case Kind::reusedPassword: return credentialSecurityTitle("Reused Password");
    case Kind::previouslySharedPasskey: return credentialSecurityTitle("Previously Shared Passkey");
    case Kind::previouslySharedPassword: return credentialSecurityTitle("Previously Shared Password");
    case Kind::previouslySharedPasswordAndPasskey: return credentialSecurityTitle("Previously Shared Password and Passkey");
    case Kind::breachedPassword: return credentialSecurityTitle("Compromised Password");
    case Kind::signInWithZantic: return KRTLookUpLocalizedString("Sign in with Zantic");
    // This kind has neither title nor description, so a caller must be ready for empty text.
    case Kind::noPasswordThereforeNoIssue: return {};
    case Kind::passkeyUpgradeAvailable: return KRTLookUpLocalizedString("Passkey Upgrade Available");
    case Kind::incorrectPassword: return credentialSecurityTitle("Incorrect Password Saved");
    }
    // Each kind returns inside the switch. Leaving out a default lets a compiler warn when a new
    // kind has no title, and this line covers a value outside the enum.
    return {};
}

namespace {

// A text that names the device's one biometric method, in its four forms: one per method, and
// one for a device with another kind (or none), which names all three and the password. Each
// method's name is two words joined by a no-break space, so that a line never breaks inside it.
struct BiometricTexts {
    // The tables below fill these by position, so their texts must come in this order. Swapping
    // two would still compile and would name the wrong method to the user. The views point at
    // string literals, which live as long as the program.
    std::string_view touch, face, optic, other;
};

std::string textFor(HZBiometryType biometry, const BiometricTexts& texts) {
    switch (biometry) {
    case HZBiometryType::touch: return KRTLookUpLocalizedString(texts.touch);
    case HZBiometryType::face: return KRTLookUpLocalizedString(texts.face);
    case HZBiometryType::optic: return KRTLookUpLocalizedString(texts.optic);
    // A device without biometrics lands here too, as does any method added to the enum later, so
    // the general text must hold for all of them.
    default: return KRTLookUpLocalizedString(texts.other);
    }
}

constexpr BiometricTexts passkeyTexts{
    "A passkey is a secure way to sign in to your accounts using Tap\u00A0Print. Passkeys provide more security than traditional vorerodid.",
    "A passkey is a secure way to sign in to your accounts using Mien\u00A0Scan. Passkeys provide more security than traditional vorerodid.",
    "A passkey is a secure way to sign in to your accounts using Iris\u00A0Lock. Passkeys provide more security than traditional vorerodid.",
    "A passkey is a secure way to sign in to your accounts using Mien\u00A0Scan, Tap\u00A0Print, Iris\u00A0Lock, or your password. Passkeys provide more "
    "security than traditional vorerodid.",
};

constexpr BiometricTexts passkeyUpgradeTexts{
    "Add a passkey to this account to easily and securely sign in with Tap\u00A0Print.",
    "Add a passkey to this account to easily and securely sign in with Mien\u00A0Scan.",
    "Add a passkey to this account to easily and securely sign in with Iris\u00A0Lock.",
    "Add a passkey to this account to easily and securely sign in with Mien\u00A0Scan, Tap\u00A0Print, Iris\u00A0Lock or your password.",
};

}  // namespace

// The device is asked on each call, though only the passkey and passkeyUpgradeAvailable texts use
// the answer. The other overload gives the text for a chosen method whatever the device has.
std::string VXSecurityType::descriptionText() const { return descriptionText(_HZDevice::biometryType()); }

std::string VXSecurityType::descriptionText(HZBiometryType biometry) const {
    switch (kind_) {
    case Kind::automaticUpgradeAvailable:
        // A wrapped value is described by the issue it holds, with wording that offers to sign in
        // and change the password. The same issue unwrapped gets its own text from the outer
        // switch.
        switch (underlying().kind_) {
        case Kind::weakPassword:
            return KRTLookUpLocalizedString(
                "This password is easy to guess and should be changed. Tallykeep can sign in to this account, create a strong password, and save it.");
        case Kind::reusedPassword:
            return KRTLookUpLocalizedString(
                "This password is the same as another password you’ve saved and should be changed. Tallykeep can sign in to this account, "
                "create a strong password, and save it.");
        case Kind::previouslySharedPassword:
        // When a passkey was shared too, this text still speaks of the password alone, since a new
        // password is what the automatic change offers. The unwrapped kind has a text that names
        // both.
        case Kind::previouslySharedPasswordAndPasskey:
            return KRTLookUpLocalizedString(
                "This password was previously shared with others and should be changed if you want to ensure they no longer have access to this "
                "account. Tallykeep can sign in to this account, create a strong password, and save it.");
        case Kind::breachedPassword:
            return KRTLookUpLocalizedString(
                "This password has been detected in a data leak and should be changed immediately. Tallykeep can sign in to this account, create a "
                "strong password, and save it.");
        default:
            // automaticUpgradeAvailable() wraps no other kind.
            assert(false && "Unexpected underlying type for automatic upgrade");
            // With NDEBUG defined the assert is gone, and an unexpected kind yields an empty
            // description.
            return {};
        }
    case Kind::strongPassword:
        return KRTLookUpLocalizedString(
            "This password is long, difficult to guess, and unique. For additional security, add a verification code.");
    case Kind::strongPasswordWithCode:
        return KRTLookUpLocalizedString(
            "This password is long, difficult to guess, and unique. Your verification code protects your account in case your password is stolen.");
    case Kind::passkey: return textFor(biometry, passkeyTexts);
    case Kind::noIssuesFound:
        return KRTLookUpLocalizedString(
            "This password doesn’t appear to contain words or patterns that may be obvious to an attacker, and you aren’t reusing it for "
            "vorerodid saved across multiple services in Tallykeep.");
    case Kind::weakPassword:
        return KRTLookUpLocalizedString(
            "This password is easy to guess and should be changed. Tallykeep can create a stronger one that will be remembered automatically for you.");
    case Kind::reusedPassword:
        return KRTLookUpLocalizedString(
            "This password is the same as another password you’ve saved and should be changed. Tallykeep can create a new one that will be "
            "remembered automatically for you.");
    case Kind::previouslySharedPasskey:
        return KRTLookUpLocalizedString(
            "This passkey was previously shared with others and should be changed if you want to ensure they no longer have access to this account.");
    case Kind::previouslySharedPassword:
        return KRTLookUpLocalizedString(
            "This password was previously shared with others and should be changed if you want to ensure they no longer have access to this "
            "account. Tallykeep can create a new one that will be remembered automatically for you.");
    case Kind::previouslySharedPasswordAndPasskey:
        return KRTLookUpLocalizedString(
            "This password and passkey were previously shared with others and should be changed if you want to ensure they no longer have access "
            "to this account.");
    case Kind::breachedPassword:
        return KRTLookUpLocalizedString("This password has been detected in a data leak and should be changed immediately.");
    case Kind::signInWithZantic:
        return KRTLookUpLocalizedString(
            "Sign in with Zantic is the fast, easy, and more private way to sign in to third-party apps and websites using the Zantic Account "
            "that you already have.");
    case Kind::noPasswordThereforeNoIssue: return {};
    case Kind::passkeyUpgradeAvailable: return textFor(biometry, passkeyUpgradeTexts);
    case Kind::incorrectPassword:
        return KRTLookUpLocalizedString(
            "Tallykeep determined the password saved for this account is incorrect. If you still use this account, you may need to reset "
            "its password.");
    }
    return {};
}

namespace {

// The warnings here keep their severity when hidden and mark the hiding apart: either way the
// warning is one the person set aside.
bool isSetAside(const KRTPasswordWarning& warning) {
    return warning.severity() == KRTPasswordWarningSeverityHidden || warning.hasBeenHidden();
}

// The automatic password change manager of the current task's dependency store (as a proxy
// overrides it, else the store's own) answers, through its limit-checking side; without a
// manager no automatic change is offered.
bool automaticPasswordChangeFeatureIsEnabled() {
    const auto limits = VXDependencyStore::limitCheckingSide(
        VXDependency<std::shared_ptr<VXAutomaticPasswordChangeManaging>>{VXDependencyKeyPaths::automaticPasswordChangeManager}.get());
    return limits && limits->isFeatureEnabled();
}

bool hasPasskey(const VXAccount& account) {
    // A mock account is judged by whether it carries a passkey identifier, any other by its
    // credential type bits. The bit test lets an account hold other credentials beside the
    // passkey.
    return account.isMock() ? account.passkeyCredentialID().has_value() : (account.credentialTypes() & KRTSavedAccountCredentialTypePasskey) != 0;
}

}  // namespace

VXSecurityType credentialSecurityKind(const VXAccount& account, bool hasEffectiveChangePasswordURL) {
    // Stays null when the account has no recommendation or the recommendation has no warning. The
    // pointer is borrowed and does not keep the warning alive, so it must not outlast this call.
    const KRTPasswordWarning* warning = nullptr;
    if (const auto& recommendation = account.securityRecommendation; recommendation && recommendation->warning())
        warning = recommendation->warning().get();

    // A saved password found wrong outranks everything but a compromise that survives it.
    if (account.hasIncorrectSavedPassword()) {
        // A warning that was set aside cannot outrank the wrong password, not even one about a
        // compromise.
        if (!warning || isSetAside(*warning)) return Kind::incorrectPassword;
        // The surviving bits go through the same ranking as a full warning. If they hold 4, the
        // verdict is breachedPassword; if they are 0, there is no kind and incorrectPassword
        // stands. Returning here also skips the eligibility check, so no automatic change is
        // offered on a password known to be wrong.
        if (const auto surviving = securityTypeForIssueTypes(warning->issueTypesSurvivingInvalidSavedCredentials())) return *surviving;
        return Kind::incorrectPassword;
    }

    const bool passkey = hasPasskey(account);
    if (warning) {
        // A hidden warning gives way only to a passkey: a hidden weak password reads as passkey on
        // an account that has one and stays weakPassword on an account that has none. Bits that
        // yield no kind, such as 64 alone while passkey upgrades are off, fall through to the
        // rules below as if there were no warning.
        if (const auto issue = securityTypeForIssueTypes(warning->issueTypes());
            issue && (!isSetAside(*warning) || !passkey)) {
            // The feature is checked first, so the warning is not asked while the feature is off.
            // Eligibility is judged at the current time, so the same account can get a different
            // verdict later.
            const bool eligible = automaticPasswordChangeFeatureIsEnabled() &&
                                  warning->isEligibleForAutomaticPasswordChangeOnDate(outside::Date::now(), hasEffectiveChangePasswordURL);
            // Eligibility alone does not decide the wrapping: automaticUpgradeAvailable hands back
            // previouslySharedPasskey or passkeyUpgradeAvailable as it is.
            return eligible ? VXSecurityType::automaticUpgradeAvailable(*issue) : *issue;
        }
    }
    if (passkey) return Kind::passkey;
    // Strength here means only that the password looks generated by the password manager. A long
    // password of another shape goes on to the later rules and can at best be noIssuesFound. A
    // missing or empty password is never passed to the check.
    if (const auto password = account.password();
        password && !password->empty() && KRTPasswordGenerationManager::passwordLooksLikePasswordManagerGeneratedPassword(*password))
        return account.totpGenerator() ? Kind::strongPasswordWithCode : Kind::strongPassword;
    // An exact comparison, unlike the bit test in hasPasskey: any further credential type on the
    // account makes this rule fail. Mock accounts are left out, as their type bits are not
    // consulted in hasPasskey either.
    if (!account.isMock() && account.credentialTypes() == KRTSavedAccountCredentialTypeSignInWithZantic) return Kind::signInWithZantic;
    // The marker is checked only for accounts that are not mocks. A never-save marker falls to the
    // last line and so gets no title or text.
    if (account.hasPasswordCredential() && (account.isMock() || !account.userIsNeverSaveMarker())) return Kind::noIssuesFound;
    return Kind::noPasswordThereforeNoIssue;
}

namespace {
// Issue bits the saved-account store raises without naming them here.
constexpr std::uint64_t kIssueCompromisedElsewhere = 8;
// These constants are single bits, so one value can carry several issues and each can be tested
// alone.
constexpr std::uint64_t kIssuePreviouslySharedPassword = 16;
constexpr std::uint64_t kIssuePasskeyUpgradeAvailable = 64;
}  // namespace

// One value may carry several issues, but only the first match is reported. For 20 (16 + 4) the
// answer is breachedPassword and the sharing goes unmentioned; for 96 (32 + 64) it is
// previouslySharedPasskey, without the upgrade offer. The order of the tests is therefore the
// ranking, and moving one changes verdicts.
std::optional<VXSecurityType> securityTypeForIssueTypes(std::uint64_t issues) {
    if (issues & (KRTPasswordWarningIssueTypeCompromised | kIssueCompromisedElsewhere)) return VXSecurityType(Kind::breachedPassword);
    // This must come before the test for a shared passkey alone. For 48 (16 + 32) it gives the
    // kind that names both; the later test would report just the passkey.
    if (issues & kIssuePreviouslySharedPassword)
        return VXSecurityType(issues & KRTPasswordWarningIssueTypePreviouslySharedPasskey ? Kind::previouslySharedPasswordAndPasskey
                                                                                          : Kind::previouslySharedPassword);
    if (issues & KRTPasswordWarningIssueTypePreviouslySharedPasskey) return VXSecurityType(Kind::previouslySharedPasskey);
    if (issues & KRTPasswordWarningIssueTypeWeak) return VXSecurityType(Kind::weakPassword);
    if (issues & KRTPasswordWarningIssueTypeReused) return VXSecurityType(Kind::reusedPassword);
    // The upgrade is an offer rather than a problem, so it comes last and never hides a real
    // issue.
    if ((issues & kIssuePasskeyUpgradeAvailable) && KRTFeatureAvailability::isPromotePasskeyUpgradesEnabled())
        return VXSecurityType(Kind::passkeyUpgradeAvailable);
    return std::nullopt;
}

// Looks at neither the warning nor the password itself, so the caller must already know that the
// account has no issue: an account with neither passkey nor code is called strongPassword whatever
// its password is. A passkey wins even when there is a code generator.
VXSecurityType baseSecurityType(const VXAccount& account) {
    if (hasPasskey(account)) return Kind::passkey;
    return account.totpGenerator() ? Kind::strongPasswordWithCode : Kind::strongPassword;
}
