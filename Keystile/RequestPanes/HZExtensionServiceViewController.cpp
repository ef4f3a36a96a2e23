#include "Keystile/RequestPanes/HZExtensionServiceViewController.h"

#include "Outside/Desktop/ExtensionContextVendor.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

constexpr const char* connectSelector = "connectToExtensionContextWithRequestIdentifier:completionHandler:";

}  // namespace

// Never destroyed: connections may use it while the process exits.
const std::shared_ptr<const outside::ipc::Interface>& HZExtensionServiceInterface() {
    static const auto* interface = new std::shared_ptr<const outside::ipc::Interface>([] {
        auto i = outside::ipc::Interface::make("HZExtensionServiceProtocol");
        i->addMethod(connectSelector, 1, true);
        return std::shared_ptr<const outside::ipc::Interface>(std::move(i));
    }());
    return *interface;
}

void HZExtensionServiceViewController::loadView() {
    if (!window_) window_ = Window{};
}

void HZExtensionServiceViewController::connectToExtensionContextWithRequestIdentifier(const std::string& requestIdentifier,
                                                                                     std::function<void()> completionHandler) {
    loadView();
    extensionContext_ = outside::desktop::ExtensionContextVendor::shared().contextForRequestIdentifier<HZCredentialProviderExtensionContext>(requestIdentifier);
    connectChildView();
    if (completionHandler) completionHandler();
}

void HZExtensionServiceViewController::connectChildView() {
    auto principal = extensionContext_ ? extensionContext_->principalObject() : nullptr;
    const auto* provider = dynamic_cast<const HZExtensionViewProviding*>(principal.get());
    auto view = provider ? provider->view() : std::nullopt;
    if (!view) return;
    child_ = principal;
    window_->contentSize = provider->fittingSize();
    // "H:|[childView]|" and "V:|[childView]|": the child fills the controller's view.
    childView_ = view->frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity)).frame(Frame::heights(std::nullopt, std::nullopt, Frame::infinity));
    revision.set(revision.get() + 1);
}

std::shared_ptr<outside::ipc::ExportedObject> HZExtensionServiceViewController::exportedObject() {
    auto table = std::make_shared<outside::ipc::MethodTable>();
    std::weak_ptr<HZExtensionServiceViewController> weak = weak_from_this();
    table->on(connectSelector, [weak](outside::ipc::Invocation& invocation) {
        const std::string* identifier = invocation.arguments.empty() ? nullptr : invocation.arguments[0].asString();
        auto reply = invocation.reply;
        auto answer = [reply] {
            if (reply) reply({});
        };
        auto self = weak.lock();
        if (!self || !identifier) return answer();
        // The controller is the main queue's.
        outside::dispatch::Queue::main()->async([weak, requestIdentifier = *identifier, answer] {
            auto controller = weak.lock();
            if (!controller) return answer();
            controller->connectToExtensionContextWithRequestIdentifier(requestIdentifier, answer);
        });
    });
    return table;
}

Element HZExtensionServiceViewController::body(Context& cx) const {
    observe(cx, revision);
    return childView_ ? *childView_ : Element(EmptyView());
}
