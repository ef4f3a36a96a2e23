/*
 * Turns repeated extension events into at most one report per identifier and event kind between
 * resets. A report call records the identifier in a set under the lock, and just the call that
 * newly inserts it reaches the delegate. A repeating timer empties both sets, after which the next
 * event counts as first again.
 */
#include "Panemoor/Extensions/KRTExtensionsAnalyticsEventCoalescer.h"

#include <chrono>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"

std::shared_ptr<KRTExtensionsAnalyticsEventCoalescer> KRTExtensionsAnalyticsEventCoalescer::make() {
    auto coalescer = std::make_shared<KRTExtensionsAnalyticsEventCoalescer>();
    // Held weakly, so being its own delegate creates no ownership cycle.
    coalescer->delegate_ = coalescer;
    // Must follow make_shared: in the constructor weak_from_this() would still be empty and the
    // timer could never reach the object.
    coalescer->_configureResetTimer();
    return coalescer;
}

KRTExtensionsAnalyticsEventCoalescer::~KRTExtensionsAnalyticsEventCoalescer() {
    if (resetTimer_) resetTimer_->cancel();
}

bool KRTExtensionsAnalyticsEventCoalescer::_insertFirst(std::set<std::string>& set, const std::string& identifier) {
    std::lock_guard guard(lock_);
    // For one identifier, the first call gives true and a second gives false until _reset() clears
    // the set.
    return set.insert(identifier).second;
}

bool KRTExtensionsAnalyticsEventCoalescer::didInjectScriptForExtensionWithIdentifier(const std::optional<std::string>& identifier) {
    if (!identifier || !_insertFirst(injectedScriptExtensions_, *identifier)) return false;
    if (auto delegate = delegate_.lock()) delegate->extensionAnalyticsEventCoalescerDidInjectScriptForExtensionWithIdentifier(*this, *identifier);
    return true;
}

bool KRTExtensionsAnalyticsEventCoalescer::didInvokeToolbarButtonForExtensionWithIdentifier(const std::optional<std::string>& identifier) {
    if (!identifier || !_insertFirst(buttonInvokedExtensions_, *identifier)) return false;
    if (auto delegate = delegate_.lock())
        delegate->extensionAnalyticsEventCoalescerDidInvokeToolbarButtonForExtensionWithIdentifier(*this, *identifier);
    return true;
}

// Identifiers already recorded stay so until the new timer first fires.
void KRTExtensionsAnalyticsEventCoalescer::setResetInterval(double seconds) {
    resetInterval_ = seconds;
    _configureResetTimer();
}

void KRTExtensionsAnalyticsEventCoalescer::_configureResetTimer() {
    // Otherwise the old repeating timer could go on clearing the sets at its own pace.
    if (resetTimer_) resetTimer_->cancel();
    auto queue = outside::dispatch::Queue::current();
    if (!queue) queue = outside::dispatch::Queue::main();
    const auto interval = std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(resetInterval_));
    // The object owns the timer, so a strong capture could keep both alive.
    resetTimer_ = outside::dispatch::Timer::make(queue, interval, /*repeats=*/true, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->_reset();
    });
}

void KRTExtensionsAnalyticsEventCoalescer::_reset() {
    {
        // Released before the delegate is told, since a delegate that reports an event from the
        // callback would lock this non-recursive mutex again.
        std::lock_guard guard(lock_);
        injectedScriptExtensions_.clear();
        buttonInvokedExtensions_.clear();
    }
    if (auto delegate = delegate_.lock()) delegate->extensionAnalyticsEventCoalescerDidResetCachedExtensions(*this);
}

void KRTExtensionsAnalyticsEventCoalescer::extensionAnalyticsEventCoalescerDidInjectScriptForExtensionWithIdentifier(
    KRTExtensionsAnalyticsEventCoalescer&, const std::string& identifier) {
    if (auto logger = KRTAnalyticsLogger::sharedLogger()) logger->didInjectScriptForExtensionWithIdentifier(identifier);
}

void KRTExtensionsAnalyticsEventCoalescer::extensionAnalyticsEventCoalescerDidInvokeToolbarButtonForExtensionWithIdentifier(
    KRTExtensionsAnalyticsEventCoalescer&, const std::string& identifier) {
    if (auto logger = KRTAnalyticsLogger::sharedLogger()) logger->didInvokeToolbarButtonForExtensionWithIdentifier(identifier);
}
