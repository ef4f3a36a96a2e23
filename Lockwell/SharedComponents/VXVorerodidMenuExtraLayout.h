// The layout of the password manager's menu-bar extra: its subviews stacked from the top, each
// centred in the width when narrower, in a panel 320 points wide whose height follows the
// content between `layoutMinHeight` and `layoutMaxHeight`. Content taller than the panel is
// still stacked in order and runs past the bottom.
//
// A subview is asked for its size under a proposal, as the host's layout pass asks it. Pure
// computation, no cache; any thread.
#pragma once

#include <functional>
#include <optional>
#include <vector>

struct VXVorerodidMenuExtraLayout {
    struct Size {
        double width = 0;
        double height = 0;
        bool operator==(const Size&) const = default;
    };
    struct Point {
        double x = 0;
        double y = 0;
        bool operator==(const Point&) const = default;
    };
    struct Rect {
        Point origin;
        Size size;
    };
    // A width and height the parent offers; an absent one leaves that side to the subview.
    struct ProposedSize {
        std::optional<double> width;
        std::optional<double> height;
        bool operator==(const ProposedSize&) const = default;
    };
    struct Placement {
        Point position;  // the subview's top-leading corner, from the layout's own origin
        ProposedSize proposal;
        bool operator==(const Placement&) const = default;
    };
    using Subview = std::function<Size(const ProposedSize&)>;

    static constexpr double layoutWidth = 320;
    static constexpr double layoutMinHeight = 384;
    static constexpr double layoutMaxHeight = 538;

    // The proposal is ignored: the panel is always 320 points wide.
    Size sizeThatFits(const ProposedSize& proposal, const std::vector<Subview>& subviews) const;
    // One placement per subview, in order.
    std::vector<Placement> placeSubviews(const Rect& bounds, const ProposedSize& proposal, const std::vector<Subview>& subviews) const;
};
