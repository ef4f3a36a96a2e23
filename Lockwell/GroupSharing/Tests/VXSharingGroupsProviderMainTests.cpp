// The groups provider over the process's ongoing sharing group provider: what each stream
// delivers, and that a stream nobody reads any more stops costing anything.
#include <gtest/gtest.h>

#include <atomic>

#include "Lockwell/GroupSharing/VXSharingGroupsProviderMain.h"
#include "Lockwell/Model/LocalSharingGroups.h"
#include "Lockwell/Model/LocalSharingGroupsMemberData.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

std::vector<std::string> names(const std::vector<VXSharingGroup>& groups) {
    std::vector<std::string> out;
    for (const auto& g : groups) out.push_back(g.name);
    return out;
}

// The shared outside provider answers from this test's own groups, and from nothing afterwards.
class SharingGroupsProvider : public ::testing::Test {
protected:
    void TearDown() override { KRTOngoingSharingGroupProvider::sharedProvider()->setSource({}); }

    outside::Subscription consume(const VXSharingGroupsProvider::GroupsStream& stream) {
        return stream.consume(outside::dispatch::Queue::main(), [this](VXSharingGroupsSnapshot s) { got.push_back(std::move(s)); }, [](auto) {});
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    const std::filesystem::path file = home.path() / "groups.json";
    std::vector<VXSharingGroupsSnapshot> got;
};

}  // namespace

TEST_F(SharingGroupsProvider, AStreamStartsWithTheCurrentGroupsAndAConsumerThatFellBehindGetsOnlyTheLatest) {
    outside::lockwell::LocalSharingGroups groups(file);
    ASSERT_TRUE(groups.create("Family", {}));
    outside::lockwell::installSharingGroupsAsMemberDataSource(groups);
    VXSharingGroupsProviderMain provider;

    auto stream = provider.groupsStream();
    scheduler.runUntilIdle();
    auto first = consume(stream);
    scheduler.runUntilIdle();
    ASSERT_EQ(got.size(), 1u) << "the current groups, without waiting for a change";
    EXPECT_EQ(names(got[0].groups), (std::vector<std::string>{"Family"}));
    EXPECT_TRUE(got[0].invitations.empty());
    first.cancel();

    // Two changes converted while nobody takes them: only the second snapshot is kept.
    auto second = provider.groupsStream();
    got.clear();
    ASSERT_TRUE(groups.create("Work", {}));
    ASSERT_TRUE(groups.create("", {}));
    scheduler.runUntilIdle();
    auto sub = consume(second);
    scheduler.runUntilIdle();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(names(got[0].groups), (std::vector<std::string>{"Family", "Work", "Untitled"})) << "a group without a name reads Untitled";
}

// The pair is the invitations first, then the groups, each in the outside provider's order, and
// both as they are when the handler's job runs, not when the notification came.
TEST_F(SharingGroupsProvider, InvitationsAndGroupsAreReadInTheirOrderWhenTheConversionRuns) {
    const VaultringSharingParticipant me{"me.order@example.net", 2, 2, "me", true};
    std::vector<VaultringSharingGroup> invitations{{"i2", "Book Club", {me}}, {"i1", std::nullopt, {me}}};
    std::vector<VaultringSharingGroup> groups{{"g2", "Work", {me}}, {"g1", "Family", {me}}};
    auto& outside = *KRTOngoingSharingGroupProvider::sharedProvider();
    outside.setSource({[&] { return groups; }, [] { return std::optional<std::string>("me"); }, [&] { return invitations; }});
    VXSharingGroupsProviderMain provider;
    auto stream = provider.groupsStream();
    auto sub = consume(stream);
    scheduler.runUntilIdle();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(names(got[0].invitations), (std::vector<std::string>{"Book Club", "Untitled"}));
    EXPECT_EQ(names(got[0].groups), (std::vector<std::string>{"Work", "Family"}));
    EXPECT_EQ(got[0].invitations[1].id, KRTSavedAccount::GroupID{"i1"});

    outside.groupsDidChange();
    groups.push_back({"g3", "Club", {me}});
    invitations.clear();
    scheduler.runUntilIdle();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[1].invitations.empty());
    EXPECT_EQ(names(got[1].groups), (std::vector<std::string>{"Work", "Family", "Club"})) << "the state when the job ran";
}

// A handler reads the outside provider at each notification; one whose stream has ended (its
// consumer stopped, or it was dropped unread) reads nothing any more.
TEST_F(SharingGroupsProvider, AStreamWhoseConsumerStoppedLetsGoOfItsHandler) {
    std::atomic<int> reads = 0;
    auto& outside = *KRTOngoingSharingGroupProvider::sharedProvider();
    outside.setSource({[&] {
                           ++reads;
                           return std::vector<VaultringSharingGroup>{{"g", "Family"}};
                       },
                       {}});
    // How many handlers read the groups at one notification.
    auto readersOfOneChange = [&] {
        scheduler.runUntilIdle();
        reads = 0;
        outside.groupsDidChange();
        scheduler.runUntilIdle();
        return reads.load();
    };
    const int before = readersOfOneChange();
    VXSharingGroupsProviderMain provider;
    auto stream = provider.groupsStream();
    auto other = provider.groupsStream();
    auto sub = consume(stream);
    scheduler.runUntilIdle();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(readersOfOneChange(), before + 2) << "each stream has its handler";
    ASSERT_EQ(got.size(), 2u);

    sub.cancel();
    EXPECT_EQ(readersOfOneChange(), before + 1) << "only the stream that still runs keeps a handler";
    for (int i = 0; i < 5; ++i) outside.groupsDidChange();
    scheduler.runUntilIdle();
    EXPECT_EQ(got.size(), 2u) << "changes after the end reach nobody";

    // A stream dropped before anyone read it ends too, and so does its handler.
    { auto unread = provider.groupsStream(); }
    EXPECT_EQ(readersOfOneChange(), before + 1) << "a stream dropped unread keeps no handler";
}

// The groups file keeps the names members had when they were added; the screens see them as
// the contacts name them now, with their cards, and the line under the group's name worded
// from the contacts' short names.
TEST_F(SharingGroupsProvider, GroupsOfTheFileAreDescribedByTheContactsAsTheyAreNow) {
    // These tests' own addresses: the member data keeps the contacts it found per handle.
    const std::string dana = "dana.file@example.net", eli = "eli.file@example.net", fay = "fay.file@example.net";
    struct Restore {
        ~Restore() { EXPECT_TRUE(outside::contacts::ContactStore::defaultStore()->save({})); }
    } restore;
    outside::contacts::ContactList contacts;
    contacts.contacts = {{"c-dana", "Dana", "Weir", {dana}, {}}, {"c-eli", "Eli", "Ross", {eli}, {}}};
    ASSERT_TRUE(outside::contacts::ContactStore::defaultStore()->save(contacts));

    auto member = [](const std::string& handle, bool me = false) {
        VXGroupMember m;
        m.handle = VXUserHandle{handle};
        m.displayName = "stored " + handle;
        m.isCurrentUser = me;
        return m;
    };
    outside::lockwell::LocalSharingGroups groups(file);
    ASSERT_TRUE(groups.create("Alone", {member("me.file@example.net", true)}));
    ASSERT_TRUE(groups.create("One", {member("me.file@example.net", true), member(dana)}));
    ASSERT_TRUE(groups.create("Two", {member("me.file@example.net", true), member(dana), member(eli)}));
    ASSERT_TRUE(groups.create("Strangers", {member("me.file@example.net", true), member(fay), member("gus.file@example.net")}));
    ASSERT_TRUE(groups.create("Mixed", {member("me.file@example.net", true), member(dana), member(fay)}));
    outside::lockwell::installSharingGroupsAsMemberDataSource(groups);

    VXSharingGroupsProviderMain provider;
    auto stream = provider.groupsStream();
    auto sub = consume(stream);
    scheduler.runUntilIdle();
    ASSERT_EQ(got.size(), 1u);
    const auto& shown = got[0].groups;
    ASSERT_EQ(shown.size(), 5u);
    const std::pair<const char*, const char*> subtitles[] = {
        {"Alone", "Not shared with anyone"}, {"One", "Shared with Dana"}, {"Two", "Shared with Dana and Eli"},
        {"Strangers", "Shared with 2 people"}, {"Mixed", "Shared with Dana and 1 others"},
    };
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].name, subtitles[i].first);
        EXPECT_EQ(shown[i].subtitle, subtitles[i].second) << shown[i].name;
    }
    const auto* danaInTwo = shown[2].member(dana);
    ASSERT_TRUE(danaInTwo);
    EXPECT_EQ(danaInTwo->displayName, "Dana Weir") << "named by the contact, not as stored";
    EXPECT_EQ(danaInTwo->shortContactDisplayName, std::optional<std::string>("Dana"));
    EXPECT_NE(danaInTwo->contact, nullptr) << "with the contact's card";
    ASSERT_TRUE(danaInTwo->participantID);
    EXPECT_EQ(danaInTwo->participantID, groups.groups()->at(2).members.at(1).participantID) << "known to the group as before";
    const auto* fayInMixed = shown[4].member(fay);
    ASSERT_TRUE(fayInMixed);
    EXPECT_EQ(fayInMixed->contact, nullptr);
}
