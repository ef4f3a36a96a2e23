// The tips and groups stores following their providers' streams.
#include <gtest/gtest.h>

#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXDependencyStoreProxy.h"
#include "Lockwell/Model/VXSystemSettingsNavigationManager.h"
#include "Lockwell/SetupFlows/VXTipsStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Log/Log.h"

namespace {

// A provider whose stream the test feeds.
struct FedTipsProvider final : VXTipsProvider {
    // The feeding end of the newest stream; each call of tipUpdates() replaces it. It is mutable
    // because that method is const, and empty until the first call, so a test makes the store
    // before it feeds.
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

// The same arrangement for groups: the stream goes to the store and its continuation stays here,
// so the test decides when a pair of invitations and groups arrives. The continuation exists only
// once groupsStream() has been called, which happens when a store is made over this provider.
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
    // The sink writes to the local vector by reference, so it has to be removed before the vector
    // goes out of scope, as the last line of the test does.
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r.message);
    });
    auto provider = std::make_shared<FedTipsProvider>();
    auto store = VXTipsStore::make(provider);
    EXPECT_TRUE(store->isObservingTips()) << "observation starts with the store";
    // Ends the test if the store asked for no stream, since the lines below dereference the
    // continuation.
    ASSERT_TRUE(provider->feed);

    // Written out field by field with texts of the test's own, so the comparison below covers what
    // the stream carried, not only the kind.
    VXTip welcome{HZAccountManagerTipTypeImportVorerodid, "key", nullptr, false, "Welcome", "Your passwords in one place.", "Import", "Not Now"};
    provider->feed->yield(welcome);
    EXPECT_FALSE(store->tip.get()) << "delivered on the main queue, not in the yield";
    scheduler.runUntilIdle();
    EXPECT_EQ(store->tip.get(), welcome);
    provider->feed->yield(std::nullopt);
    scheduler.runUntilIdle();
    EXPECT_FALSE(store->tip.get()) << "none is a tip too: the tip goes away";

    // The store is already empty here, so if the tip yielded after the end got through, it would
    // be seen. The error's description holds an address on purpose, to check that it stays out of
    // the log.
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
    // Shows whether anything besides the local pointer owns the store: a strong reference held by
    // the observation would keep it from expiring after the reset.
    std::weak_ptr<VXTipsStore> weak = store;
    store.reset();
    EXPECT_TRUE(weak.expired()) << "the observation does not keep the store";
    // Feeds the stream of a store that is gone. Nothing is compared; what matters is that the
    // delivery does not reach for the destroyed store.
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

    // The two calls take the two paths: the first kind differs from the shown tip's and the second
    // matches it. The provider is told both times, so its list ends with two entries although only
    // one call changed the store.
    store->acknowledge(HZAccountManagerTipTypeImportVorerodid);
    EXPECT_TRUE(store->tip.get()) << "another kind's acknowledgement leaves the shown tip";
    store->acknowledge(HZAccountManagerTipTypeGeneralSharing);
    EXPECT_FALSE(store->tip.get()) << "gone at once, before the provider answers";
    EXPECT_EQ(provider->acknowledged,
              (std::vector<HZAccountManagerTipType>{HZAccountManagerTipTypeImportVorerodid, HZAccountManagerTipTypeGeneralSharing}));
}

TEST(Tip, IsMadeFromItsKindsContentAndComparesEveryField) {
    EXPECT_FALSE(VXTip::make(HZAccountManagerTipTypeNone));
    // 7 is the first number past the kinds in the loop below. Like the none kind it has no tip, so
    // the result is empty and must not be dereferenced.
    EXPECT_FALSE(VXTip::make(7));
    // Each field is compared with the content of the same kind, so one filled from the wrong
    // source, such as the subtitle in place of the title, is found for the kind named in the
    // trace.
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
        EXPECT_EQ(tip->picture, content->image());
    }
    auto tip = *VXTip::make(HZAccountManagerTipTypeImportVorerodid);
    auto other = tip;
    // Changes a single field that the tip view does not even show; the two tips must still count
    // as different.
    other.declineButtonTitle += " Later";
    EXPECT_NE(tip, other);
}

TEST(GroupsStore, EmptyUntilThePairArrives) {
    outside::dispatch::TestScheduler scheduler;
    // The outside provider is shared, so its state is set here and not taken over from another
    // test. Setting its groups marks them as loaded, even when the list is empty.
    KRTOngoingSharingGroupProvider::sharedProvider()->setCachedGroups({});
    auto provider = std::make_shared<FedGroupsProvider>();
    auto store = VXGroupsStore::make(provider);
    scheduler.runUntilIdle();
    EXPECT_FALSE(store->hasLoadedGroups.get()) << "the outside provider has loaded, but no pair has arrived";
    VXSharingGroup family{{"family"}, "Family", ""};
    // The pair holds the invitations first and the groups second: club is only an invitation,
    // family is a group.
    provider->feed->yield({{VXSharingGroup{{"club"}, "Club", ""}}, {family}});
    scheduler.runUntilIdle();
    EXPECT_TRUE(store->hasLoadedGroups.get());
    EXPECT_EQ(store->groups.get(), std::vector<VXSharingGroup>{family});
    EXPECT_EQ(store->invitations.get().size(), 1u);
    EXPECT_EQ(store->group({"family"}), family);
    EXPECT_EQ(store->group({"club"})->name, "Club") << "a pending invitation is found when no group has its id";
    // An id in neither list gives an empty result, so callers have to check before they
    // dereference it.
    EXPECT_FALSE(store->group({"work"}));
}

namespace {

// For tests that only ask how often the tips were refreshed. It keeps no continuation, so a tips
// store over it never gets a tip.
struct CountingTipsProvider final : VXTipsProvider {
    TipsSequence tipUpdates() const override { return TipsSequence::make().first; }
    void acknowledgeTip(HZAccountManagerTipType) override {}
    void refreshTips() override { ++refreshes; }
    int refreshes = 0;
};

// Keeps the settings pane's paths and drops those a validation refuses (or, failing, none).
struct PathKeeper final : VXSystemSettingsNavigationManager {
    // The failing case returns before it touches the paths, so an error leaves all of them in
    // place. Otherwise the caller's predicate is asked about the paths and the refused ones are
    // erased, with the rest kept in order, which the comparison with the expected list relies on.
    outside::Status validateNavigationPaths(const PathPredicate& isValid) override {
        if (fails) return outside::Error("PathKeeper", 1);
        std::erase_if(paths, [&](const Path& path) { return !isValid(path); });
        return {};
    }
    std::vector<Path> paths;
    bool fails = false;
};

}  // namespace

TEST(GroupsStore, IndexesBothListsAndFollowsTheOutsideProvidersLoadedFlag) {
    outside::dispatch::TestScheduler scheduler;
    const auto& outsideProvider = KRTOngoingSharingGroupProvider::sharedProvider();
    // Puts the shared provider into the state of not having loaded, whatever another test left, so
    // that filled lists and the loaded flag can be told apart.
    outsideProvider->groupsFailedToLoad(outside::Error("com.example.groups", 1));
    auto provider = std::make_shared<FedGroupsProvider>();
    auto store = VXGroupsStore::make(provider);
    std::vector<VXSharingGroupsSnapshot> sent;
    // Subscribed before the first yield, so the first value sent is the store's empty starting
    // pair. From then on each yielded pair adds one entry.
    auto subscription = store->invitationsAndGroupsPublisher.subscribe([&](const VXSharingGroupsSnapshot& pair) { sent.push_back(pair); });
    // first and second share the id family. The list therefore has two entries and the index one,
    // and a lookup finds the second, which was entered last.
    const VXSharingGroup first{{"family"}, "Family", ""}, second{{"family"}, "Family (renamed)", ""}, club{{"club"}, "Club", ""};
    provider->feed->yield({{club}, {first, second}});
    scheduler.runUntilIdle();
    EXPECT_FALSE(store->hasLoadedGroups.get()) << "filled lists, but the outside provider has not loaded its groups";
    EXPECT_EQ(store->groups.get().size(), 2u) << "both entries stay listed";
    EXPECT_EQ(store->group({"family"})->name, "Family (renamed)") << "the later entry is the one indexed";
    EXPECT_EQ(store->groupsByID().size(), 1u);
    EXPECT_EQ(store->invitationsByID().size(), 1u);
    ASSERT_EQ(sent.size(), 2u) << "the current pair at subscription, then the provider's";
    EXPECT_EQ(sent[0], VXSharingGroupsSnapshot{});
    EXPECT_EQ(sent[1], (VXSharingGroupsSnapshot{{club}, {first, second}}));
    // A publisher that skipped equal values would stay at two sent pairs here; this one reaches
    // three.
    provider->feed->yield({{club}, {first, second}});
    scheduler.runUntilIdle();
    EXPECT_EQ(sent.size(), 3u) << "an equal pair is sent again";
    // The outside provider now counts as loaded, but the store reads that state only when a pair
    // comes in, so its flag turns true with the next yield.
    outsideProvider->setCachedGroups({});
    EXPECT_FALSE(store->hasLoadedGroups.get()) << "read at each pair, not followed in between";
    provider->feed->yield({{}, {first}});
    scheduler.runUntilIdle();
    EXPECT_TRUE(store->hasLoadedGroups.get());
    EXPECT_FALSE(store->group({"club"})) << "the invitation left the index with its list";
    EXPECT_TRUE(store->invitationsByID().empty());

    // A list set by hand is indexed too.
    store->invitations.set({club, VXSharingGroup{{"work"}, "Work", ""}});
    // No scheduler run comes after set(), so the index has to be rebuilt within that call.
    EXPECT_EQ(store->invitationsByID().size(), 2u);
    EXPECT_EQ(store->group({"work"})->name, "Work");
    EXPECT_FALSE(store->newlyCreatedGroup.get()) << "pairs never touch the newly created group";
}

TEST(GroupsStore, DropsSettingsPathsToGoneGroupsAndToInvitationsWhenNoneIsLeft) {
    outside::dispatch::TestScheduler scheduler;
    using Destination = VXSystemSettingsNavigationDestination;
    using Path = VXSystemSettingsNavigationManager::Path;
    auto keeper = std::make_shared<PathKeeper>();
    // The store reaches the settings paths through the current manager, so the keeper is installed
    // before any pair arrives. It is removed at the end so that other tests do not validate
    // against it.
    VXSystemSettingsNavigationManager::setCurrent(keeper);
    auto tips = std::make_shared<CountingTipsProvider>();
    auto tipsStore = VXTipsStore::make(tips);
    // While this scope lives, the tips store dependency is the one over the counting provider, so
    // the refreshes that the groups store causes can be counted. It has to last through the whole
    // loop.
    VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy{}.overriding(VXDependencyKeyPaths::tipsStore, tipsStore));
    // One path for each rule: the invitations page needs an invitation, family and deepWork need
    // their group, and security depends on neither. deepWork names its group in the second step,
    // so a check of the first step alone would miss it.
    const Path invitationsPage{Destination::groupInvitations()}, family{Destination::group({"family"})},
        deepWork{Destination::passwordOptions(), Destination::group({"work"})}, security{Destination::securityRecommendations()};
    auto provider = std::make_shared<FedGroupsProvider>();
    auto store = VXGroupsStore::make(provider);
    const VXSharingGroup familyGroup{{"family"}, "Family", ""}, workGroup{{"work"}, "Work", ""}, club{{"club"}, "Club", ""};
    struct Case {
        const char* what;
        VXSharingGroupsSnapshot pair;
        bool fails;
        std::vector<Path> kept;
    };
    // In the last case the pair has no invitation and only the family group. The invitations page
    // goes for want of an invitation and deepWork because work is not among the groups, which
    // leaves family and security.
    const Case cases[] = {
        {"an invitation and both groups: every path stays", {{club}, {familyGroup, workGroup}}, false, {invitationsPage, family, deepWork, security}},
        {"a failing keeper drops nothing", {{}, {}}, true, {invitationsPage, family, deepWork, security}},
        {"no invitation left, the work group gone, however deep", {{}, {familyGroup}}, false, {family, security}},
    };
    for (const auto& c : cases) {
        // The keeper erases in place, so each round starts again from all four paths; one dropped
        // earlier could not show anything later.
        keeper->paths = {invitationsPage, family, deepWork, security};
        keeper->fails = c.fails;
        // The count runs on across the rounds, so only the difference is checked. It is one for
        // each pair, also when the validation fails.
        const int refreshesBefore = tips->refreshes;
        provider->feed->yield(c.pair);
        scheduler.runUntilIdle();
        EXPECT_EQ(keeper->paths, c.kept) << c.what;
        EXPECT_EQ(tips->refreshes, refreshesBefore + 1) << c.what << ": the tips are refreshed after each pair";
        // The lists are taken over even in the failing round: a refused validation does not hold
        // back the pair.
        EXPECT_EQ(store->groups.get(), c.pair.groups) << c.what;
    }
    VXSystemSettingsNavigationManager::setCurrent({});
}

TEST(GroupsStore, AFailedStreamIsLoggedWithoutItsTextsAndAReleasedStoreIsNotKept) {
    outside::dispatch::TestScheduler scheduler;
    std::vector<std::string> errors;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r.message);
    });
    auto provider = std::make_shared<FedGroupsProvider>();
    auto store = VXGroupsStore::make(provider);
    const VXSharingGroup family{{"family"}, "Family", ""};
    // Gives the lists a value first; otherwise lists kept after the failure could not be told from
    // lists emptied by it.
    provider->feed->yield({{}, {family}});
    scheduler.runUntilIdle();
    provider->feed->finish(outside::Error::withDescription("com.example.groups", 5, "No groups for ada@example.com."));
    scheduler.runUntilIdle();
    EXPECT_EQ(errors, std::vector<std::string>{"Groups stream failed with error: com.example.groups 5"});
    EXPECT_EQ(store->groups.get(), std::vector<VXSharingGroup>{family}) << "the lists keep their last values";
    outside::log::setSinkForTesting(nullptr);

    // A new provider is needed, since the first one's stream has ended and would deliver nothing,
    // whether the store was alive or not.
    auto second = std::make_shared<FedGroupsProvider>();
    auto released = VXGroupsStore::make(second);
    std::weak_ptr<VXGroupsStore> weak = released;
    released.reset();
    EXPECT_TRUE(weak.expired()) << "the observation does not keep the store";
    second->feed->yield({{}, {family}});
    scheduler.runUntilIdle();
}
