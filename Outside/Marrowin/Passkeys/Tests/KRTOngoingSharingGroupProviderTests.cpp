/*
 * Checks how the provider answers questions about sharing groups, from a cache set as a whole or
 * from an installed source that takes its place. The tests set one or the other, then compare what
 * the provider answers about groups, participants and invitations. Tasks that wait for the groups
 * are driven by a test scheduler, so they run only when a test lets the queue go on. Subscribers
 * are counted by what they record at each change.
 */
#include <gtest/gtest.h>

#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/Passkeys/KRTVaultringPasskey.h"
#include "Outside/Dispatch/TestScheduler.h"

TEST(KRTOngoingSharingGroupProvider, AnswersFromTheGroupsLastReportedAsAWhole) {
    KRTOngoingSharingGroupProvider provider;
    EXPECT_EQ(provider.cachedGroupWithID("group-1"), std::nullopt);
    // Three groups go in and two are counted below, because the one with an empty identifier is
    // left out. A group without a display name is still a group.
    provider.setCachedGroups({{"group-1", "Family"}, {"group-2", std::nullopt}, {"", "Mine"}});
    EXPECT_EQ(provider.cachedGroupWithID("group-1"), (KRTOngoingSharingGroup{"group-1", "Family"}));
    EXPECT_EQ(provider.cachedGroupWithID("group-2"), (KRTOngoingSharingGroup{"group-2", std::nullopt}));
    EXPECT_EQ(provider.cachedGroupWithID(KRTOngoingSharingGroupIDNone), std::nullopt);  // the unshared items are no group
    // Identifiers are compared with case.
    EXPECT_EQ(provider.cachedGroupWithID("Group-1"), std::nullopt);
    EXPECT_EQ(provider.cachedGroups().size(), 2u);
    EXPECT_NE(provider.description().find("2 cached groups"), std::string::npos);

    provider.setCachedGroups({{"group-2", "Work"}});
    // Setting the cache replaces it and does not merge: group-1 was not in the second list, so it
    // is gone.
    EXPECT_EQ(provider.cachedGroupWithID("group-1"), std::nullopt);
    EXPECT_EQ(provider.cachedGroupWithID("group-2")->displayName, std::optional<std::string>("Work"));
}

TEST(KRTOngoingSharingGroupProvider, TheSharedProviderIsOneForTheProcess) {
    // Two pointers are compared here, so equality means the same object and not merely equal
    // contents. The next check rules out two null pointers, which would be equal too.
    EXPECT_EQ(KRTOngoingSharingGroupProvider::sharedProvider(), KRTOngoingSharingGroupProvider::sharedProvider());
    EXPECT_TRUE(KRTOngoingSharingGroupProvider::sharedProvider());
}

TEST(KRTOngoingSharingGroupProvider, AnInstalledSourceAnswersInPlaceOfTheCacheUntilRemoved) {
    KRTOngoingSharingGroupProvider provider;
    provider.setCachedGroups({{"cached", "Cached"}});
    provider.setCurrentUserParticipantID("me-cached");
    const KRTOngoingSharingGroupParticipant me{"me@example.com", 1, 0, std::nullopt, true};
    const KRTOngoingSharingGroupParticipant ann{"ann@example.com", 0, 2, "ann-id", false};
    std::vector<KRTOngoingSharingGroup> live{{"family", "Family", {me, ann}}, {"", "No identifier"}};
    // The first function answers for the groups and the second for the current user's participant.
    // The first captures the vector by reference, which lets the test change the live groups later
    // without installing the source again.
    provider.setSource({[&] { return live; }, [] { return std::optional<std::string>("me-live"); }});
    EXPECT_EQ(provider.cachedGroupWithID("family"), (KRTOngoingSharingGroup{"family", "Family", {me, ann}}));
    EXPECT_EQ(provider.cachedGroupWithID("cached"), std::nullopt);
    EXPECT_EQ(provider.cachedGroups().size(), 1u) << "a group without an identifier is none";
    EXPECT_EQ(provider.currentUserParticipantID(), "me-live");
    // The source is asked at each question: a change of the live groups is seen at once.
    live.push_back({"work", "Work"});
    EXPECT_EQ(provider.cachedGroups().size(), 2u);
    EXPECT_NE(provider.description().find("2 cached groups"), std::string::npos);

    // A source with no functions counts as none. The cache set at the start was only hidden by the
    // source, so its group and participant answer again.
    provider.setSource({});
    EXPECT_EQ(provider.cachedGroupWithID("cached")->displayName, std::optional<std::string>("Cached"));
    EXPECT_EQ(provider.currentUserParticipantID(), "me-cached");
}

// A task waits until the groups are there (a cache set or a source installed); one that comes
// later runs at once. When they could not be loaded the tasks hear why, until groups are set.
TEST(KRTOngoingSharingGroupProvider, TasksWaitForTheGroupsToLoadOrHearWhyTheyCouldNot) {
    outside::dispatch::TestScheduler scheduler;
    const auto queue = outside::dispatch::Queue::main();
    struct Case {
        const char* name;
        std::function<void(KRTOngoingSharingGroupProvider&)> load;
        bool fails;
    };
    // Each case brings the provider to a settled state in a different way. The source case leaves
    // its second function empty, so groups alone are enough for the tasks to run.
    const Case cases[] = {
        {"cache", [](auto& p) { p.setCachedGroups({{"family", "Family"}}); }, false},
        {"source", [](auto& p) { p.setSource({[] { return std::vector<KRTOngoingSharingGroup>{{"family", "Family"}}; }, {}}); }, false},
        {"failure", [](auto& p) { p.groupsFailedToLoad(outside::Error::withDescription("test", 7, "unreadable")); }, true},
    };
    for (const auto& c : cases) {
        KRTOngoingSharingGroupProvider provider;
        std::vector<std::optional<outside::Error>> heard;
        // The same task is handed over twice, once before the load and once after it. It asks the
        // provider from inside, which shows that the groups can already be read when a task runs
        // without an error.
        auto task = [&](std::optional<outside::Error> error) {
            if (!error) EXPECT_TRUE(provider.cachedGroupWithID("family")) << c.name << ": the groups are there when the task runs";
            heard.push_back(std::move(error));
        };
        provider.performTaskOnceGroupsAreLoadedOnQueue(queue, task);
        scheduler.runUntilIdle();
        // The scheduler has run dry by now, so an empty list means that the task is held back and
        // not just still queued.
        EXPECT_TRUE(heard.empty()) << c.name << ": nothing loaded yet";
        c.load(provider);
        provider.performTaskOnceGroupsAreLoadedOnQueue(queue, task);
        scheduler.runUntilIdle();
        // One call comes from the task that waited and one from the task that came after the load.
        // A waiting task that was dropped would leave one, and one that ran again would leave
        // three.
        ASSERT_EQ(heard.size(), 2u) << c.name;
        // For the failure case both tasks must carry the very error given, by domain and code. For
        // the other two the error is empty, so the left side is false, as is the case's flag.
        for (const auto& error : heard) EXPECT_EQ(error.has_value() && error->is("test", 7), c.fails) << c.name;
    }
    // Groups set after a failure answer the tasks that follow.
    KRTOngoingSharingGroupProvider provider;
    provider.groupsFailedToLoad(outside::Error::withDescription("test", 7, "unreadable"));
    // An empty list still counts as loaded and clears the failure before it.
    provider.setCachedGroups({});
    // The outer optional tells whether the task ran at all, the inner one whether it was given an
    // error. A single optional could not tell a task that never ran from one that succeeded.
    std::optional<std::optional<outside::Error>> heard;
    provider.performTaskOnceGroupsAreLoadedOnQueue(queue, [&](std::optional<outside::Error> error) { heard = std::move(error); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(heard);
    EXPECT_FALSE(*heard);
}

// Invitations come only from a source, in its order; a subscriber hears of every change with the
// provider itself, once however often it subscribed, and nothing once it is released.
TEST(KRTOngoingSharingGroupProvider, SubscribersHearOfEveryChangeWhileTheyLive) {
    struct Heard : KRTOngoingSharingGroupProviderSubscriber {
        std::vector<std::size_t> invitations;
        // A strong reference to the provider makes no cycle, since the provider holds its
        // subscribers weakly.
        std::shared_ptr<KRTOngoingSharingGroupProvider> from;
        void groupProviderReceivedUpdates(const std::shared_ptr<KRTOngoingSharingGroupProvider>& provider) override {
            from = provider;
            invitations.push_back(provider->cachedInvitations().size());
        }
    };
    auto provider = std::make_shared<KRTOngoingSharingGroupProvider>();
    auto heard = std::make_shared<Heard>();
    auto gone = std::make_shared<Heard>();
    std::weak_ptr<Heard> goneWeak = gone;
    provider->addSubscriber(heard);
    provider->addSubscriber(heard);
    provider->addSubscriber(gone);
    // This was the only strong reference, so the subscriber is destroyed while still subscribed.
    // The updates below must pass over it.
    gone.reset();
    EXPECT_TRUE(goneWeak.expired()) << "the provider keeps its subscribers weakly";

    provider->setCachedGroups({{"family", "Family"}});
    EXPECT_TRUE(provider->cachedInvitations().empty()) << "the cache holds no invitations";
    std::vector<KRTOngoingSharingGroup> invitations{{"club", "Club"}, {"", "No identifier"}, {"choir", std::nullopt}};
    // The third function of the source answers for invitations. It captures the vector by
    // reference, so the removal below shows through it.
    provider->setSource({[] { return std::vector<KRTOngoingSharingGroup>{}; }, {}, [&] { return invitations; }});
    ASSERT_EQ(provider->cachedInvitations().size(), 2u) << "an invitation without an identifier is none";
    EXPECT_EQ(provider->cachedInvitations()[1].groupID, "choir");
    invitations.pop_back();
    // The provider cannot see that the vector changed, so the source's side has to announce it.
    // Club and the entry without an identifier remain, which makes one invitation.
    provider->groupsDidChange();
    // Three entries for three changes also show that the second subscription of the same object
    // added nothing; otherwise each number would stand twice.
    EXPECT_EQ(heard->invitations, (std::vector<std::size_t>{0, 2, 1})) << "a new cache, a new source, a changed source";
    EXPECT_EQ(heard->from, provider);
}
