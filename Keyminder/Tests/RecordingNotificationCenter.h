// A notification centre for tests: it keeps what was posted, in order, and reports success.
// Not thread-safe: read `posted` once the posting work has run.
#pragma once

#include <vector>

#include "Outside/UserNotifications/UserNotificationCenter.h"

namespace keyminder_test {

struct RecordingNotificationCenter final : outside::notifications::UserNotificationCenter {
    std::vector<outside::notifications::UserNotification> posted;
    // While set, every post fails and shows nothing.
    bool fails = false;
    void post(outside::notifications::UserNotification n, std::function<void(outside::Status)> completion) override {
        if (fails) return completion(outside::Error("com.zantic.Keyminder.Tests", 1));
        posted.push_back(std::move(n));
        completion({});
    }
    void setResponseHandler(ResponseHandler) override {}
};

}  // namespace keyminder_test
