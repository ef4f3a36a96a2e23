// The tips and groups stores following their providers' streams.
#include <gtest/gtest.h>

#include "Lockwell/Model/VXGroupsStore.h"
#include "Lockwell/SetupFlows/VXTipsStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"

namespace {

// A provider whose stream the test feeds.
struct FedTipsProvider final : VXTipsProvider {
    mutable std::optional<TipsSequence::Continuation> feed;
    TipsSequence tips() const override {
        auto [stream, continuation] = TipsSequence::make();
        feed = continuation;
        return stream;
    }
    void acknowledge(const VXTip&) override {}
    void refreshTips() override {}
};

struct FedGroupsProvider final : VXSharingGroupsProvider {
    mutable std::optional<GroupsStream::Continuation> feed;
    GroupsStream groupsStream() const override {
        auto [stream, continuation] = GroupsStream::make();
        feed = continuation;
        return stream;
    }
};

}  // namespace

TEST(TipsStore, FollowsItsProviderUntilTheStreamFails) {
    outside::dispatch::TestScheduler scheduler;
    std::vector<std::string> errors;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r.message);
    });
    auto provider = std::make_shared<FedTipsProvider>();
    auto store = VXTipsStore::make(provider);
    EXPECT_FALSE(store->isObservingTips());
    store->observeTips();
    ASSERT_TRUE(provider->feed);

    VXTip welcome{"welcome", "Welcome", "Your passwords in one place."};
    provider->feed->yield(welcome);
    EXPECT_FALSE(store->tip.get()) << "delivered on the main queue, not in the yield";
    scheduler.runUntilIdle();
    EXPECT_EQ(store->tip.get(), welcome);
    provider->feed->yield(std::nullopt);
    scheduler.runUntilIdle();
    EXPECT_FALSE(store->tip.get()) << "none is a tip too: the tip goes away";

    provider->feed->finish(outside::Error::withDescription("com.example.tips", 7, "No tips for ada@example.com."));
    provider->feed->yield(welcome);
    scheduler.runUntilIdle();
    EXPECT_FALSE(store->tip.get()) << "nothing after the end";
    // Domain and code only: the error's texts may name the user.
    EXPECT_EQ(errors, std::vector<std::string>{"Tips stream failed with error: com.example.tips 7"});
    outside::log::setSinkForTesting(nullptr);
}

TEST(TipsStore, ObservationEndsWithTheStore) {
    outside::dispatch::TestScheduler scheduler;
    auto provider = std::make_shared<FedTipsProvider>();
    auto store = VXTipsStore::make(provider);
    store->observeTips();
    std::weak_ptr<VXTipsStore> weak = store;
    store.reset();
    EXPECT_TRUE(weak.expired()) << "the observation does not keep the store";
    provider->feed->yield(VXTip{"late", "", ""});
    scheduler.runUntilIdle();
}

TEST(GroupsStore, EmptyUntilThePairArrives) {
    outside::dispatch::TestScheduler scheduler;
    auto provider = std::make_shared<FedGroupsProvider>();
    auto store = VXGroupsStore::make(provider);
    scheduler.runUntilIdle();
    EXPECT_FALSE(store->hasLoadedGroups.get());
    VXSharingGroup family{{"family"}, "Family", ""};
    provider->feed->yield({{VXSharingGroup{{"club"}, "Club", ""}}, {family}});
    scheduler.runUntilIdle();
    EXPECT_TRUE(store->hasLoadedGroups.get());
    EXPECT_EQ(store->groups.get(), std::vector<VXSharingGroup>{family});
    EXPECT_EQ(store->invitations.get().size(), 1u);
    EXPECT_EQ(store->group({"family"}), family);
    EXPECT_FALSE(store->group({"club"})) << "an invitation is not a group yet";
}
