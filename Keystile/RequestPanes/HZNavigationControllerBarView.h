// The bar above (back button, title, left items) or below (right items) the content of the
// credential panes: one row of item views split into a leading and a trailing group, inset
// 10 points at the sides and the bottom, with an optional separator line above or below the
// row. The top bar has 10 points above the row, the bottom bar none. `HZNavigationBar` shows
// a bar and follows its changes.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/UI.h"

class HZNavigationControllerBarView {
public:
    enum SeparatorPlacement : std::int64_t { none = 0, aboveRow = 1, belowRow = 2 };
    static constexpr double rowInset = 10;

    // A top bar.
    static std::shared_ptr<HZNavigationControllerBarView> make() { return std::shared_ptr<HZNavigationControllerBarView>(new HZNavigationControllerBarView(10)); }
    static std::shared_ptr<HZNavigationControllerBarView> initWithFrameForBottomBar() {
        return std::shared_ptr<HZNavigationControllerBarView>(new HZNavigationControllerBarView(0));
    }

    double topPadding() const { return topPadding_; }
    const std::vector<outside::ui::Element>& leadingViews() const { return leading_; }
    void setLeadingViews(std::vector<outside::ui::Element> views);
    const std::vector<outside::ui::Element>& trailingViews() const { return trailing_; }
    void setTrailingViews(std::vector<outside::ui::Element> views);

    std::int64_t separatorPlacement() const { return placement_; }
    // 1 puts the separator above the row, 2 below it, 0 takes it away; any other value is
    // kept but leaves the bar as it is.
    void setSeparatorPlacement(std::int64_t placement);
    // Where the separator stands now.
    SeparatorPlacement shownSeparator() const { return shown_; }
    // Whether a separator was ever made; the one separator is reused afterwards.
    bool hasSeparator() const { return separatorMade_; }

    // Counts changes; a shown bar observes it.
    outside::Observable<std::uint64_t> revision{0};

private:
    explicit HZNavigationControllerBarView(double topPadding) : topPadding_(topPadding) {}
    void changed() { revision.set(revision.get() + 1); }

    double topPadding_;
    std::int64_t placement_ = none;
    SeparatorPlacement shown_ = none;
    bool separatorMade_ = false;
    std::vector<outside::ui::Element> leading_, trailing_;
};

struct HZNavigationBar {
    std::shared_ptr<HZNavigationControllerBarView> bar;
    bool operator==(const HZNavigationBar&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
