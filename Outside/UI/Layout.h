// Custom layouts: a layout sizes a container from its subviews and places them in the bounds it
// is given, the way a stack does, but by its own rule. A subview answers its size for a
// proposal (an unspecified proposal asks for its ideal size), its preferred spacing to the next
// subview along an axis (what the desktop's style puts between two kinds of views: buttons,
// texts and so on) and takes its place: a point, the anchor of its frame that goes there, and
// the size proposed to it.
//
// `LayoutView(layout, children)` is a row of the children arranged by the layout; the Qt
// renderer measures each child's widget and asks the layout at every pass (the "customLayout"
// hint on the stack). Layouts are shared, immutable values; called on the main queue.
#pragma once

#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

#include "Outside/UI/Element.h"
#include "Outside/UI/Views.h"

namespace outside::ui {

struct ProposedViewSize {
    std::optional<double> width, height;
    static ProposedViewSize unspecified() { return {}; }
    bool operator==(const ProposedViewSize&) const = default;
};

struct LayoutSize {
    double width = 0, height = 0;
    bool operator==(const LayoutSize&) const = default;
};

struct LayoutPoint {
    double x = 0, y = 0;
    bool operator==(const LayoutPoint&) const = default;
};

struct LayoutRect {
    double x = 0, y = 0, width = 0, height = 0;
    double minX() const { return x; }
    double midY() const { return y + height / 2; }
    bool operator==(const LayoutRect&) const = default;
};

class LayoutSubview {
public:
    virtual ~LayoutSubview() = default;
    virtual LayoutSize sizeThatFits(const ProposedViewSize& proposal) const = 0;
    // The preferred spacing between this subview and `next` along `axis`.
    virtual double spacing(const LayoutSubview& next, Axis axis) const = 0;
    virtual void place(LayoutPoint position, UnitPoint anchor, const ProposedViewSize& proposal) = 0;
};

using LayoutSubviews = std::vector<LayoutSubview*>;

class Layout {
public:
    virtual ~Layout() = default;
    // The axis the layout stacks along, as a stack would declare it.
    virtual Axis stackOrientation() const { return Axis::horizontal; }
    virtual LayoutSize sizeThatFits(const ProposedViewSize& proposal, const LayoutSubviews& subviews) const = 0;
    virtual void placeSubviews(const LayoutRect& bounds, const ProposedViewSize& proposal, const LayoutSubviews& subviews) const = 0;
};

// The "customLayout" hint: the layout a stack's children are arranged by. Two hints are the
// same when they hold layouts of one type (a layout's behaviour is its type's).
struct CustomLayout {
    std::shared_ptr<const Layout> layout;
    friend bool operator==(const CustomLayout& a, const CustomLayout& b) {
        if (a.layout == b.layout) return true;
        if (!a.layout || !b.layout) return false;
        const Layout& first = *a.layout;
        const Layout& second = *b.layout;
        return typeid(first) == typeid(second);
    }
};

inline Element LayoutView(std::shared_ptr<const Layout> layout, std::vector<Element> children) {
    const bool horizontal = !layout || layout->stackOrientation() == Axis::horizontal;
    Element stack = horizontal ? HStack(std::move(children)) : VStack(std::move(children));
    return stack.style("customLayout", CustomLayout{std::move(layout)});
}

}  // namespace outside::ui
