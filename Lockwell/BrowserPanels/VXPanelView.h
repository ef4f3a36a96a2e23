// The small view hierarchy through which the browser embeds this library's panels: a view with
// a frame, the way it follows its superview's size, its subviews and the constraints that pin
// them, and, for a hosting view, the content it shows. A panel controller makes its view once,
// on first use (loadView, then viewDidLoad), and keeps the controllers it embeds as children.
//
// Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Outside/UI/IntrinsicSize.h"
#include "Outside/UI/LayoutConstraint.h"
#include "Outside/UI/UI.h"

struct VXPanelRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const VXPanelRect&) const = default;
};

struct VXPanelView {
    // Autoresizing mask bits.
    static constexpr unsigned kFlexibleWidth = 2;
    static constexpr unsigned kFlexibleHeight = 16;

    VXPanelRect frame;
    unsigned autoresizingMask = 0;
    bool translatesAutoresizingMaskIntoConstraints = true;
    std::vector<std::shared_ptr<VXPanelView>> subviews;
    std::vector<outside::ui::LayoutConstraint> constraints;
    // A hosting view's root content; nothing for a plain view.
    std::optional<outside::ui::Element> rootContent;

    VXPanelRect bounds() const { return {0, 0, frame.width, frame.height}; }
    // Moves and sizes the view; subviews that follow its size (autoresizing mask, while they
    // translate it into constraints) grow and shrink by as much.
    void setFrame(const VXPanelRect& rect);
    void addSubview(std::shared_ptr<VXPanelView> view) { subviews.push_back(std::move(view)); }
    outside::ui::LayoutAnchor anchor(outside::ui::LayoutAttribute attribute) const { return {this, attribute}; }
    // Whether this view's constraints make the subview's leading, trailing, top and bottom
    // edges equal to its own.
    bool pinsOnEveryEdge(const VXPanelView& subview) const;
    // The content this view shows: its own root, else its subviews' in order (a subview pinned
    // on every edge filling it).
    outside::ui::Element content() const;
    // The size its content takes unconstrained, as the renderer of the process lays it out;
    // none where no renderer measures (a process that draws nothing).
    std::optional<outside::ui::LayoutSize> intrinsicContentSize() const;
};

class VXPanelViewController : public std::enable_shared_from_this<VXPanelViewController> {
public:
    virtual ~VXPanelViewController() = default;

    // The view, made the first time it is asked for.
    const std::shared_ptr<VXPanelView>& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    const std::vector<std::shared_ptr<VXPanelViewController>>& childViewControllers() const { return children_; }
    VXPanelViewController* parentViewController() const { return parent_; }
    void addChildViewController(const std::shared_ptr<VXPanelViewController>& child);

protected:
    // Makes the view; the default is a plain empty view.
    virtual void loadView();
    virtual void viewDidLoad() {}
    void setView(std::shared_ptr<VXPanelView> view) { view_ = std::move(view); }

private:
    std::shared_ptr<VXPanelView> view_;
    std::vector<std::shared_ptr<VXPanelViewController>> children_;
    VXPanelViewController* parent_ = nullptr;
};
