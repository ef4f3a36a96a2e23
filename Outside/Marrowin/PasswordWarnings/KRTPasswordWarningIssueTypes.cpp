#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningIssueTypes.h"

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

std::optional<std::string> KRTLocalizedShortDescriptivePhrase(KRTPasswordWarningIssueTypes issueTypes) {
    if (issueTypes & KRTPasswordWarningIssueTypeCompromised) return KRTLookUpLocalizedString("Compromised password");
    if (issueTypes & KRTPasswordWarningIssueTypeReused) return KRTLookUpLocalizedString("Reused password");
    if (issueTypes & KRTPasswordWarningIssueTypeWeak) return KRTLookUpLocalizedString("Weak password");
    return std::nullopt;
}

bool KRTRequiresVisualHighlighting(KRTPasswordWarningIssueTypes issueTypes) {
    return (issueTypes & KRTPasswordWarningIssueTypeCompromised) != 0;
}
