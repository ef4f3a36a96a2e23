// The browser's launch agent and what it calls back. The agent holds the device's push
// connection to the record server for the topics its local clients registered, hands each push
// to the clients that enabled its topic, and passes one client's local change on to the
// others. Pushes and local notifications are hints only: they carry no record data, and a
// client answers one by fetching what changed.
//
// A local client (the sync service, or another program that runs a sync controller) holds the
// entitlement `KRTLaunchAgentClientEntitlement`, whose value names the named service on which
// the client serves `KRTCorvaneProtocol`; the agent reaches it there (starting it on demand)
// and takes registrations and local changes only from such callers.
#pragma once

#include <memory>

#include "Outside/IPC/Interface.h"

// The keys of the registration record: the topics to deliver, or the topics to leave aside.
inline constexpr const char* KRTLaunchAgentEnabledTopicsKey = "EnabledTopics";
inline constexpr const char* KRTLaunchAgentIgnoredTopicsKey = "IgnoredTopics";
// Held by a local client of the agent; the value is the client's named service (a string).
inline constexpr const char* KRTLaunchAgentClientEntitlement = "com.zantic.private.lumora.launch-agent-client";

namespace KRTLumoraLaunchAgentProtocol {

inline constexpr const char* serviceName = "com.zantic.LumoraLaunchAgent";

// (registration record) One-way. Replaces the caller's earlier registration.
inline constexpr const char* registerSyncServiceWithInfo = "registerSyncServiceWithInfo:";
// (topic) One-way: the other registered clients get a local notification for the topic.
inline constexpr const char* syncOtherClientsWithPushTopic = "syncOtherClientsWithPushTopic:";
// One-way: the browser opens its card settings.
inline constexpr const char* showCreditCardSettings = "showCreditCardSettings";

inline std::shared_ptr<const outside::ipc::Interface> interface() {
    static const std::shared_ptr<const outside::ipc::Interface> i = [] {
        auto made = outside::ipc::Interface::make("KRTLumoraLaunchAgentProtocol");
        made->addMethod(registerSyncServiceWithInfo, 1, false).addMethod(syncOtherClientsWithPushTopic, 1, false).addMethod(showCreditCardSettings, 0, false);
        return std::shared_ptr<const outside::ipc::Interface>(std::move(made));
    }();
    return i;
}

}  // namespace KRTLumoraLaunchAgentProtocol

// What a local client serves to the launch agent on its named service.
namespace KRTCorvaneProtocol {

// (subscription identifier, topic, push payload) One-way: a push the agent received.
inline constexpr const char* didReceiveIncomingMessage = "didReceiveIncomingMessageForSubscriptionID:withPushTopic:userInfo:";
// (topic) One-way: another local client changed something under the topic.
inline constexpr const char* didReceiveLocalNotificationWithPushTopic = "didReceiveLocalNotificationWithPushTopic:";
// (change type: 0 added, 1 deleted, 2 modified) One-way: the account signed in on the device
// changed since the client was last told.
inline constexpr const char* userAccountDidChange = "userAccountDidChange:";

inline std::shared_ptr<const outside::ipc::Interface> interface() {
    static const std::shared_ptr<const outside::ipc::Interface> i = [] {
        auto made = outside::ipc::Interface::make("KRTCorvaneProtocol");
        made->addMethod(didReceiveIncomingMessage, 3, false)
            .addMethod(didReceiveLocalNotificationWithPushTopic, 1, false)
            .addMethod(userAccountDidChange, 1, false);
        return std::shared_ptr<const outside::ipc::Interface>(std::move(made));
    }();
    return i;
}

}  // namespace KRTCorvaneProtocol
