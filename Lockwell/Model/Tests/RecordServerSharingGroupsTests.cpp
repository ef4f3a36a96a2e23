// The secure item store's group sharing carried to the record server: the groups as each member
// sees them, a member leaving and the owner deleting.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "Lockwell/Model/RecordServerSharingGroups.h"
#include "Lockwell/Model/Tests/GroupPeopleSupport.h"

using outside::lockwell::RecordServerSharingGroups;
using outside::sealedrecords::SharedGroups;

TEST(RecordServerSharingGroups, TheGroupServiceListsLeavesAndDeletesTheServersGroups) {
    outside::nimbra::testing::InProcessFixture fx;
    ASSERT_TRUE(fx.ok());
    std::map<std::string, std::shared_ptr<RecordServerSharingGroups>> connections;
    // Two people on one server, each with a container for a device of their own, so what one does
    // reaches the other through the server and not through shared objects.
    for (auto [account, device] : {std::pair{"alice", "alice/phone"}, {"bob", "bob/tablet"}}) {
        auto person = outside::lockwell::testing::personOnServer(fx, account, fx.container(device));
        ASSERT_TRUE(person);
        // The address is the one personOnServer sets when it is given none, so the connection and
        // the person behind it agree on who the current user is.
        connections[account] = std::make_shared<RecordServerSharingGroups>(person, std::string(account) + "@example.org");
    }
    std::vector<std::string> ids;
    for (const char* name : {"Family", "Club"}) {
        auto group = connections["alice"]->service().createGroup(name, {{"bob@example.org", SharedGroups::Permission::readWrite, {}, {}}});
        ASSERT_TRUE(group.ok()) << group.error().debugDescription();
        // Bob accepts before anything is listed, so that both groups are his in the first fetch.
        ASSERT_TRUE(connections["bob"]->service().acceptInvitation(group->id).ok());
        ids.push_back(group->id);
    }
    auto alice = RecordServerSharingGroups::groupService(connections["alice"], nullptr, {});
    auto bob = RecordServerSharingGroups::groupService(connections["bob"], nullptr, {});

    auto bobs = bob.fetchGroups();
    ASSERT_TRUE(bobs) << bobs.error().debugDescription();
    ASSERT_EQ(bobs->size(), 2u);
    // Looked up by identifier, so the test does not depend on the order in which the groups are
    // fetched.
    const auto family = std::find_if(bobs->begin(), bobs->end(), [&](const auto& g) { return g.groupID == ids[0]; });
    ASSERT_NE(family, bobs->end());
    EXPECT_EQ(family->displayName, std::optional<std::string>("Family"));
    ASSERT_EQ(family->participants.size(), 2u);
    // The owner comes first and the invited member second. Bob is fetching, so the current-user
    // mark is on the second entry.
    EXPECT_EQ(family->participants[0].handle, "alice@example.org");
    EXPECT_FALSE(family->participants[0].isCurrentUser);
    EXPECT_EQ(family->participants[0].permissionLevel, static_cast<std::int64_t>(SharedGroups::Permission::owner));
    EXPECT_TRUE(family->participants[1].isCurrentUser);

    // Each group ends in a different way: Bob leaves Family, which goes on without him, and Alice
    // deletes Club for both. Bob is then left with none and Alice with Family alone.
    ASSERT_TRUE(bob.leaveGroup(ids[0]).ok());
    ASSERT_TRUE(alice.deleteGroup(ids[1]).ok());
    // Fetched again, because the earlier result is a copy that the two calls do not change.
    bobs = bob.fetchGroups();
    ASSERT_TRUE(bobs);
    EXPECT_TRUE(bobs->empty()) << "left one, the other deleted by its owner";
    auto alices = alice.fetchGroups();
    ASSERT_TRUE(alices);
    ASSERT_EQ(alices->size(), 1u);
    EXPECT_EQ(alices->front().groupID, ids[0]);
    EXPECT_FALSE(alice.leaveGroup(ids[0]).ok()) << "the owner deletes instead";
}
