/*
 * Counts appearances of the chevron as donations, makes the tip eligible from the first one on,
 * and retires the tip together with its popover. The manager holds that popover weakly, so one
 * that has already been destroyed counts as none and leaves the tip valid.
 */
#include "Panemoor/TabClustering/KRTClusterOnboardingTip.h"

#include "Panemoor/TabClustering/TabClusteringStrings.h"

using namespace outside::ui::tips;
using panemoor::tab_clustering::kTabClusteringStrings;

const Event& KRTClusterOnboardingTip::chevronAppeared() {
    // Built on the first call and then shared, so trigger() and the rule work on the same event.
    static const Event event(kChevronAppearedEventID);
    return event;
}

void KRTClusterOnboardingTip::trigger() { chevronAppeared().donate(); }

std::string KRTClusterOnboardingTip::title() const { return KRTLookUpLocalizedString("Related Tabs", "Related Tabs clustering onboarding tip title", std::nullopt, kTabClusteringStrings); }

std::string KRTClusterOnboardingTip::message() const {
    return KRTLookUpLocalizedString("As you browse, Lumora can automatically organize related tabs into topics.", std::nullopt, std::nullopt, kTabClusteringStrings);
}

std::vector<Rule> KRTClusterOnboardingTip::rules() const {
    // The count is read when the rule is evaluated, not when the list is built.
    return {Rule{[] { return chevronAppeared().donationCount() >= 1; }}};
}

bool KRTClusterOnboardingTip::isEligible() const { return outside::ui::tips::isEligible(kID, rules(), options()); }

void KRTClusterOnboardingTip::invalidate(InvalidationReason reason) const { outside::ui::tips::invalidate(kID, reason); }

void KRTClusterOnboardingTipManager::userDidOpenRelatedTabsView(const std::function<void()>& completion) {
    auto popover = presentedTipPopover_.lock();
    if (!popover) {
        if (completion) completion();
        return;
    }
    popover->close();
    // Runs before the reference is reset; the local strong pointer keeps the popover alive, so
    // presentedTipPopover() still returns it inside the completion.
    if (completion) completion();
    presentedTipPopover_.reset();
    tip.invalidate(InvalidationReason::actionPerformed);
}

void KRTClusterOnboardingTipManager::dismissClusterOnboardingTipIfNeeded() {
    auto popover = presentedTipPopover_.lock();
    if (!popover) return;
    popover->close();
    presentedTipPopover_.reset();
    tip.invalidate(InvalidationReason::tipClosed);
}
