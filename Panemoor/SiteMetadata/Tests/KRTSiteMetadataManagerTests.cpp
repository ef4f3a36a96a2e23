#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <typeinfo>
#include <memory>
#include <optional>
#include <vector>

#include "Outside/Desktop/NetworkPathMonitor.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataFetchOperation.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"
#include "Panemoor/SiteMetadata/Tests/SiteMetadataLogRecorder.h"
#include "Panemoor/WebViewHelpers/WebView/KRTWebViewPoolManager.h"

namespace {

using outside::dispatch::TestScheduler;

// A request type of its own lets the providers here choose by class: ManagerTestProvider takes
// these, ManagerParentProvider takes only plain base requests.
class ManagerTestRequest : public KRTSiteMetadataRequest {
public:
    using KRTSiteMetadataRequest::KRTSiteMetadataRequest;
    std::string className() const override { return "ManagerTestRequest"; }
};

// Makes a new object on each call, so two calls with one URL give requests that are equal but not
// identical. The sharing test depends on that.
KRTSiteMetadataRequestPtr managerTestRequest(const std::string& url) {
    return std::make_shared<ManagerTestRequest>(outside::URL::parse(url));
}

// Stays executing until the test finishes it.
class ManagerTestOperation : public KRTSiteMetadataFetchOperation {
public:
    using KRTSiteMetadataFetchOperation::KRTSiteMetadataFetchOperation;
    void start() override {
        // When beginStart() refuses, started stays false, so the flag tells apart an operation
        // that really ran and one that was only queued.
        if (!beginStart()) return;
        started = true;
    }
    void cancel() override {
        // Read before the base class cancels, so the choice below rests on the state the operation
        // had when the cancel came in.
        bool wasExecuting = isExecuting();
        KRTSiteMetadataFetchOperation::cancel();
        // Nothing else ends a running operation here, so a cancelled one has to be marked finished
        // by hand. One that never executed gets no finished status from this method.
        if (wasExecuting) _setStatus(KRTSiteMetadataFetchOperationStatus::Finished);
    }
    ~ManagerTestOperation() override {
        // Three outcomes can be read afterwards: a null pointer means nobody asked, an empty
        // optional means the operation still lives, and a value tells which queue it died on.
        if (releasedOnMainQueue) *releasedOnMainQueue = outside::dispatch::Queue::main()->isCurrent();
    }
    // Ends the operation without cancelling it, as normal completion would.
    void finish() { _setStatus(KRTSiteMetadataFetchOperationStatus::Finished); }
    // Atomic, so that a test may poll it whichever thread start() runs on.
    std::atomic<bool> started{false};
    // Set when the operation goes: whether its last reference went on the main queue.
    std::shared_ptr<std::optional<bool>> releasedOnMainQueue;
};

// A provider steered through its public fields: a test sets what it answers and whether it starts
// operations, then reads back what the manager asked of it.
class ManagerTestProvider : public KRTSiteMetadataProvider {
public:
    // The cast gives null for a base request and for a null one, so both are turned down.
    bool canHandleRequest(const KRTSiteMetadataRequestPtr& request) override { return dynamic_cast<const ManagerTestRequest*>(request.get()); }
    KRTSiteMetadataResponsePtr responseForRequest(const KRTSiteMetadataRequestPtr&, bool& willProvideUpdates) override {
        // Together with the response this decides whether a registration gets a token: with no
        // updates to come, even a persistent request is over after its first answer.
        willProvideUpdates = providesUpdates;
        return immediateResponse;
    }
    void prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool allowDelayed) override {
        // Recorded before the early return, so a test can count preparations even when no
        // operation is started.
        prepared.push_back({request, allowDelayed});
        if (!startsOperations) return;
        // Needs the provider to be registered with a manager that is still alive, since the
        // delegate is used unchecked.
        auto delegate = providerDelegate();
        delegate->siteMetadataProviderDidReceiveResponseForRequestBeginOperationWithOptionsUsingBlock(
            *this, nullptr, request, options, [this, request] {
                // Runs only when the manager calls the block, so operations counts the operations
                // really made and not the preparations. Two equal requests can therefore leave a
                // single entry.
                auto operation = std::make_shared<ManagerTestOperation>(request);
                operations.push_back(operation);
                return operation;
            });
    }
    void emptyCaches() override { ++emptied; }
    bool providesFavicons() const override { return favicons; }
    void networkOperationWasCanceledForRequest(const KRTSiteMetadataRequestPtr&) override { ++networkCancellations; }
    void report(KRTSiteMetadataResponseType type, bool newData, const KRTSiteMetadataRequestPtr& request) {
        providerDelegate()->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(
            *this, std::make_shared<KRTSiteMetadataResponse>(outside::URL::parse("https://answer.test/" + std::to_string(++answers))),
            type, newData, request);
    }

    bool providesUpdates = true;
    // Off by default: the provider then only records the preparation, and answers come from
    // report().
    bool startsOperations = false;
    bool favicons = false;
    // Zero asks for nothing special; the network tests set the bit that makes an operation wait
    // for a path.
    KRTSiteMetadataOperationOptions options = 0;
    // Given to whatever request comes, without looking at its URL. Null means there is no answer
    // at hand.
    KRTSiteMetadataResponsePtr immediateResponse;
    // The request with the allowDelayed flag it was prepared with.
    std::vector<std::pair<KRTSiteMetadataRequestPtr, bool>> prepared;
    // Strong references: a finished or cancelled operation stays alive here until a test clears
    // the vector.
    std::vector<std::shared_ptr<ManagerTestOperation>> operations;
    int emptied = 0;
    int networkCancellations = 0;
    int answers = 0;
};

class KRTSiteMetadataManagerTest : public ::testing::Test {
protected:
    // Sets up a manager with one registered provider and a network path already reported as
    // satisfied.
    void SetUp() override {
        // A reachable network, whatever this machine's.
        manager = KRTSiteMetadataManager::make(
            std::nullopt, outside::desktop::NetworkPathMonitor::replaying({{outside::desktop::NetworkPathMonitor::Status::satisfied, {}}}));
        provider = std::make_shared<ManagerTestProvider>();
        manager->registerSiteMetadataProvider(provider);
        // Lets the replayed path report arrive now. Were it still queued, it could come after a
        // test's own networkPathDidChange and overrule it.
        scheduler.runUntilIdle();
    }

    // Registers at medium priority and appends each response to the given vector, null ones
    // included, so its size counts the handler's calls. The returned token is null when the
    // registration is already over.
    KRTSiteMetadataRequestToken registerCollecting(const KRTSiteMetadataRequestPtr& request, bool oneTime,
                                                   std::vector<KRTSiteMetadataResponsePtr>& into) {
        // Holds the vector by reference, so the vector has to outlive every scheduler run that may
        // still answer the request.
        auto handler = [&into](KRTSiteMetadataResponsePtr response) { into.push_back(std::move(response)); };
        return oneTime ? manager->registerOneTimeRequest(request, KRTSiteMetadataRequestPriority::Medium, handler)
                       : manager->registerRequest(request, KRTSiteMetadataRequestPriority::Medium, handler);
    }

    // Declared first and so destroyed last: the manager and the provider go while the scheduler
    // still exists.
    TestScheduler scheduler;
    std::shared_ptr<KRTSiteMetadataManager> manager;
    std::shared_ptr<ManagerTestProvider> provider;
};

TEST(KRTSiteMetadataTypesTest, PriorityNamesAndRequestEquality) {
    EXPECT_EQ(KRTStringFromSiteMetadataRequestPriority(KRTSiteMetadataRequestPriority::Low), "KRTSiteMetadataRequestPriorityLow");
    EXPECT_EQ(KRTStringFromSiteMetadataRequestPriority(KRTSiteMetadataRequestPriority::High), "KRTSiteMetadataRequestPriorityHigh");
    // A number that names no priority gets a readable fallback string.
    EXPECT_EQ(KRTStringFromSiteMetadataRequestPriority(3), "Unknown KRTSiteMetadataRequestPriority");

    auto url = outside::URL::parse("https://example.test/a");
    KRTSiteMetadataRequest base(url), sameBase(url), other(outside::URL::parse("https://example.test/b"));
    ManagerTestRequest subclass(url);
    // Same URL as base but with extra info, which counts towards equality.
    KRTSiteMetadataRequest withInfo(url, outside::Value::Dictionary{{"k", outside::Value("v")}});
    // Requests without a URL: two of them are equal to each other.
    KRTSiteMetadataRequest none, alsoNone;
    EXPECT_TRUE(base.isEqual(sameBase));
    // Equal requests must hash alike, or a hashed lookup would miss the one already stored.
    EXPECT_EQ(base.hash(), sameBase.hash());
    EXPECT_FALSE(base.isEqual(other));
    EXPECT_FALSE(base.isEqual(subclass));  // a subclass with the same URL is another request
    EXPECT_FALSE(subclass.isEqual(base));
    EXPECT_FALSE(base.isEqual(withInfo));
    EXPECT_TRUE(none.isEqual(alsoNone));
    EXPECT_NE(base.description().find("url: https://example.test/a"), std::string::npos);
}

// Covers the registrations that are answered during the call itself. The handler runs before the
// register call returns, so the counts are checked without running the scheduler.
TEST_F(KRTSiteMetadataManagerTest, ImmediateAnswersAndTokens) {
    std::vector<KRTSiteMetadataResponsePtr> got;
    // No provider takes a base request: answered at once with nothing, no token.
    auto unhandled = manager->registerRequest(std::make_shared<KRTSiteMetadataRequest>(outside::URL::parse("https://a.test/")),
                                              KRTSiteMetadataRequestPriority::High, [&](auto r) { got.push_back(r); });
    EXPECT_EQ(unhandled, nullptr);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], nullptr);

    provider->immediateResponse = std::make_shared<KRTSiteMetadataResponse>(outside::URL::parse("https://a.test/"));
    got.clear();
    // The answer at hand uses up a one-time request, so there is nothing left to cancel and the
    // token is null.
    EXPECT_EQ(registerCollecting(managerTestRequest("https://a.test/"), true, got), nullptr);  // one-time with an answer
    EXPECT_NE(registerCollecting(managerTestRequest("https://a.test/"), false, got), nullptr);  // persistent keeps a token
    EXPECT_EQ(got.size(), 2u);
    scheduler.runUntilIdle();
    // Two registrations but one preparation: the one-time request already had its answer, and only
    // the persistent one needs more.
    ASSERT_EQ(provider->prepared.size(), 1u);
    EXPECT_TRUE(provider->prepared[0].second);  // persistent registrations allow a delayed answer

    // With no answer and no updates to come, a persistent request is settled at once too: one call
    // of the handler and no token.
    provider->providesUpdates = false;
    provider->immediateResponse = nullptr;
    got.clear();
    EXPECT_EQ(registerCollecting(managerTestRequest("https://b.test/"), false, got), nullptr);
    EXPECT_EQ(got.size(), 1u);
}

// Two tokens on one request, fed the same reports. They differ in what the newData flag means to
// them: a persistent token skips a report without new data, while a one-time token is content with
// any answer.
TEST_F(KRTSiteMetadataManagerTest, PersistentTokensTakeOnlyNewDataOneTimeTokensTakeTheFirstAnswer) {
    auto request = managerTestRequest("https://a.test/");
    std::vector<KRTSiteMetadataResponsePtr> persistent, oneTime;
    auto persistentToken = registerCollecting(request, false, persistent);
    auto oneTimeToken = registerCollecting(request, true, oneTime);
    ASSERT_TRUE(persistentToken && oneTimeToken);
    scheduler.runUntilIdle();

    // Not new data: only the one-time handler hears of it, and its registration ends there.
    provider->report(KRTSiteMetadataResponseType::Immediate, false, request);
    scheduler.runUntilIdle();
    EXPECT_TRUE(persistent.empty());
    EXPECT_EQ(oneTime.size(), 1u);

    provider->report(KRTSiteMetadataResponseType::Immediate, true, request);
    scheduler.runUntilIdle();
    EXPECT_EQ(persistent.size(), 1u);
    EXPECT_EQ(oneTime.size(), 1u);  // the one-time token ended with its first answer

    // After the cancel even a report with new data must leave the persistent count at 1.
    manager->cancelRequestWithToken(persistentToken);
    provider->report(KRTSiteMetadataResponseType::Immediate, true, request);
    scheduler.runUntilIdle();
    EXPECT_EQ(persistent.size(), 1u);
}

// A delayed response is held for 30 milliseconds, so that a better answer can take its place. The
// first half lets the delay run out, the second overtakes it.
TEST_F(KRTSiteMetadataManagerTest, DelayedResponsesArriveOnceAfterThirtyMillisecondsUnlessReplaced) {
    auto request = managerTestRequest("https://a.test/");
    std::vector<KRTSiteMetadataResponsePtr> got;
    // The token is dropped on purpose, and the answer below still comes: letting go of the token
    // does not cancel the registration.
    registerCollecting(request, false, got);
    scheduler.runUntilIdle();

    provider->report(KRTSiteMetadataResponseType::Delayed, false, request);
    provider->report(KRTSiteMetadataResponseType::Delayed, false, request);  // ignored: not the first
    // One millisecond short of the delay. The next step makes it 31 in all, just past it.
    scheduler.advance(std::chrono::milliseconds(29));
    EXPECT_TRUE(got.empty());
    scheduler.advance(std::chrono::milliseconds(2));
    ASSERT_EQ(got.size(), 1u);
    // Number 1 is the first report; the second delayed one took number 2 and was discarded.
    EXPECT_EQ(got[0]->url()->absoluteString(), "https://answer.test/1");

    auto second = managerTestRequest("https://b.test/");
    std::vector<KRTSiteMetadataResponsePtr> replaced;
    registerCollecting(second, false, replaced);
    scheduler.runUntilIdle();
    provider->report(KRTSiteMetadataResponseType::Delayed, false, second);
    // Puts the delayed answer on its timer without letting the 30 milliseconds pass, so it is
    // really waiting when the immediate one arrives.
    scheduler.runUntilIdle();
    provider->report(KRTSiteMetadataResponseType::Immediate, true, second);
    // Far beyond the delay: a timer that was still live would have added a second entry by now.
    scheduler.advance(std::chrono::milliseconds(100));
    ASSERT_EQ(replaced.size(), 1u);
    // The numbering runs on from the first half: reports 1 and 2 there, 3 for the delayed answer
    // here, 4 for the immediate one that replaced it.
    EXPECT_EQ(replaced[0]->url()->absoluteString(), "https://answer.test/4");
}

// The tokens keep a shared operation alive: it goes on while one is left and is cancelled with the
// last.
TEST_F(KRTSiteMetadataManagerTest, EqualRequestsShareOneOperationUntilTheLastTokenGoes) {
    provider->startsOperations = true;
    std::vector<KRTSiteMetadataResponsePtr> sink;
    auto first = registerCollecting(managerTestRequest("https://a.test/"), false, sink);
    auto second = registerCollecting(managerTestRequest("https://a.test/"), false, sink);
    // The emptiness test comes first because the condition is also tried before the provider has
    // made an operation.
    ASSERT_TRUE(scheduler.runUntil([&] { return !provider->operations.empty() && provider->operations[0]->started; }));
    EXPECT_EQ(provider->operations.size(), 1u);
    // One operation, yet two tokens: sharing the work does not merge the registrations.
    EXPECT_EQ(manager->activeRequestTokens().size(), 2u);

    manager->cancelRequestWithToken(first);
    scheduler.runUntilIdle();
    EXPECT_FALSE(provider->operations[0]->isCancelled());
    manager->cancelRequestWithToken(second);
    scheduler.runUntilIdle();
    EXPECT_TRUE(provider->operations[0]->isCancelled());
    // Finished as well as cancelled, because it was executing when the cancel reached it.
    EXPECT_TRUE(provider->operations[0]->isFinished());

    // A finished operation that something still holds does not stand in for a new one.
    auto third = registerCollecting(managerTestRequest("https://b.test/"), false, sink);
    ASSERT_TRUE(scheduler.runUntil([&] { return provider->operations.size() == 2 && provider->operations[1]->started; }));
    // Ended normally, while the provider's vector still holds it and the token of its request is
    // still active.
    provider->operations[1]->finish();
    registerCollecting(managerTestRequest("https://b.test/"), false, sink);
    // A third operation shows that the equal request was not attached to the finished one.
    ASSERT_TRUE(scheduler.runUntil([&] { return provider->operations.size() == 3 && provider->operations[2]->started; }));
    manager->cancelRequestWithToken(third);
}

// Removal is all or nothing for the requests named: a waiting operation is cancelled and the
// answer is true, an executing one is left alone and the answer is false.
TEST_F(KRTSiteMetadataManagerTest, RemovingQueuedOperationsRefusesWhileOneExecutes) {
    provider->startsOperations = true;
    auto holder = manager->preventSuspension();
    // The wish to suspend is remembered while the holder lives and takes effect once it is
    // released, without a second call.
    manager->setSuspended(true);
    scheduler.runUntilIdle();
    EXPECT_FALSE(manager->isSuspended());  // a live holder keeps the queues running
    holder.reset();
    scheduler.runUntilIdle();
    EXPECT_TRUE(manager->isSuspended());

    auto queued = managerTestRequest("https://queued.test/");
    std::vector<KRTSiteMetadataResponsePtr> sink;
    registerCollecting(queued, false, sink);
    scheduler.runUntilIdle();
    ASSERT_EQ(provider->operations.size(), 1u);
    EXPECT_FALSE(provider->operations[0]->started);  // suspended: waits

    std::vector<bool> answers;
    // The call with an empty list is answered true as well. The answers are gathered in one
    // vector, so their number also shows that each handler ran once.
    manager->siteMetadataProviderRemoveAllQueuedOperationsForRequestsCompletionHandler(*provider, {}, [&](bool ok) { answers.push_back(ok); });
    manager->siteMetadataProviderRemoveAllQueuedOperationsForRequestsCompletionHandler(*provider, {queued},
                                                                                       [&](bool ok) { answers.push_back(ok); });
    scheduler.runUntilIdle();
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
    EXPECT_TRUE(provider->operations[0]->isCancelled());

    // The queues have to run again, since the second half needs an operation that is executing.
    manager->setSuspended(false);
    auto running = managerTestRequest("https://running.test/");
    registerCollecting(running, false, sink);
    ASSERT_TRUE(scheduler.runUntil([&] { return provider->operations.size() == 2 && provider->operations[1]->started; }));
    manager->siteMetadataProviderRemoveAllQueuedOperationsForRequestsCompletionHandler(*provider, {running},
                                                                                       [&](bool ok) { answers.push_back(ok); });
    scheduler.runUntilIdle();
    EXPECT_EQ(answers.back(), false);
    EXPECT_FALSE(provider->operations[1]->isCancelled());
}

// Follows one operation through a path that is missing, arrives and goes again.
TEST_F(KRTSiteMetadataManagerTest, NetworkOperationsWaitForTheNetworkAndStopWhenItGoes) {
    provider->startsOperations = true;
    provider->options = KRTSiteMetadataOperationOptionRequiresNetwork;
    // Must come before the registration, or the operation would start at once on the path the
    // fixture reported.
    manager->networkPathDidChange(false);
    std::vector<KRTSiteMetadataResponsePtr> sink;
    registerCollecting(managerTestRequest("https://a.test/"), false, sink);
    scheduler.runUntilIdle();
    // The operation is made without a network; only its start is held back.
    ASSERT_EQ(provider->operations.size(), 1u);
    EXPECT_FALSE(provider->operations[0]->started);

    manager->networkPathDidChange(true);
    ASSERT_TRUE(scheduler.runUntil([&] { return provider->operations[0]->started.load(); }));

    manager->networkPathDidChange(false);
    scheduler.runUntilIdle();
    // A running operation that needs the network is cancelled when the path goes, not paused, and
    // its provider is told once.
    EXPECT_TRUE(provider->operations[0]->isCancelled());
    EXPECT_EQ(provider->networkCancellations, 1);
}

// The network counts as reachable only once the path monitor has reported a satisfied path.
TEST(KRTSiteMetadataManagerNetworkPathTest, NetworkOperationsRunOnlyOnceThePathMonitorReportsASatisfiedPath) {
    using Monitor = outside::desktop::NetworkPathMonitor;
    // One sequence of path reports and whether an operation that needs the network gets to run
    // after it. The last report decides, and no report counts as no network.
    struct Case {
        const char* name;
        std::vector<Monitor::Path> paths;
        bool runs;
    };
    const Case cases[] = {
        {"no report", {}, false},
        {"unsatisfied", {{Monitor::Status::unsatisfied, {}}}, false},
        {"unsatisfied, then satisfied", {{Monitor::Status::unsatisfied, {}}, {Monitor::Status::satisfied, {}}}, true},
        {"satisfied, then unsatisfied", {{Monitor::Status::satisfied, {}}, {Monitor::Status::unsatisfied, {}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own scheduler and manager, so that no path state carries over. The
        // scheduler comes first, to be destroyed after the manager.
        TestScheduler scheduler;
        auto manager = KRTSiteMetadataManager::make(std::nullopt, Monitor::replaying(c.paths));
        auto provider = std::make_shared<ManagerTestProvider>();
        provider->startsOperations = true;
        provider->options = KRTSiteMetadataOperationOptionRequiresNetwork;
        manager->registerSiteMetadataProvider(provider);
        // All the replayed paths are delivered before the request is made, so the operation meets
        // the final state only.
        scheduler.runUntilIdle();
        auto token = manager->registerRequest(managerTestRequest("https://a.test/"), KRTSiteMetadataRequestPriority::Medium,
                                              [](KRTSiteMetadataResponsePtr) {});
        scheduler.runUntilIdle();
        ASSERT_EQ(provider->operations.size(), 1u);
        EXPECT_EQ(provider->operations[0]->started.load(), c.runs);
        // Ends an operation that may be running or still waiting, before its manager goes away.
        manager->cancelRequestWithToken(token);
        scheduler.runUntilIdle();
    }
}

// The manager honours an operation's network bit as given: one that needs the network waits
// for a path whatever its page (one of this machine too); one that does not runs without a
// path and goes on when the path goes.
TEST_F(KRTSiteMetadataManagerTest, AnOperationThatNeedsTheNetworkWaitsForItWhateverItsPage) {
    provider->startsOperations = true;
    // Loopback addresses by number and by name, a local file and a remote host. Each is tried with
    // and without the network bit, ten rounds in all.
    const char* urls[] = {"http://127.0.0.1:8000/", "http://localhost:8080/a", "http://[::1]:8000/", "file:///tmp/page.html", "https://a.test/"};
    std::vector<KRTSiteMetadataResponsePtr> sink;
    for (const char* url : urls) {
        SCOPED_TRACE(url);
        for (const bool needsNetwork : {true, false}) {
            SCOPED_TRACE(needsNetwork ? "network needed" : "no network needed");
            provider->options = needsNetwork ? KRTSiteMetadataOperationOptionRequiresNetwork : 0;
            manager->networkPathDidChange(false);
            scheduler.runUntilIdle();
            // The vector keeps the operations of earlier rounds, so a round is judged by growth.
            // One more shows that it got an operation of its own and did not join an older one.
            const auto before = provider->operations.size();
            auto token = registerCollecting(managerTestRequest(url), false, sink);
            scheduler.runUntilIdle();
            ASSERT_EQ(provider->operations.size(), before + 1);
            auto operation = provider->operations.back();
            EXPECT_EQ(operation->started.load(), !needsNetwork);
            if (!needsNetwork) {
                // A path that comes and goes is the event that cancels operations needing the
                // network; this one must run through it untouched.
                manager->networkPathDidChange(true);
                manager->networkPathDidChange(false);
                scheduler.runUntilIdle();
                EXPECT_FALSE(operation->isCancelled());
            }
            // Takes away the round's only token, so the next round with the same URL starts
            // afresh.
            manager->cancelRequestWithToken(token);
            scheduler.runUntilIdle();
        }
    }
    // The operations that needed the network never started and ended through their tokens, which
    // is not reported to the provider as a network cancellation.
    EXPECT_EQ(provider->networkCancellations, 0);
}

// A request's activity is made under the activity current when the request is made.
TEST(KRTSiteMetadataRequestActivityTest, TheActivityIsNestedUnderTheCurrentOne) {
    const outside::log::Activity parent("Loading Start Page");
    KRTSiteMetadataRequestPtr nested;
    // The request has to be constructed inside run(), because the current activity is looked up at
    // that moment.
    parent.run([&] { nested = managerTestRequest("https://nested.test/"); });
    EXPECT_EQ(nested->activity().parentIdentifier(), parent.identifier());
    // Made with no activity around it, so its parent identifier is zero.
    EXPECT_EQ(managerTestRequest("https://alone.test/")->activity().parentIdentifier(), 0u);
}

// A preload behaves like a one-time request: the first report ends it, even one without new data,
// and the second finds nobody waiting.
TEST_F(KRTSiteMetadataManagerTest, PreloadsAnswerOnceAndDataNobodyCachesStillCompletes) {
    auto request = managerTestRequest("https://a.test/");
    std::vector<KRTSiteMetadataResponsePtr> got;
    manager->preloadRequest(request, KRTSiteMetadataRequestPriority::Low, [&](KRTSiteMetadataResponsePtr r) { got.push_back(r); });
    scheduler.runUntilIdle();
    ASSERT_EQ(provider->prepared.size(), 1u);
    EXPECT_FALSE(provider->prepared[0].second);  // no delayed answer for a preload
    EXPECT_TRUE(got.empty());
    provider->report(KRTSiteMetadataResponseType::Immediate, false, request);
    provider->report(KRTSiteMetadataResponseType::Immediate, false, request);
    scheduler.runUntilIdle();
    EXPECT_EQ(got.size(), 1u);

    bool completed = false;
    // The completion has to come even when nothing is stored, or a caller waiting for it would
    // never go on.
    manager->cacheData(outside::Data{1, 2, 3}, request, [&] { completed = true; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(completed);  // the provider takes no data
}

// What one request did can be read together: its lines carry its logging activity.
TEST_F(KRTSiteMetadataManagerTest, LinesAboutARequestAreWrittenInsideItsActivity) {
    // Made before the request, since the first expected line is written while the request is being
    // created.
    SiteMetadataLogRecorder log;
    provider->startsOperations = true;
    auto request = managerTestRequest("https://activity.test/");
    std::vector<KRTSiteMetadataResponsePtr> sink;
    auto token = registerCollecting(request, false, sink);
    ASSERT_TRUE(scheduler.runUntil([&] { return !provider->operations.empty() && provider->operations[0]->started; }));
    manager->cancelRequestWithToken(token);
    scheduler.runUntilIdle();
    // Recording ends before the last check makes another request for the same URL, whose lines
    // would otherwise join these.
    log.stop();

    EXPECT_EQ(request->activity().name(), "Site Metadata Request");
    for (const char* line : {"Created site metadata request for", "Found provider", "Enqueuing operation", "Removing pending fetch operation"}) {
        EXPECT_EQ(log.activityOfFirstLineStartingWith(line), request->activity().identifier()) << line;
    }
    // The activity belongs to the request object and not to its URL, so an equal request has
    // another one.
    EXPECT_NE(managerTestRequest("https://activity.test/")->activity().identifier(), request->activity().identifier());
}

// Destroying an operation on another queue would run its destructor, and that of whatever it owns,
// away from the main queue. The operation records where it happened.
TEST_F(KRTSiteMetadataManagerTest, TheManagerLetsGoOfARemovedOperationOnTheMainQueue) {
    provider->startsOperations = true;
    std::vector<KRTSiteMetadataResponsePtr> sink;
    auto token = registerCollecting(managerTestRequest("https://a.test/"), false, sink);
    ASSERT_TRUE(scheduler.runUntil([&] { return !provider->operations.empty() && provider->operations[0]->started; }));
    auto released = std::make_shared<std::optional<bool>>();
    provider->operations[0]->releasedOnMainQueue = released;
    // Drops the provider's reference before the cancel, so that the manager's side holds the last
    // one. With the vector intact the operation would outlive the test's check.
    provider->operations.clear();
    manager->cancelRequestWithToken(token);
    scheduler.runUntilIdle();
    // First that the operation is gone at all, then on which queue; the double star goes through
    // the shared pointer and then the optional.
    ASSERT_TRUE(released->has_value());
    EXPECT_TRUE(**released);
}

TEST_F(KRTSiteMetadataManagerTest, TheFirstLoanGivesThePoolItsReadAccessDirectories) {
    // The factory is a setting shared by every data store, so it is put back to null at the end
    // for the tests that follow.
    outside::webengine::WebsiteDataStore::setEngineFactory(
        [](const outside::webengine::WebsiteDataStore&) { return std::make_shared<outside::webengine::FakeEngine>(); });
    const auto& pool = manager->webViewPoolManager();
    // Nothing is set until a view is lent; the directories are not given when the pool is made.
    EXPECT_FALSE(pool->additionalReadAccessAllowedURLs().has_value());
    std::vector<KRTSiteMetadataProviderDelegate::WebViewPtr> lent;
    // Asks for one view and runs the scheduler until the completion handler has delivered it.
    auto borrow = [&] {
        manager->siteMetadataProviderGetWebViewOfSizeWithConfigurationCompletionHandler(
            *provider, {32, 32}, {}, [&](KRTSiteMetadataProviderDelegate::WebViewPtr view) { lent.push_back(std::move(view)); });
        scheduler.runUntilIdle();
    };
    borrow();
    ASSERT_EQ(lent.size(), 1u);
    EXPECT_TRUE(lent[0]);
    EXPECT_EQ(pool->additionalReadAccessAllowedURLs(), KRTSiteMetadataManager::webViewReadAccessAllowedURLs());
    // Set on the first loan only.
    const std::vector<std::string> changed{"file:///changed/"};
    pool->setAdditionalReadAccessAllowedURLs(changed);
    borrow();
    ASSERT_EQ(lent.size(), 2u);
    // A second loan that set the directories again would have overwritten the changed list.
    EXPECT_EQ(pool->additionalReadAccessAllowedURLs(), changed);
    for (const auto& view : lent) manager->siteMetadataProviderDidFinishUsingWebView(*provider, view);
    // Gives timed work left by the returned views a chance to run while the fake engine is still
    // in place.
    scheduler.advance(std::chrono::seconds(1));
    outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
}

// Serves plain base requests, without operations: the parents of subrequests.
class ManagerParentProvider : public KRTSiteMetadataProvider {
public:
    bool canHandleRequest(const KRTSiteMetadataRequestPtr& request) override {
        if (!request) return false;
        const KRTSiteMetadataRequest& plain = *request;
        // Compares the exact dynamic type. A cast would accept ManagerTestRequest too, and the
        // subrequest would then reach this provider instead of the one that starts operations.
        return typeid(plain) == typeid(KRTSiteMetadataRequest);
    }
    KRTSiteMetadataResponsePtr responseForRequest(const KRTSiteMetadataRequestPtr&, bool& willProvideUpdates) override {
        // Promising updates is what earns the parent a token without an answer; otherwise the
        // request would be settled at once.
        willProvideUpdates = true;
        return nullptr;
    }
    // Starts nothing, so the only operation in the test is the subrequest's.
    void prepareResponseForRequest(const KRTSiteMetadataRequestPtr&, bool) override {}
};

// A subrequest is registered without a priority of its own and takes its parent's, also when that
// changes later.
TEST_F(KRTSiteMetadataManagerTest, ParentPrioritiesReachSubrequestOperations) {
    auto parents = std::make_shared<ManagerParentProvider>();
    manager->registerSiteMetadataProvider(parents);
    provider->startsOperations = true;
    auto parent = std::make_shared<KRTSiteMetadataRequest>(outside::URL::parse("https://folder.test/"));
    auto parentToken = manager->registerRequest(parent, KRTSiteMetadataRequestPriority::Low, [](auto) {});
    ASSERT_TRUE(parentToken);
    scheduler.runUntilIdle();
    manager->setSuspended(true);  // keep the subrequest's operation queued, where priorities matter
    scheduler.runUntilIdle();
    auto subToken = manager->siteMetadataProviderRegisterSubrequestForRequestsQueueResponseHandler(
        *parents, managerTestRequest("https://site.test/"), {parent}, nullptr, [](auto) {});
    ASSERT_TRUE(subToken);
    scheduler.runUntilIdle();
    ASSERT_EQ(provider->operations.size(), 1u);
    // The parent's low priority arrives as -8 in the queue; raised to high, the same waiting
    // operation moves to 0.
    EXPECT_EQ(provider->operations[0]->queuePriority(), -8);
    manager->setPriority(KRTSiteMetadataRequestPriority::High, parentToken);
    scheduler.runUntilIdle();
    EXPECT_EQ(provider->operations[0]->queuePriority(), 0);
    // The parent's last token gone: its subrequest goes too, and so does the operation.
    manager->cancelRequestWithToken(parentToken);
    scheduler.runUntilIdle();
    EXPECT_TRUE(provider->operations[0]->isCancelled());
    manager->setSuspended(false);
}

// The two providers differ only in what providesFavicons() says. The counts are read without
// running the scheduler, so emptying happens within the call.
TEST_F(KRTSiteMetadataManagerTest, EmptyingCachesCanSpareFaviconProviders) {
    auto favicons = std::make_shared<ManagerTestProvider>();
    favicons->favicons = true;
    manager->registerSiteMetadataProvider(favicons);
    manager->emptyProviderCachesIncludingFavicons(false);
    EXPECT_EQ(provider->emptied, 1);
    EXPECT_EQ(favicons->emptied, 0);
    manager->emptyProviderCaches();
    EXPECT_EQ(favicons->emptied, 1);
}

// Waits on its own queue when saving or emptying, like a cache that finishes its queued work
// first; the work already queued there registers a subrequest, which looks up providers.
// Runs on real threads: the deadlock needs a second thread holding up the first.
class WaitsOnItsQueueProvider : public KRTSiteMetadataProvider {
public:
    // Takes no request itself, so the subrequest made below makes the manager look further and end
    // at the other registered provider.
    bool canHandleRequest(const KRTSiteMetadataRequestPtr&) override { return false; }
    KRTSiteMetadataResponsePtr responseForRequest(const KRTSiteMetadataRequestPtr&, bool& willProvideUpdates) override {
        willProvideUpdates = false;
        return nullptr;
    }
    void prepareResponseForRequest(const KRTSiteMetadataRequestPtr&, bool) override {}
    void savePendingChangesBeforeTermination() override { finishQueuedWork(); }
    void emptyCaches() override { finishQueuedWork(); }

    // A guard so that a deadlock fails the test instead of hanging it; the work normally
    // finishes at once.
    int finishedInTime = 0;
    int timedOut = 0;

private:
    // Queues a block that calls back into the manager, then blocks the calling thread until it has
    // run. If the caller held a lock that looking up providers needs, the block would wait for the
    // lock and the caller for the block.
    void finishQueuedWork() {
        // Shared with the block, so the promise is still there if the block runs after the wait
        // has given up.
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        queue_->async([this, done] {
            if (auto delegate = providerDelegate()) {
                delegate->siteMetadataProviderRegisterOneTimeSubrequestForRequestsQueueResponseHandler(
                    *this, managerTestRequest("https://sub.test/"), {}, nullptr, [](auto) {});
            }
            done->set_value();
        });
        if (finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
            ++finishedInTime;
        } else {
            ++timedOut;
            // Keeps the future, so that a late block can still be waited for.
            late.push_back(std::move(finished));  // runs once the caller lets the providers go
        }
    }

public:
    // To be waited on before the provider is destroyed, because the queued block uses it through
    // this.
    std::vector<std::future<void>> late;

private:
    outside::dispatch::QueuePtr queue_ = outside::dispatch::Queue::makeSerial("waits-on-its-queue");
};

// Covers the three ways into the provider: saving at termination, emptying, and saving with a
// completion.
TEST(KRTSiteMetadataManagerThreadsTest, SavingAndEmptyingLetProvidersFinishWorkThatLooksUpProviders) {
    auto manager = KRTSiteMetadataManager::make();
    auto provider = std::make_shared<WaitsOnItsQueueProvider>();
    manager->registerSiteMetadataProvider(provider);
    // Gives the subrequest a provider that accepts it, so the lookup goes all the way.
    manager->registerSiteMetadataProvider(std::make_shared<ManagerTestProvider>());
    manager->savePendingProviderChangesBeforeTermination();
    manager->emptyProviderCaches();
    std::promise<void> saved;
    manager->savePendingProviderChangesWithCompletion([&] { saved.set_value(); });
    // Puts the third round before the counters are read, and keeps the promise alive until the
    // completion has used it.
    saved.get_future().wait();
    // One for each of the three calls above.
    EXPECT_EQ(provider->finishedInTime, 3);
    EXPECT_EQ(provider->timedOut, 0);
    for (auto& work : provider->late) work.wait();
}

}  // namespace
