// User notifications: messages shown to the user by the desktop, which tell the program when
// the user clicks one. The shared centre talks to the desktop's notification service
// (org.freedesktop.Notifications) on the session bus; without a session bus or service,
// posting fails with ServiceUnavailable and nothing is shown. Tests install their own centre
// with setShared().
//
// Thread-safe. Completions and the response handler are called on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"

namespace outside::notifications {

inline constexpr std::string_view kErrorDomain = "com.zantic.outside.UserNotifications";
enum class ErrorCode : std::int64_t { ServiceUnavailable = 1, Refused = 2 };

struct UserNotification {
    std::string identifier;  // the poster's own; a response names it
    std::string title;
    std::string body;
    std::string iconName;    // a name of the icon theme, may be empty
    // The link the desktop's centre opens when the user clicks the notification (before the
    // response handler hears of it); empty: none.
    std::string defaultActionURL = {};
    // The text of the notification's one button, its default action; empty: "Open".
    std::string defaultActionLabel = {};
    // A caution: shown at the critical urgency and without a time-out, so it stays up until the
    // user answers it.
    bool caution = false;
};

// What the user did with a shown notification.
enum class UserNotificationResponse { DefaultAction = 1, Dismissed = 2 };

// Called once, on the main queue, when the user has answered this one notification (its
// default action or dismissing it) or it has gone otherwise (closed, expired); at once when it
// could not be shown.
using UserNotificationAnswerHandler = std::function<void()>;

class UserNotificationCenter {
public:
    using ResponseHandler = std::function<void(const std::string& identifier, UserNotificationResponse response)>;

    virtual ~UserNotificationCenter();
    virtual void post(UserNotification notification, std::function<void(outside::Status)> completion) = 0;
    // Posts the notification and calls `answered` when the user has answered it (see above).
    // A centre that cannot follow one notification calls it once the notification is posted.
    virtual void postAwaitingAnswer(UserNotification notification, UserNotificationAnswerHandler answered);
    // Takes a shown notification of this process back; an unknown identifier changes nothing.
    // A centre that cannot take one back leaves it shown.
    virtual void remove(const std::string& identifier);
    // Replaces the handler of responses to this process's notifications.
    virtual void setResponseHandler(ResponseHandler handler) = 0;

    // The desktop's centre (made on first use), or the one installed by setShared().
    static std::shared_ptr<UserNotificationCenter> shared();
    // Installs `center` as the shared one; null restores the desktop's.
    static void setShared(std::shared_ptr<UserNotificationCenter> center);
    // The centre that posts on behalf of the installed application with this bundle
    // identifier, so that the desktop shows the notifications as that application's (made on
    // first use), or the one installed for it by setForApplication().
    static std::shared_ptr<UserNotificationCenter> forApplication(std::string_view bundleIdentifier);
    // Installs `center` as the one of that application; null restores the desktop's.
    static void setForApplication(std::string_view bundleIdentifier, std::shared_ptr<UserNotificationCenter> center);
};

}  // namespace outside::notifications
