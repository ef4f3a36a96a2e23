// What an application tells the delegate its program installs (AppHost::setDelegate): an
// activity handed to the app, which the delegate may take before any window is offered it,
// and that the app is about to quit.
//
// Main queue only.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Desktop/UserActivity.h"

namespace outside::ui {

class AppHost;

class ApplicationDelegate {
public:
    // What a delegate that took an activity may hand back: the windows (by index) that show
    // it; the app brings the first of them forward.
    using RestorationHandler = std::function<void(const std::vector<std::size_t>& windows)>;

    virtual ~ApplicationDelegate() = default;

    // True when the delegate took the activity: no window is offered it then. By default the
    // delegate takes none.
    virtual bool application(AppHost& application, const desktop::UserActivity& userActivity, RestorationHandler restorationHandler) {
        (void)application, (void)userActivity, (void)restorationHandler;
        return false;
    }
    // The ApplicationWillTerminateNotification the app has just posted, once, before it quits.
    virtual void applicationWillTerminate(const Notification& notification) { (void)notification; }
};

}  // namespace outside::ui
