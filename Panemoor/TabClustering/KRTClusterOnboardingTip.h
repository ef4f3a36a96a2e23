// The tip that tells the person, once, that related tabs can be organized into topics. It
// becomes eligible after the browser has told at least once that its chevron appeared, and is
// shown at most once. The manager remembers the popover the browser shows it in, and closes
// and invalidates the tip when the related-tabs view opens or the browser wants it gone.
//
// Main queue (popovers are interface objects).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Outside/UI/Tips.h"

struct KRTClusterOnboardingTip {
    static constexpr const char* kChevronAppearedEventID = "com.zantic.lumora.ClusterOnboardingChevronAppeared";
    // The tip's identifier (the type's name, as the tips facility names a tip by default).
    static constexpr const char* kID = "KRTClusterOnboardingTip";

    static const outside::ui::tips::Event& chevronAppeared();
    // Records one appearance of the chevron.
    static void trigger();

    std::string id() const { return kID; }
    std::string title() const;
    std::string message() const;
    std::vector<outside::ui::tips::Rule> rules() const;
    outside::ui::tips::MaxDisplayCount options() const { return {1}; }
    // Whether the tips facility would show the tip now.
    bool isEligible() const;
    void invalidate(outside::ui::tips::InvalidationReason reason) const;
};

class KRTClusterOnboardingTipManager {
public:
    const KRTClusterOnboardingTip tip{};

    std::shared_ptr<outside::ui::tips::TipPopover> presentedTipPopover() const { return presentedTipPopover_.lock(); }
    void setPresentedTipPopover(const std::shared_ptr<outside::ui::tips::TipPopover>& popover) { presentedTipPopover_ = popover; }

    // Closes a shown tip's popover, calls `completion` (always, once) and then invalidates
    // the tip (the person did what it describes); without a popover only calls `completion`.
    void userDidOpenRelatedTabsView(const std::function<void()>& completion);
    // Closes a shown tip's popover and invalidates the tip; nothing without one.
    void dismissClusterOnboardingTipIfNeeded();

private:
    std::weak_ptr<outside::ui::tips::TipPopover> presentedTipPopover_;
};
