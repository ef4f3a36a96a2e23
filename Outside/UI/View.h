// The toolkit's views: a view has a frame, the way it follows its superview's size (its
// autoresizing mask, while it turns that mask into constraints), its subviews and the
// constraints that place them. A hosting view shows declarative content (its root view); any
// other view shows its subviews' content. A subview pinned to all four edges of its view fills
// it. The frames and constraints are what an embedding host lays out with; `content()` is what
// the renderer draws.
//
// Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Outside/UI/Element.h"
#include "Outside/UI/Views.h"
#include "Outside/UI/IntrinsicSize.h"
#include "Outside/UI/LayoutConstraint.h"

namespace outside::ui {

struct ViewRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ViewRect&) const = default;
};

struct View {
    // Autoresizing mask bits.
    static constexpr unsigned kFlexibleWidth = 2;
    static constexpr unsigned kFlexibleHeight = 16;

    virtual ~View() = default;

    ViewRect frame;
    unsigned autoresizingMask = 0;
    bool translatesAutoresizingMaskIntoConstraints = true;
    std::vector<std::shared_ptr<View>> subviews;
    // The view this one is a subview of (set by addSubview); none for a window's content view
    // or a view in no hierarchy. Frames are in the superview's coordinates, y growing upwards.
    View* superview = nullptr;
    std::vector<LayoutConstraint> constraints;
    // A hosting view's root content; nothing for a plain view.
    std::optional<Element> rootContent;

    ViewRect bounds() const { return {0, 0, frame.width, frame.height}; }
    // Moves and sizes the view; subviews that follow its size (autoresizing mask, while they
    // translate it into constraints) grow and shrink by as much.
    void setFrame(const ViewRect& rect);
    void addSubview(std::shared_ptr<View> view) {
        if (view) view->superview = this;
        subviews.push_back(std::move(view));
    }
    // `rect`, given in this view's coordinates, in those of `view`, an ancestor (none: the
    // window's, which the outermost view's frame is given in).
    ViewRect convertRect(const ViewRect& rect, const View* view) const;
    void addConstraints(const std::vector<LayoutConstraint>& added) { constraints.insert(constraints.end(), added.begin(), added.end()); }
    LayoutAnchor anchor(LayoutAttribute attribute) const { return {this, attribute}; }
    // Whether this view's constraints make the subview's leading, trailing, top and bottom
    // edges equal to its own.
    bool pinsOnEveryEdge(const View& subview) const;
    // The content this view shows: its own root, else its subviews' in order. A view that
    // draws itself says what it shows.
    virtual Element content() const;
    // The size its content takes unconstrained, as the renderer of the process lays it out;
    // none where no renderer measures (a process that draws nothing). A view that lays out its
    // own content says what it needs.
    virtual std::optional<LayoutSize> intrinsicContentSize() const;
};

// A hosting view showing `rootView`.
std::shared_ptr<View> makeHostingView(Element rootView);

}  // namespace outside::ui
