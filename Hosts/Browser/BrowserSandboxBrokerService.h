// The browser's side of the sandbox broker: while the browser runs it offers the broker at the
// broker's service name to callers holding its entitlement, so a sandboxed caller can read a
// shared link's title and image without reading the user's messages itself. A caller without
// the entitlement is turned away before it can send anything.
//
// This system has no messaging service: unless the host hands in a query, no message is
// found and the broker answers as it does for an unknown message.
//
// Main queue: the broker works and replies there.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/IPC/Listener.h"
#include "Panemoor/WebViewHelpers/Interface/KRTUILumoraSandboxBroker.h"

namespace lumora::browser {

class BrowserSandboxBrokerService : public outside::ipc::ListenerDelegate,
                                    public std::enable_shared_from_this<BrowserSandboxBrokerService> {
public:
    static constexpr std::string_view kEntitlement = "com.zantic.Lumora.sandbox-broker";
    using EntitlementLookup = std::function<bool(const outside::ipc::Connection&, std::string_view)>;

    // Starts accepting at `serviceName`. The lookup defaults to the peer's entitlements as the
    // IPC layer reads them; the query defaults to one that finds no message.
    static outside::Result<std::shared_ptr<BrowserSandboxBrokerService>> start(
        std::string serviceName = std::string(velloway::kLumoraSandboxBrokerServiceName), panemoor::KRTMessageQuery query = {},
        EntitlementLookup entitlementLookup = {});
    ~BrowserSandboxBrokerService() override;

    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;

private:
    BrowserSandboxBrokerService(panemoor::KRTMessageQuery query, EntitlementLookup entitlementLookup);

    panemoor::KRTMessageQuery query_;
    EntitlementLookup entitlementLookup_;
    outside::ipc::Listener::Ptr listener_;
};

}  // namespace lumora::browser
