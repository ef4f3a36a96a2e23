// The browser's side of the sync service `Corvane` ("com.zantic.LumoraBookmarksSyncAgent"):
// the cloud extension state calls, forwarded over one connection that starts the service on
// demand. Every completion runs exactly once, on the connection's queue (any thread); a
// service that cannot be reached answers with the connection's error, or with nothing where
// the reply carries no error.
//
// Thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"

namespace outside::ipc {
class Connection;
}

class KRTLumoraBookmarksSyncAgentProxy {
public:
    using ErrorCompletion = std::function<void(std::optional<outside::Error>)>;
    // (composed identifier -> per-device states, devices, error): with an error the other two
    // are empty.
    using CloudExtensionStatesCompletion =
        std::function<void(outside::Value::Dictionary states, outside::Value::Array devices, std::optional<outside::Error>)>;

    // Posted system-wide by the sync service when other devices changed cloud extension states
    // (the service names it the same).
    static constexpr std::string_view cloudExtensionsWereUpdatedOnServerNotificationName =
        "com.zantic.LumoraBookmarksSyncAgent.CloudExtensionsWereUpdatedOnServer";

    // The process's proxy to the sync service.
    static std::shared_ptr<KRTLumoraBookmarksSyncAgentProxy> sharedProxy();

    KRTLumoraBookmarksSyncAgentProxy();
    explicit KRTLumoraBookmarksSyncAgentProxy(std::string serviceName);
    ~KRTLumoraBookmarksSyncAgentProxy();
    KRTLumoraBookmarksSyncAgentProxy(const KRTLumoraBookmarksSyncAgentProxy&) = delete;
    KRTLumoraBookmarksSyncAgentProxy& operator=(const KRTLumoraBookmarksSyncAgentProxy&) = delete;

    void getCloudExtensionStatesWithCompletionHandler(CloudExtensionStatesCompletion completion);
    void saveExtensionStatesWithDictionaryRepresentation(outside::Value::Dictionary states, outside::Value::Dictionary device, ErrorCompletion completion);
    void saveExtensionDeviceWithDictionaryRepresentation(outside::Value::Dictionary device, ErrorCompletion completion);
    void deleteCloudExtensionDevicesWithUUIDStrings(const std::vector<std::string>& uuidStrings, ErrorCompletion completion);
    // Whether the settings container is end-to-end encrypted; nothing when the service cannot
    // be reached, which tells nothing about the container.
    void getCloudSettingsContainerMorwenStateWithCompletionHandler(std::function<void(std::optional<bool> supported)> completion);
    // The other devices and their open tabs as the service last fetched them, each
    // {"UUIDString": ..., "Dictionary": ...}; nothing when the service cannot be reached or keeps
    // no cloud tabs.
    void getCloudTabDevicesWithCompletionHandler(std::function<void(std::optional<outside::Value::Array> devices)> completion);
    // One-way: the user changed the extensions database.
    void userDidUpdateVimbleExtensionsDatabase();

private:
    void callWithErrorReply(const char* selector, outside::Value::Array arguments, ErrorCompletion completion);

    std::shared_ptr<outside::ipc::Connection> connection_;
};
