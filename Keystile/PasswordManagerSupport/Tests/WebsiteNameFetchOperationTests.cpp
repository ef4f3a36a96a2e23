// The website name fetch operation: its life from ready to finished, what it announces on the
// way, and cancellation before and during the fetch.
#include <gtest/gtest.h>

#include <regex>

#include "Keystile/PasswordManagerSupport/_HZWebsiteNameFetchOperation.h"
#include "Outside/Dispatch/TestScheduler.h"

namespace {

// A count, not a flag, lets a test tell a single cancellation from a repeated one.
struct NameRequest : KRTAsynchronousRequest {
    int cancels = 0;
    void cancel() override { ++cancels; }
};

// A provider class as the operation sees it: the class fetches (recorded in its class-wide
// fields, which each test starts afresh), an instance takes the result.
struct NameProvider {
    using Operation = _HZWebsiteNameFetchOperationOf<NameProvider>;
    // These fields belong to the class and outlive a test, because the operation fetches through
    // the class and not through an instance. The fixture's constructor must reset them, or one
    // test would see the domains and the answer of the test before it.
    inline static std::vector<std::string> fetched;
    inline static std::function<void(std::optional<std::string>)> answer;
    inline static std::shared_ptr<NameRequest> request;
    static std::shared_ptr<KRTAsynchronousRequest> fetchWebsiteNameForDomain(const std::string& domain,
                                                                             std::function<void(std::optional<std::string>)> completion) {
        fetched.push_back(domain);
        // The completion is kept, not called, so the test decides when the answer arrives, even
        // after the operation was cancelled.
        answer = std::move(completion);
        return request;
    }

    std::vector<std::optional<std::string>> results;
    std::function<void()> finish;
    // Taking the result does not end the operation. It ends when the stored completion is called,
    // which lets a test look at the state between the two.
    void fetchOperationFinishedWithResult(Operation&, std::optional<std::string> result, std::function<void()> completion) {
        results.push_back(std::move(result));
        finish = std::move(completion);
    }
};

class WebsiteNameFetchOperationTest : public ::testing::Test {
protected:
    WebsiteNameFetchOperationTest() {
        NameProvider::fetched.clear();
        NameProvider::answer = nullptr;
        NameProvider::request = std::make_shared<NameRequest>();
    }
    // The observer writes each announcement as "will key" or "did key" into one list, so a test
    // can compare the order across keys as well as the set of keys.
    std::shared_ptr<NameProvider::Operation> make() {
        auto operation = NameProvider::Operation::initWithDomain("example.com", nullptr, provider_);
        operation->setChangeObserver([this](std::string_view key, bool prior) { changes_.push_back((prior ? "will " : "did ") + std::string(key)); });
        return operation;
    }

    // Declared first, the scheduler is built before the provider and destroyed after it.
    outside::dispatch::TestScheduler scheduler_;
    std::shared_ptr<NameProvider> provider_ = std::make_shared<NameProvider>();
    std::vector<std::string> changes_;
};

TEST_F(WebsiteNameFetchOperationTest, RunsTheFetchAndFinishesWhenTheProviderSaysSo) {
    auto operation = make();
    EXPECT_EQ(operation->name(), "example.com");
    EXPECT_TRUE(operation->isAsynchronous());
    operation->start();
    EXPECT_TRUE(operation->isExecuting());
    EXPECT_TRUE(provider_->fetched.empty());  // on the operation's own queue
    scheduler_.runUntilIdle();
    ASSERT_EQ(provider_->fetched, std::vector<std::string>{"example.com"});
    provider_->answer("Example");
    ASSERT_EQ(provider_->results, (std::vector<std::optional<std::string>>{"Example"}));
    // The provider has its result but has not called back yet, so the operation must still count
    // as running.
    EXPECT_FALSE(operation->isFinished());
    provider_->finish();
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->isExecuting());
    // The finished announcement encloses the executing one. An observer that hears "did
    // isFinished" therefore finds that isExecuting has already changed too.
    EXPECT_EQ(changes_, (std::vector<std::string>{"will isExecuting", "did isExecuting", "will isFinished", "will isExecuting",
                                                  "did isExecuting", "did isFinished"}));
    changes_.clear();
    provider_->finish();  // finishing twice announces nothing
    EXPECT_TRUE(changes_.empty());
}

// A queue holds it as one of the platform's operations and drives it through that type alone.
TEST_F(WebsiteNameFetchOperationTest, AQueueDrivesItAsAPlatformOperation) {
    auto operation = make();
    // Both pointers share one operation. The calls below go through the base type, so they reach
    // this operation's behaviour only if the base type dispatches to it.
    std::shared_ptr<outside::dispatch::Operation> queued = operation;
    std::vector<std::string> heard;
    queued->setChangeObserver([&heard](std::string_view key, bool prior) { heard.push_back((prior ? "will " : "did ") + std::string(key)); });
    EXPECT_TRUE(queued->isAsynchronous());
    queued->start();
    EXPECT_TRUE(queued->isExecuting());
    scheduler_.runUntilIdle();
    ASSERT_EQ(provider_->fetched, std::vector<std::string>{"example.com"});
    queued->cancel();
    EXPECT_TRUE(queued->isCancelled());
    EXPECT_TRUE(queued->isFinished());
    EXPECT_FALSE(queued->isExecuting());
    // The cancelled pair is complete before the finishing sequence starts, and that sequence is
    // the same as after a normal end.
    EXPECT_EQ(heard, (std::vector<std::string>{"will isExecuting", "did isExecuting", "will isCancelled", "did isCancelled", "will isFinished",
                                               "will isExecuting", "did isExecuting", "did isFinished"}));
    EXPECT_TRUE(changes_.empty()) << "the observer set through the platform's type replaced the first";
}

TEST_F(WebsiteNameFetchOperationTest, CancelledBeforeStartItFinishesWithoutAFetch) {
    auto operation = make();
    operation->cancel();
    EXPECT_TRUE(operation->isCancelled());
    EXPECT_TRUE(operation->isFinished());
    // The operation never ran, so no isExecuting change is announced. It still finishes, which
    // lets whatever waits for isFinished go on.
    EXPECT_EQ(changes_, (std::vector<std::string>{"will isCancelled", "did isCancelled", "will isFinished", "did isFinished"}));
    changes_.clear();
    // After the end, neither a start nor a second cancel may change or announce anything, and the
    // idle run shows that no fetch was left queued.
    operation->start();
    operation->cancel();
    scheduler_.runUntilIdle();
    EXPECT_TRUE(provider_->fetched.empty());
    EXPECT_TRUE(changes_.empty());
    EXPECT_FALSE(operation->isExecuting());
}

TEST_F(WebsiteNameFetchOperationTest, CancelledDuringTheFetchItCancelsTheRequestAndALateAnswerStillArrives) {
    auto operation = make();
    operation->start();
    scheduler_.runUntilIdle();
    // The operation is finished as soon as cancel returns. The request's own cancellation is
    // checked only after the queue has run again.
    operation->cancel();
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->isExecuting());
    scheduler_.runUntilIdle();
    EXPECT_EQ(provider_->request->cancels, 1);
    changes_.clear();
    // The late answer still reaches the provider, here as nullopt, but calling its completion
    // announces nothing because the operation has already finished.
    provider_->answer(std::nullopt);
    ASSERT_EQ(provider_->results.size(), 1u);
    provider_->finish();
    EXPECT_TRUE(changes_.empty());
}

TEST_F(WebsiteNameFetchOperationTest, AProviderGoneBeforeTheRunFinishesItWithoutAFetch) {
    auto operation = make();
    operation->start();
    // This drops the fixture's reference between the start and the queued run. If the operation
    // kept the provider alive, it would start a fetch that nobody answers and isFinished would
    // stay false.
    provider_.reset();
    scheduler_.runUntilIdle();
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->isCancelled());
}

TEST_F(WebsiteNameFetchOperationTest, DescribesItselfAndItsQueue) {
    auto operation = make();
    operation->cancel();
    // The address differs from run to run, so it is matched by a pattern. regex_match needs the
    // whole string to fit, including the space before the closing bracket.
    EXPECT_TRUE(std::regex_match(operation->debugDescription(),
                                 std::regex("<_HZWebsiteNameFetchOperation: 0x[0-9a-f]+; name = example.com, isFinished = YES; isReady = YES; "
                                            "isCancelled = YES; isExecuting = NO >")));
    EXPECT_TRUE(std::regex_match(operation->queueLabel(), std::regex("com\\.zantic\\.Marrowin\\._HZWebsiteNameFetchOperation\\.0x[0-9a-f]+")));
}

}  // namespace
