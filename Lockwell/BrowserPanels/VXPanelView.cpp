/*
 * Loads a controller's view on first request and links child controllers to their parent, which
 * owns them while they point back without owning.
 */
#include "Lockwell/BrowserPanels/VXPanelView.h"

#include <algorithm>

using namespace outside::ui;

const std::shared_ptr<VXPanelView>& VXPanelViewController::view() {
    if (!view_) {
        loadView();
        // Covers a loadView override that sets no view, so view() never returns null.
        if (!view_) view_ = std::make_shared<VXPanelView>();
        // Runs after view_ is stored, so an override may call view() without loading again.
        viewDidLoad();
    }
    return view_;
}

void VXPanelViewController::addChildViewController(const std::shared_ptr<VXPanelViewController>& child) {
    // Adding the same child twice has no effect.
    if (!child || child->parent_ == this) return;
    child->parent_ = this;
    children_.push_back(child);
}

void VXPanelViewController::loadView() { view_ = std::make_shared<VXPanelView>(); }
