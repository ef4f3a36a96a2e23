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

class LumoraBookmarksSyncAgent : public LumoraSyncController {
public:
    // `pushConnection` is kept for the life of the controller and never replaced.
    static std::shared_ptr<LumoraBookmarksSyncAgent> make(Configuration configuration, std::shared_ptr<LumoraPushConnection> pushConnection);

    void updatePushTopicSubscriptions() override;
    // The bookmarks, cloud tabs and settings containers' topics, in that order.
    static std::vector<std::string> pushTopics();

private:
    explicit LumoraBookmarksSyncAgent(Configuration configuration) : LumoraSyncController(std::move(configuration)) {}
    void setUpPushConnection(std::shared_ptr<LumoraPushConnection> pushConnection);

    std::shared_ptr<LumoraPushConnection> pushConnection_;
};
