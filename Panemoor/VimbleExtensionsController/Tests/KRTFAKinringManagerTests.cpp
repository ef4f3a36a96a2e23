/*
 * Drives the kinring manager against a family service that holds each request until the test
 * answers it, so a test decides when and how a fetch ends. A fetch goes from fetchKinring through
 * the scheduler into the service's pending list, and reaches the manager when the test calls
 * answer. Outcomes are read from isChild and from the log messages that the fixture's sink
 * collects. The service and the sink are process-wide, so the fixture installs both before a test
 * and removes both after it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Outside/Desktop/FamilyService.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Panemoor/VimbleExtensionsController/KRTFAKinringManager.h"

namespace {

using outside::desktop::FamilyRecord;

// A family service whose requests the test answers.
class HeldFamilyService : public outside::desktop::FamilyService {
public:
    void fetchFamily(std::int64_t cachePolicy, std::function<void(outside::Result<FamilyRecord>)> completion) override {
        cachePolicies.push_back(cachePolicy);
        pending.push_back(std::move(completion));
    }
    // Answers the oldest held request. The completion is moved out and its entry erased before it
    // runs, so a fetch started from inside it would find the list in order.
    void answer(outside::Result<FamilyRecord> result) {
        ASSERT_FALSE(pending.empty());
        auto completion = std::move(pending.front());
        pending.erase(pending.begin());
        completion(std::move(result));
    }
    std::vector<std::int64_t> cachePolicies;
    std::vector<std::function<void(outside::Result<FamilyRecord>)>> pending;
};

class KinringManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        outside::desktop::FamilyService::setShared(service);
        outside::log::setSinkForTesting([this](const outside::log::Record& record) {
            if (record.category == "kinringFetching") errors.push_back(record.message);
        });
    }
    void TearDown() override {
        // The sink captures this fixture, so it has to go before the fixture does.
        outside::log::setSinkForTesting(nullptr);
        outside::desktop::FamilyService::setShared(nullptr);
    }
    // Starts a fetch and waits until the service holds its request.
    void fetch(KRTFAKinringManager& manager) {
        // Waiting for growth rather than for a non-empty list keeps an older unanswered request
        // from ending the wait early.
        auto before = service->pending.size();
        manager.fetchKinring();
        ASSERT_TRUE(scheduler.runUntil([&] { return service->pending.size() > before; }));
    }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<HeldFamilyService> service = std::make_shared<HeldFamilyService>();
    std::vector<std::string> errors;
};

TEST_F(KinringManagerTest, TheUserCountsAsAChildUntilTheServiceSaysOtherwise) {
    EXPECT_TRUE(KRTFAKinringManager::make()->isChild());
    struct Case {
        std::int64_t category;
        bool child;
    } cases[] = {{0, false}, {1, false}, {2, true}, {5, true}};
    // A fresh manager starts as a child, so categories 0 and 1 must flip the answer while 2 and 5
    // must leave it.
    for (auto c : cases) {
        auto manager = KRTFAKinringManager::make();
        fetch(*manager);
        service->answer(FamilyRecord{c.category, {}});
        EXPECT_EQ(manager->isChild(), c.child) << c.category;
    }
    EXPECT_EQ(service->cachePolicies, (std::vector<std::int64_t>(4, 1)));
    EXPECT_TRUE(errors.empty());
}

TEST_F(KinringManagerTest, AFailedFetchMakesTheUserAChildAgainAndIsLoggedOnce) {
    auto manager = KRTFAKinringManager::make();
    fetch(*manager);
    // Category 0 first makes the answer false, so the later true can only come from the failure.
    service->answer(FamilyRecord{0, {}});
    ASSERT_FALSE(manager->isChild());
    fetch(*manager);
    service->answer(outside::Error::withDescription("Family", 3, "offline"));
    EXPECT_TRUE(manager->isChild());
    ASSERT_EQ(errors.size(), 1u);
    // rfind from position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ(errors.front().rfind("Failed to fetch kinring to update age category: ", 0), 0u) << errors.front();
}

TEST_F(KinringManagerTest, WithoutAFamilyServiceTheUserStaysAChild) {
    outside::desktop::FamilyService::setShared(nullptr);
    auto manager = KRTFAKinringManager::make();
    manager->fetchKinring();
    // No service holds a request here, so the logged error is the sign that the fetch ended.
    ASSERT_TRUE(scheduler.runUntil([&] { return !errors.empty(); }));
    EXPECT_TRUE(manager->isChild());
}

TEST_F(KinringManagerTest, AnAnswerForAReleasedManagerIsDroppedSilentlyAndAFailureStillLogged) {
    auto manager = KRTFAKinringManager::make();
    fetch(*manager);
    manager.reset();
    service->answer(FamilyRecord{0, {}});
    EXPECT_TRUE(errors.empty());

    manager = KRTFAKinringManager::make();
    fetch(*manager);
    manager.reset();
    service->answer(outside::Error::withDescription("Family", 3, "offline"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().rfind("Failed to fetch kinring to update age category: ", 0), 0u) << errors.front();
    EXPECT_EQ(KRTFAKinringManager::shared(), KRTFAKinringManager::shared());
}

}  // namespace
