// Accepts the browser's connections to the sync service and hands their calls to the
// controller. Only callers holding the sync-agent entitlement are accepted; the sensitive
// methods check it again for the call in hand, so work that does not come from a connection
// never passes for a caller's.
//
// Calls arrive on each connection's own queue.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "LumoraBookmarksSync/Service/LumoraBookmarkToolOperations.h"
#include "LumoraBookmarksSync/SyncController/LumoraSyncController.h"
#include "Outside/Base/OwnedFd.h"
#include "Outside/IPC/Entitlements.h"
#include "Outside/IPC/Listener.h"

// The service's exported interface: the sync agent's protocol (with the test tool's), the tab
// group sync agent's and the one the launch agent calls, in that order; no methods of its own.
namespace LumoraSyncControllerConnectionHandling {
std::shared_ptr<const outside::ipc::Interface> interface();
}

class LumoraSyncControllerConnections : public outside::ipc::ListenerDelegate {
public:
    explicit LumoraSyncControllerConnections(std::weak_ptr<LumoraSyncController> controller) : controller_(std::move(controller)) {}

    // The test tool, diagnostics and deletion side, when the service runs the bookmark engine.
    // Set once, before connections are accepted.
    void setBookmarkToolOperations(std::shared_ptr<LumoraBookmarkToolOperations> operations) { toolOperations_ = std::move(operations); }

    // The service's own listener: connections that come from any other are refused. Set before
    // that listener is resumed.
    void setListener(const outside::ipc::Listener::Ptr& listener) { listener_ = listener.get(); }
    // Makes the listener of the sync agent's service, known here before it accepts a connection,
    // and resumes it.
    static outside::Result<outside::ipc::Listener::Ptr> startListening(const std::shared_ptr<LumoraSyncControllerConnections>& connections);

    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;
    // Exports the service's interface (with the tab group protocol's argument rules) and the
    // calls' handlers on an accepted connection, and resumes it. No invalidation handler: a
    // connection that goes away just stops calling. The exported object is the table of
    // handlers, which stands for the controller: objects here answer no selector of their own,
    // so the tab group calls the controller would forward reach the manager by their entries.
    void _setUpSyncAgentInterfaceOnConnection(const outside::ipc::Connection::Ptr& connection);

    // The rule for the entitlement's value: a true boolean or a non-zero number.
    static bool hasEntitlement(const outside::ipc::Connection& connection);
    static bool hasEntitlement(const outside::ipc::Entitlements& entitlements);
    // The file a caller names as the background image (a file URL or an absolute path), opened:
    // only a regular file inside the browser's data folder; null otherwise.
    static std::shared_ptr<const outside::OwnedFd> openBackgroundImage(const std::string& url);

private:
    std::weak_ptr<LumoraSyncController> controller_;
    // Compared only, never followed.
    std::atomic<const outside::ipc::Listener*> listener_{nullptr};
    std::shared_ptr<LumoraBookmarkToolOperations> toolOperations_;
};
