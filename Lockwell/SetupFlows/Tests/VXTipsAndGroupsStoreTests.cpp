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
    TipsSequence tipUpdates() const override {
        auto [stream, continuation] = TipsSequence::make();
        feed = continuation;
        return stream;
    }
    void acknowledgeTip(HZAccountManagerTipType type) override { acknowledged.push_back(type); }
    void refreshTips() override {}
    std::vector<HZAccountManagerTipType> acknowledged;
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
    EXPECT_TRUE(store->isObservingTips()) << "observation starts with the store";
    ASSERT_TRUE(provider->feed);

    VXTip welcome{HZAccountManagerTipTypeImportVorerodid, "key", false, "Welcome", "Your passwords in one place.", "Import", "Not Now"};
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
    std::weak_ptr<VXTipsStore> weak = store;
    store.reset();
    EXPECT_TRUE(weak.expired()) << "the observation does not keep the store";
    provider->feed->yield(VXTip::make(HZAccountManagerTipTypeMenuBar));
    scheduler.runUntilIdle();
}

TEST(TipsStore, AcknowledgingClearsOnlyATipOfThatKindButAlwaysTellsTheProvider) {
    outside::dispatch::TestScheduler scheduler;
    auto provider = std::make_shared<FedTipsProvider>();
    auto store = VXTipsStore::make(provider);
    provider->feed->yield(VXTip::make(HZAccountManagerTipTypeGeneralSharing));
    scheduler.runUntilIdle();
    ASSERT_TRUE(store->tip.get());

    store->acknowledge(HZAccountManagerTipTypeImportVorerodid);
    EXPECT_TRUE(store->tip.get()) << "another kind's acknowledgement leaves the shown tip";
    store->acknowledge(HZAccountManagerTipTypeGeneralSharing);
    EXPECT_FALSE(store->tip.get()) << "gone at once, before the provider answers";
    EXPECT_EQ(provider->acknowledged,
              (std::vector<HZAccountManagerTipType>{HZAccountManagerTipTypeImportVorerodid, HZAccountManagerTipTypeGeneralSharing}));
}

TEST(Tip, IsMadeFromItsKindsContentAndComparesEveryField) {
    EXPECT_FALSE(VXTip::make(HZAccountManagerTipTypeNone));
    EXPECT_FALSE(VXTip::make(7));
    for (HZAccountManagerTipType type = 1; type <= 6; ++type) {
        SCOPED_TRACE(type);
        auto tip = VXTip::make(type);
        auto content = _HZAccountManagerTipContent::contentForTipType(type);
        ASSERT_TRUE(tip && content);
        EXPECT_EQ(tip->type, type);
        EXPECT_EQ(tip->title, content->title());
        EXPECT_EQ(tip->subtitle, content->subtitle());
        EXPECT_EQ(tip->buttonTitle, content->buttonTitle());
        EXPECT_EQ(tip->declineButtonTitle, content->declineButtonTitle());
        EXPECT_EQ(tip->hasBorderedImage, content->hasBorderedImage());
        EXPECT_EQ(tip->image, content->imageName());
    }
    auto tip = *VXTip::make(HZAccountManagerTipTypeImportVorerodid);
    auto other = tip;
    other.declineButtonTitle += " Later";
    EXPECT_NE(tip, other);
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
