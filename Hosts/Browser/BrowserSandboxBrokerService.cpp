/*
 * Offers the sandbox broker at a service name and gives each accepted caller a broker object of
 * its own over the same query. start fills in the defaults, builds the service and makes it the
 * listener's delegate; shouldAcceptNewConnection then checks the caller's entitlement before it
 * exports anything. Destroying the service invalidates the listener.
 */
#include "Hosts/Browser/BrowserSandboxBrokerService.h"

#include <iostream>

#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"

namespace lumora::browser {

outside::Result<std::shared_ptr<BrowserSandboxBrokerService>> BrowserSandboxBrokerService::start(
    std::string serviceName, panemoor::KRTMessageQuery query, EntitlementLookup entitlementLookup) {
    if (!query)
        query = [](const std::string&, std::function<void(std::vector<panemoor::KRTMessage>)> completion) {
            outside::dispatch::Queue::main()->async([completion = std::move(completion)] { completion({}); });
        };
    if (!entitlementLookup)
        entitlementLookup = [](const outside::ipc::Connection& c, std::string_view name) { return c.boolForEntitlement(name); };
    // The service is built first because the listener needs it as its delegate. If listening fails
    // it is dropped with listener_ still null, which the destructor allows for.
    std::shared_ptr<BrowserSandboxBrokerService> self(new BrowserSandboxBrokerService(std::move(query), std::move(entitlementLookup)));
    auto listener = outside::ipc::Listener::startForService(std::move(serviceName), self);
    if (!listener) return listener.error();
    self->listener_ = *listener;
    return self;
}

BrowserSandboxBrokerService::BrowserSandboxBrokerService(panemoor::KRTMessageQuery query, EntitlementLookup entitlementLookup)
    : query_(std::move(query)), entitlementLookup_(std::move(entitlementLookup)) {}

BrowserSandboxBrokerService::~BrowserSandboxBrokerService() {
    if (listener_) listener_->invalidate();
}

bool BrowserSandboxBrokerService::shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) {
    if (!entitlementLookup_(*connection, kEntitlement)) {
        std::cerr << "lumora-browser: a process without the sandbox broker entitlement was turned away\n";
        return false;
    }
    // Interface and object are in place before resume, so the connection does not start without
    // them.
    connection->setExportedInterface(panemoor::KRTUILumoraSandboxBrokerInterface());
    connection->setExportedObject(std::make_shared<panemoor::KRTUILumoraSandboxBroker>(query_));
    connection->resume();
    return true;
}

}  // namespace lumora::browser
