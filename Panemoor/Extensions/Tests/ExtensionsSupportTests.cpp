// The small types around an extension: its website requests that wait for the user, the
// analytics coalescer, the available apps that carry an extension and the extensions export.
#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/Extensions/KRTAvailableAppWithExtension.h"
#include "Panemoor/Extensions/KRTExtensionsAnalyticsEventCoalescer.h"
#include "Panemoor/Extensions/KRTExtensionsExporter.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionMatchPattern.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/Extensions/Tests/ExtensionUseRecordingLogger.h"

using outside::Value;
using namespace std::chrono_literals;

namespace {

// A host's data object, counting the revalidations of its toolbar item.
struct ValidationCountingData : KRTWebExtensionData {
    using KRTWebExtensionData::KRTWebExtensionData;
    // Starts at zero with each new object; the tests set it back between steps to count the
    // revalidations of one call.
    int validations = 0;
    void _validateToolbarItemInAllWindows() override { ++validations; }
};

struct PendingWebsiteRequestsFixture : ::testing::Test {
    // The clock starts at 1000 and moves only when a test advances it. An expiry of zero seconds
    // is therefore still exactly "now" when the requests are walked. It is the first member, so
    // that it is in place before the data object is made.
    outside::dispatch::TestScheduler scheduler{outside::Date{1000}};
    std::shared_ptr<ValidationCountingData> data = KRTWebExtensionData::initWithManifestDictionary<ValidationCountingData>(
        {{"manifest_version", Value(3)}, {"name", Value(std::string("N"))}, {"version", Value(std::string("1"))}}, "com.example.N (T1)",
        outside::UUID::random());
    std::vector<std::string> dispatched;
    // A reference into the data object, so it has to be declared after data: members are
    // initialised in the order of their declaration.
    int& validations = data->validations;

    // A request named `name` expiring `seconds` from the scheduler's now.
    void add(const std::string& name, std::set<std::string> urls, double seconds, std::optional<std::string> api = std::nullopt) {
        // The handler copies the name, since the parameter is gone by the time the request is
        // dispatched. Negative seconds give a request that has already expired when it is added.
        data->addPendingWebsiteRequest({std::move(urls), [this, name] { dispatched.push_back(name); }, std::move(api),
                                        outside::dispatch::wallNow().addingSeconds(seconds)});
    }
};

TEST_F(PendingWebsiteRequestsFixture, ExpiryPassWalksInOrderUpToTheFirstUnexpiredRequest) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::set<std::string>, double>> requests;  // urls, seconds to expiry
        // The walk dispatches a request that has no URLs or whose date is not after now, and stops
        // at the first that is neither. In the last case request 0 is past its date and 1 has no
        // URLs, so both go; 2 has 60 seconds left and ends the walk, so 3 stays although it
        // expired 5 seconds ago.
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
        // Cases share one data object, and some leave requests behind. These are flushed first,
        // and the names their handlers record are cleared afterwards.
        data->dispatchAllPendingWebsiteRequests();
        dispatched.clear();
        for (std::size_t i = 0; i < c.requests.size(); ++i) add(std::to_string(i), c.requests[i].first, c.requests[i].second);
        // Zeroed after the flush above, which itself revalidates the toolbar item.
        validations = 0;
        data->dispatchExpiredPendingWebsiteRequests();
        EXPECT_EQ(dispatched, c.expectedDispatched);
        // One revalidation for the pass as a whole, not one per request, and also when the pass
        // dispatched nothing, as in the third case.
        EXPECT_EQ(validations, 1);
        const auto left = c.requests.size() - c.expectedDispatched.size();
        EXPECT_EQ(data->hasPendingWebsiteRequests(), left > 0);
        // Once the last request has gone there is no list at all rather than an empty one, so a
        // missing list counts as zero.
        EXPECT_EQ(data->websiteRequestsPendingApproval() ? data->websiteRequestsPendingApproval()->size() : 0, left);
    }
}

TEST_F(PendingWebsiteRequestsFixture, PendingURLsAndAPINamesAreTheUnionOfTheRequests) {
    EXPECT_FALSE(data->websiteRequestsPendingApproval());
    data->dispatchExpiredPendingWebsiteRequests();
    EXPECT_EQ(validations, 0);  // nothing to walk without a list

    add("a", {"https://a.example/", "https://b.example/"}, 60, "tabs.executeScript");
    // Shares b.example with the request before it and c.example with the one after, so the five
    // URLs of the three requests come down to three. It names no API and adds nothing to the set
    // of names.
    add("b", {"https://b.example/", "https://c.example/"}, 60);
    add("c", {"https://c.example/"}, 60, "scripting.executeScript");
    EXPECT_EQ(data->urlsPendingApproval(), (std::set<std::string>{"https://a.example/", "https://b.example/", "https://c.example/"}));
    EXPECT_EQ(data->apiNamesPendingApproval(), (std::set<std::string>{"scripting.executeScript", "tabs.executeScript"}));
}

TEST_F(PendingWebsiteRequestsFixture, OnlyAnAllHostsPatternDispatchesEverything) {
    add("a", {"https://a.example/"}, 60);
    add("b", {"https://b.example/"}, 60);
    // This pattern matches the one URL of request "a", and still nothing is dispatched or
    // revalidated: matching a request's site is not enough here. Answers for particular sites go
    // through dispatchPendingWebsiteRequestsForURLs.
    data->dispatchPendingWebsiteRequestsMatchingOriginPatterns({KRTWebExtensionMatchPattern::matchPatternWithString("*://a.example/*")});
    EXPECT_TRUE(dispatched.empty());
    EXPECT_EQ(validations, 0);

    data->dispatchPendingWebsiteRequestsMatchingOriginPatterns({KRTWebExtensionMatchPattern::matchPatternWithString("<all_urls>")});
    EXPECT_EQ(dispatched, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(data->websiteRequestsPendingApproval());
    EXPECT_EQ(validations, 1);

    // With no list at all, dispatching everything still revalidates the toolbar item.
    data->dispatchAllPendingWebsiteRequests();
    // Still two: the requests left the list when they were dispatched, so their handlers do not
    // run again.
    EXPECT_EQ(dispatched.size(), 2u);
    EXPECT_EQ(validations, 2);
}

TEST_F(PendingWebsiteRequestsFixture, AnAnswerForSomeSitesDispatchesOnlyTheRequestsItCovers) {
    add("a", {"https://a.example/"}, 60);
    // A request counts as covered when the answer names all of its URLs, so this one needs both
    // sites.
    add("ab", {"https://a.example/", "https://b.example/"}, 60);
    add("a-again", {"https://a.example/"}, 60);
    data->dispatchPendingWebsiteRequestsForURLs({"https://c.example/"});
    EXPECT_TRUE(dispatched.empty());
    EXPECT_EQ(validations, 0);
    data->dispatchPendingWebsiteRequestsForURLs({"https://a.example/"});
    // The uncovered "ab" between them is passed over and does not end the walk, unlike an
    // unexpired request in the expiry pass. The two handlers share one revalidation.
    EXPECT_EQ(dispatched, (std::vector<std::string>{"a", "a-again"}));
    EXPECT_EQ(validations, 1);
    EXPECT_EQ(data->urlsPendingApproval(), (std::set<std::string>{"https://a.example/", "https://b.example/"}));
    // Answers do not add up. a.example was already answered above, yet "ab" kept both of its URLs
    // pending, so this answer has to name both again.
    data->dispatchPendingWebsiteRequestsForURLs({"https://a.example/", "https://b.example/"});
    EXPECT_FALSE(data->websiteRequestsPendingApproval());
}

TEST_F(PendingWebsiteRequestsFixture, WithoutAPrompterNothingIsAllowed) {
    std::optional<std::pair<std::set<std::string>, std::optional<outside::Date>>> answer;
    data->promptForAccessToURLs({"https://a.example/"}, nullptr,
                                [&](std::set<std::string> allowed, std::optional<outside::Date> expiry) { answer.emplace(allowed, expiry); });
    // The scheduler was not run, so the completion handler was called before promptForAccessToURLs
    // returned. The answer is an empty set without an expiry date, and the request is not kept
    // waiting for a later one.
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->first.empty());
    EXPECT_FALSE(answer->second);
    EXPECT_FALSE(data->hasPendingWebsiteRequests());
}

TEST(PendingSiteAccessTimeout, IsAMinuteUnlessTheDebugKeySaysOtherwise) {
    outside::testing::TemporaryDirectory dir;
    auto defaults = outside::Defaults::makeUnshared("com.example.Timeout", dir / "Preferences");
    ASSERT_TRUE(defaults);
    struct Case {
        std::optional<double> stored;
        double expected;
    };
    // The order matters, as the cases share one defaults object: the unset case must come before
    // anything is stored. A stored 0 gives 60 just as a missing value does, while other values,
    // negative ones included, are passed through unchanged.
    for (const Case& c : {Case{std::nullopt, 60}, Case{0, 60}, Case{5, 5}, Case{-3, -3}}) {
        if (c.stored) (*defaults)->setDouble(*c.stored, KRTDebugExtensionSiteAccessTimeoutIntervalKey);
        // The -99 is only a label in the failure message for the case with nothing stored.
        EXPECT_EQ(KRTWebExtensionsController::pendingSiteAccessTimeoutInterval(**defaults), c.expected) << c.stored.value_or(-99);
    }
}

TEST_F(PendingWebsiteRequestsFixture, AHandlerThatAddsARequestKeepsIt) {
    // This request has no URLs, so the pass dispatches it whatever its date, and its handler adds
    // another while the pass is still running. The new one must be in the list afterwards, so the
    // pass may not write back or clear a list it took before calling the handlers. Having a URL
    // and a minute left, the late request is not dispatched itself.
    data->addPendingWebsiteRequest({{}, [this] { add("late", {"https://late.example/"}, 60); }, std::nullopt, outside::Date{}});
    data->dispatchExpiredPendingWebsiteRequests();
    ASSERT_TRUE(data->hasPendingWebsiteRequests());
    EXPECT_EQ(data->urlsPendingApproval(), (std::set<std::string>{"https://late.example/"}));
}

// Sites granted, or a grant of a site taken back, change what the toolbar item offers, so it is
// revalidated; denials and API permissions leave it alone.
TEST_F(PendingWebsiteRequestsFixture, SiteGrantsAndTheirRemovalRevalidateTheToolbarItem) {
    const KRTWebExtensionMatchPatternSet site{KRTWebExtensionMatchPattern::matchPatternWithString("https://a.example/*")};
    // A pattern that did not parse would be null, and the cases below would then say nothing about
    // sites.
    ASSERT_TRUE(*site.begin());
    struct Case {
        const char* name;
        std::function<void()> change;
        int validations;
    };
    // The cases run as one sequence on the same data object, each removal undoing the step before
    // it. The second and fourth make the same call: the second finds a grant and counts 1, the
    // fourth finds only a denial and counts 0.
    const Case cases[] = {
        {"site granted", [&] { data->grantPermissions({}, site, std::nullopt); }, 1},
        {"granted site removed", [&] { data->removeGrantedPermissions({}, site, false); }, 1},
        {"site denied", [&] { data->revokePermissions({}, site, std::nullopt); }, 0},
        {"denied site removed", [&] { data->removeGrantedPermissions({}, site, false); }, 0},
        {"permission granted", [&] { data->grantPermissions({"tabs"}, {}, std::nullopt); }, 0},
        {"granted permission removed", [&] { data->removeGrantedPermissions({"tabs"}, {}, false); }, 0},
    };
    for (const auto& c : cases) {
        validations = 0;
        c.change();
        EXPECT_EQ(validations, c.validations) << c.name;
    }
}

// A stored grant expires only once its end lies strictly before now: one that ends exactly now
// or later is still in force, so its disappearance is an external change (brought back and
// taken away again), while one that ended a moment ago is not.
TEST_F(PendingWebsiteRequestsFixture, AStoredGrantExpiresOnlyWhenItEndedBeforeNow) {
    const auto site = KRTWebExtensionMatchPattern::matchPatternWithString("https://a.example/*");
    ASSERT_TRUE(site);
    // Taken once and used for all three ends. The scheduler's clock stands still, so the call
    // below sees the same instant and the middle case is truly on the boundary.
    const auto now = outside::dispatch::wallNow();
    struct Case {
        const char* name;
        outside::Date end;
        int validations;
    };
    for (const auto& c : {Case{"ended a moment ago", now.addingSeconds(-1), 0}, Case{"ends exactly now", now, 1},
                          Case{"ends later", now.addingSeconds(60), 1}}) {
        validations = 0;
        // The first argument maps the sites granted before to the end of their grant. The data
        // object holds no grant for the site, so each case looks like a grant that has vanished.
        // With an end at 999 against a now of 1000 it simply ran out, and nothing is revalidated;
        // at 1000 or 1060 it was still in force.
        data->previouslyGrantedPermissionOriginsMayHaveBeenChangedExternally({{site, c.end}}, {});
        EXPECT_EQ(validations, c.validations) << c.name;
        EXPECT_TRUE(data->grantedPermissionOrigins().empty()) << c.name;
    }
}

struct RecordingCoalescerDelegate : KRTExtensionsAnalyticsEventCoalescerDelegate {
    // The three callbacks write to one list, so a test can check their order as well as their
    // number.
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
    // Comes before the coalescer, so that the timer for the end of a period is set on this
    // scheduler and advance() can fire it.
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<KRTExtensionsAnalyticsEventCoalescer> coalescer = KRTExtensionsAnalyticsEventCoalescer::make();
    std::shared_ptr<RecordingCoalescerDelegate> delegate = std::make_shared<RecordingCoalescerDelegate>();
    CoalescerFixture() { coalescer->setDelegate(delegate); }
};

TEST_F(CoalescerFixture, ReportsTheFirstEventOfEachKindOncePerPeriod) {
    // In seconds: 86400 is the 24 hours that the test later advances by.
    EXPECT_EQ(coalescer->resetInterval(), 86400);
    EXPECT_TRUE(coalescer->didInjectScriptForExtensionWithIdentifier("A"));
    EXPECT_FALSE(coalescer->didInjectScriptForExtensionWithIdentifier("A"));
    // Scripts and toolbar buttons are tracked apart, so the button of "A" is new although a script
    // of "A" has been reported. Returning true goes together with one call to the delegate, and
    // false with none.
    EXPECT_TRUE(coalescer->didInvokeToolbarButtonForExtensionWithIdentifier("A"));
    EXPECT_FALSE(coalescer->didInvokeToolbarButtonForExtensionWithIdentifier("A"));
    // A missing identifier is neither reported nor remembered.
    EXPECT_FALSE(coalescer->didInjectScriptForExtensionWithIdentifier(std::nullopt));
    EXPECT_FALSE(coalescer->didInvokeToolbarButtonForExtensionWithIdentifier(std::nullopt));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"inject A", "button A"}));

    // The end of the period empties what was remembered and tells the delegate, so "reset" stands
    // before the second "inject A".
    scheduler.advance(24h);
    EXPECT_TRUE(coalescer->didInjectScriptForExtensionWithIdentifier("A"));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"inject A", "button A", "reset", "inject A"}));
}

TEST_F(CoalescerFixture, ChangingTheIntervalStartsANewPeriodFromTheChange) {
    coalescer->didInjectScriptForExtensionWithIdentifier("A");
    scheduler.advance(20h);
    // The new period is 10 hours from here, at 20h, and so ends at 30h. At 29h "A" is still
    // remembered, which also shows that the change itself did not forget it; an hour later it is
    // reported again.
    coalescer->setResetInterval(10 * 3600);
    scheduler.advance(9h);  // the old period would have ended at 24h
    EXPECT_FALSE(coalescer->didInjectScriptForExtensionWithIdentifier("A"));
    scheduler.advance(1h);
    EXPECT_TRUE(coalescer->didInjectScriptForExtensionWithIdentifier("A"));
}

TEST_F(CoalescerFixture, ItsOwnDelegateReportsToTheSharedAnalyticsLoggerAndAGoneCoalescerStopsItsTimer) {
    auto logger = std::make_shared<ExtensionUseRecordingLogger>();
    KRTAnalyticsLogger::setSharedLogger(logger);
    // The coalescer is its own delegate here and can still be destroyed by the reset below, so it
    // does not keep its delegate alive. The fixture holds the recording delegate itself for the
    // same reason.
    coalescer->setDelegate(coalescer);
    EXPECT_TRUE(coalescer->didInjectScriptForExtensionWithIdentifier("A"));
    EXPECT_FALSE(coalescer->didInjectScriptForExtensionWithIdentifier("A"));
    EXPECT_TRUE(coalescer->didInvokeToolbarButtonForExtensionWithIdentifier("A"));
    // The shared logger is set for the whole process, so it is taken out again before the results
    // are checked.
    KRTAnalyticsLogger::setSharedLogger(nullptr);
    EXPECT_EQ(logger->reports, (std::vector<std::string>{"script A", "button A"}));
    coalescer.reset();
    scheduler.advance(48h);
    // A timer that outlived the coalescer would set itself again at the end of each period and
    // still be pending after two days.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(AvailableAppWithExtensionTests, EqualityAndHashUseOnlyTheTwoIdentifiers) {
    KRTAvailableAppWithExtension store("123", "com.example.App"), sameStore("123", "com.example.App");
    store.setName("One");
    sameStore.setName("Other");
    // Name and team differ or are missing on one side, yet the two stay equal. Whoever adds a
    // field to the equality has to change the hash with care, as equal apps must keep equal
    // hashes.
    sameStore.setRequiredTeamID("T1");
    EXPECT_EQ(store, sameStore);
    EXPECT_EQ(store.hash(), sameStore.hash());
    EXPECT_NE(store, KRTAvailableAppWithExtension("123", std::nullopt));
    EXPECT_NE(store, KRTAvailableAppWithExtension("124", "com.example.App"));

    KRTAvailableAppWithExtension desktop(std::nullopt, "com.example.Desk"), sameDesktop(std::nullopt, "com.example.Desk");
    EXPECT_EQ(desktop, sameDesktop);
    // Without a store identifier the hash is 0 whatever the bundle identifier is. Such apps share
    // a bucket in a hash set and are told apart by equality alone.
    EXPECT_EQ(desktop.hash(), 0u);
    EXPECT_EQ(sameDesktop.hash(), 0u);
    EXPECT_EQ(KRTAvailableAppWithExtension(std::nullopt, std::nullopt), KRTAvailableAppWithExtension(std::nullopt, std::nullopt));
    std::unordered_set<KRTAvailableAppWithExtension> set{store, sameStore, desktop, sameDesktop};
    // Four go in and two stay: one for the store app with identifier 123, one for the desktop app.
    EXPECT_EQ(set.size(), 2u);
}

TEST(ExtensionsExporterTests, EntriesHoldOnlyWhatWasGiven) {
    struct Case {
        const char* name;
        std::optional<std::string> developer, store, otherExtension, otherApp;
        // What was not given is left out altogether, not written as null, and marketplaceLookup
        // appears only when it has something to hold. The text can be compared as it is because
        // the keys are in alphabetical order.
        std::string expectedJSON;
    };
    const Case cases[] = {
        {"names only", {}, {}, {}, {}, R"j({"composedIdentifier":"com.example.E (T1)","displayName":"E"})j"},
        {"store identifier only", {}, "123", {}, {},
         R"j({"composedIdentifier":"com.example.E (T1)","displayName":"E","marketplaceLookup":{"storeIdentifier":"123"}})j"},
        {"everything", "Dev", "123", "com.example.m.E", "com.example.m.App",
         R"j({"composedIdentifier":"com.example.E (T1)","developerName":"Dev","displayName":"E","marketplaceLookup":)j"
         R"j({"kelvoOSAppBundleIdentifier":"com.example.m.App","kelvoOSExtensionBundleIdentifier":"com.example.m.E","storeIdentifier":"123"}})j"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = KRTExtensionsExporter::extensionDataWithDisplayName("E", c.developer, "com.example.E (T1)", c.store, c.otherExtension, c.otherApp);
        EXPECT_EQ(*outside::json::encode(Value(entry)), c.expectedJSON);
    }
}

TEST(ExtensionsExporterTests, WritesTheEntriesInOrderAndReportsOnlyFileErrors) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    // A missing parent folder is noticed when the exporter is made, before there are any entries
    // to lose.
    EXPECT_FALSE(KRTExtensionsExporter::initWithURL(dir / "missing" / "export.json"));

    auto exportList = [&](const std::filesystem::path& url, std::vector<Value> entries) {
        auto exporter = KRTExtensionsExporter::initWithURL(url);
        EXPECT_TRUE(exporter);
        // The outer optional tells whether the completion handler has run, the inner one holds its
        // error. A successful export thus comes back from this helper as nullopt.
        std::optional<std::optional<outside::Error>> result;
        (*exporter)->exportExtensionDictionaries(std::move(entries), [&](std::optional<outside::Error> error) { result = std::move(error); });
        EXPECT_FALSE(result);  // nothing is written on the caller's thread
        scheduler.runUntilIdle();
        EXPECT_TRUE(result);
        return result.value_or(std::nullopt);
    };
    auto readExport = [&](const std::filesystem::path& url) {
        auto data = outside::readFile(url, 1 << 20);
        return *outside::json::decode(std::string(data->begin(), data->end()));
    };

    EXPECT_FALSE(exportList(dir / "empty.json", {}));
    const auto empty = readExport(dir / "empty.json");
    // An export of nothing still writes a full file, with an empty array under "extensions".
    EXPECT_EQ(empty.asDictionary()->at("extensions"), Value(Value::Array{}));
    EXPECT_EQ(empty.asDictionary()->at("dataType"), Value(std::string("extensions")));

    auto a = KRTExtensionsExporter::extensionDataWithDisplayName("A", {}, "a (T)", {}, {}, {});
    auto b = KRTExtensionsExporter::extensionDataWithDisplayName("B", {}, "b (T)", {}, {}, {});
    // The entry that is not a dictionary is skipped and the export still succeeds. B is given
    // before A and stays there, so the entries are not sorted.
    EXPECT_FALSE(exportList(dir / "two.json", {Value(b), Value(std::string("not an entry")), Value(a)}));
    EXPECT_EQ(readExport(dir / "two.json").asDictionary()->at("extensions"), Value(Value::Array{Value(b), Value(a)}));

    // What went wrong is logged without the file's path, which is the user's.
    std::vector<std::string> lines;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        if (record.category == "Export") lines.push_back(record.message);
    });
    // A folder at the target path makes the last step fail, when the finished file is to take its
    // place. Making the exporter still works, since the parent folder exists.
    std::filesystem::create_directory(dir / "taken");
    // The number 3 is no entry and gives the first log line; the folder in the way gives the
    // second. Only the latter is reported as an error to the caller, as the skipped string above
    // showed.
    EXPECT_TRUE(exportList(dir / "taken", {Value(a), Value(3)}));
    // The sink refers to the local list, so it is removed before the assertions, one of which can
    // leave the test early.
    outside::log::setSinkForTesting(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("Failed to serialize extensions entry: ")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("Failed to finalize extensions export: ")) << lines[1];
    EXPECT_EQ(lines[1].find(dir.path().string()), std::string::npos) << lines[1];
}

}  // namespace

namespace {

TEST(WebExtensionCapabilities, FollowTheManifestAndItsVersion) {
    struct Case {
        const char* manifest;
        // An action counts only in version 3, browser and page actions only in version 2, and
        // there a browser action wins over a page action, as in the second case. A value of the
        // wrong type counts as absent: the devtools page 4 and the action that is a string both
        // give false.
        bool action, browserAction, pageAction, devTools;
        // The page may come from options_page or from the page in options_ui. The path is joined
        // straight to the base URI, so the leading slash of "/settings.html" is dropped.
        const char* options;  // the page's path under the base URI, none without one
    } cases[] = {
        {R"({"manifest_version": 3, "action": {}, "browser_action": {}})", true, false, false, false, nullptr},
        {R"({"manifest_version": 2, "action": {}, "browser_action": {}, "page_action": {}})", false, true, false, false, nullptr},
        {R"({"manifest_version": 2, "page_action": {}, "devtools_page": "tools.html"})", false, false, true, true, nullptr},
        {R"({"manifest_version": 3, "page_action": {}, "devtools_page": 4, "options_page": "/settings.html"})", false, false, false, false, "settings.html"},
        {R"({"manifest_version": 3, "action": "not a dictionary", "options_ui": {"page": "o.html"}})", false, false, false, false, "o.html"},
    };
    for (const auto& c : cases) {
        auto manifest = outside::json::decode(c.manifest);
        ASSERT_TRUE(manifest && manifest->asDictionary());
        auto dictionary = *manifest->asDictionary();
        // Name and version are filled in here so that each case's manifest shows just what it is
        // about.
        dictionary["name"] = Value(std::string("N"));
        dictionary["version"] = Value(std::string("1"));
        auto data = KRTWebExtensionData::initWithManifestDictionary(dictionary, "com.example.N (T1)", outside::UUID::random());
        ASSERT_TRUE(data);
        const auto label = std::string(c.manifest);
        EXPECT_EQ(data->hasAction(), c.action) << label;
        EXPECT_EQ(data->hasBrowserAction(), c.browserAction) << label;
        EXPECT_EQ(data->hasPageAction(), c.pageAction) << label;
        EXPECT_EQ(data->hasDevTools(), c.devTools) << label;
        EXPECT_EQ(data->optionsPageURL(), c.options ? std::optional(data->baseURI() + c.options) : std::nullopt) << label;
        // With no tab given, a toolbar item is due exactly when the extension has one of the three
        // kinds of action.
        EXPECT_EQ(data->shouldShowToolbarItemForTab(nullptr), c.action || c.browserAction || c.pageAction) << label;
    }
}

TEST(WebExtensionCapabilities, StorageWebsiteSettingsAndTheStoredRequests) {
    auto manifest = outside::json::decode(R"({"manifest_version": 3, "name": "N", "version": "1", "permissions": ["unlimitedStorage", "tabs"],
        "host_permissions": ["https://*.example.com/*"]})");
    auto data = KRTWebExtensionData::initWithManifestDictionary(*manifest->asDictionary(), "com.example.N (T1)", outside::UUID::random());
    ASSERT_TRUE(data);
    // The manifest asks for unlimitedStorage, but asking is not enough: the answer turns true only
    // after the grant on the next line.
    EXPECT_FALSE(data->hasStorage());
    data->grantPermissions({"unlimitedStorage"}, {}, std::nullopt);
    EXPECT_TRUE(data->hasStorage());
    // Listed in the websites settings as soon as it asks for a site; one asking for none is not.
    EXPECT_TRUE(data->shouldShowInWebsitePreferences());
    auto siteless = KRTWebExtensionData::initWithManifestDictionary(
        {{"manifest_version", Value(3)}, {"name", Value(std::string("S"))}, {"version", Value(std::string("1"))}}, "com.example.S (T1)",
        outside::UUID::random());
    EXPECT_FALSE(siteless->shouldShowInWebsitePreferences());

    // The previous state is carried over and added to, so "Enabled" is still there next to the two
    // new lists.
    auto state = data->extensionStateWithPreviousState({{"Enabled", Value(true)}});
    EXPECT_EQ(state["Enabled"], Value(true));
    // The list holds what the manifest asks for, not what was granted: "tabs" is in it although
    // only unlimitedStorage was granted. It is sorted, whereas the manifest names unlimitedStorage
    // first.
    EXPECT_EQ(state["Permissions"], Value(Value::Array{Value(std::string("tabs")), Value(std::string("unlimitedStorage"))}));
    EXPECT_EQ(state["AccessibleOrigins"], Value(Value::Array{Value(std::string("https://*.example.com/*"))}));
}

}  // namespace
