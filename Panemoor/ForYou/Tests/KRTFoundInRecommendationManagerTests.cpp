/*
 * Covers how links suggested by other apps become recommendations. Most tests hand suggestions
 * straight to the static conversion, which filters by app, time and URL and keeps one link per
 * document. Others go through a manager instance, which queries a suggestion service and answers
 * on its own queue once the scheduler runs. Times are offsets from a fixed local noon that is also
 * the scheduler's starting time, apart from the midnight and listening tests. Tests that install a
 * shared service remove it again at the end, as it is global state.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Panemoor/ForYou/KRTFoundInRecommendationManager.h"

using outside::desktop::FoundInURLSuggestion;
using Source = KRTForYouLinkRecommendationSource;

namespace {

// Noon, local time, on a fixed day: reminders are judged by their local hour.
outside::Date localNoon() {
    std::tm noon{};
    noon.tm_year = 127;
    noon.tm_mon = 2;
    noon.tm_mday = 10;
    noon.tm_hour = 12;
    // Lets mktime work out whether summer time applies; a fixed value could shift noon by an hour
    // in some time zones.
    noon.tm_isdst = -1;
    return outside::Date::fromUnixSeconds(static_cast<double>(std::mktime(&noon)));
}

const char* kCalendar = "com.zantic.Calendar";
const char* kReminders = "com.zantic.Reminders";

// `fromNow` is in seconds relative to noon, negative for the past, and nullopt leaves the document
// undated. Documents last 1800 seconds. Suggestions that keep the default `document` count as the
// same document, so tests expecting several results must name them apart.
FoundInURLSuggestion suggestion(const char* app, const std::string& url, std::optional<double> fromNow, std::string document = "doc") {
    FoundInURLSuggestion s;
    s.bundleIdentifier = app;
    s.url = outside::URL::parse(url);
    s.documentIdentifier = std::move(document);
    s.documentTitle = "Standup";
    s.title = "Link";
    if (fromNow) s.documentDate = localNoon().addingSeconds(*fromNow);
    s.documentTimeInterval = 1800;
    return s;
}

class FoundInTest : public ::testing::Test {
protected:
    // The conversion takes no clock argument; it sees this start time as the current time, which
    // makes the offsets in the suggestions exact.
    outside::dispatch::TestScheduler scheduler{localNoon()};

    std::vector<KRTForYouLinkRecommendationPtr> convert(const std::vector<FoundInURLSuggestion>& suggestions) {
        return KRTFoundInRecommendationManager::_linkRecommendationsFromSGSuggestions(suggestions, nullptr);
    }
};

}  // namespace

TEST_F(FoundInTest, OnlyTimelyCalendarAndReminderLinksBecomeRecommendations) {
    // Events are kept from shortly before their start until their end. At -600 an event of 1800
    // seconds has 1200 left, while at -1860 it has been over for 60. Reminders have a wider lead,
    // as 1800 seconds ahead is accepted where an event at 900 is not. The last two rows are due
    // right now, so only their app can rule them out.
    struct Case {
        const char* name;
        const char* app;
        std::optional<double> fromNow;
        bool kept;
    } cases[] = {
        {"event in 15 minutes", kCalendar, 900, false},
        {"event in 5 minutes", kCalendar, 300, true},
        {"event under way", kCalendar, -600, true},
        {"event ended a minute ago", kCalendar, -1860, false},
        {"reminder in 30 minutes", kReminders, 1800, true},
        {"reminder due 2 hours ago", kReminders, -7200, false},
        {"messages link", "com.zantic.Messages", 0, false},
        {"unknown app", "com.example.notes", 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convert({suggestion(c.app, "https://meet.example/room", c.fromNow)}).size(), c.kept ? 1u : 0u) << c.name;
    }
}

TEST(FoundInMidnightTest, AReminderDueAtMidnightHasNoTimeAndIsNeverRecommended) {
    // Half an hour before midnight: a reminder due at 00:00 is as near as one due at 00:01.
    outside::dispatch::TestScheduler scheduler(localNoon().addingSeconds(11.5 * 3600));
    // `fromNow` counts from 23:30 here, while suggestion() counts from noon, hence the added 11.5
    // hours. 1800 lands exactly on 00:00 and 1860 on 00:01.
    auto dueAt = [](double fromNow) {
        return KRTFoundInRecommendationManager::_linkRecommendationsFromSGSuggestions(
                   {suggestion(kReminders, "https://shop.example/", 11.5 * 3600 + fromNow)}, nullptr)
            .size();
    };
    EXPECT_EQ(dueAt(1800), 0u);
    EXPECT_EQ(dueAt(1860), 1u);
}

TEST_F(FoundInTest, LinksMustBeWebPagesOnNamedHosts) {
    // The reminder is due in ten minutes, so time never decides these cases. Besides the scheme,
    // literal IPv4 and IPv6 addresses rule a link out.
    struct Case {
        const char* url;
        bool kept;
    } cases[] = {
        {"https://meet.example/room", true}, {"http://meet.example/", true}, {"ftp://meet.example/file", false},
        {"https://192.168.1.4/room", false}, {"https://[::1]/room", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convert({suggestion(kReminders, c.url, 600)}).size(), c.kept ? 1u : 0u) << c.url;
    }
}

TEST_F(FoundInTest, OneDocumentKeepsTheLinkWithTheLongerPathOnItsHost) {
    // Length is not counted in characters: "/other" is longer than "/team" by one, yet the first
    // link stays. "/team/room" goes a level deeper and wins. A deeper path on another host does
    // not replace the first link.
    struct Case {
        const char* second;
        const char* kept;
    } cases[] = {
        {"https://meet.example/team/room", "https://meet.example/team/room"},
        {"https://meet.example/other", "https://meet.example/team"},
        {"https://elsewhere.example/a/b/c", "https://meet.example/team"},
    };
    for (const auto& c : cases) {
        auto result = convert({suggestion(kCalendar, "https://meet.example/team", 0), suggestion(kCalendar, c.second, 0)});
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result[0]->pageURL().absoluteString(), c.kept) << c.second;
    }
}

TEST_F(FoundInTest, RecommendationsCarryTheirSourceTitleFootnoteAndDocument) {
    auto untitled = suggestion(kReminders, "https://shop.example/list#top", 600, "rem-1");
    untitled.documentTitle.reset();
    untitled.title.clear();
    // An event without a document title is dropped, although its link title is still "Link". The
    // reminder above has neither title and is kept with an empty one.
    auto untitledEvent = suggestion(kCalendar, "https://meet.example/", 0, "cal-2");
    untitledEvent.documentTitle.reset();

    // Distinct document identifiers keep the two calendar links on the same host from being merged
    // as one document.
    auto result = convert({suggestion(kCalendar, "https://meet.example/room", 0, "cal-1"), untitled, untitledEvent});
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0]->source(), Source::KRTForYouLinkRecommendationSourceFoundInCalendar);
    EXPECT_EQ(result[0]->title(), "Standup");
    EXPECT_EQ(result[0]->footnote(), "From Calendar");
    EXPECT_EQ(result[0]->sourceID(), "cal-1");
    EXPECT_EQ(result[0]->bundleIdentifier(), kCalendar);
    EXPECT_EQ(result[0]->lastSeenDate(), localNoon());
    EXPECT_EQ(result[1]->source(), Source::KRTForYouLinkRecommendationSourceFoundInReminders);
    EXPECT_EQ(result[1]->title(), "");
    EXPECT_EQ(result[1]->footnote(), "From Reminders");
    // The fragment "#top" is removed from the page URL.
    EXPECT_EQ(result[1]->pageURL().absoluteString(), "https://shop.example/list");
}

TEST_F(FoundInTest, BundleIdentifiersCompareExactlyExceptReminders) {
    EXPECT_EQ(KRTFoundInRecommendationManager::foundInSourceFromBundleIdentifier("com.zantic.Calendar"), KRTFoundInSource::calendar);
    EXPECT_EQ(KRTFoundInRecommendationManager::foundInSourceFromBundleIdentifier("com.zantic.calendar"), KRTFoundInSource::none);
    EXPECT_EQ(KRTFoundInRecommendationManager::foundInSourceFromBundleIdentifier("COM.ZANTIC.REMINDERS"), KRTFoundInSource::reminders);
    EXPECT_TRUE(KRTFoundInRecommendationManager::isBundleIdentifierFromMessages("com.zantic.MobileMessages"));
}

TEST_F(FoundInTest, ARequestAsksTheServiceForTodaysLinksAndAnswersOnTheManagersQueue) {
    auto service = std::make_shared<outside::desktop::FoundInSuggestionService>();
    outside::desktop::FoundInSuggestionService::setShared(service);
    auto mail = suggestion("com.zantic.Mail", "https://mail.example/", 0, "mail");
    // Only the calendar link should survive: the mail link comes from another app, and the old
    // reminder is dated a full day back.
    service->reportSuggestions({suggestion(kCalendar, "https://meet.example/room", 0), mail,
                                suggestion(kReminders, "https://old.example/", -86400, "old")});

    auto manager = KRTFoundInRecommendationManager::make();
    std::optional<std::optional<std::vector<KRTForYouLinkRecommendationPtr>>> answer;
    std::string queueLabel;
    manager->recentRecommendationsWithCompletionHandler([&](auto result) {
        answer = std::move(result);
        // The label is taken inside the handler, as the manager's queue is current only while the
        // handler runs.
        queueLabel = outside::dispatch::Queue::current()->label();
    });
    scheduler.runUntilIdle();
    ASSERT_TRUE(answer && *answer);
    ASSERT_EQ((*answer)->size(), 1u);
    EXPECT_EQ((**answer)[0]->pageURL().host(), "meet.example");
    EXPECT_EQ(queueLabel, "com.zantic.Lumora.FoundInRecommendationManager.internalQueue");
    outside::desktop::FoundInSuggestionService::setShared(nullptr);
}

TEST_F(FoundInTest, AManagerGoneBeforeTheAnswerAnswersNone) {
    auto manager = KRTFoundInRecommendationManager::make();
    std::optional<std::optional<std::vector<KRTForYouLinkRecommendationPtr>>> answer;
    manager->recentRecommendationsWithCompletionHandler([&](auto result) { answer = std::move(result); });
    // Drops the test's reference while the request is still pending. The handler must run all the
    // same, with no list, so that a caller is not left waiting.
    manager.reset();
    scheduler.runUntilIdle();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
}

TEST(FoundInListeningTest, ServiceChangesArePostedOnTheMainQueueWhileListening) {
    outside::dispatch::TestScheduler scheduler;
    auto service = std::make_shared<outside::desktop::FoundInSuggestionService>();
    auto manager = KRTFoundInRecommendationManager::make();
    int posts = 0;
    // Passing the manager as the object limits the observer to posts about this instance.
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
        KRTFoundInRecommendationManagerDidUpdateSuggestionsNotification, manager.get(), nullptr, [&](const outside::Notification&) {
            EXPECT_TRUE(outside::dispatch::Queue::main()->isCurrent());
            ++posts;
        });
    manager->beginListeningForURLSuggestionChanges();
    // Beginning twice must neither double the posts nor require a second stop.
    manager->beginListeningForURLSuggestionChanges();
    service->reportSuggestions({});
    // Waits in real time for up to ten seconds, since the post need not be due on the scheduler's
    // own clock.
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return posts == 1; }, std::chrono::seconds(10)));

    manager->stopListeningForURLSuggestionChanges();
    service->reportSuggestions({});
    scheduler.runUntilIdle();
    // Catches a post sent after stopping, and also a late duplicate caused by the second begin.
    EXPECT_EQ(posts, 1);
}

namespace {

// A service without the ranged query, or one that fails.
class LimitedService : public outside::desktop::FoundInSuggestionService {
public:
    bool ranged = false;
    bool fails = false;
    std::size_t askedLimit = 0;
    bool offersRangedQuery() const override { return ranged; }
    void recentURLsWithLimit(std::size_t limit, Completion completion) override {
        // Recorded before the failure branch, so the limit can be checked whether or not the query
        // succeeds.
        askedLimit = limit;
        // Fails by calling back at once with no list and an error.
        if (fails) return completion(std::nullopt, outside::Error::withDescription("test", 1, "unavailable"));
        FoundInSuggestionService::recentURLsWithLimit(limit, std::move(completion));
    }
};

}  // namespace

TEST_F(FoundInTest, WithoutTheRangedQueryTheNewestLinksAreAskedForAndAFailureAnswersNone) {
    auto service = std::make_shared<LimitedService>();
    outside::desktop::FoundInSuggestionService::setShared(service);
    auto link = suggestion(kReminders, "https://shop.example/", 600);
    link.receivedAt = localNoon();
    service->reportSuggestions({link});
    auto manager = KRTFoundInRecommendationManager::make();
    // The same manager and reported link serve both rounds, so the second one shows that a failure
    // gives no list even after an earlier success.
    for (bool fails : {false, true}) {
        service->fails = fails;
        std::optional<std::optional<std::vector<KRTForYouLinkRecommendationPtr>>> answer;
        manager->recentRecommendationsWithCompletionHandler([&](auto result) { answer = std::move(result); });
        scheduler.runUntilIdle();
        ASSERT_TRUE(answer);
        EXPECT_EQ(service->askedLimit, 64u);
        // Looks at the inner optional; the assertion above has already shown that the handler ran.
        EXPECT_EQ(answer->has_value(), !fails);
        if (!fails) EXPECT_EQ((*answer)->size(), 1u);
    }
    outside::desktop::FoundInSuggestionService::setShared(nullptr);
}
