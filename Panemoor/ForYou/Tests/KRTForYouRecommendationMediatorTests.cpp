/*
 * Checks the mediator from gathering to announcement: topics are reduced, the sources are asked
 * and given a limited time, banned sites are removed, titles for message links are filled in, and
 * changes are posted as notifications. TestMediator replaces the sources, the image fetch and the
 * message metadata, so the mediator's own steps run on prepared answers. Work and time-outs run on
 * the scheduler's clock, except where a test waits in real time. The shared continuation service
 * must be set before a mediator is made and removed after it is gone. Some tests touch
 * process-wide settings and restore them.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTSharedFeatureAvailability.h"
#include "Outside/Velloway/ForYou/KRTForYouConstants.h"
#include "Panemoor/ForYou/KRTForYouDataSourceWeightManager.h"
#include "Panemoor/ForYou/KRTForYouRecommendationMediator.h"
#include "Panemoor/ForYou/KRTFoundInRecommendationManager.h"
#include "Panemoor/ForYou/_KRTForYouSupport.h"

using Mediator = KRTForYouRecommendationMediator;
using Recommendations = Mediator::Recommendations;
using Source = KRTForYouLinkRecommendationSource;
using namespace std::chrono_literals;

namespace {

// Dated with the current scheduler time, so these links are fresh and do not drop out of the
// ranking for their age.
KRTForYouLinkRecommendationPtr linkTo(const std::string& url, const std::string& title = "Title", Source source = Source::KRTForYouLinkRecommendationSourceBookmarks) {
    return std::make_shared<KRTForYouLinkRecommendation>(title, *outside::URL::parse(url), outside::dispatch::wallNow(), source,
                                                         KRTForYouTopicSource::KRTForYouTopicSourceNone);
}

outside::imaging::ImagePtr squareImage(int side) { return outside::imaging::Image::withBitmap(outside::imaging::Bitmap::filled(side, side, 1, 2, 3)); }

// Answers every topic with its list, after `delay` on the main queue.
class FixedDataSource : public KRTForYouRecommendationMediatorDataSource {
public:
    FixedDataSource(Recommendations list, outside::dispatch::Duration delay = {}) : list_(std::move(list)), delay_(delay) {}
    void retrieveRecommendationsMatchingTopic(const KRTForYouTopic&, std::function<void(std::optional<Recommendations>)> completion) override {
        // The lambda holds copies of the list and the completion, since it runs later and the
        // source may be asked again meanwhile.
        outside::dispatch::Queue::main()->after(delay_, [list = list_, completion] { completion(list); });
    }
    std::string className() const override { return "FixedDataSource"; }

private:
    Recommendations list_;
    outside::dispatch::Duration delay_;
};

class TestMediator : public Mediator {
public:
    using Mediator::Mediator;
    // Left empty by default, so a test that sets no sources has nothing to gather.
    std::vector<KRTForYouRecommendationMediatorDataSourcePtr> sources;
    std::map<std::string, std::pair<std::optional<std::string>, outside::imaging::ImagePtr>> messages;
    int metadataRequests = 0;

    std::vector<KRTForYouRecommendationMediatorDataSourcePtr> dataSources() override { return sources; }
    // Completes at once without an image, so an image seen on a recommendation must have come from
    // the message metadata.
    void fetchImageForRecommendation(const KRTForYouLinkRecommendationPtr&, std::function<void()> completion) override { completion(); }
    void loadLinkglanceMetadataForMessageWithGUID(
        const std::string& guid, std::function<void(std::optional<std::string>, outside::imaging::ImagePtr, std::optional<outside::Error>)> completion) override {
        // Counted before the answer, which lets a test tell a new request from metadata that was
        // kept.
        ++metadataRequests;
        // An unknown identifier creates an empty entry here and is answered with no title, no
        // image and no error.
        auto answer = messages[guid];
        // Answered from the queue, not within the call, so the mediator has to wait for it as for
        // a real load.
        outside::dispatch::Queue::main()->async([answer, completion] { completion(answer.first, answer.second, std::nullopt); });
    }
};

// Collects log messages for as long as it lives. The sink refers to this object, so the destructor
// has to remove it before the lines and the mutex are gone.
class MediatorLogLines {
public:
    MediatorLogLines() {
        outside::log::setSinkForTesting([this](const outside::log::Record& record) {
            std::lock_guard lock(mutex_);
            lines_.push_back(record.message);
        });
    }
    ~MediatorLogLines() { outside::log::setSinkForTesting(nullptr); }
    bool has(const std::string& line) {
        std::lock_guard lock(mutex_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class MediatorTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler{outside::Date{820000000}};
    std::shared_ptr<outside::desktop::ActivityContinuationService> continuation = std::make_shared<outside::desktop::ActivityContinuationService>();
    std::shared_ptr<TestMediator> mediator;

    void SetUp() override {
        // The service has to be the shared one before the mediator is made, so that the mediator
        // meets the test's own service. TearDown goes the other way round and releases the
        // mediator first.
        outside::desktop::ActivityContinuationService::setShared(continuation);
        // There is no client, and the history function returns null, so the tests of this fixture
        // also show that the mediator works without a history.
        mediator = Mediator::make<TestMediator>(nullptr, [] { return std::shared_ptr<KRTHistory>(); });
    }
    void TearDown() override {
        mediator.reset();
        outside::desktop::ActivityContinuationService::setShared(nullptr);
    }

    // The outer optional tells whether an answer came within a minute of scheduler time, the inner
    // one is what the handler received. The tests check both before they look at the list.
    std::optional<std::optional<Recommendations>> retrieve() {
        std::optional<std::optional<Recommendations>> answer;
        mediator->updatedRecommendationsForTopics({KRTForYouTopic("topic", "topic", foryou::kDistantPast, KRTForYouTopicSource::KRTForYouTopicSourceAmbrel)}, [&](auto list) { answer = std::move(list); });
        scheduler.runUntil([&] { return answer.has_value(); }, 1min);
        return answer;
    }
};

// Returns titles in alphabetical order, so that a test can check which links remain without
// depending on their rank.
std::vector<std::string> sortedTitles(const Recommendations& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r->title());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(ForYouAdjustedTopicsTest, OneTopicPerTitleTheNewestThreeFirst) {
    auto topic = [](const char* title, double date, std::uint64_t source) { return KRTForYouTopic(title, title, outside::Date{date}, KRTForYouTopicSource(source)); };
    // Title a comes with dates 10 and 30 and b with 40 and 35. The newest date per title counts,
    // which gives b 40, a 30, c 20 and d 5; three are kept, so d falls out.
    auto adjusted = Mediator::_adjustedTopicsWithTopics({topic("a", 10, 1), topic("b", 40, 1), topic("a", 30, 3), topic("c", 20, 1), topic("d", 5, 3),
                                                         topic("b", 35, 3)});
    ASSERT_EQ(adjusted.size(), 3u);
    EXPECT_EQ(adjusted[0].title(), "b");
    EXPECT_EQ(adjusted[0].source(), KRTForYouTopicSource::KRTForYouTopicSourceAmbrel);  // the newer came first: it keeps its source
    EXPECT_EQ(adjusted[1].title(), "a");
    EXPECT_EQ(adjusted[1].source(), KRTForYouTopicSource::KRTForYouTopicSourceBlended);  // the newer came later: blended
    EXPECT_EQ(adjusted[2].title(), "c");
    // A single topic passes through unchanged in number.
    EXPECT_EQ(Mediator::_adjustedTopicsWithTopics({topic("x", 1, 1)}).size(), 1u);
}

TEST_F(MediatorTest, TopicsAreEmptyAtOnceWhileLocalSuggestionsAreOff) {
    KRTSharedFeatureAvailability::setLocalQuillaSuggestionsEnabled(false);
    std::optional<std::vector<KRTForYouTopic>> topics;
    // The scheduler is not run, so the handler has to be called before this returns.
    mediator->updatedTopicsWithCompletionHandler([&](auto list) { topics = std::move(list); });
    // The setting is shared by the process and is restored before the first assertion that could
    // end the test.
    KRTSharedFeatureAvailability::setLocalQuillaSuggestionsEnabled(true);
    ASSERT_TRUE(topics);
    EXPECT_TRUE(topics->empty());
}

TEST_F(MediatorTest, NothingToGatherGivesAnEmptyList) {
    auto answer = retrieve();
    ASSERT_TRUE(answer && *answer);
    // An answer with an empty list is required here; no answer, or an answer without a list, fails
    // the check above.
    EXPECT_TRUE((*answer)->empty());
}

TEST_F(MediatorTest, ALateSourceIsLeftOutAndTheTimeOutIsLogged) {
    MediatorLogLines log;
    // The second source needs six seconds, longer than the mediator waits, while retrieve waits a
    // minute. The answer therefore comes from the time-out and holds what had arrived by then.
    mediator->sources = {std::make_shared<FixedDataSource>(Recommendations{linkTo("https://prompt.example/p", "Prompt")}),
                         std::make_shared<FixedDataSource>(Recommendations{linkTo("https://late.example/p", "Late")}, 6s)};
    auto answer = retrieve();
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(sortedTitles(**answer), std::vector<std::string>{"Prompt"});
    EXPECT_TRUE(log.has("Timed out while obtaining recommendations"));
}

TEST_F(MediatorTest, BannedSitesGoAndMessagesLinksGetTheirTitlesOnce) {
    mediator->banURLsOfSameDomainAsURL(*outside::URL::parse("https://www.banned-mediator.example/"), false);
    // Lets queued work from the ban finish before the retrieval starts.
    scheduler.runUntilIdle();

    auto messagesLink = [](const std::string& url, const std::string& guid) {
        // The empty title is what makes the mediator ask for metadata, and the source identifier
        // is the key it asks with.
        auto r = linkTo(url, "", Source::KRTForYouLinkRecommendationSourceFoundInMessages);
        r->setBundleIdentifier("com.zantic.Messages");
        r->setSourceID(guid);
        return r;
    };
    mediator->messages["g1"] = {"From a friend", squareImage(120)};
    // No title and an image of 40 points, below the size that can be shown: this link gains
    // nothing from its metadata.
    mediator->messages["g2"] = {std::nullopt, squareImage(40)};
    auto first = messagesLink("https://m1.example/a", "g1");
    // A different page from the same message, so two links need the same metadata.
    auto sameGUID = messagesLink("https://m1.example/b", "g1");
    auto untitled = messagesLink("https://m2.example/", "g2");
    mediator->sources = {std::make_shared<FixedDataSource>(Recommendations{linkTo("https://banned-mediator.example/x", "Banned"),
                                                                           linkTo("https://kept.example/x", "Kept"), first, sameGUID, untitled})};
    auto answer = retrieve();
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(sortedTitles(**answer), (std::vector<std::string>{"From a friend", "Kept"}));
    // Three links carry two identifiers, so g1 is asked for once although two links wait for it.
    EXPECT_EQ(mediator->metadataRequests, 2);
    EXPECT_NE(first->image(), nullptr);
    EXPECT_EQ(untitled->image(), nullptr);  // too small to show

    // The metadata is kept: the next retrieval asks nothing for g1.
    sameGUID->setTitle("");
    mediator->sources = {std::make_shared<FixedDataSource>(Recommendations{sameGUID})};
    answer = retrieve();
    ASSERT_TRUE(answer && *answer && (*answer)->size() == 1);
    EXPECT_EQ((**answer)[0]->title(), "From a friend");
    EXPECT_EQ(mediator->metadataRequests, 2);
}

TEST_F(MediatorTest, DownvotesPostWithTheMediatorAndWeighTheSource) {
    int posts = 0;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(KRTForYouRecommendationMediatorContentDidChangeNotification,
                                                                                 mediator.get(), nullptr, [&](const auto&) { ++posts; });
    mediator->downvoteSource(Source::KRTForYouLinkRecommendationSourceFoundInCalendar);
    // The false argument holds back the notification, not the downvote: the weight checked below
    // is that of two downvotes.
    mediator->downvoteSource(Source::KRTForYouLinkRecommendationSourceFoundInCalendar, false);
    EXPECT_EQ(posts, 1);
    // A second manager over the same standard defaults reads what the mediator stored, which shows
    // that downvotes are saved and not just held in memory.
    KRTForYouDataSourceWeightManager weights(KRTDictionaryKeyValueStore::storeWithDefaults(outside::Defaults::standard()));
    EXPECT_NEAR(weights.weightForSource(Source::KRTForYouLinkRecommendationSourceFoundInCalendar), 0.0393, 1e-4);
    // The standard defaults outlast this test, and a weight left there would lower scores in later
    // ones.
    weights.clear();
}

TEST_F(MediatorTest, TheContinuedPageBecomesARecommendationWhenItIsAWebPage) {
    int changes = 0;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(KRTForYouRecommendationMediatorDidUpdateRelaywiseApplicationNotification,
                                                                                 mediator.get(), nullptr, [&](const auto&) { ++changes; });
    outside::desktop::BestAppSuggestion suggestion{"act-1", outside::desktop::kWebBrowsingActivityType, "Work Laptop", "laptop"};
    // The activity is registered before the suggestion that names it, so it can be found as soon
    // as the suggestion is handled.
    continuation->setUserActivity("act-1", {.activityType = outside::desktop::kWebBrowsingActivityType, .webpageURL = outside::URL::parse("https://docs.example/page")});
    continuation->setBestAppSuggestion(suggestion);
    scheduler.runUntilIdle();
    // The same suggestion again is no change, so the count stays at one.
    continuation->setBestAppSuggestion(suggestion);
    scheduler.runUntilIdle();
    EXPECT_EQ(changes, 1);

    auto fetch = [&] {
        // A null recommendation is a valid answer, so the optional around it records whether the
        // handler was called at all.
        std::optional<KRTForYouLinkRecommendationPtr> result;
        mediator->retrieveRelaywiseRecommendationWithCompletionHandler([&](auto r) { result = r; });
        scheduler.runUntilIdle();
        EXPECT_TRUE(result);
        return result.value_or(nullptr);
    };
    auto continued = fetch();
    ASSERT_NE(continued, nullptr);
    // The activity has no title, so the host of its page is used.
    EXPECT_EQ(continued->title(), "docs.example");
    EXPECT_EQ(continued->source(), Source::KRTForYouLinkRecommendationSourceRelaywise);
    EXPECT_EQ(continued->secondarySourceIdentifier(), "laptop");
    EXPECT_EQ(continued->footnote(), "From “Work Laptop”");
    EXPECT_EQ(continued->lastSeenDate(), foryou::kDistantPast);

    // This activity has a title and the right type, but its URL is not a web address, and that
    // alone rules it out.
    continuation->setUserActivity("act-1", {.activityType = outside::desktop::kWebBrowsingActivityType, .webpageURL = outside::URL::parse("ftp://docs.example/file"), .title = "File"});
    EXPECT_EQ(fetch(), nullptr);
    // An activity of another type gives no recommendation, yet the switch to it is announced,
    // because the previous offer no longer holds.
    continuation->setBestAppSuggestion(outside::desktop::BestAppSuggestion{"act-2", "com.example.editing", "Work Laptop", "laptop"});
    scheduler.runUntilIdle();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(fetch(), nullptr);
}

TEST_F(MediatorTest, StoredDictionariesNeedATitleAWebURLAndKnownEnumerations) {
    using D = outside::Value::Dictionary;
    // The smallest dictionary that is accepted. It is built anew for each case, so a change in one
    // case does not reach the next.
    auto base = [] { return D{{"title", outside::Value("Saved")}, {"urlString", outside::Value("https://saved.example/")}}; };
    auto with = [&](const char* key, outside::Value value) {
        auto d = base();
        d.insert_or_assign(key, std::move(value));
        return d;
    };
    // The required title fails if it is empty or of another type. The optional source is ignored
    // when it is a string, but refused when it is a number that is out of range or has a fraction.
    // So "7" passes while 8 and 2.5 do not.
    struct Case {
        const char* name;
        D dictionary;
        bool made;
    } cases[] = {
        {"plain", base(), true},
        {"source 7", with("source", outside::Value(7)), true},
        {"source 8", with("source", outside::Value(8)), false},
        {"topic 5", with("topic", outside::Value(5)), false},
        {"fractional source", with("source", outside::Value(2.5)), false},
        {"source of another type", with("source", outside::Value("7")), true},
        {"empty title", with("title", outside::Value("")), false},
        {"title of another type", with("title", outside::Value(3)), false},
        {"no URL", D{{"title", outside::Value("Saved")}}, false},
        {"bad URL", with("urlString", outside::Value("not a url")), false},
    };
    for (const auto& c : cases) EXPECT_EQ(mediator->recommendationFromDictionary(c.dictionary) != nullptr, c.made) << c.name;

    auto full = base();
    // The numbers map to enumeration values: source 6 is FoundInCalendar and topic 3 is Vessary,
    // as checked below.
    full.insert_or_assign("source", outside::Value(6));
    full.insert_or_assign("topic", outside::Value(3));
    full.insert_or_assign("footnote", outside::Value("From Calendar"));
    full.insert_or_assign("bundleIdentifier", outside::Value("com.zantic.Calendar"));
    // An unsuitable image URL does not spoil the recommendation; it is made without the image URL.
    full.insert_or_assign("imageURLString", outside::Value("file:///etc/passwd"));
    auto r = mediator->recommendationFromDictionary(full);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->source(), Source::KRTForYouLinkRecommendationSourceFoundInCalendar);
    EXPECT_EQ(r->topicSource(), KRTForYouTopicSource::KRTForYouTopicSourceVessary);
    EXPECT_EQ(r->footnote(), "From Calendar");
    EXPECT_FALSE(r->imageURL());  // only web images are fetched

    auto metadata = mediator->analyticsMetadataForRecommendation(*r);
    EXPECT_EQ(*metadata.at("source").asString(), "Found In (Calendar)");
    EXPECT_EQ(*metadata.at("topicSource").asString(), "Vessary");
    EXPECT_EQ(*metadata.at("sourceBundleIdentifier").asString(), "com.zantic.Calendar");
    EXPECT_EQ(metadata.at("recency").asDouble(), 0.0);
    // The recommendation has not been ranked, and without a cached score the key is left out
    // instead of being sent as zero.
    EXPECT_FALSE(metadata.contains("recommendationScore"));
}

TEST(ForYouPresentableImageTest, ImagesMustBeLargerThanFiftySevenPointsBothWays) {
    EXPECT_EQ(Mediator::imageValidForPresentation(nullptr), nullptr);
    // The limit itself does not pass: 57 is refused and 58 accepted. An accepted image is returned
    // as the same object, not as a copy.
    EXPECT_EQ(Mediator::imageValidForPresentation(squareImage(57)), nullptr);
    auto big = squareImage(58);
    EXPECT_EQ(Mediator::imageValidForPresentation(big), big);
}

TEST_F(MediatorTest, FoundInChangesAndStoredBansAreAnnounced) {
    // The pointers are kept for comparison and are not followed.
    std::vector<const void*> senders;
    // No sender is named, so this hears notifications from the mediator as well as those posted
    // without an object.
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
        KRTForYouRecommendationMediatorContentDidChangeNotification, nullptr, nullptr, [&](const outside::Notification& n) {
            EXPECT_TRUE(outside::dispatch::Queue::main()->isCurrent());
            senders.push_back(n.object);
        });
    mediator->beginListeningForURLSuggestionChanges();
    // The report does not arrive through the scheduler's clock alone, so the test waits up to ten
    // seconds of real time for it.
    outside::desktop::FoundInSuggestionService().reportSuggestions({});
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return senders.size() == 1; }, 10s));
    // Listening ends before the ban, so a late report cannot be mistaken for the second
    // notification.
    mediator->stopListeningForURLSuggestionChanges();
    EXPECT_EQ(senders, std::vector<const void*>{mediator.get()});

    mediator->banURLsOfSameDomainAsURL(*outside::URL::parse("https://announced-ban.example/page"));
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return senders.size() == 2; }, 10s));
    // The announcement of a ban carries no sender, unlike the one above, so an observer that asks
    // for one mediator's notifications would not be told by it.
    EXPECT_EQ(senders.back(), nullptr);
}
