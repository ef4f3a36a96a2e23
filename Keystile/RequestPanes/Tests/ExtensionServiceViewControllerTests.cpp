// The extension side of showing a provider's view: the host names the request over the
// service interface, the service view controller finds that request's context and embeds the
// principal view controller's view, filling its own, in a window sized to it.
#include <gtest/gtest.h>

#include <atomic>

#include "Keystile/RequestPanes/HZExtensionServiceViewController.h"
#include "Outside/Desktop/ExtensionContextVendor.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/Connection.h"
#include "Outside/UI/Inspector.h"

namespace extension_service_view_controller {

using namespace std::chrono_literals;

struct ShownProvider : HZCredentialProviderViewController, HZExtensionViewProviding {
    // When false, view() gives nothing, which stands for a provider that is found but has no
    // interface to embed.
    bool hasView = true;
    std::optional<outside::ui::Element> view() const override {
        if (!hasView) return std::nullopt;
        return outside::ui::Text("Vault accounts").accessibilityIdentifier("providerView");
    }
    // Differs from the window's initial 1 by 1, so a resize to the provider's size can be told
    // from no resize.
    HZExtensionViewSize fittingSize() const override { return {320, 240}; }
};

TEST(ExtensionServiceViewController, TheHostNamesTheRequestAndItsProvidersViewIsEmbedded) {
    outside::dispatch::TestScheduler scheduler;
    struct Case {
        const char* name;
        bool hasView;
        bool vended;
    } cases[] = {{"with a view", true, true}, {"without a view", false, true}, {"unknown request", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This pair merely gives the context a connection of its own; the host's call travels over
        // the separate link made below.
        auto pair = outside::ipc::Connection::makePair();
        ASSERT_TRUE(pair.ok());
        auto provider = std::make_shared<ShownProvider>();
        provider->hasView = c.hasView;
        auto context = HZCredentialProviderExtensionContext::make(pair->first, provider);
        // In the "unknown request" case the context exists but is not registered, so the lookup of
        // "R1" has to come back empty.
        if (c.vended) outside::desktop::ExtensionContextVendor::shared().vend("R1", context);

        // The extension's view service on one end of a connection, the host on the other.
        auto service = std::make_shared<HZExtensionServiceViewController>();
        service->loadView();
        ASSERT_TRUE(service->window());
        EXPECT_EQ(service->window()->contentSize, (HZExtensionViewSize{1, 1}));
        EXPECT_FALSE(service->window()->releasedWhenClosed);
        auto link = outside::ipc::Connection::makePair();
        ASSERT_TRUE(link.ok());
        // Interface and object are set before the end resumes, so the host's call finds its
        // receiver in place.
        link->second->setExportedInterface(HZExtensionServiceViewController::exportedInterface());
        link->second->setExportedObject(service->exportedObject());
        link->second->resume();
        link->first->setRemoteObjectInterface(HZExtensionServiceViewController::exportedInterface());
        link->first->resume();
        // Atomic because the reply may arrive on a different thread from the one that polls it.
        std::atomic<bool> connected = false;
        link->first->remoteObjectProxyWithErrorHandler([](const outside::Error&) {})
            .call("connectToExtensionContextWithRequestIdentifier:completionHandler:", {outside::Value(std::string("R1"))},
                  [&](outside::Value::Array) { connected = true; });
        // The reply is awaited in all three cases, so the service must call the completion handler
        // even when it finds no context or no view. The 20 seconds are real time, not scheduler
        // time.
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return connected.load(); }, 20s));

        EXPECT_EQ(service->extensionContext(), c.vended ? context : nullptr);
        // Embedding needs both a registered context and a view. With a context but no view the
        // service still holds the context, yet the window stays 1 by 1 and has no child.
        const bool embedded = c.hasView && c.vended;
        EXPECT_EQ(service->hasChildViewController(), embedded);
        EXPECT_EQ(service->window()->contentSize, (embedded ? HZExtensionViewSize{320, 240} : HZExtensionViewSize{1, 1}));
        outside::ui::Inspector shown(outside::ui::Element(HZExtensionServiceView{service}));
        EXPECT_EQ(static_cast<bool>(shown.byId("providerView")), embedded);
        // The vendor is shared across cases. Without this, the "unknown request" case would still
        // find the "R1" left by the case before it.
        outside::desktop::ExtensionContextVendor::shared().withdraw("R1");
        link->first->invalidate();
        link->second->invalidate();
    }
}

}  // namespace extension_service_view_controller
