// The groups provider over the groups file: what each stream delivers, and that a stream
// nobody reads any more stops costing anything.
#include <gtest/gtest.h>

#include "Lockwell/GroupSharing/VXSharingGroupsProviderMain.h"
#include "Lockwell/Model/LocalSharingGroups.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

std::vector<std::string> names(const VXSharingGroupsSnapshot& snapshot) {
    std::vector<std::string> out;
    for (const auto& g : snapshot.groups) out.push_back(g.name);
    return out;
}

}  // namespace

TEST(SharingGroupsProvider, AStreamStartsWithTheCurrentGroupsAndAConsumerThatFellBehindGetsOnlyTheLatest) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    const auto file = home.path() / "groups.json";
    outside::lockwell::LocalSharingGroups groups(file);
    ASSERT_TRUE(groups.create("Family", {}));
    VXSharingGroupsProviderMain provider(file);

    auto stream = provider.groupsStream();
    std::vector<VXSharingGroupsSnapshot> got;
    scheduler.runUntilIdle();
    auto first = stream.consume(outside::dispatch::Queue::main(), [&](VXSharingGroupsSnapshot s) { got.push_back(std::move(s)); }, [](auto) {});
    scheduler.runUntilIdle();
    ASSERT_EQ(got.size(), 1u) << "the current groups, without waiting for a change";
    EXPECT_EQ(names(got[0]), (std::vector<std::string>{"Family"}));
    EXPECT_TRUE(got[0].invitations.empty());
    first.cancel();

    // Two changes converted while nobody takes them: only the second snapshot is kept.
    auto second = provider.groupsStream();
    got.clear();
    ASSERT_TRUE(groups.create("Work", {}));
    ASSERT_TRUE(groups.create("", {}));
    scheduler.runUntilIdle();
    auto sub = second.consume(outside::dispatch::Queue::main(), [&](VXSharingGroupsSnapshot s) { got.push_back(std::move(s)); }, [](auto) {});
    scheduler.runUntilIdle();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(names(got[0]), (std::vector<std::string>{"Family", "Work", "Untitled"})) << "a group without a name reads Untitled";
}

TEST(SharingGroupsProvider, AStreamWhoseConsumerStoppedLetsGoOfItsHandler) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    const auto file = home.path() / "groups.json";
    outside::lockwell::LocalSharingGroups groups(file);
    VXSharingGroupsProviderMain provider(file);

    std::vector<VXSharingGroupsSnapshot> got;
    auto stream = provider.groupsStream();
    auto other = provider.groupsStream();
    auto sub = stream.consume(outside::dispatch::Queue::main(), [&](VXSharingGroupsSnapshot s) { got.push_back(std::move(s)); }, [](auto) {});
    scheduler.runUntilIdle();
    EXPECT_EQ(provider.subscribedHandlerCount(), 2u);
    ASSERT_EQ(got.size(), 1u);

    sub.cancel();
    EXPECT_EQ(provider.subscribedHandlerCount(), 1u) << "only the stream that still runs keeps a handler";
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(groups.create("Group " + std::to_string(i), {}));
    scheduler.runUntilIdle();
    EXPECT_EQ(got.size(), 1u) << "changes after the end reach nobody";

    // A stream dropped before anyone read it ends too, and so does its handler.
    { auto unread = provider.groupsStream(); }
    EXPECT_EQ(provider.subscribedHandlerCount(), 1u) << "a stream dropped unread keeps no handler";
    scheduler.runUntilIdle();
    EXPECT_EQ(provider.subscribedHandlerCount(), 1u);
}

// The groups file keeps the names members had when they were added; the screens see them as
// the contacts name them now, with their cards, and the line under the group's name worded
// from the contacts' short names.
TEST(SharingGroupsProvider, GroupsOfTheFileAreDescribedByTheContactsAsTheyAreNow) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    const auto file = home.path() / "groups.json";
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

    VXSharingGroupsProviderMain provider(file);
    std::vector<VXSharingGroupsSnapshot> got;
    auto stream = provider.groupsStream();
    auto sub = stream.consume(outside::dispatch::Queue::main(), [&](VXSharingGroupsSnapshot s) { got.push_back(std::move(s)); }, [](auto) {});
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
