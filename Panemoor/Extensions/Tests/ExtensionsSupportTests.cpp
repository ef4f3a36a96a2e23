// The small types around an extension: its website requests that wait for the user, the
// analytics coalescer and the available apps that carry an extension.
#include <gtest/gtest.h>

#include <unordered_set>

#include "Outside/Dispatch/TestScheduler.h"
#include "Panemoor/Extensions/KRTAvailableAppWithExtension.h"
#include "Panemoor/Extensions/KRTExtensionsAnalyticsEventCoalescer.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"

using outside::Value;
using namespace std::chrono_literals;

namespace {

struct PendingWebsiteRequestsFixture : ::testing::Test {
    outside::dispatch::TestScheduler scheduler{outside::Date{1000}};
    std::shared_ptr<KRTWebExtensionData> data = KRTWebExtensionData::initWithManifestDictionary(
        {{"manifest_version", Value(3)}, {"name", Value(std::string("N"))}, {"version", Value(std::string("1"))}}, "com.example.N (T1)",
        outside::UUID::random());
    std::vector<std::string> dispatched;
    int validations = 0;

    PendingWebsiteRequestsFixture() { data->setToolbarItemValidationHandler([this] { ++validations; }); }

    // A request named `name` expiring `seconds` from the scheduler's now.
    void add(const std::string& name, std::set<std::string> urls, double seconds, std::optional<std::string> api = std::nullopt) {
        data->addPendingWebsiteRequest({std::move(urls), [this, name] { dispatched.push_back(name); }, std::move(api),
                                        outside::dispatch::wallNow().addingSeconds(seconds)});
    }
};

TEST_F(PendingWebsiteRequestsFixture, ExpiryPassWalksInOrderUpToTheFirstUnexpiredRequest) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::set<std::string>, double>> requests;  // urls, seconds to expiry
        std::vector<std::string> expectedDispatched;
    };
    const std::set<std::string> url{"https://a.example/"};
    const Case cases[] = {
        {"no URLs dispatches even before its date", {{{}, 60}}, {"0"}},
        {"exactly now has expired", {{url, 0}}, {"0"}},
        {"unexpired first holds back an expired second", {{url, 60}, {url, -60}}, {}},
        {"expired ones before the first unexpired", {{url, -1}, {{}, 90}, {url, 60}, {url, -5}}, {"0", "1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        data->dispatchAllPendingWebsiteRequests();
        dispatched.clear();
        for (std::size_t i = 0; i < c.requests.size(); ++i) add(std::to_string(i), c.requests[i].first, c.requests[i].second);
        validations = 0;
        data->dispatchExpiredPendingWebsiteRequests();
        EXPECT_EQ(dispatched, c.expectedDispatched);
        EXPECT_EQ(validations, 1);
        const auto left = c.requests.size() - c.expectedDispatched.size();
        EXPECT_EQ(data->hasPendingWebsiteRequests(), left > 0);
        EXPECT_EQ(data->websiteRequestsPendingApproval() ? data->websiteRequestsPendingApproval()->size() : 0, left);
    }
}

TEST_F(PendingWebsiteRequestsFixture, PendingURLsAndAPINamesAreTheUnionOfTheRequests) {
    EXPECT_FALSE(data->websiteRequestsPendingApproval());
    data->dispatchExpiredPendingWebsiteRequests();
    EXPECT_EQ(validations, 0);  // nothing to walk without a list

    add("a", {"https://a.example/", "https://b.example/"}, 60, "tabs.executeScript");
    add("b", {"https://b.example/", "https://c.example/"}, 60);
    add("c", {"https://c.example/"}, 60, "scripting.executeScript");
    EXPECT_EQ(data->urlsPendingApproval(), (std::set<std::string>{"https://a.example/", "https://b.example/", "https://c.example/"}));
    EXPECT_EQ(data->apiNamesPendingApproval(), (std::set<std::string>{"scripting.executeScript", "tabs.executeScript"}));
}

TEST_F(PendingWebsiteRequestsFixture, OnlyAnAllHostsPatternDispatchesEverything) {
    add("a", {"https://a.example/"}, 60);
    add("b", {"https://b.example/"}, 60);
    data->dispatchPendingWebsiteRequestsMatchingOriginPatterns({KRTWebExtensionMatchPattern::matchPatternWithString("*://a.example/*")});
    EXPECT_TRUE(dispatched.empty());
    EXPECT_EQ(validations, 0);

    data->dispatchPendingWebsiteRequestsMatchingOriginPatterns({KRTWebExtensionMatchPattern::matchPatternWithString("<all_urls>")});
    EXPECT_EQ(dispatched, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(data->websiteRequestsPendingApproval());
    EXPECT_EQ(validations, 1);

    // With no list at all, dispatching everything still revalidates the toolbar item.
    data->dispatchAllPendingWebsiteRequests();
    EXPECT_EQ(dispatched.size(), 2u);
    EXPECT_EQ(validations, 2);
}

TEST_F(PendingWebsiteRequestsFixture, AHandlerThatAddsARequestKeepsIt) {
    data->addPendingWebsiteRequest({{}, [this] { add("late", {"https://late.example/"}, 60); }, std::nullopt, outside::Date{}});
    data->dispatchExpiredPendingWebsiteRequests();
    ASSERT_TRUE(data->hasPendingWebsiteRequests());
    EXPECT_EQ(data->urlsPendingApproval(), (std::set<std::string>{"https://late.example/"}));
}

struct RecordingCoalescerDelegate : KRTExtensionsAnalyticsEventCoalescerDelegate {
    std::vector<std::string> events;
    void extensionAnalyticsEventCoalescerDidInjectScriptForExtensionWithIdentifier(KRTExtensionsAnalyticsEventCoalescer&,
                                                                                  const std::string& id) override {
        events.push_back("inject " + id);
    }
    void extensionAnalyticsEventCoalescerDidInvokeToolbarButtonForExtensionWithIdentifier(KRTExtensionsAnalyticsEventCoalescer&,
                                                                                         const std::string& id) override {
        events.push_back("button " + id);
    }
    void extensionAnalyticsEventCoalescerDidResetCachedExtensions(KRTExtensionsAnalyticsEventCoalescer&) override {
        events.push_back("reset");
    }
};

struct CoalescerFixture : ::testing::Test {
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<KRTExtensionsAnalyticsEventCoalescer> coalescer = KRTExtensionsAnalyticsEventCoalescer::make();
    std::shared_ptr<RecordingCoalescerDelegate> delegate = std::make_shared<RecordingCoalescerDelegate>();
    CoalescerFixture() { coalescer->setDelegate(delegate); }
};

TEST_F(CoalescerFixture, ReportsTheFirstEventOfEachKindOncePerPeriod) {
    EXPECT_EQ(coalescer->resetInterval(), 86400);
    EXPECT_TRUE(coalescer->didInjectScriptForExtensionWithIdentifier("A"));
    EXPECT_FALSE(coalescer->didInjectScriptForExtensionWithIdentifier("A"));
    EXPECT_TRUE(coalescer->didInvokeToolbarButtonForExtensionWithIdentifier("A"));
    EXPECT_FALSE(coalescer->didInvokeToolbarButtonForExtensionWithIdentifier("A"));
    EXPECT_FALSE(coalescer->didInjectScriptForExtensionWithIdentifier(std::nullopt));
    EXPECT_FALSE(coalescer->didInvokeToolbarButtonForExtensionWithIdentifier(std::nullopt));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"inject A", "button A"}));

    scheduler.advance(24h);
    EXPECT_TRUE(coalescer->didInjectScriptForExtensionWithIdentifier("A"));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"inject A", "button A", "reset", "inject A"}));
}

TEST_F(CoalescerFixture, ChangingTheIntervalStartsANewPeriodFromTheChange) {
    coalescer->didInjectScriptForExtensionWithIdentifier("A");
    scheduler.advance(20h);
    coalescer->setResetInterval(10 * 3600);
    scheduler.advance(9h);  // the old period would have ended at 24h
    EXPECT_FALSE(coalescer->didInjectScriptForExtensionWithIdentifier("A"));
    scheduler.advance(1h);
    EXPECT_TRUE(coalescer->didInjectScriptForExtensionWithIdentifier("A"));
}

TEST_F(CoalescerFixture, ItsOwnDelegateRecordsAndAGoneCoalescerStopsItsTimer) {
    coalescer->setDelegate(coalescer);
    EXPECT_TRUE(coalescer->didInjectScriptForExtensionWithIdentifier("A"));
    EXPECT_TRUE(coalescer->didInvokeToolbarButtonForExtensionWithIdentifier("A"));
    coalescer.reset();
    scheduler.advance(48h);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(AvailableAppWithExtensionTests, EqualityAndHashUseOnlyTheTwoIdentifiers) {
    KRTAvailableAppWithExtension store("123", "com.example.App"), sameStore("123", "com.example.App");
    store.setName("One");
    sameStore.setName("Other");
    sameStore.setRequiredTeamID("T1");
    EXPECT_EQ(store, sameStore);
    EXPECT_EQ(store.hash(), sameStore.hash());
    EXPECT_NE(store, KRTAvailableAppWithExtension("123", std::nullopt));
    EXPECT_NE(store, KRTAvailableAppWithExtension("124", "com.example.App"));

    KRTAvailableAppWithExtension desktop(std::nullopt, "com.example.Desk"), sameDesktop(std::nullopt, "com.example.Desk");
    EXPECT_EQ(desktop, sameDesktop);
    EXPECT_EQ(desktop.hash(), 0u);
    EXPECT_EQ(sameDesktop.hash(), 0u);
    EXPECT_EQ(KRTAvailableAppWithExtension(std::nullopt, std::nullopt), KRTAvailableAppWithExtension(std::nullopt, std::nullopt));
    std::unordered_set<KRTAvailableAppWithExtension> set{store, sameStore, desktop, sameDesktop};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
