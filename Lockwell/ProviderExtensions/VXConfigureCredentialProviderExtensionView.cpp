#include "Lockwell/ProviderExtensions/VXConfigureCredentialProviderExtensionView.h"

#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/ForeignWindow.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

void VXConfigureCredentialProviderExtensionView::Coordinator::credentialProviderExtensionConfigurationViewControllerDidFinish(
    _HZCredentialProviderExtensionConfigurationViewController&, std::function<void()> completion) {
    // Both steps run on the main queue, in order, and not on a queue of no particular thread:
    // the dismiss action changes the view graph, which is main-queue only, so running it
    // anywhere else would race the window's own updates.
    outside::dispatch::Queue::main()->async([onDismiss = onDismiss, completion = std::move(completion)] {
        if (onDismiss) onDismiss();
        if (completion) completion();
    });
}

namespace {
// What one shown sheet keeps: the controller and its delegate live as long as the view's identity.
struct Hosted {
    std::shared_ptr<VXConfigureCredentialProviderExtensionView::Coordinator> coordinator;
    std::shared_ptr<_HZCredentialProviderExtensionConfigurationViewController> controller;
};
}  // namespace

Element VXConfigureCredentialProviderExtensionView::body(Context& cx) const {
    auto extension = extensionConfigurationContext.extension;
    auto hosted = cx.lazyState<std::shared_ptr<Hosted>>("hosted", [extension] {
        auto made = std::make_shared<Hosted>();
        made->coordinator = std::make_shared<Coordinator>();
        made->controller = _HZCredentialProviderExtensionConfigurationViewController::initWithExtension(extension);
        made->controller->setDelegate(made->coordinator);
        made->controller->beginConfiguringExtension();
        return made;
    });
    const DismissAction dismiss = cx.environment(env::dismiss);
    hosted.get()->coordinator->onDismiss = [dismiss] { dismiss(); };

    // The controller's view, filling the sheet: the window slot the extension shows its
    // configuration interface in, once the request has connected; empty before.
    auto controller = hosted.get()->controller;
    observe(cx, controller->remoteViewControllerRevision());
    const auto& remote = controller->remoteViewController();
    return (remote ? windowSlot(remote->windowSlot()) : ZStack({}))
        .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity))
        .frame(Frame::heights(std::nullopt, std::nullopt, Frame::infinity))
        .accessibilityIdentifier("CredentialProviderExtensionConfiguration");
}
