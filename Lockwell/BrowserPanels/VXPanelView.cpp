#include "Lockwell/BrowserPanels/VXPanelView.h"

#include <algorithm>

using namespace outside::ui;

bool VXPanelView::pinsOnEveryEdge(const VXPanelView& subview) const {
    using outside::ui::LayoutAttribute;
    for (LayoutAttribute edge : {LayoutAttribute::leading, LayoutAttribute::trailing, LayoutAttribute::top, LayoutAttribute::bottom}) {
        const auto pin = subview.anchor(edge).constraintEqualToAnchor(anchor(edge));
        if (std::find(constraints.begin(), constraints.end(), pin) == constraints.end()) return false;
    }
    return true;
}

Element VXPanelView::content() const {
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
    if (children.size() == 1) return children.front();
    return ZStack(std::move(children));
}

std::optional<LayoutSize> VXPanelView::intrinsicContentSize() const { return outside::ui::intrinsicContentSize(content()); }

void VXPanelView::setFrame(const VXPanelRect& rect) {
    const double dw = rect.width - frame.width, dh = rect.height - frame.height;
    frame = rect;
    for (const auto& view : subviews) {
        if (!view || !view->translatesAutoresizingMaskIntoConstraints) continue;
        VXPanelRect next = view->frame;
        if (view->autoresizingMask & kFlexibleWidth) next.width += dw;
        if (view->autoresizingMask & kFlexibleHeight) next.height += dh;
        if (!(next == view->frame)) view->setFrame(next);
    }
}

const std::shared_ptr<VXPanelView>& VXPanelViewController::view() {
    if (!view_) {
        loadView();
        if (!view_) view_ = std::make_shared<VXPanelView>();
        viewDidLoad();
    }
    return view_;
}

void VXPanelViewController::addChildViewController(const std::shared_ptr<VXPanelViewController>& child) {
    if (!child || child->parent_ == this) return;
    child->parent_ = this;
    children_.push_back(child);
}

void VXPanelViewController::loadView() { view_ = std::make_shared<VXPanelView>(); }
