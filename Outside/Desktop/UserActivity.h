// What the person is doing in an app, as the desktop's activity services pass it around: the
// kind of activity, the web page it shows, what the note-taking service adds to it, and the
// information the app that handed it over gave the receiving app.
#pragma once

#include <optional>
#include <string>

#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"

namespace outside::desktop {

// The type of an activity that shows a web page (its webpageURL), such as one handed over from
// a browser on another device.
inline constexpr const char* browsingWebActivityType = "outside.desktop.activity.browsing-web";

// An activity handed to an application that this desktop starts for it (Workspace's
// openUserActivity) reaches the program in its environment: the activity's type, and its user
// information as a JSON object.
inline constexpr const char* userActivityTypeVariable = "LUMORA_USER_ACTIVITY_TYPE";
inline constexpr const char* userActivityUserInfoVariable = "LUMORA_USER_ACTIVITY_USER_INFO";

struct UserActivity {
    std::string activityType;
    std::optional<URL> webpageURL;
    std::string title;
    // The page's links as the note-taking service knows them.
    std::optional<Value::Dictionary> linkContextInfo;
    std::optional<URL> canonicalURL;
    std::optional<Data> linkContextPreviewMetadata;
    // What the app that handed the activity over put in it for the receiving app.
    std::optional<Value::Dictionary> userInfo;
};

}  // namespace outside::desktop
