#include "Lockwell/GroupManagement/VXAddToContactsViewAnchor.h"

#include "Outside/Base/UUID.h"

using namespace outside::ui;

VXAddToContactsAnchoringView::VXAddToContactsAnchoringView() : identifier_(outside::UUID::random().uuidString()) {}

namespace {

// Shows the view it was made with, never a new one, and changes nothing on an update.
struct AnchoringView {
    std::shared_ptr<VXAddToContactsAnchoringView> view;
    Element body(Context&) const { return Spacer().accessibilityIdentifier("AddToContactsAnchor:" + (view ? view->identifier() : std::string())); }
};

}  // namespace

Element VXAddToContactsViewAnchor::body(Context& cx) const {
    using Proxy = PresentAddToContactsViewProxy;
    const Proxy proxy = cx.lazyState<Proxy>("presentAddToContactsViewProxy", [this] {
                            return presentAddToContactsViewProxy ? presentAddToContactsViewProxy()
                                                                 : Proxy{std::make_shared<VXAddToContactsAnchoringView>()};
                        }).get();
    Element shown = content ? content(proxy) : EmptyView();
    return shown.background(Element(AnchoringView{proxy.anchoringView}));
}
