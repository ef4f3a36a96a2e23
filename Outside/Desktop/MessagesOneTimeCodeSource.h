// The messaging service's one-time-code source, as its clients see it: an update handler that
// receives the current detected codes (dictionaries keyed by outside::desktop::messages_code_key,
// newest first, possibly none) at creation and whenever they change; consuming a code by its
// message identifier; the user's preference for deleting used codes. Backed by the
// OneTimeCodeInbox.
//
// Thread-safe. The update handler runs on the inbox's queue.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Subscription.h"

namespace outside::desktop {

class OneTimeCodeInbox;

class MessagesOneTimeCodeSource {
public:
    using UpdateHandler = std::function<void(const std::vector<Value::Dictionary>& codes)>;

    MessagesOneTimeCodeSource(std::shared_ptr<OneTimeCodeInbox> inbox, UpdateHandler updateHandler);
    ~MessagesOneTimeCodeSource();
    MessagesOneTimeCodeSource(const MessagesOneTimeCodeSource&) = delete;
    MessagesOneTimeCodeSource& operator=(const MessagesOneTimeCodeSource&) = delete;

    void consumeCodeWithMessageGUID(std::string_view GUID, bool suppressOnboarding);
    void setAutoDeletionPreference(bool enabled);
    void fetchAutoDeletionPreference(std::function<void(bool)> completion);

private:
    std::shared_ptr<OneTimeCodeInbox> inbox_;
    // Shared with the work queued on the inbox's queue, which may outlive this object.
    std::shared_ptr<const UpdateHandler> updateHandler_;
    Subscription subscription_;
};

}  // namespace outside::desktop
