/*
 * Turns navigation events into one flag that says which URL to show. The flag rises in three ways:
 * the revert timer fires, a sourced navigation starts without a user action, or suspicious
 * interruptions pile up. A commit or an ordinary failure ends in stopTracking(), which also zeroes
 * the navigation source, so the source must be set again for a later navigation to count as
 * sourced.
 */
#include "Panemoor/WebViewHelpers/WebView/KRTURLSpoofingMitigator.h"

#include "Outside/Dispatch/Queue.h"
#include "Outside/WebEngine/WebEngineError.h"

using namespace outside;

std::shared_ptr<KRTURLSpoofingMitigator> KRTURLSpoofingMitigator::make() {
    return std::shared_ptr<KRTURLSpoofingMitigator>(new KRTURLSpoofingMitigator());
}

void KRTURLSpoofingMitigator::didStartProvisionalNavigationWithUserInitiatedAction(std::shared_ptr<KRTUserInitiatedAction> action) {
    if (navigationSource_ != 0) {
        // The same action starting again keeps the running timer, so repeated loads from one
        // action cannot push the deadline back; a different action gets a fresh two seconds.
        if (action && action == userInitiatedAction_) return;
        userInitiatedAction_ = std::move(action);
        if (userInitiatedAction_) startRevertTimer();
        else setFlag(true);
        return;
    }
    if (preferShowingCommittedURLForChromeInitiatedLoad_ && !timerForRevertingToCommittedURL_) startRevertTimer();
}

void KRTURLSpoofingMitigator::startRevertTimer() {
    if (timerForRevertingToCommittedURL_) timerForRevertingToCommittedURL_->cancel();
    // This object owns the timer, so the handler holds it weakly to avoid an ownership cycle.
    std::weak_ptr<KRTURLSpoofingMitigator> weak = weak_from_this();
    timerForRevertingToCommittedURL_ = dispatch::Timer::make(
        dispatch::Queue::main(), std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(kRevertTimerSeconds)),
        false, [weak] {
            if (auto self = weak.lock()) self->setFlag(true);
        });
}

void KRTURLSpoofingMitigator::didFailProvisionalNavigationWithError(const Error& error) {
    bool suspicious = error.is(webengine::kURLErrorDomain, webengine::kURLErrorCancelled) ||
                      error.is(webengine::kWebEngineLegacyErrorDomain, webengine::kFrameLoadInterruptedByPolicyChange);
    if (suspicious) recordSuspiciousInterruption();
    else stopTracking();
}

void KRTURLSpoofingMitigator::recordSuspiciousInterruption() {
    Date now = dispatch::wallNow();
    // Measured before the date is overwritten. With interruptions at 0 s and 40 s the gap exceeds
    // 30 and the second one resets the count to 0; at 0 s and 10 s the count stays 2, spacing no
    // longer matters, and the fifth raises the flag.
    bool widelySpaced = dateOfLastSuspiciousProvisionalNavigationInterruption_ &&
                        now.secondsSinceReferenceDate - dateOfLastSuspiciousProvisionalNavigationInterruption_->secondsSinceReferenceDate >
                            kInterruptionSpacingSeconds;
    dateOfLastSuspiciousProvisionalNavigationInterruption_ = now;
    ++recentlyInterruptedNavigationCount_;
    if (recentlyInterruptedNavigationCount_ == 2 && widelySpaced) {
        stopTracking();
    } else if (recentlyInterruptedNavigationCount_ >= kInterruptionsThatRaiseTheFlag) {
        setFlag(true);
    }
}

void KRTURLSpoofingMitigator::didCommitNavigation() {
    // The source has to be read before stopTracking() clears it.
    if (navigationSource_ == 0) preferShowingCommittedURLForChromeInitiatedLoad_ = true;
    stopTracking();
}

void KRTURLSpoofingMitigator::willStartNewBrowserChromeInitiatedNavigation() { preferShowingCommittedURLForChromeInitiatedLoad_ = false; }

void KRTURLSpoofingMitigator::reflectCommittedURLIfPossible() { preferShowingCommittedURLForChromeInitiatedLoad_ = true; }

void KRTURLSpoofingMitigator::stopTracking() {
    dateOfLastSuspiciousProvisionalNavigationInterruption_.reset();
    recentlyInterruptedNavigationCount_ = 0;
    setFlag(false);
    if (timerForRevertingToCommittedURL_) {
        timerForRevertingToCommittedURL_->cancel();
        timerForRevertingToCommittedURL_.reset();
    }
    userInitiatedAction_.reset();
    navigationSource_ = 0;
}
