/*
 * Runs the lockup view generator against a scripted store and a scheduler that the tests pump by
 * hand. The fixture installs the store as the shared service before each test. Its generate helper
 * then runs one generation until the scheduler is idle, checks that the callback came exactly once
 * and hands back the view titles. A test that needs a load still in flight sets holding on the
 * store and lets the loads answer later through release.
 */
#include <gtest/gtest.h>

#include <map>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Panemoor/AppLinks/KRTWareyardLockupViewGenerator.h"

namespace {

namespace desktop = outside::desktop;

// A store whose items are scripted: store item identifier -> lockup (or a failure); bundle
// identifier -> store item identifier. Loads wait until release() while held.
class ScriptedStore : public desktop::StoreComponentsService {
public:
    void loadLockup(const desktop::StoreLockupRequest& request, std::function<void(outside::Result<desktop::StoreLockup>)> completion) override {
        requests.push_back(request);
        // The lookup happens when the answer runs, not when the load is asked for, so a held load
        // sees the lockups as they stand at release.
        auto answer = [this, request, completion] {
            auto found = lockups.find(request.identifier);
            if (found == lockups.end()) return completion(outside::Error("store", 404));
            completion(found->second);
        };
        if (holding) {
            held.push_back(answer);
        } else {
            answer();
        }
    }
    void lockupRequestForBundleIdentifier(const std::string& bundleIdentifier, const desktop::StoreLockupContext& context,
                                          std::function<void(outside::Result<desktop::StoreLockupRequest>)> completion) override {
        // Bundle lookups are answered at once even while loads are held. The caller's context is
        // recorded and also passed on in the request that comes back.
        bundleContexts.push_back(context);
        auto found = bundles.find(bundleIdentifier);
        if (found == bundles.end()) return completion(outside::Error("store", 1));
        completion(desktop::StoreLockupRequest{found->second, "app", context, "Bundles"});
    }
    void openProduct(const desktop::StoreLockupRequest&) override {}
    void release() {
        holding = false;
        // The list is moved out and holding cleared before any answer runs, so a load started from
        // inside an answer is answered directly and cannot grow the vector being walked.
        auto answers = std::move(held);
        for (auto& answer : answers) answer();
    }
    std::map<std::string, desktop::StoreLockup> lockups;
    std::map<std::string, std::string> bundles;
    std::vector<desktop::StoreLockupRequest> requests;
    std::vector<desktop::StoreLockupContext> bundleContexts;
    bool holding = false;
    std::vector<std::function<void()>> held;
};

KRTAvailableAppWithExtension app(const std::string& tolbinID, std::optional<std::string> bundleID = std::nullopt,
                                 std::optional<std::string> teamID = std::nullopt) {
    KRTAvailableAppWithExtension made(tolbinID, std::move(bundleID));
    made.setRequiredTeamID(std::move(teamID));
    return made;
}

class KRTWareyardLockupViewGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // By title these sort as 2, 3, 1, which differs from their identifier order, so a sorted
        // result can be told from one in requested order.
        store->lockups = {{"1", {"1", "Cherry"}}, {"2", {"2", "Apricot"}}, {"3", {"3", "Banana"}}};
        desktop::StoreComponentsService::setShared(store);
    }
    // The shared service outlives a fixture, so it is cleared to keep one test's store out of the
    // next.
    void TearDown() override { desktop::StoreComponentsService::setShared(nullptr); }

    // The titles of what one generation handed back; "none" for no list.
    std::vector<std::string> generate(std::vector<KRTAvailableAppWithExtension> apps, bool keepOrder,
                                      KRTWareyardLockupViewType type = KRTWareyardLockupViewType::regular) {
        std::vector<std::string> titles;
        int calls = 0;
        generator->generateLockupViewsForAvailableApps(std::move(apps), type, keepOrder, [&](auto views) {
            ++calls;
            // A null list becomes the single title "none", while an empty list leaves the vector
            // empty, so the tests can tell the two outcomes apart.
            if (!views) return titles.push_back("none");
            for (const auto& view : *views) titles.push_back(view->lockup()->title);
        });
        // The callback writes to titles and calls by reference, so it has to have run before this
        // function returns.
        scheduler.runUntilIdle();
        EXPECT_EQ(calls, 1);
        return titles;
    }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<ScriptedStore> store = std::make_shared<ScriptedStore>();
    std::shared_ptr<KRTWareyardLockupViewGenerator> generator = KRTWareyardLockupViewGenerator::make();
};

TEST_F(KRTWareyardLockupViewGeneratorTest, LoadedViewsComeBackByTitleOrInTheRequestedOrder) {
    EXPECT_EQ(generate({}, false), std::vector<std::string>{"none"});
    EXPECT_EQ(generate({app("1"), app("2"), app("3")}, false), (std::vector<std::string>{"Apricot", "Banana", "Cherry"}));
    EXPECT_EQ(generate({app("1"), app("2"), app("3")}, true), (std::vector<std::string>{"Cherry", "Apricot", "Banana"}));
    // An item the store cannot find is dropped from the list; the others still come back.
    EXPECT_EQ(generate({app("1"), app("missing"), app("3")}, false), (std::vector<std::string>{"Banana", "Cherry"}));
    ASSERT_FALSE(store->requests.empty());
    EXPECT_EQ(store->requests.back().clientIdentifier, "LumoraExtensions");
    EXPECT_EQ(store->requests.back().context, desktop::StoreLockupContext::browserExtension());
}

TEST_F(KRTWareyardLockupViewGeneratorTest, AppsOfAnotherDeveloperTeamAreLeftOut) {
    store->bundles = {{"com.example.cherry", "1"}, {"com.example.apricot", "2"}, {"com.example.banana", "3"}};
    // The three lockups cover a known team, a known absence of a team and a team that could not be
    // read.
    store->lockups["1"].contentProviderTeamID = std::optional<std::string>("U");
    store->lockups["2"].contentProviderTeamID = std::optional<std::string>();
    store->lockups["3"].contentProviderTeamID = outside::Error("record", 1);
    auto titles = generate({app("x", "com.example.cherry", "T"), app("y", "com.example.apricot", "T"), app("z", "com.example.banana", "T"),
                            app("1", std::nullopt, "T")},
                           false, KRTWareyardLockupViewType::import);
    // Cherry by bundle identifier comes from team U and is left out; by store item identifier
    // it is never checked. No team and an unreadable team both stay.
    EXPECT_EQ(titles, (std::vector<std::string>{"Apricot", "Banana", "Cherry"}));
    for (const auto& context : store->bundleContexts) EXPECT_EQ(context, desktop::StoreLockupContext::browserExtension());
    // Three loads come from bundle identifiers and one from the store identifier, so the lockup of
    // the app that is left out was loaded too.
    ASSERT_EQ(store->requests.size(), 4u);
    EXPECT_EQ(store->requests[0].context, desktop::StoreLockupContext::standard());

    // A bundle identifier the store does not know gives an empty list, not "none".
    EXPECT_EQ(generate({app("x", "com.example.unknown")}, false), std::vector<std::string>{});
}

TEST_F(KRTWareyardLockupViewGeneratorTest, ASecondGenerationWhileOneLoadsIsAnsweredWithNoneAndTheFirstStillCompletes) {
    store->holding = true;
    // Stays empty until the first callback comes; 99 would mark a null list, a size two apps
    // cannot reach.
    std::optional<std::size_t> firstCount;
    generator->generateLockupViewsForAvailableApps({app("1"), app("2")}, KRTWareyardLockupViewType::regular, false,
                                                   [&](auto views) { firstCount = views ? views->size() : 99; });
    scheduler.runUntilIdle();
    EXPECT_EQ(generate({app("3")}, false), std::vector<std::string>{"none"});
    // Refusing the second generation must not complete the first one early.
    EXPECT_FALSE(firstCount);

    store->release();
    scheduler.runUntilIdle();
    EXPECT_EQ(firstCount, 2u);
}

TEST_F(KRTWareyardLockupViewGeneratorTest, StartingAnInstallFromAViewAnnouncesItWithTheView) {
    std::vector<KRTWareyardLockupViewGenerator::LockupViewPtr> views;
    generator->generateLockupViewsForAvailableApps({app("1")}, KRTWareyardLockupViewType::regular, false, [&](auto given) { views = *given; });
    scheduler.runUntilIdle();
    ASSERT_EQ(views.size(), 1u);
    std::vector<const void*> objects;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
        KRTWareyardLockupViewInstallationInitiatedNotification, nullptr, nullptr, [&](const auto& note) { objects.push_back(note.object); });

    // Four states are set in turn, but only two announcements are expected, each with the view
    // itself as its object.
    for (auto state : {desktop::StoreAppState::notInstalled, desktop::StoreAppState::waiting, desktop::StoreAppState::installing,
                       desktop::StoreAppState::installed}) {
        views[0]->setAppState(state);
    }
    EXPECT_EQ(objects, (std::vector<const void*>{views[0].get(), views[0].get()}));
}

TEST_F(KRTWareyardLockupViewGeneratorTest, WithoutAStoreEveryViewFails) {
    // Replaces the store that SetUp installed. The result is an empty list, both for an app with
    // only a store identifier and for one with a bundle identifier.
    desktop::StoreComponentsService::setShared(nullptr);
    EXPECT_EQ(generate({app("1"), app("2", "com.example.apricot")}, false), std::vector<std::string>{});
}

}  // namespace
