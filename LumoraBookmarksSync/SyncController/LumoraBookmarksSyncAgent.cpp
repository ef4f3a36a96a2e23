#include "LumoraBookmarksSync/SyncController/LumoraBookmarksSyncAgent.h"

#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProtocol.h"

using outside::log::Pub;

std::shared_ptr<LumoraBookmarksSyncAgent> LumoraBookmarksSyncAgent::make(Configuration configuration) {
    std::vector<std::shared_ptr<QSContainer>> containers{configuration.bookmarksContainer, configuration.cloudTabsMorwenContainer,
                                                         configuration.settingsStore ? configuration.settingsStore->container() : nullptr};
    return make(std::move(configuration), std::make_shared<NimbraPushConnection>(std::move(containers)));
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
    if (pushConnection_) return;
    lumora_cloudBookmarksLog().info("Set up push connection");
    pushConnection_ = std::move(pushConnection);
    std::weak_ptr<LumoraSyncController> weak = weak_from_this();
    pushConnection_->setMessageHandler([weak](const std::string& topic, const outside::Value::Dictionary& payload) {
        // A hint only: the controller fetches what changed, in the database of the hint's subscription.
        if (auto self = weak.lock()) self->didReceivePushNotificationWithTopic(topic, payload);
    });
    updatePushTopicSubscriptions();
}

void LumoraBookmarksSyncAgent::updatePushTopicSubscriptions() {
    const bool enabled = isSyncEnabled();
    lumora_cloudBookmarksLog().info("Updating push topic subscriptions with sync enabled = {}", {Pub(enabled ? 1 : 0)});
    if (!pushConnection_) return;
    if (enabled) {
        pushConnection_->setTopics(pushTopics(), {});
    } else {
        pushConnection_->setTopics({}, pushTopics());
    }
}
