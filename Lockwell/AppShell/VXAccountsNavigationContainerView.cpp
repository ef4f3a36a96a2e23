#include "Lockwell/AppShell/VXAccountsNavigationContainerView.h"

#include "Lockwell/AppShell/VXAppRootView.h"

using namespace outside::ui;

namespace {

// The container's content over the model it owns for its identity.
struct ContainerContent {
    VXAccountsNavigationStyle style;
    std::shared_ptr<VXAccountsNavigationContainerModel> given;

    Element body(Context& cx) const {
        auto model = cx.lazyState<std::shared_ptr<VXAccountsNavigationContainerModel>>("model", [this] {
                           return given && given->style() == style ? given : std::make_shared<VXAccountsNavigationContainerModel>(style);
                       }).get();
        Element content;
        if (auto root = model->state().appRootModel) content = VXAppRootView{root};
        // The password options and the browser's pointer to the app are shown by panes of
        // their own hosts; the container stays empty for them here.
        return Group({content}).environment(accountsNavigationStyle, model->style());
    }
};

}  // namespace

Element VXAccountsNavigationContainerView::body(Context&) const {
    return Element(ContainerContent{style, model}).id(std::string(rawValue(style)));
}
