#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"

#include <algorithm>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Process/KRTProcessInfo.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTKeyBagLockStatusManager.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/ApplicationNotifications.h"

namespace {

const outside::log::Handle& lockLog() { return KRTLog::lockPolicy(); }

const outside::log::Handle& lockPolicyMainLog() {
    static const outside::log::Handle handle("com.zantic.Lockwell", "Main");
    return handle;
}

}  // namespace

std::shared_ptr<VXSecureWindowLockPolicyEnforcer> VXSecureWindowLockPolicyEnforcer::make(
    std::shared_ptr<outside::auth::LocalAuthenticator> authenticator, std::optional<SharedLockStateEnvironment> sharedLockEnvironment) {
    if (!authenticator) authenticator = outside::auth::LocalAuthenticator::makeDefault();
    if (!sharedLockEnvironment) sharedLockEnvironment = SharedLockStateEnvironment::system();
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> enforcer(
        new VXSecureWindowLockPolicyEnforcer(std::move(authenticator), std::move(*sharedLockEnvironment)));
    enforcer->start();
    return enforcer;
}

VXSecureWindowLockPolicyEnforcer::VXSecureWindowLockPolicyEnforcer(std::shared_ptr<outside::auth::LocalAuthenticator> authenticator,
                                                                   SharedLockStateEnvironment sharedLockEnvironment)
    : authenticator_(std::move(authenticator)), sharedLockEnvironment_(std::move(sharedLockEnvironment)) {}

VXSecureWindowLockPolicyEnforcer::~VXSecureWindowLockPolicyEnforcer() = default;

void VXSecureWindowLockPolicyEnforcer::start() {
    std::weak_ptr<VXSecureWindowLockPolicyEnforcer> weak = weak_from_this();
    if (sharedLockStateEnabled()) {
        sharedLockState_ = SharedLockState::make(sharedLockEnvironment_);
        const auto main = outside::dispatch::Queue::main();
        main->async([weak] {
            auto self = weak.lock();
            if (!self || !self->sharedLockState_) return;
            self->sharedLockState_->connect(
                [weak](bool locked, bool isResponseToRequest) {
                    if (auto self = weak.lock()) self->handleSharedLockStateUpdate(locked, isResponseToRequest);
                },
                [weak] {
                    auto self = weak.lock();
                    return !self || self->isLocked.get();
                },
                [weak] {
                    auto self = weak.lock();
                    return self && !self->isLocked.get() && self->hasKeyWindow();
                });
        });
    } else {
        // The lock state is this process's own: there is no other process to ask first.
        didCompleteInitialLockStateRequest.set(true);
    }
    auto& center = outside::NotificationCenter::defaultCenter();
    becomeKeyObserver_ = center.addObserver(outside::ui::WindowDidBecomeKeyNotification, nullptr, nullptr,
                                            [weak](const outside::Notification& n) {
                                                if (auto self = weak.lock()) self->windowDidBecomeKey(n);
                                            });
    resignKeyObserver_ = center.addObserver(outside::ui::WindowDidResignKeyNotification, nullptr, nullptr,
                                            [weak](const outside::Notification& n) {
                                                if (auto self = weak.lock()) self->windowDidResignKey(n);
                                            });
    startKeyBagLockStatusObserver();
    setLocked(isLockingAvailable());
}

void VXSecureWindowLockPolicyEnforcer::startKeyBagLockStatusObserver() {
    lockLog().info("Starting key bag lock status observer");
    std::weak_ptr<VXSecureWindowLockPolicyEnforcer> weak = weak_from_this();
    auto& manager = KRTKeyBagLockStatusManager::sharedManager();
    const auto token = manager.addKeyBagLockStatusChangedObserverWithHandler([weak] {
        if (!KRTKeyBagLockStatusManager::sharedManager().isLockedOrAboutToLock()) return;
        if (weak.expired()) return;
        outside::dispatch::Queue::main()->async([weak] {
            auto self = weak.lock();
            if (!self) return;
            lockLog().notice("Key bag did lock");
            // The other process sees the key bag itself: nothing to announce.
            self->setLocked(self->isLockingAvailable());
        });
    });
    keyBagObserverCancellable_ = outside::Subscription([token] {
        lockLog().info("Stopping key bag lock status observer");
        KRTKeyBagLockStatusManager::sharedManager().removeKeyBagLockStatusChangedObserver(token);
    });
}

bool VXSecureWindowLockPolicyEnforcer::isSharedLockStateEnabled() {
    return SharedLockState::isSharedLockStateEnabled(KRTProcessInfo::processName());
}

bool VXSecureWindowLockPolicyEnforcer::sharedLockStateEnabled() const {
    return SharedLockState::isSharedLockStateEnabled(sharedLockEnvironment_.processName);
}

outside::dispatch::Duration VXSecureWindowLockPolicyEnforcer::lockGracePeriod() {
    static const outside::dispatch::Duration period = [] {
        const bool reduced = KRTFeatureAvailability::isInternalInstall() &&
                             lumora_boolForKey(*lumora_browserDefaults(), "DebugUseReducedLockoutGracePeriod", false);
        return reduced ? std::chrono::seconds(10) : std::chrono::seconds(180);
    }();
    return period;
}

bool VXSecureWindowLockPolicyEnforcer::isLockingAvailable() const {
    if (KRTProcessInfo::runsInPasswordManagerTestMode() &&
        lumora_boolForKey(*vx_defaults(), KRTBypassAuthWhenInPasswordManagerTestModeKey, false))
        return false;
    outside::Error whyNot;
    if (authenticator_->canEvaluateOwnerAuthentication(&whyNot)) return true;
    // A user without a password cannot unlock, nor can one whose authenticator gives no reason
    // (nothing says it could ever succeed); any other failure keeps the lock on.
    if (whyNot == outside::Error()) return false;
    return !whyNot.is(outside::auth::kErrorDomain, static_cast<std::int64_t>(outside::auth::ErrorCode::PasscodeNotSet));
}

void VXSecureWindowLockPolicyEnforcer::setLocked(bool locked) {
    const bool before = isLocked.get();
    isLocked.set(locked);
    if (before != locked) updateLockTimer();
}

void VXSecureWindowLockPolicyEnforcer::lock() {
    // Views still on screen are shown again once unlocked, without appearing anew: their
    // requests stand; only those of views that have gone are dropped.
    lockOnCloseRequested_ = std::any_of(lockOnCloseChoices_.begin(), lockOnCloseChoices_.end(),
                                        [](const auto& choice) { return choice.second; });
    setLocked(true);
    if (sharedLockStateEnabled() && sharedLockState_) sharedLockState_->postLockStateResponse(true);
}

void VXSecureWindowLockPolicyEnforcer::unlock() {
    setLocked(false);
    if (sharedLockStateEnabled() && sharedLockState_) sharedLockState_->postLockStateResponse(false);
}

void VXSecureWindowLockPolicyEnforcer::handleSharedLockStateUpdate(bool reportedLocked, bool isResponseToRequest) {
    const bool timerAsked = didRequestLockStateDueToTimer_ && isResponseToRequest;
    if (reportedLocked) {
        if (isLocked.get()) {
            lockPolicyMainLog().notice("Either no response or locked response, staying locked");
        } else {
            lockPolicyMainLog().notice("Received a locked state from another process, proceeding to lock");
            setLocked(isLockingAvailable());
            // The other process may be unlocked with no key window: it locks as well.
            if (timerAsked && isLocked.get() && sharedLockState_) sharedLockState_->postLockStateResponse(true);
        }
    } else {
        // The state comes from the item only the two processes' access group can write, read
        // within a second of its writing or after this process asked: an unlock of the other.
        lockPolicyMainLog().notice("Received an unlocked state from another process, proceeding to unlock");
        setLocked(false);
        // The timer fired and the other process has an unlocked key window: a fresh period.
        if (timerAsked) updateLockTimer();
    }
    didRequestLockStateDueToTimer_ = false;
    didCompleteInitialLockStateRequest.set(true);
}

void VXSecureWindowLockPolicyEnforcer::lockableViewDidAppear(const outside::UUID& id, bool lockImmediatelyOnWindowClosed) {
    activeLockableViewIDs_.insert(id);
    lockOnCloseChoices_[id] = lockImmediatelyOnWindowClosed;
    anyViewRegistered_ = true;
    if (lockImmediatelyOnWindowClosed) lockOnCloseRequested_ = true;
}

bool VXSecureWindowLockPolicyEnforcer::lockImmediatelyOnWindowClosed() const {
    return !anyViewRegistered_ || lockOnCloseRequested_;
}

void VXSecureWindowLockPolicyEnforcer::lockableViewDidDisappear(const outside::UUID& id) {
    activeLockableViewIDs_.erase(id);
    lockOnCloseChoices_.erase(id);
    // Without a way to authenticate, a lock could never be lifted again.
    if (activeLockableViewIDs_.empty() && lockOnCloseRequested_ && isLockingAvailable()) lock();
}

outside::UUID VXSecureWindowLockPolicyEnforcer::beginLockOverride() {
    auto id = outside::UUID::random();
    lockOverridingTaskIDs_.insert(id);
    updateLockTimer();
    return id;
}

void VXSecureWindowLockPolicyEnforcer::endLockOverride(const outside::UUID& id) {
    lockOverridingTaskIDs_.erase(id);
    updateLockTimer();
}

void VXSecureWindowLockPolicyEnforcer::withLockOverride(std::function<void(std::function<void()>)> operation, std::function<void()> done) {
    auto id = beginLockOverride();
    operation([self = shared_from_this(), id, done = std::move(done)] {
        self->endLockOverride(id);
        if (done) done();
    });
}

namespace {

bool sameWindow(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) { return !a.owner_before(b) && !b.owner_before(a); }

}  // namespace

void VXSecureWindowLockPolicyEnforcer::windowDidBecomeKey(const outside::Notification& notification) {
    const auto window = outside::ui::windowOfNotification(notification);
    if (window.expired()) return;
    lockLog().debug("Window did become key");
    if (std::none_of(keyWindows_.begin(), keyWindows_.end(), [&](const auto& held) { return sameWindow(held, window); }))
        keyWindows_.push_back(window);
    updateLockTimer();
}

void VXSecureWindowLockPolicyEnforcer::windowDidResignKey(const outside::Notification& notification) {
    const auto window = outside::ui::windowOfNotification(notification);
    if (window.expired()) return;
    lockLog().debug("Window did resign key");
    std::erase_if(keyWindows_, [&](const auto& held) { return sameWindow(held, window); });
    updateLockTimer();
}

bool VXSecureWindowLockPolicyEnforcer::hasKeyWindow() const {
    std::erase_if(keyWindows_, [](const auto& held) { return held.expired(); });
    return !keyWindows_.empty();
}

void VXSecureWindowLockPolicyEnforcer::updateLockTimer() {
    if (isLockingAvailable() && !isLocked.get() && lockOverridingTaskIDs_.empty() && !hasKeyWindow()) {
        startLockTimer();
        return;
    }
    // Releasing the token stops the timer it holds (also one that has fired) and says so.
    lockTimerCancellable_ = outside::Subscription();
    lockTimer_.reset();
}

void VXSecureWindowLockPolicyEnforcer::startLockTimer() {
    lockLog().info("Starting lock timer");
    std::weak_ptr<VXSecureWindowLockPolicyEnforcer> weak = weak_from_this();
    auto timer = outside::dispatch::Timer::make(outside::dispatch::Queue::main(), lockGracePeriod(), false, [weak] {
        if (auto self = weak.lock()) self->lockTimerDidFire();
    });
    lockTimer_ = timer;
    // Every start is a full grace period afresh: the token replaced here stops the timer it
    // held right after the new one was scheduled.
    lockTimerCancellable_ = outside::Subscription([timer] {
        lockLog().info("Stopping lock timer");
        timer->cancel();
    });
}

void VXSecureWindowLockPolicyEnforcer::lockTimerDidFire() {
    lockLog().notice("Lock timer did fire");
    // The token of the fired timer stays until the next re-evaluation replaces or clears it.
    lockTimer_.reset();
    if (sharedLockStateEnabled() && sharedLockState_) {
        // Whether to lock is decided when the other process answers, or does not.
        didRequestLockStateDueToTimer_ = true;
        sharedLockState_->requestState(true);
        return;
    }
    if (sharedLockStateEnabled()) {
        // Sharing was turned on after this enforcer was made, so there is nobody to ask and no
        // answer will come: waiting for one would leave the process unlocked with no timer
        // running. It locks as the timer does without sharing.
        lockPolicyMainLog().notice("Shared lock state was turned on after launch, no other process to ask, proceeding to lock");
    }
    lock();
}
