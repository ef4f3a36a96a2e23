// The desktop's notification service over D-Bus (sd-bus): Notify with a "default" action
// for every notification, and the ActionInvoked / NotificationClosed signals turned into
// responses. A notification's default-action link is handed to the desktop's workspace
// (Outside/Desktop) when the user clicks it, before the response handler hears of it. One bus connection sends (under a lock), another receives on its own thread.
// See UserNotificationCenter for the contract.
#pragma once

#include "Outside/UserNotifications/UserNotificationCenter.h"

namespace outside::notifications {

class DesktopNotificationCenter final : public UserNotificationCenter {
public:
    DesktopNotificationCenter();
    // Posts on behalf of the application with this bundle identifier: every notification names
    // it as its desktop entry, which the desktop shows it under.
    explicit DesktopNotificationCenter(std::string applicationBundleIdentifier);
    ~DesktopNotificationCenter() override;
    void post(UserNotification notification, std::function<void(outside::Status)> completion) override;
    void postAwaitingAnswer(UserNotification notification, UserNotificationAnswerHandler answered) override;
    void setResponseHandler(ResponseHandler handler) override;
    // CloseNotification; the desktop then reports it closed by a call, which is no answer.
    void remove(const std::string& identifier) override;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace outside::notifications
