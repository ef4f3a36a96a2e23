/*
 * Makes a sync controller together with its push connection and keeps the connection's topics in
 * step with whether sync is enabled. Both factories end in the second make, which finishes the
 * controller first and attaches the connection last, because attaching makes the agent the
 * connection's delegate through its own shared pointer. Messages then pass straight to the base
 * controller's push handling.
 */
#include "LumoraBookmarksSync/SyncController/LumoraBookmarksSyncAgent.h"

#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProtocol.h"

using outside::log::Pub;

std::shared_ptr<LumoraBookmarksSyncAgent> LumoraBookmarksSyncAgent::make(Configuration configuration) {
    // Copied out before the configuration is moved below. An absent settings store leaves a null
    // entry in this list.
    std::vector<std::shared_ptr<QSContainer>> containers{configuration.bookmarksContainer, configuration.cloudTabsMorwenContainer,
                                                         configuration.settingsStore ? configuration.settingsStore->container() : nullptr};
    NimbraPushConnection::Parameters parameters{kPushConnectionPortName, outside::dispatch::Queue::main()};
    return make(std::move(configuration), std::make_shared<NimbraPushConnection>(std::move(containers), std::move(parameters)));
}

std::shared_ptr<LumoraBookmarksSyncAgent> LumoraBookmarksSyncAgent::make(Configuration configuration,
                                                                         std::shared_ptr<LumoraPushConnection> pushConnection) {
    if (!pushConnection) return nullptr;
    auto agent = std::shared_ptr<LumoraBookmarksSyncAgent>(new LumoraBookmarksSyncAgent(std::move(configuration)));
    if (!finishMaking(agent)) return nullptr;
    agent->setUpPushConnection(std::move(pushConnection));
    return agent;
}

std::vector<std::string> LumoraBookmarksSyncAgent::pushTopics() {
    return {std::string(KRTNimbraContainerPushTopicPrefix) + KRTCloudBookmarkContainerIdentifier,
            std::string(KRTNimbraContainerPushTopicPrefix) + KRTCloudTabMorwenContainerIdentifier,
            std::string(KRTNimbraContainerPushTopicPrefix) + KRTCloudSettingContainerIdentifier};
}

void LumoraBookmarksSyncAgent::setUpPushConnection(std::shared_ptr<LumoraPushConnection> pushConnection) {
    // The first connection stays: a second call returns before it touches the delegate or the
    // topics.
    if (pushConnection_) return;
    lumora_cloudBookmarksLog().info("Set up push connection");
    pushConnection_ = std::move(pushConnection);
    pushConnection_->setDelegate(std::static_pointer_cast<LumoraBookmarksSyncAgent>(shared_from_this()));
    updatePushTopicSubscriptions();
}

void LumoraBookmarksSyncAgent::connectionDidReceiveIncomingMessage(LumoraPushConnection&, const LumoraPushMessage& message) {
    // A hint only: the controller fetches what changed, in the database of the hint's subscription.
    didReceivePushNotificationWithTopic(message.topic, message.userInfo);
}

void LumoraBookmarksSyncAgent::updatePushTopicSubscriptions() {
    const bool enabled = isSyncEnabled();
    lumora_cloudBookmarksLog().info("Updating push topic subscriptions with sync enabled = {}", {Pub(enabled ? 1 : 0)});
    // A call before the connection is attached only logs; setUpPushConnection asks again once
    // there is one.
    if (!pushConnection_) return;
    if (enabled) {
        // The first list holds the topics to receive and the second those to ignore, so each call
        // names all three topics on one side or the other.
        pushConnection_->setTopics(pushTopics(), {});
    } else {
        pushConnection_->setTopics({}, pushTopics());
    }
}
