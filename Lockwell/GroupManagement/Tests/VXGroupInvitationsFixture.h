// The invitations tests' fixture: a groups store the test fills by hand, a group manager whose
// answers the test gives (or that answers at once), and groups with an owner.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Lockwell/GroupManagement/Tests/GroupManagerDouble.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Tests/Support/VXProviderMocks.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"

// The messages logged at error level while it lives.
struct RecordedErrors {
    std::vector<std::string> messages;
    RecordedErrors() {
        outside::log::setSinkForTesting([this](const outside::log::Record& r) {
            if (r.level == outside::log::Level::Error) messages.push_back(r.message);
        });
    }
    ~RecordedErrors() { outside::log::setSinkForTesting(nullptr); }
    RecordedErrors(const RecordedErrors&) = delete;
    RecordedErrors& operator=(const RecordedErrors&) = delete;
};

// Records every answer asked of it; `answer` completes the oldest one.
class ScriptedGroupManager final : public GroupManagerDouble {
public:
    struct Call {
        std::string kind;  // "accept" or "decline"
        KRTSavedAccount::GroupID groupID;
        std::function<void(outside::Status)> completion;
    };
    void acceptInvitation(const KRTSavedAccount::GroupID& id, std::function<void(outside::Status)> completion) override {
        calls.push_back({"accept", id, std::move(completion)});
    }
    void declineInvitation(const KRTSavedAccount::GroupID& id, std::function<void(outside::Status)> completion) override {
        calls.push_back({"decline", id, std::move(completion)});
    }
    void answer(outside::Status status = {}) {
        ASSERT_FALSE(calls.empty());
        auto call = std::move(calls.front());
        calls.pop_front();
        call.completion(std::move(status));
    }
    std::deque<Call> calls;
};

inline VXGroupMember member(const std::string& handle, VXGroupMember::PermissionLevel level = VXGroupMember::PermissionLevel::readWrite,
                            bool isCurrentUser = false) {
    VXGroupMember m;
    m.handle = VXUserHandle{handle};
    m.handleForDisplay = handle;
    m.displayName = handle;
    m.permissionLevel = level;
    m.isCurrentUser = isCurrentUser;
    return m;
}

inline VXSharingGroup group(const std::string& id, const std::string& name, bool withOwner = true) {
    VXSharingGroup g{KRTSavedAccount::GroupID{id}, name, ""};
    if (withOwner) g.members.push_back(member("owner-of-" + id + "@example.com", VXGroupMember::PermissionLevel::owner));
    g.members.push_back(member("me@example.com", VXGroupMember::PermissionLevel::readWrite, true));
    return g;
}

struct InvitationsTest : ::testing::Test {
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<VXGroupsStore> store = VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMock>());
    std::shared_ptr<ScriptedGroupManager> manager = std::make_shared<ScriptedGroupManager>();
    VXSharingGroup family = group("family", "Family");
    VXSharingGroup work = group("work", "Work");

    // What the store does when its provider delivers a pair: both lists, then the pair.
    void deliver(std::vector<VXSharingGroup> invitations, std::vector<VXSharingGroup> groups) {
        store->invitations.set(invitations);
        store->groups.set(groups);
        store->invitationsAndGroupsPublisher.send({std::move(invitations), std::move(groups)});
    }
    void pending(std::vector<VXSharingGroup> invitations) { deliver(std::move(invitations), store->groups.get()); }
    void joined(std::vector<VXSharingGroup> groups) { deliver(store->invitations.get(), std::move(groups)); }
};
