#include "Lockwell/Model/VXSecurityType.h"

#include "Lockwell/Model/VXAccount.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningIssueTypes.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

namespace {

using Kind = VXSecurityType::Kind;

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

VXSecurityType VXSecurityType::automaticUpgradeAvailable(Kind fixed) {
    VXSecurityType type(fixed);
    if (!isFixableAutomatically(fixed)) return type;
    type.kind_ = Kind::automaticUpgradeAvailable;
    type.held_ = fixed;
    return type;
}

std::string VXSecurityType::title() const {
    switch (kind_) {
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
    case Kind::noPasswordThereforeNoIssue: return {};
    case Kind::passkeyUpgradeAvailable: return KRTLookUpLocalizedString("Passkey Upgrade Available");
    case Kind::incorrectPassword: return credentialSecurityTitle("Incorrect Password Saved");
    }
    return {};
}

std::string VXSecurityType::message() const {
    switch (kind_) {
    case Kind::automaticUpgradeAvailable:
        // Only fixable kinds are ever held (see automaticUpgradeAvailable()).
        switch (held_) {
        case Kind::weakPassword:
            return KRTLookUpLocalizedString("This password is easily guessed. Tallykeep can change it to a strong password for you.");
        case Kind::reusedPassword:
            return KRTLookUpLocalizedString("This password is used on other websites. Tallykeep can change it to a strong password for you.");
        case Kind::breachedPassword:
            return KRTLookUpLocalizedString("This password has appeared in a data leak. Tallykeep can change it to a strong password for you.");
        default:
            return KRTLookUpLocalizedString("This password was shared with others before. Tallykeep can change it to a strong password for you.");
        }
    case Kind::strongPassword: return KRTLookUpLocalizedString("This password is strong and is not used on other websites.");
    case Kind::strongPasswordWithCode:
        return KRTLookUpLocalizedString("This password is strong, and this account is protected by a verification code.");
    case Kind::passkey: return KRTLookUpLocalizedString("Passkeys are strong and cannot be leaked or guessed.");
    case Kind::noIssuesFound: return KRTLookUpLocalizedString("No security issues were found for this account.");
    case Kind::weakPassword: return KRTLocalizedLongDescription(KRTPasswordWarningIssueTypeWeak);
    case Kind::reusedPassword: return KRTLocalizedLongDescription(KRTPasswordWarningIssueTypeReused);
    case Kind::breachedPassword: return KRTLocalizedLongDescription(KRTPasswordWarningIssueTypeCompromised);
    case Kind::previouslySharedPasskey:
        return KRTLookUpLocalizedString("This passkey was shared with others before. You should replace it with a new passkey.");
    case Kind::previouslySharedPassword:
        return KRTLookUpLocalizedString("This password was shared with others before. You should change it.");
    case Kind::previouslySharedPasswordAndPasskey:
        return KRTLookUpLocalizedString("This password and passkey were shared with others before. You should change them.");
    case Kind::signInWithZantic: return KRTLookUpLocalizedString("This account uses Sign in with Zantic and has no password to protect.");
    case Kind::noPasswordThereforeNoIssue: return {};
    case Kind::passkeyUpgradeAvailable: return KRTLookUpLocalizedString("This website supports passkeys, which are safer than passwords.");
    case Kind::incorrectPassword:
        return KRTLookUpLocalizedString(
            "Tallykeep determined the password saved for this account is incorrect. If you still use this account, you may need to reset "
            "its password.");
    }
    return {};
}

VXSecurityType credentialSecurityKind(const VXAccount& account, bool preferPasskey, bool hasEffectiveChangePasswordURL) {
    const auto types = account.credentialTypes();
    if (types & KRTSavedAccountCredentialTypeSignInWithZantic) return Kind::signInWithZantic;
    if (account.hasIncorrectSavedPassword()) return Kind::incorrectPassword;
    const bool hasPasskey = (types & KRTSavedAccountCredentialTypePasskey) != 0;
    const bool hasPassword = account.hasPasswordCredential();
    if (const auto& recommendation = account.securityRecommendation; recommendation && recommendation->warning()) {
        const auto& warning = *recommendation->warning();
        // The same verdict as the warning's bits give everywhere else (recommendations, lists).
        if (const auto verdict = securityTypeForIssueTypes(warning.issueTypes())) {
            if (KRTFeatureAvailability::isAutomaticPasswordChangesEnabled() &&
                warning.isEligibleForAutomaticPasswordChangeOnDate(outside::Date::now(), hasEffectiveChangePasswordURL))
                return VXSecurityType::automaticUpgradeAvailable(verdict->kind());
            return *verdict;
        }
    }
    if (hasPasskey && (preferPasskey || !hasPassword)) return Kind::passkey;
    if (!hasPassword) return Kind::noPasswordThereforeNoIssue;
    return account.totpGenerator() ? Kind::strongPasswordWithCode : Kind::strongPassword;
}

namespace {
// Issue bits the saved-account store raises without naming them here.
constexpr std::uint64_t kIssueCompromisedElsewhere = 8;
constexpr std::uint64_t kIssuePreviouslySharedPassword = 16;
constexpr std::uint64_t kIssuePasskeyUpgradeAvailable = 64;
}  // namespace

std::optional<VXSecurityType> securityTypeForIssueTypes(std::uint64_t issues) {
    if (issues & (KRTPasswordWarningIssueTypeCompromised | kIssueCompromisedElsewhere)) return VXSecurityType(Kind::breachedPassword);
    if (issues & kIssuePreviouslySharedPassword)
        return VXSecurityType(issues & KRTPasswordWarningIssueTypePreviouslySharedPasskey ? Kind::previouslySharedPasswordAndPasskey
                                                                                          : Kind::previouslySharedPassword);
    if (issues & KRTPasswordWarningIssueTypePreviouslySharedPasskey) return VXSecurityType(Kind::previouslySharedPasskey);
    if (issues & KRTPasswordWarningIssueTypeWeak) return VXSecurityType(Kind::weakPassword);
    if (issues & KRTPasswordWarningIssueTypeReused) return VXSecurityType(Kind::reusedPassword);
    if ((issues & kIssuePasskeyUpgradeAvailable) && KRTFeatureAvailability::isPromotePasskeyUpgradesEnabled())
        return VXSecurityType(Kind::passkeyUpgradeAvailable);
    return std::nullopt;
}

VXSecurityType baseSecurityType(const VXAccount& account) {
    const bool hasPasskey = account.isMock() ? account.passkeyCredentialID().has_value()
                                             : (account.credentialTypes() & KRTSavedAccountCredentialTypePasskey) != 0;
    if (hasPasskey) return Kind::passkey;
    return account.totpGenerator() ? Kind::strongPasswordWithCode : Kind::strongPassword;
}
