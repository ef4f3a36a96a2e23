// The kinds of problem a password warning reports, as a bit set, and the warning severities.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using KRTPasswordWarningIssueTypes = std::uint64_t;
// A reused password is the lowest bit, a weak one the next: the warning service's numbering,
// which every reader of a warning's bits goes by.
inline constexpr KRTPasswordWarningIssueTypes KRTPasswordWarningIssueTypeReused = 1;
inline constexpr KRTPasswordWarningIssueTypes KRTPasswordWarningIssueTypeWeak = 2;
inline constexpr KRTPasswordWarningIssueTypes KRTPasswordWarningIssueTypeCompromised = 4;
// A passkey that was shared with others before (no warning of this tree raises it yet).
inline constexpr KRTPasswordWarningIssueTypes KRTPasswordWarningIssueTypePreviouslySharedPasskey = 32;

// 1 high priority (compromised), 2 standard (weak or reused), 3 hidden by the user.
using KRTPasswordWarningSeverity = std::int64_t;
inline constexpr KRTPasswordWarningSeverity KRTPasswordWarningSeverityHighPriority = 1;
inline constexpr KRTPasswordWarningSeverity KRTPasswordWarningSeverityStandard = 2;
inline constexpr KRTPasswordWarningSeverity KRTPasswordWarningSeverityHidden = 3;

// The debugging name of a severity ("highPriority", "standard", "hidden"; "unknown" for any
// other value).
std::string KRTPasswordWarningSeverityDebugDescription(KRTPasswordWarningSeverity severity);
// The debugging name of each issue in the set ("reused", "weak", "compromised",
// "previouslySharedPasskey"), in bit order; empty without issues.
std::vector<std::string> KRTPasswordWarningIssueTypesDebugDescriptions(KRTPasswordWarningIssueTypes issueTypes);

// A few words naming the issues ("Compromised password"), the gravest first; none without issues.
std::optional<std::string> KRTLocalizedShortDescriptivePhrase(KRTPasswordWarningIssueTypes issueTypes);
// The heading of the gravest issue ("Compromised Password"); "No Issues" without issues.
std::string KRTLocalizedHeadline(KRTPasswordWarningIssueTypes issueTypes);
// Sentences that explain the issues and what to do, the gravest first, the others after it;
// empty without issues.
std::string KRTLocalizedLongDescription(KRTPasswordWarningIssueTypes issueTypes);
// The issues call for the highlighted colour (a compromised password does).
bool KRTRequiresVisualHighlighting(KRTPasswordWarningIssueTypes issueTypes);
