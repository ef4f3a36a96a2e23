/*
 * Turns a view hierarchy into the element to draw and carries size changes down through it.
 * Content is built recursively, with the constraints deciding which subviews fill their view;
 * rectangles are converted the other way, up the superview chain.
 */
#include "Outside/UI/View.h"

#include <algorithm>

namespace outside::ui {

bool View::pinsOnEveryEdge(const View& subview) const {
    for (LayoutAttribute edge : {LayoutAttribute::leading, LayoutAttribute::trailing, LayoutAttribute::top, LayoutAttribute::bottom}) {
        const auto pin = subview.anchor(edge).constraintEqualToAnchor(anchor(edge));
        if (std::find(constraints.begin(), constraints.end(), pin) == constraints.end()) return false;
    }
    return true;
}

Element View::content() const {
    if (rootContent) return *rootContent;
    std::vector<Element> children;
    for (const auto& view : subviews) {
        if (!view) continue;
        // A subview pinned to every edge fills this view.
        if (pinsOnEveryEdge(*view)) {
            Frame filling;
            filling.maxWidth = filling.maxHeight = Frame::infinity;
            children.push_back(view->content().frame(filling));
        } else {
            children.push_back(view->content());
        }
    }
    // A lone child is returned bare; with no subviews the result is an empty ZStack.
    if (children.size() == 1) return children.front();
    return ZStack(std::move(children));
}

std::optional<LayoutSize> View::intrinsicContentSize() const { return outside::ui::intrinsicContentSize(content()); }

void View::setFrame(const ViewRect& rect) {
    // Taken before `frame` is overwritten. Subviews get the whole difference, not a share:
    // widening from 100 to 130 makes a flexible subview 40 wide 70.
    const double dw = rect.width - frame.width, dh = rect.height - frame.height;
    frame = rect;
    for (const auto& view : subviews) {
        if (!view || !view->translatesAutoresizingMaskIntoConstraints) continue;
        ViewRect next = view->frame;
        if (view->autoresizingMask & kFlexibleWidth) next.width += dw;
        if (view->autoresizingMask & kFlexibleHeight) next.height += dh;
        if (!(next == view->frame)) view->setFrame(next);
    }
}

ViewRect View::convertRect(const ViewRect& rect, const View* view) const {
    ViewRect out = rect;
    // Adds up origins on the way: x 5 in a view at 10, inside an outermost one at 20, gives 35
    // when `view` is null.
    for (const View* v = this; v && v != view; v = v->superview) {
        out.x += v->frame.x;
        out.y += v->frame.y;
    }
    return out;
}

std::shared_ptr<View> makeHostingView(Element rootView) {
    auto view = std::make_shared<View>();
    view->rootContent = std::move(rootView);
    return view;
}

}  // namespace outside::ui
