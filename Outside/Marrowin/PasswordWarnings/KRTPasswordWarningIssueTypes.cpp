/*
 * Turns the issue bits and the severity of a warning into text, both for people and for debugging.
 * The three localized functions test the bits from compromised through reused to weak, so each
 * leads with the gravest issue, while the debugging names are fixed and pass no string lookup. The
 * functions keep no state of their own and depend on nothing but their argument.
 */
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningIssueTypes.h"

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

// The first matching bit decides, so 6 (weak and compromised) gives "Compromised password". A set
// with none of the three tested bits, such as 32 alone, gives no phrase.
std::optional<std::string> KRTLocalizedShortDescriptivePhrase(KRTPasswordWarningIssueTypes issueTypes) {
    if (issueTypes & KRTPasswordWarningIssueTypeCompromised) return KRTLookUpLocalizedString("Compromised password");
    if (issueTypes & KRTPasswordWarningIssueTypeReused) return KRTLookUpLocalizedString("Reused password");
    if (issueTypes & KRTPasswordWarningIssueTypeWeak) return KRTLookUpLocalizedString("Weak password");
    return std::nullopt;
}

std::string KRTLocalizedHeadline(KRTPasswordWarningIssueTypes issueTypes) {
    if (issueTypes & KRTPasswordWarningIssueTypeCompromised) return KRTLookUpLocalizedString("Compromised Password");
    if (issueTypes & KRTPasswordWarningIssueTypeReused) return KRTLookUpLocalizedString("Reused Password");
    if (issueTypes & KRTPasswordWarningIssueTypeWeak) return KRTLookUpLocalizedString("Weak Password");
    return KRTLookUpLocalizedString("No Issues");
}

std::string KRTLocalizedLongDescription(KRTPasswordWarningIssueTypes issueTypes) {
    const bool weak = issueTypes & KRTPasswordWarningIssueTypeWeak;
    const bool reused = issueTypes & KRTPasswordWarningIssueTypeReused;
    if (issueTypes & KRTPasswordWarningIssueTypeCompromised) {
        // Each sentence is looked up as a whole and joined with a space, so every added sentence
        // must stand on its own.
        std::string text = KRTLookUpLocalizedString(
            "This password has appeared in a data leak, which puts this account at high risk of compromise. You should change your "
            "password immediately.");
        // The pair has to be tested before the single issues: for 7 the test for reused alone
        // would match too and drop the "easily guessed" part.
        if (weak && reused) text += " " + KRTLookUpLocalizedString("It is also easily guessed and used on other websites.");
        else if (reused) text += " " + KRTLookUpLocalizedString("It is also used on other websites.");
        else if (weak) text += " " + KRTLookUpLocalizedString("It is also easily guessed.");
        return text;
    }
    if (reused) {
        std::string text = KRTLookUpLocalizedString(
            "This password is used on other websites, so a data leak on any of them puts this account at risk. You should change "
            "your password.");
        if (weak) text += " " + KRTLookUpLocalizedString("It is also easily guessed.");
        return text;
    }
    if (weak) return KRTLookUpLocalizedString("This password is easily guessed, which puts this account at risk. You should change it to a strong password.");
    return {};
}

bool KRTRequiresVisualHighlighting(KRTPasswordWarningIssueTypes issueTypes) {
    return (issueTypes & KRTPasswordWarningIssueTypeCompromised) != 0;
}

std::string KRTPasswordWarningSeverityDebugDescription(KRTPasswordWarningSeverity severity) {
    switch (severity) {
    case KRTPasswordWarningSeverityHighPriority:
        return "highPriority";
    case KRTPasswordWarningSeverityStandard:
        return "standard";
    case KRTPasswordWarningSeverityHidden:
        return "hidden";
    // A severity is a plain integer, so a value outside the three constants can arrive here.
    default:
        return "unknown";
    }
}

// One name for each known bit, so 5 gives "reused" and "compromised"; unknown bits are passed
// over.
std::vector<std::string> KRTPasswordWarningIssueTypesDebugDescriptions(KRTPasswordWarningIssueTypes issueTypes) {
    std::vector<std::string> names;
    if (issueTypes & KRTPasswordWarningIssueTypeReused) names.emplace_back("reused");
    if (issueTypes & KRTPasswordWarningIssueTypeWeak) names.emplace_back("weak");
    if (issueTypes & KRTPasswordWarningIssueTypeCompromised) names.emplace_back("compromised");
    if (issueTypes & KRTPasswordWarningIssueTypePreviouslySharedPasskey) names.emplace_back("previouslySharedPasskey");
    return names;
}
