// The controller for a host that holds its own push connection: it asks for the pushes of the
// bookmarks, cloud tabs and settings containers while sync is enabled (and ignores all three
// otherwise), and hands each message to the controller's push handling, which only fetches.
//
// Made on the main queue; messages arrive there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Outside/Nimbra/Client/LumoraPushConnection.h"
#include "LumoraBookmarksSync/SyncController/LumoraSyncController.h"

class LumoraBookmarksSyncAgent : public LumoraSyncController, public LumoraPushConnectionDelegate {
public:
    // The port name of the controller's own push connection.
    static constexpr const char* kPushConnectionPortName = "com.zantic.LumoraBookmarksSyncAgent.Push";

    // The controller with a push connection of its own, made here: the record server's hints
    // for the configuration's bookmarks, cloud tabs and settings containers (those it has),
    // known by the port name above and delivered on the main queue. The record server's pushes
    // have one environment only, so there is no production one to ask for.
    static std::shared_ptr<LumoraBookmarksSyncAgent> make(Configuration configuration);
    // The same with `pushConnection` in place of one made here (a host that holds its own).
    // It is kept for the life of the controller and never replaced.
    static std::shared_ptr<LumoraBookmarksSyncAgent> make(Configuration configuration, std::shared_ptr<LumoraPushConnection> pushConnection);

    const std::shared_ptr<LumoraPushConnection>& pushConnection() const { return pushConnection_; }

    void updatePushTopicSubscriptions() override;
    // The bookmarks, cloud tabs and settings containers' topics, in that order.
    static std::vector<std::string> pushTopics();

    // The push connection's reports (main queue): a public token needs nothing; a message is
    // a hint for the controller's push handling, which only fetches.
    void connectionDidReceivePublicToken(LumoraPushConnection&, const outside::Data&) override {}
    void connectionDidReceiveIncomingMessage(LumoraPushConnection&, const LumoraPushMessage& message) override;

private:
    explicit LumoraBookmarksSyncAgent(Configuration configuration) : LumoraSyncController(std::move(configuration)) {}
    void setUpPushConnection(std::shared_ptr<LumoraPushConnection> pushConnection);

    std::shared_ptr<LumoraPushConnection> pushConnection_;
};
