// The methods of the sync service's exported interface, as the controller answers them: one
// handler per selector, which decodes the call's arguments, checks the calling connection's
// entitlement where the method is sensitive and calls the controller (or the engine the
// controller hands the call to). The tab group sync agent's methods have a table of their own:
// the controller forwards them to its tab group manager.
//
// Calls arrive on each connection's own queue.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "LumoraBookmarksSync/Service/LumoraBookmarkToolOperations.h"
#include "LumoraBookmarksSync/SyncController/LumoraSyncController.h"
#include "Outside/Base/OwnedFd.h"
#include "Outside/IPC/Entitlements.h"
#include "Outside/IPC/ExportedObject.h"

// The service's exported interface: the sync agent's protocol (with the test tool's), the tab
// group sync agent's and the one the launch agent calls, in that order; no methods of its own.
namespace LumoraSyncControllerConnectionHandling {
std::shared_ptr<const outside::ipc::Interface> interface();
}

class LumoraSyncControllerConnections {
public:
    LumoraSyncControllerConnections() = delete;

    // The controller's own connection methods (those of the sync agent's protocol, the test
    // tool's and the launch agent's), each reaching `controller` while it lives.
    static std::shared_ptr<outside::ipc::MethodTable> controllerMethods(std::weak_ptr<LumoraSyncController> controller);
    // The tab group sync agent's methods, served by the controller's tab group manager (the
    // controller forwards them only while it has one).
    static std::shared_ptr<outside::ipc::MethodTable> tabGroupSyncManagerMethods(std::weak_ptr<LumoraSyncController> controller);

    // The rule for the entitlement's value: a true boolean or a non-zero number.
    static bool hasEntitlement(const outside::ipc::Connection& connection);
    static bool hasEntitlement(const outside::ipc::Entitlements& entitlements);
    // The file a caller names as the background image (a file URL or an absolute path), opened:
    // only a regular file inside the browser's data folder; null otherwise.
    static std::shared_ptr<const outside::OwnedFd> openBackgroundImage(const std::string& url);
};
