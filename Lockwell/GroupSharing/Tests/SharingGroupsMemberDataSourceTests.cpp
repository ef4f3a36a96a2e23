// The groups this device keeps are where the member data finds a contributor and the tips ask
// whether the user has groups.
#include <gtest/gtest.h>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Lockwell/Model/LocalSharingGroupsMemberData.h"
#include "Outside/Testing/TemporaryDirectory.h"

using outside::lockwell::LocalSharingGroups;

// The data source under test ties three parts together: the groups kept in a file, the shared
// provider that hands out cached groups, and the shared manager that turns a participant into a
// name. The test goes through them in that order.
TEST(SharingGroupsMemberDataSource, TheKeptGroupsNameTheirContributorsAndTheCurrentUser) {
    outside::testing::TemporaryDirectory directory;
    LocalSharingGroups groups(directory.path() / "sharing" / "groups.json");
    VXGroupMember me, bob;
    me.handle = VXUserHandle{"ada@example.com"};
    me.displayName = "Ada";
    // Ada alone carries this mark. The checks on the current user's participant and on the "(You)"
    // in her name both depend on it.
    me.isCurrentUser = true;
    bob.handle = VXUserHandle{"bob@example.com"};
    auto made = groups.create("Club", {me, bob});
    ASSERT_TRUE(made);
    const std::string groupID = made->id.rawValue;
    // The members come back in the order they were passed, so index 0 is Ada and index 1 is Bob.
    const auto myID = made->members[0].participantID, bobsID = made->members[1].participantID;
    ASSERT_TRUE(myID && bobsID);

    auto manager = _HZAccountSharingGroupMemberDataManager::sharedManager();
    outside::lockwell::installSharingGroupsAsMemberDataSource(groups);
    const auto& source = *KRTOngoingSharingGroupProvider::sharedProvider();
    EXPECT_EQ(source.cachedGroups().size(), 1u) << "the tips see the user's group";
    auto group = source.cachedGroupWithID(groupID);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->displayName, "Club");
    ASSERT_EQ(group->participants.size(), 2u);
    EXPECT_EQ(group->participants[1].handle, "bob@example.com");
    EXPECT_EQ(group->participants[1].participantID, bobsID);
    EXPECT_FALSE(source.cachedGroupWithID("no-such-group"));
    EXPECT_EQ(source.currentUserParticipantID(), myID);

    // A contributor is found by its participant in the group, the user marked as themselves.
    auto bobsName = manager->nameForOriginalContributorParticipantID(bobsID, groupID);
    ASSERT_TRUE(bobsName);
    EXPECT_NE(bobsName->find("bob@example.com"), std::string::npos) << *bobsName;
    auto myName = manager->nameForOriginalContributorParticipantID(myID, groupID);
    ASSERT_TRUE(myName);
    EXPECT_NE(myName->find("(You)"), std::string::npos) << *myName;
    // A participant the group does not have still gets a text to show, the fallback "Unknown".
    EXPECT_EQ(manager->displayNameForOriginalContributorParticipantID(std::string("stranger"), groupID), "Unknown");
    // The provider is shared by the whole process while `groups` ends with this test, so an empty
    // source is put back before later tests ask it.
    KRTOngoingSharingGroupProvider::sharedProvider()->setSource({});
}
