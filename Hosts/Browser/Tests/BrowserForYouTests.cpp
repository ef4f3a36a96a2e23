/*
 * Runs the For You recommendations against a throwaway profile history and compares the titles and
 * reasons that come back. The fixture leaves one tagged page about hiking in the history; a case
 * then fills the other sources, which are a laptop's tabs, a shared link and recent search
 * results, before it asks once for the list. Those sources are reached through free functions and
 * outlive a fixture, so what a test puts in them has to be taken out again. Two further tests
 * cover a history without topics and a refresh of the devices that fails.
 */
#include <gtest/gtest.h>

#include "Hosts/Browser/BrowserForYou.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Desktop/SearchResults.h"
#include "Outside/LinkSharing/LinkSharing.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/CloudTabs/KRTCloudTabDeviceProvider.h"
#include "Outside/Velloway/History/KRTHistory.h"
#include "Panemoor/ForYou/KRTForYouRecentFarscopeResultsManager.h"

namespace {

using lumora::browser::ForYouItem;
using outside::Value;

// In seconds, the unit addingSeconds takes: -2 * kDay puts a visit 172800 s back.
constexpr double kDay = 86400;

// The parse result is dereferenced unchecked, so pass only literals that are well-formed
// addresses.
outside::URL url(const std::string& text) { return *outside::URL::parse(text); }

struct Case {
    const char* what;
    const char* tabTitle;   // a tab open on the laptop
    const char* sharedURL;  // a link shared with the person, visited two days ago; none: ""
    // Compared as a whole and in order; an empty list means that nothing may be recommended.
    std::vector<std::pair<std::string, std::string>> expected;  // title, reason
    // The default lets the cases without a search leave this last field out.
    const char* searchResultTitle = "";  // the first result of a recent search; none: ""
};

class BrowserForYou : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        history = *KRTHistory::openInProfileFolder(folder / "profile");
        // A page about hiking, visited this morning and tagged with its topic as the context
        // service tags pages.
        ASSERT_TRUE(history->recordVisit(url("https://trails.example/"), "Trails near the lake", outside::dispatch::wallNow().addingSeconds(-3600)).ok());
        // The tag finds its page by address, so this has to be the address of the visit recorded
        // above.
        history->addTagWithIdentifier("Q7", "Hiking", url("https://trails.example/"), 200, [](outside::Status status) { ASSERT_TRUE(status.ok()); });
        // Lets the work queued by the tagging finish, so the topic is in place before a test body
        // asks for recommendations.
        scheduler.runUntilIdle();
    }
    // The history goes away with the fixture, but these three sources do not: a laptop tab or
    // search result left here would turn up in the next case's answer.
    void TearDown() override {
        outside::linksharing::LinkSharingService::setShared(nullptr);
        lumora::browser::browserCloudTabDevices()->setSyncedRemoteCloudTabDevices(lumora::browser::kBrowserCloudTabsProfileIdentifier, {});
        lumora::browser::browserRecentSearchResults()->clearAllResults();
    }

    // Declared first and so destroyed last: the fixture's reference to the history is dropped
    // before its folder is removed, and both go before the clock.
    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    outside::testing::TemporaryDirectory folder;
    std::shared_ptr<KRTHistory> history;
};

TEST_P(BrowserForYou, TheHistorysTopicsFindTabsOfOtherDevicesAndSharedLinks) {
    const Case& c = GetParam();
    // The address is the same in all cases, so the title alone decides whether the tab fits the
    // topic: "Hiking boots, reviewed" does, "Sourdough bread" does not.
    const Value tab(Value::Dictionary{{"Title", Value(c.tabTitle)}, {"URL", Value("https://boots.example/review")}});
    lumora::browser::browserCloudTabDevices()->setSyncedRemoteCloudTabDevices(
        lumora::browser::kBrowserCloudTabsProfileIdentifier,
        KRTCloudTabDeviceProvider::devicesWithDictionaryRepresentations(
            {Value(Value::Dictionary{{"DeviceName", Value("Laptop")}, {"Tabs", Value(Value::Array{tab})}})}));
    if (*c.sharedURL) {
        // The expected title "Hiking with dogs" is given only in this visit, so the recommendation
        // for the link has to take it from the history.
        ASSERT_TRUE(history->recordVisit(url(c.sharedURL), "Hiking with dogs", outside::dispatch::wallNow().addingSeconds(-2 * kDay)).ok());
        auto service = outside::linksharing::LinkSharingService::make();
        service->addHighlights({std::make_shared<outside::linksharing::Highlight>(outside::linksharing::Highlight{"H1", url(c.sharedURL), {}, {{"M1"}}})});
        outside::linksharing::LinkSharingService::setShared(service);
    }
    if (*c.searchResultTitle) {
        auto result = std::make_shared<outside::desktop::search::SearchResult>();
        result->identifier = "result-1";
        result->url = url("https://maps.example/lake");
        result->title.text = c.searchResultTitle;
        result->resultType = 1;
        lumora::browser::browserRecentSearchResults()->appendResultsIfApplicable({result}, false);
    }

    std::optional<std::vector<ForYouItem>> answer;
    lumora::browser::forYouRecommendations(history, folder / "profile", 5, std::chrono::seconds(30), [&](std::vector<ForYouItem> items) { answer = std::move(items); });
    // The 60 virtual seconds are more than the 30 s given to the call, so an answer that comes
    // only when that time is up still counts.
    ASSERT_TRUE(scheduler.runUntil([&] { return answer.has_value(); }, std::chrono::seconds(60))) << c.what;

    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& item : *answer) got.emplace_back(item.title, item.reason);
    EXPECT_EQ(got, c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, BrowserForYou,
    ::testing::Values(Case{"a tab about the topic", "Hiking boots, reviewed", "", {{"Hiking boots, reviewed", "Tab Opened on \u201CLaptop\u201D"}}},
                      Case{"a tab about something else", "Sourdough bread", "", {}},
                      Case{"a shared link about the topic", "Sourdough bread", "https://dogs.example/hikes", {{"Hiking with dogs", ""}}},
                      Case{"a recent search's result about the topic", "Sourdough bread", "", {{"Hiking maps of the lake", "From Recent Search"}}, "Hiking maps of the lake"},
                      Case{"a recent search's result about something else", "Sourdough bread", "", {}, "Bread flour prices"}));

TEST(BrowserForYouWithoutTopics, AHistoryWithoutTopicsAnswersNothingAndOnlyOnce) {
    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    outside::testing::TemporaryDirectory folder;
    auto history = *KRTHistory::openInProfileFolder(folder / "profile");
    int calls = 0;
    std::vector<ForYouItem> items{{"x", "y", "z"}};
    // The list starts with one dummy item, so the final check for an empty list can pass only if
    // the callback really replaced it.
    lumora::browser::forYouRecommendations(history, folder / "profile", 5, std::chrono::seconds(2), [&](std::vector<ForYouItem> answer) {
        ++calls;
        items = std::move(answer);
    });
    // One second past the 2 s limit: an early answer followed by another at the limit would make
    // calls 2.
    scheduler.advance(std::chrono::seconds(3));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(items.empty());
}

}  // namespace

namespace {

TEST(BrowserCloudTabDevices, WithoutTheSyncServiceTheRefreshSaysSoAndTheDevicesStay) {
    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    const auto& devices = lumora::browser::browserCloudTabDevices();
    // The laptop has no "Tabs" entry and still counts as a device, as the size check below
    // expects.
    devices->setSyncedRemoteCloudTabDevices(lumora::browser::kBrowserCloudTabsProfileIdentifier,
                                            KRTCloudTabDeviceProvider::devicesWithDictionaryRepresentations({Value(Value::Dictionary{{"DeviceName", Value("Laptop")}})}));
    std::optional<bool> answered;
    lumora::browser::refreshBrowserCloudTabDevices(std::chrono::seconds(5), [&](bool ok) { answered = ok; });
    // Waits in real time, unlike the tests above, and for longer than the 5 s the refresh is
    // given.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return answered.has_value(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(*answered);
    ASSERT_EQ(devices->syncedRemoteCloudTabDevicesForProfileWithIdentifier(lumora::browser::kBrowserCloudTabsProfileIdentifier).size(), 1u);
    // No TearDown runs for this test, so it empties the shared device list itself.
    devices->setSyncedRemoteCloudTabDevices(lumora::browser::kBrowserCloudTabsProfileIdentifier, {});
}

}  // namespace
