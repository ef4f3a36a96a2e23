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
#include "Outside/UI/View.h"
#include "Outside/UI/UI.h"

// The panels' views are the toolkit's views.
using VXPanelRect = outside::ui::ViewRect;
using VXPanelView = outside::ui::View;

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
