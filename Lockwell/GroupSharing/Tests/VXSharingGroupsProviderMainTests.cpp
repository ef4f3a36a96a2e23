// The groups provider over the groups file: what each stream delivers, and that a stream
// nobody reads any more stops costing anything.
#include <gtest/gtest.h>

#include "Lockwell/GroupSharing/VXSharingGroupsProviderMain.h"
#include "Lockwell/Model/LocalSharingGroups.h"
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
}
