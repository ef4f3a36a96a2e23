// Watches the navigations of one web view and raises `UIShouldReflectCommittedURLInsteadOfCurrentURL`
// when the address field should show the committed URL rather than the provisional one: a
// page that keeps starting and interrupting loads of a trusted-looking URL must not get that
// URL shown above its own content.
//
// Main queue only; the revert timer runs on the main queue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Outside/Dispatch/Date.h"
#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Timer.h"

// The engine's user-initiated action: compared by identity only.
struct KRTUserInitiatedAction {};

class KRTURLSpoofingMitigator : public std::enable_shared_from_this<KRTURLSpoofingMitigator> {
public:
    static std::shared_ptr<KRTURLSpoofingMitigator> make();

    void didStartProvisionalNavigationWithUserInitiatedAction(std::shared_ptr<KRTUserInitiatedAction> action);
    void didFailProvisionalNavigationWithError(const outside::Error& error);
    void didCommitNavigation();
    void willStartNewBrowserChromeInitiatedNavigation();
    void reflectCommittedURLIfPossible();

    bool UIShouldReflectCommittedURLInsteadOfCurrentURL() const { return flag_.get(); }
    // Observers hear only real changes.
    outside::Observable<bool>& UIShouldReflectCommittedURLInsteadOfCurrentURLObservable() { return flag_; }

    std::int64_t navigationSource() const { return navigationSource_; }
    void setNavigationSource(std::int64_t source) { navigationSource_ = source; }

    // For tests: the number of suspicious interruptions counted since tracking last stopped.
    std::uint64_t recentlyInterruptedNavigationCount() const { return recentlyInterruptedNavigationCount_; }

    static constexpr double kRevertTimerSeconds = 2.0;
    static constexpr double kInterruptionSpacingSeconds = 30.0;
    static constexpr std::uint64_t kInterruptionsThatRaiseTheFlag = 5;

private:
    KRTURLSpoofingMitigator() = default;
    void startRevertTimer();
    void recordSuspiciousInterruption();
    void stopTracking();
    void setFlag(bool value) { flag_.set(value); }

    std::optional<outside::Date> dateOfLastSuspiciousProvisionalNavigationInterruption_;
    std::uint64_t recentlyInterruptedNavigationCount_ = 0;
    std::shared_ptr<KRTUserInitiatedAction> userInitiatedAction_;
    std::shared_ptr<outside::dispatch::Timer> timerForRevertingToCommittedURL_;
    bool preferShowingCommittedURLForChromeInitiatedLoad_ = false;
    outside::Observable<bool> flag_{false};
    std::int64_t navigationSource_ = 0;
};
