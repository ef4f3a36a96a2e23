// The lock policy of the password manager in this process: whether its windows must hide
// their content behind the lock screen (isLocked), and when to lock.
//
// It locks when the grace period (180 s; 10 s on internal builds with the browser default
// "DebugUseReducedLockoutGracePeriod") has passed with the process unlocked, no window key and
// no lock override running; when the last lockable view leaves the screen and one of the
// lockable views on screen at the last lock or shown since asked to lock on close; and on
// lock(). A lockable view that does not ask to lock on close never cancels another view's
// request: the policy is the strongest of the views shown, not the last one written.
//
// Locking is available where the user can authenticate: the local authenticator can evaluate
// owner authentication, or cannot for a reason other than no password being set. Without a
// password, or when the authenticator gives no reason, the enforcer starts unlocked and its
// timer never runs.
//
// Locking is also at once when the device's keys lock (KRTKeyBagLockStatusManager), to
// isLockingAvailable(). A process in the password manager test mode whose defaults hold
// KRTBypassAuthWhenInPasswordManagerTestModeKey never locks.
//
// With shared lock state enabled (SharedLockState) the enforcer asks the other process for its
// lock state at creation, announces its own at every lock() and unlock(), and when its timer
// fires asks whether the other process has an unlocked key window, locking unless it has. A
// locked state from the other process locks this one; an unlocked one, announced or answered,
// unlocks it, so one unlock serves both.
//
// Queue contract: main queue only (create, call and observe it there). Window notifications
// come from the default notification centre (ApplicationNotifications.h).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Subscription.h"
#include "Lockwell/Lock/SharedLockState.h"

namespace outside::dispatch {
class Timer;
}
namespace outside::auth {
class LocalAuthenticator;
}

class VXSecureWindowLockPolicyEnforcer : public std::enable_shared_from_this<VXSecureWindowLockPolicyEnforcer> {
public:
    // `authenticator` decides whether locking is available (the default one when null).
    // `sharedLockEnvironment` is how the other process is reached (the system's when absent).
    static std::shared_ptr<VXSecureWindowLockPolicyEnforcer> make(
        std::shared_ptr<outside::auth::LocalAuthenticator> authenticator = nullptr,
        std::optional<SharedLockStateEnvironment> sharedLockEnvironment = std::nullopt);
    ~VXSecureWindowLockPolicyEnforcer();

    // Every store notifies its observers, also one of the value it already has.
    outside::Observable<bool> isLocked{true, outside::Notify::always};
    outside::Observable<bool> didCompleteInitialLockStateRequest{false};

    void lock();
    void unlock();
    // Sets isLocked, re-evaluating the timer when the value changed.
    void setLocked(bool locked);

    // A lockable view came on screen, with its own lock-on-close choice.
    void lockableViewDidAppear(const outside::UUID& id, bool lockImmediatelyOnWindowClosed);
    // A lockable view left the screen; locks when it was the last one and a view on screen at
    // the last lock or shown since asked to lock on close.
    void lockableViewDidDisappear(const outside::UUID& id);
    const std::set<outside::UUID>& activeLockableViewIDs() const { return activeLockableViewIDs_; }
    // Whether closing the last lockable view would lock now.
    bool lockImmediatelyOnWindowClosed() const;

    // Holds the lock off while `operation` runs. A fresh id joins lockOverridingTaskIDs and the
    // timer is re-evaluated (with the id registered that always stops it) before the operation
    // starts; when the operation answers, whatever the answer, the id is removed and the timer
    // re-evaluated again, and only then does `done` get the answer. The operation must answer
    // exactly once, on the main queue; the enforcer is kept until it has.
    template <class T>
    void withLockOverride(std::function<void(std::function<void(T)>)> operation, std::function<void(T)> done = nullptr) {
        auto id = beginLockOverride();
        operation([self = shared_from_this(), id, done = std::move(done)](T answer) {
            self->endLockOverride(id);
            if (done) done(std::move(answer));
        });
    }
    // The same for an operation with no answer but its end.
    void withLockOverride(std::function<void(std::function<void()>)> operation, std::function<void()> done = nullptr);
    // How many long operations hold the lock off now.
    std::size_t lockOverrideCount() const { return lockOverridingTaskIDs_.size(); }

    // A window of this process became or stopped being key (the window the notification
    // carries, ApplicationNotifications.h; one that carries none is not a window).
    void windowDidBecomeKey(const outside::Notification& notification);
    void windowDidResignKey(const outside::Notification& notification);
    // Whether a window that is still alive is key now.
    bool hasKeyWindow() const;

    bool isLockTimerRunning() const { return lockTimer_ != nullptr; }
    static outside::dispatch::Duration lockGracePeriod();
    bool isLockingAvailable() const;
    // For this process's name (KRTProcessInfo).
    static bool isSharedLockStateEnabled();
    // What the other process reported (SharedLockState): a locked report locks (where locking
    // is available); an unlocked one unlocks.
    void handleSharedLockStateUpdate(bool reportedLocked, bool isResponseToRequest);
    bool hasSharedLockState() const { return sharedLockState_ != nullptr; }
    bool didRequestLockStateDueToTimer() const { return didRequestLockStateDueToTimer_; }

private:
    outside::UUID beginLockOverride();
    void endLockOverride(const outside::UUID& id);
    VXSecureWindowLockPolicyEnforcer(std::shared_ptr<outside::auth::LocalAuthenticator> authenticator,
                                     SharedLockStateEnvironment sharedLockEnvironment);
    void start();
    void startKeyBagLockStatusObserver();
    void keyBagLockStatusDidChange();
    bool sharedLockStateEnabled() const;
    void updateLockTimer();
    void startLockTimer();
    void lockTimerDidFire();

    std::shared_ptr<outside::auth::LocalAuthenticator> authenticator_;
    std::set<outside::UUID> activeLockableViewIDs_;
    std::map<outside::UUID, bool> lockOnCloseChoices_;
    // Some lockable view on screen at the last lock or shown since asked to lock when the last
    // one closes.
    bool lockOnCloseRequested_ = false;
    bool anyViewRegistered_ = false;
    std::set<outside::UUID> lockOverridingTaskIDs_;
    // Held weakly: an entry vanishes when its window is freed, resigned or not.
    mutable std::vector<std::weak_ptr<const void>> keyWindows_;
    // The timer while it runs (none once it fired), and the token that stops it: releasing
    // the token logs "Stopping lock timer" and cancels the timer.
    std::shared_ptr<outside::dispatch::Timer> lockTimer_;
    outside::Subscription lockTimerCancellable_;
    SharedLockStateEnvironment sharedLockEnvironment_;
    std::shared_ptr<SharedLockState> sharedLockState_;
    bool didRequestLockStateDueToTimer_ = false;
    outside::Subscription keyBagObserverCancellable_;
    outside::Subscription becomeKeyObserver_;
    outside::Subscription resignKeyObserver_;
};
