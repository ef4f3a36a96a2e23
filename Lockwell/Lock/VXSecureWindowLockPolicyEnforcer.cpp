#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"

#include <algorithm>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/ApplicationNotifications.h"

namespace {

const outside::log::Handle& lockLog() {
    static const outside::log::Handle handle("com.zantic.Lockwell", "LockPolicy");
    return handle;
}

}  // namespace

std::shared_ptr<VXSecureWindowLockPolicyEnforcer> VXSecureWindowLockPolicyEnforcer::make(
    std::shared_ptr<outside::auth::LocalAuthenticator> authenticator) {
    if (!authenticator) authenticator = outside::auth::LocalAuthenticator::makeDefault();
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> enforcer(new VXSecureWindowLockPolicyEnforcer(std::move(authenticator)));
    enforcer->start();
    return enforcer;
}

VXSecureWindowLockPolicyEnforcer::VXSecureWindowLockPolicyEnforcer(std::shared_ptr<outside::auth::LocalAuthenticator> authenticator)
    : authenticator_(std::move(authenticator)) {}

VXSecureWindowLockPolicyEnforcer::~VXSecureWindowLockPolicyEnforcer() {
    if (lockTimer_) lockTimer_->cancel();
}

void VXSecureWindowLockPolicyEnforcer::start() {
    // The lock state is this process's own: there is no other process to ask first.
    didCompleteInitialLockStateRequest.set(true);
    std::weak_ptr<VXSecureWindowLockPolicyEnforcer> weak = weak_from_this();
    auto& center = outside::NotificationCenter::defaultCenter();
    becomeKeyObserver_ = center.addObserver(outside::ui::WindowDidBecomeKeyNotification, nullptr, nullptr,
                                            [weak](const outside::Notification& n) {
                                                if (auto self = weak.lock()) self->windowDidBecomeKey(n.object);
                                            });
    resignKeyObserver_ = center.addObserver(outside::ui::WindowDidResignKeyNotification, nullptr, nullptr,
                                            [weak](const outside::Notification& n) {
                                                if (auto self = weak.lock()) self->windowDidResignKey(n.object);
                                            });
    setLocked(isLockingAvailable());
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
}

void VXSecureWindowLockPolicyEnforcer::unlock() { setLocked(false); }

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

void VXSecureWindowLockPolicyEnforcer::windowDidBecomeKey(const void* window) {
    if (!window) return;
    lockLog().debug("Window did become key");
    keyWindows_.insert(window);
    updateLockTimer();
}

void VXSecureWindowLockPolicyEnforcer::windowDidResignKey(const void* window) {
    if (!window) return;
    lockLog().debug("Window did resign key");
    keyWindows_.erase(window);
    updateLockTimer();
}

void VXSecureWindowLockPolicyEnforcer::updateLockTimer() {
    if (isLockingAvailable() && !isLocked.get() && lockOverridingTaskIDs_.empty() && keyWindows_.empty()) {
        startLockTimer();
        return;
    }
    if (lockTimer_) {
        lockLog().info("Stopping lock timer");
        lockTimer_->cancel();
        lockTimer_.reset();
    }
}

void VXSecureWindowLockPolicyEnforcer::startLockTimer() {
    lockLog().info("Starting lock timer");
    if (lockTimer_) lockTimer_->cancel();  // every start is a full grace period afresh
    std::weak_ptr<VXSecureWindowLockPolicyEnforcer> weak = weak_from_this();
    lockTimer_ = outside::dispatch::Timer::make(outside::dispatch::Queue::main(), lockGracePeriod(), false, [weak] {
        if (auto self = weak.lock()) self->lockTimerDidFire();
    });
}

void VXSecureWindowLockPolicyEnforcer::lockTimerDidFire() {
    lockLog().notice("Lock timer did fire");
    lockTimer_.reset();
    lock();
}
