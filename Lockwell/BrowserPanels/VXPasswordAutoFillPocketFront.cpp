/*
 * Makes the inner pocket controller from a request stripped of its authenticated context, and
 * hosts that controller's view in a plain one when the view is loaded.
 */
#include "Lockwell/BrowserPanels/VXPasswordAutoFillPocketFront.h"

using namespace outside::ui;

outside::Result<std::shared_ptr<VXPasswordAutoFillPocketViewController>> VXPasswordAutoFillPocketViewController::make(Request request, History history) {
    request.authenticatedContext = nullptr;
    // Either history value alone selects the overload that takes the history; with neither, the
    // request goes in by itself.
    auto made = history.savedAccountForHistorySection || history.didSelectHistoryItem
                    ? _VXPasswordAutoFillPocketViewController::make(std::move(request), std::move(history))
                    : _VXPasswordAutoFillPocketViewController::make(std::move(request));
    if (!made) return made.error();
    return std::make_shared<VXPasswordAutoFillPocketViewController>(std::move(*made));
}

void VXPasswordAutoFillPocketViewController::loadView() {
    auto own = std::make_shared<VXPanelView>();
    addChildViewController(controller);
    auto hosted = controller->view();
    hosted->translatesAutoresizingMaskIntoConstraints = false;
    for (auto attribute : {LayoutAttribute::leading, LayoutAttribute::trailing, LayoutAttribute::top, LayoutAttribute::bottom})
        own->constraints.push_back(hosted->anchor(attribute).constraintEqualToAnchor(own->anchor(attribute)));
    // Comes after the loop because the move gives up the pointer that the anchors are read
    // through.
    own->addSubview(std::move(hosted));
    setView(std::move(own));
}
