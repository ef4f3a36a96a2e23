// The bar above (back button, title, left items) or below (right items) the content of the
// credential panes: one row of item views split into a leading and a trailing group, with an
// optional separator line above or below the row.
//
// The bar is a small view hierarchy: a vertical container stack filling the bar holds an inner
// view, which holds the row (a horizontal stack of gravity areas); the separator, made on first
// use and the same object afterwards, is an arranged view of the container before or after the
// inner view. Ten equality constraints, activated together when the bar is made, pin the
// container to the bar, the inner view to the container's sides and the row inside the inner
// view: 10 points at the sides and the bottom, and the bar's top padding (10 for a top bar, 0
// for a bottom bar) above it. `HZNavigationBar` draws the hierarchy, the row inset as its
// constraints say, and follows its changes; the view layer has no constraint solver, so the
// constraints are kept as values and read back for that.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/LayoutConstraint.h"
#include "Outside/UI/UI.h"

class HZNavigationControllerBarView {
public:
    enum SeparatorPlacement : std::int64_t { none = 0, aboveRow = 1, belowRow = 2 };
    static constexpr double rowInset = 10;
    static constexpr double topBarTopPadding = 10;

    // A frame rectangle in points.
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Rect&) const = default;
    };

    class StackView;
    // One view of the bar's hierarchy: the views it holds and the one it is in.
    class View {
    public:
        virtual ~View() = default;
        bool translatesAutoresizingMaskIntoConstraints = true;
        View* superview() const { return superview_; }
        const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
        void addSubview(std::shared_ptr<View> view);
        // Also takes the view out of its stack's arranged views.
        void removeFromSuperview();
        outside::ui::LayoutAnchor anchor(outside::ui::LayoutAttribute attribute) const { return {this, attribute}; }

    private:
        friend class StackView;
        View* superview_ = nullptr;
        std::vector<std::shared_ptr<View>> subviews_;
    };

    class StackView : public View {
    public:
        enum class Orientation { horizontal, vertical };
        enum class Alignment { centerX, centerY };
        enum class Distribution { fill, gravityAreas };
        enum class Gravity { leading, trailing };

        Orientation orientation = Orientation::horizontal;
        Alignment alignment = Alignment::centerY;
        Distribution distribution = Distribution::fill;
        double spacing = 0;
        bool detachesHiddenViews = false;

        const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }
        void addArrangedSubview(std::shared_ptr<View> view) { insertArrangedSubview(std::move(view), arranged_.size()); }
        void insertArrangedSubview(std::shared_ptr<View> view, std::size_t index);

        // The item views of a gravity area, in order.
        const std::vector<outside::ui::Element>& viewsInGravity(Gravity gravity) const {
            return gravity == Gravity::leading ? leading_ : trailing_;
        }
        void setViews(std::vector<outside::ui::Element> views, Gravity gravity) {
            (gravity == Gravity::leading ? leading_ : trailing_) = std::move(views);
        }

    private:
        friend class View;
        std::vector<std::shared_ptr<View>> arranged_;
        std::vector<outside::ui::Element> leading_, trailing_;
    };

    class Box : public View {
    public:
        enum class BoxType { separator };
        BoxType boxType = BoxType::separator;
    };

    // A top bar: 10 points above the row. Without a frame, an empty one at the origin.
    static std::shared_ptr<HZNavigationControllerBarView> initWithFrame(Rect frame);
    static std::shared_ptr<HZNavigationControllerBarView> initWithFrame() { return initWithFrame(Rect{}); }
    // A bottom bar: nothing above the row.
    static std::shared_ptr<HZNavigationControllerBarView> initWithFrameForBottomBar(Rect frame);
    static std::shared_ptr<HZNavigationControllerBarView> initWithFrameForBottomBar() { return initWithFrameForBottomBar(Rect{}); }
    static std::shared_ptr<HZNavigationControllerBarView> _initWithFrame(Rect frame, double topPadding);

    const Rect& frame() const { return frame_; }

    std::vector<outside::ui::Element> leadingViews() const { return _itemsStackView->viewsInGravity(StackView::Gravity::leading); }
    void setLeadingViews(std::vector<outside::ui::Element> views);
    std::vector<outside::ui::Element> trailingViews() const { return _itemsStackView->viewsInGravity(StackView::Gravity::trailing); }
    void setTrailingViews(std::vector<outside::ui::Element> views);

    std::int64_t separatorPlacement() const { return _separatorPlacement; }
    // 1 puts the separator above the row, 2 below it, 0 takes it away; any other value is
    // kept but leaves the bar as it is.
    void setSeparatorPlacement(std::int64_t placement);

    const std::shared_ptr<StackView>& containerStackView() const { return _containerStackView; }
    const std::shared_ptr<View>& innerView() const { return innerView_; }
    const std::shared_ptr<StackView>& itemsStackView() const { return _itemsStackView; }
    // The separator if it was ever made; `separatorView()` makes it.
    const std::shared_ptr<Box>& separatorViewIfMade() const { return _separatorView; }
    const std::shared_ptr<Box>& separatorView();
    // The ten constraints activated when the bar was made, in the order they were made.
    const std::vector<outside::ui::LayoutConstraint>& constraints() const { return constraints_; }
    // The row's place in the inner view as those constraints put it.
    outside::ui::EdgeInsets rowInsets() const;

    // Counts changes; a shown bar observes it.
    outside::Observable<std::uint64_t> revision{0};

private:
    explicit HZNavigationControllerBarView(Rect frame) : frame_(frame) {}
    static std::shared_ptr<StackView> _newBarButtonItemsStackView();
    void changed() { revision.set(revision.get() + 1); }

    Rect frame_;
    std::shared_ptr<StackView> _containerStackView;
    std::shared_ptr<StackView> _itemsStackView;
    std::shared_ptr<Box> _separatorView;
    std::int64_t _separatorPlacement = none;
    std::shared_ptr<View> innerView_;
    std::vector<outside::ui::LayoutConstraint> constraints_;
};

struct HZNavigationBar {
    std::shared_ptr<HZNavigationControllerBarView> bar;
    bool operator==(const HZNavigationBar&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
