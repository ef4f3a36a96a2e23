// The mail service's one-time-code source, as its clients see it: an update handler that
// receives (code, time stamp, mail message identifier) for the newest code not yet filled,
// when it arrives and again when the user enters a one-time-code field; reports that a code
// was filled. Backed by the OneTimeCodeInbox.
//
// Thread-safe. The update handler runs on the inbox's queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Subscription.h"

namespace outside::desktop {

class OneTimeCodeInbox;

class MailOneTimeCodeSource {
public:
    using UpdateHandler = std::function<void(const std::optional<std::string>& code, Date timestamp, std::int64_t messageID)>;

    MailOneTimeCodeSource(std::shared_ptr<OneTimeCodeInbox> inbox, UpdateHandler updateHandler);
    ~MailOneTimeCodeSource();
    MailOneTimeCodeSource(const MailOneTimeCodeSource&) = delete;
    MailOneTimeCodeSource& operator=(const MailOneTimeCodeSource&) = delete;

    void didFillCode(std::int64_t messageID, bool suppressOnboarding);
    void oneTimeCodeFieldEntered();

private:
    struct State;

    std::shared_ptr<OneTimeCodeInbox> inbox_;
    // Shared with the work queued on the inbox's queue, which may outlive this object.
    std::shared_ptr<State> state_;
    Subscription subscription_;
};

}  // namespace outside::desktop
