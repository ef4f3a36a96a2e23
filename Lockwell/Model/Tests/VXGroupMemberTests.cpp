#include <gtest/gtest.h>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberData.h"
#include "Lockwell/Model/VXGroupMember.h"
#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/Contacts/Contact.h"
#include "Outside/Vaultring/VaultringSharingGroup.h"

using Level = VXGroupMember::PermissionLevel;
using State = VXGroupMember::InviteState;

namespace {

_HZAccountSharingGroupMemberData participant(std::int64_t permission, std::int64_t invite) {
    _HZAccountSharingGroupMemberData data;
    data.handle = "ana@example.org";
    data.handleForDisplay = "ana@example.org";
    data.groupPermissionLevel = permission;
    data.inviteStatus = invite;
    data.participantID = "participant-7";
    return data;
}

}  // namespace

TEST(VXGroupMemberConversion, ReadsCodesOutsideTheKnownOnesAsTheLeastRightsAndAnUnknownState) {
    struct Case {
        std::int64_t permission, invite;
        Level level;
        State state;
    } cases[] = {
        {7, 9, Level::readOnly, State::unknown}, {2, 2, Level::owner, State::accepted}, {1, 1, Level::readWrite, State::pending},
        {0, 3, Level::readOnly, State::declined}, {-1, -1, Level::readOnly, State::unknown},
    };
    for (const auto& c : cases) {
        auto m = VXGroupMember::fromParticipant(participant(c.permission, c.invite));
        EXPECT_EQ(m.permissionLevel, c.level) << c.permission;
        EXPECT_EQ(m.inviteStatus, c.state) << c.invite;
    }
}

TEST(VXGroupMemberConversion, AMemberWithoutAContactIsNamedByItsHandleAndRoundTrips) {
    auto bare = VXGroupMember::fromParticipant(participant(1, 2));
    EXPECT_FALSE(bare.contactDisplayName || bare.shortContactDisplayName || bare.contact);
    EXPECT_EQ(bare.displayName, "ana@example.org");
    EXPECT_EQ(bare.participantID, "participant-7");
    EXPECT_EQ(VXGroupMember::fromParticipant(bare.makeMemberData()), bare);

    auto named = participant(2, 2);
    named.contactDisplayName = "Ana Lima";
    named.isMeParticipant = true;
    named.contact = outside::contacts::Contact{"c1", "Ana", "Lima", {"ana@example.org"}, {}};
    auto withContact = VXGroupMember::fromParticipant(named);
    EXPECT_EQ(withContact.displayName, "Ana Lima");
    EXPECT_TRUE(withContact.isCurrentUser);
    EXPECT_EQ(VXGroupMember::fromParticipant(withContact.makeMemberData()), withContact) << "a copied contact card is the same card";
}

TEST(VXGroupMemberValue, AChangedInvitationStateIsAnotherValueWithAnotherHash) {
    auto pending = VXGroupMember::fromParticipant(participant(1, 1));
    auto accepted = VXGroupMember::fromParticipant(participant(1, 2));
    EXPECT_NE(pending, accepted);
    EXPECT_NE(std::hash<VXGroupMember>()(pending), std::hash<VXGroupMember>()(accepted));
    auto copy = VXGroupMember::fromParticipant(participant(1, 1));
    EXPECT_EQ(std::hash<VXGroupMember>()(copy), std::hash<VXGroupMember>()(pending));
    // Absent and empty names are different values.
    auto emptyName = pending;
    emptyName.contactDisplayName = "";
    EXPECT_NE(emptyName, pending);
    EXPECT_NE(std::hash<VXGroupMember>()(emptyName), std::hash<VXGroupMember>()(pending));
    // Unequal values of one person keep one identity: the handle.
    EXPECT_EQ(accepted.id(), pending.id());
    EXPECT_EQ(pending.id(), pending.handle);
}

TEST(VXSharingGroupLookups, FindTheFirstMatchingMemberAndTellHandlesApartByCaseNotByComposition) {
    auto ana = VXGroupMember::fromParticipant(participant(2, 2));
    auto ben = ana;
    ben.handle = VXUserHandle{"ben@example.org"};
    VXSharingGroup group{KRTSavedAccount::GroupID{"g"}, "Family", "", {ana, ben}};
    EXPECT_EQ(group.currentUserMember(), nullptr);
    ASSERT_NE(group.owner(), nullptr);
    EXPECT_EQ(group.owner()->handle.rawValue, "ana@example.org") << "of two owners, the first";
    EXPECT_EQ(group.member("ben@example.org"), &group.members[1]);
    EXPECT_EQ(group.member("Ben@example.org"), nullptr);
    // A handle with a precomposed letter and one with a combining mark are the same handle.
    group.members[0].handle = VXUserHandle{"jos\u00e9@example.org"};
    EXPECT_EQ(group.member("jose\u0301@example.org"), &group.members[0]);
    EXPECT_EQ(group.member("JOS\u00c9@example.org"), nullptr);
    group.members[1].isCurrentUser = true;
    EXPECT_EQ(group.currentUserMember(), &group.members[1]);
    EXPECT_EQ(VXSharingGroup::myVorerodidTitle(), "My Vorerodid");
    EXPECT_EQ(VXSharingGroup::notSharedTitle(), "Not Shared");
    EXPECT_EQ(VXSharingGroup::stopSharingTitle(), "Stop Sharing");
}

// Nobody is signed in and the contacts are empty here: the member data describes each
// participant by its handle.
TEST(VXSharingGroupValue, ARecordBecomesAGroupUntitledWithoutANameAndMemberOrderMattersToEqualityAndHash) {
    const VaultringSharingParticipant ana{"ana@example.org", 2, 2, "participant-7", false};
    const VaultringSharingParticipant ben{"ben@example.org", 1, 1, "participant-8", false};
    const auto untitled = VXSharingGroup::fromGroup({"g", std::nullopt, {ana, ben}});
    EXPECT_EQ(untitled.id, KRTSavedAccount::GroupID{"g"});
    EXPECT_EQ(untitled.name, "Untitled");
    ASSERT_EQ(untitled.members.size(), 2u);
    EXPECT_EQ(untitled.members[0].handle.rawValue, "ana@example.org");
    EXPECT_EQ(untitled.members[0].permissionLevel, Level::owner);
    EXPECT_EQ(untitled.members[0].participantID, std::optional<std::string>("participant-7"));
    EXPECT_EQ(untitled.members[1].handle.rawValue, "ben@example.org");
    EXPECT_EQ(untitled.members[1].inviteStatus, State::pending);
    EXPECT_EQ(untitled.subtitle, "Shared with 1 person");

    struct Case {
        VaultringSharingGroup record;
        std::string name, subtitle;
        std::size_t members;
    } cases[] = {
        {{"g", "Family", {ana}}, "Family", "Not shared with anyone", 1},
        {{"g", "", {ana}}, "", "Not shared with anyone", 1},
        {{"g", std::nullopt, {}}, "Untitled", "Not shared with anyone", 0},
    };
    for (const auto& c : cases) {
        const auto group = VXSharingGroup::fromGroup(c.record);
        EXPECT_EQ(group.name, c.name) << c.name;
        EXPECT_EQ(group.subtitle, c.subtitle) << c.name;
        EXPECT_EQ(group.members.size(), c.members) << c.name;
    }

    const auto same = VXSharingGroup::fromGroup({"g", std::nullopt, {ana, ben}});
    EXPECT_EQ(untitled, same);
    EXPECT_EQ(std::hash<VXSharingGroup>()(untitled), std::hash<VXSharingGroup>()(same));
    const auto swapped = VXSharingGroup::fromGroup({"g", std::nullopt, {ben, ana}});
    EXPECT_EQ(swapped.subtitle, untitled.subtitle);
    EXPECT_NE(untitled, swapped);
    EXPECT_NE(std::hash<VXSharingGroup>()(untitled), std::hash<VXSharingGroup>()(swapped));
}
