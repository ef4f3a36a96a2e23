// The user's choice to hide password warnings of some issue types for one saved account.
// A plain value type.
#pragma once

#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningIssueTypes.h"

class KRTPasswordWarningHideMarker {
public:
    explicit KRTPasswordWarningHideMarker(KRTPasswordWarningIssueTypes issueTypes) : issueTypes_(issueTypes) {}
    KRTPasswordWarningIssueTypes issueTypes() const { return issueTypes_; }

private:
    KRTPasswordWarningIssueTypes issueTypes_;
};
