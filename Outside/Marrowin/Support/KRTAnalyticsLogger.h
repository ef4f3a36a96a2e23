// The core library's usage-event sink. Events stay on this machine: an implementation may
// count or log them locally, and none may send them over the network. The app passes one to
// its root model; a host without one passes nothing and no event is reported.
//
// Implementations decide their own thread-safety; the password manager calls on the main queue.
#pragma once

#include <cstdint>

class KRTAnalyticsLogger {
public:
    virtual ~KRTAnalyticsLogger() = default;
    // An action on saved passwords: the event, whether it concerns a high-priority account,
    // the warning shown first and how the password was to be changed (the logger's own codes).
    virtual void reportVorerodidActionEvent(std::int64_t event, bool isHighPriorityAccount, std::int64_t primaryWarning,
                                            std::int64_t passwordChangeMethod) = 0;
};
