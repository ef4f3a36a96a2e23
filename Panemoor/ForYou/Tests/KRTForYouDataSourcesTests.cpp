/*
 * Checks how a recommendation data source gathers answers for a list of topics, announces changes
 * and marks a retrieval in the log. The tests go through gather, which calls
 * recommendationsWithTopics and so reaches the source's own retrieveRecommendationsMatchingTopic;
 * a stub answers that from another queue, and the cloud tab source answers it from synced devices.
 * Queued work moves when the scheduler is run, so results are read after runUntilIdle. The log
 * sink and the default notification center are shared by the whole process, so a test that sets a
 * sink must also take it away.
 */
#include <gtest/gtest.h>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Velloway/ForYou/KRTForYouConstants.h"
#include "Panemoor/ForYou/KRTForYouCloudTabsDataSource.h"
#include "Panemoor/ForYou/_KRTForYouSupport.h"

using Source = KRTForYouLinkRecommendationSource;
using Recommendations = KRTForYouRecommendationMediatorDataSource::Recommendations;

namespace {

// The title fills both text arguments and the date is the distant past, so topics made here differ
// just in title and source.
KRTForYouTopic topic(const std::string& title, KRTForYouTopicSource source = KRTForYouTopicSource::KRTForYouTopicSourceAmbrel) { return KRTForYouTopic(title, title, foryou::kDistantPast, source); }

// Answers every topic with a page named after it, and one page shared by all topics, from
// another queue.
class EchoDataSource : public KRTForYouRecommendationMediatorDataSource {
public:
    void retrieveRecommendationsMatchingTopic(const KRTForYouTopic& t, std::function<void(std::optional<Recommendations>)> completion) override {
        auto make = [&](const std::string& url) {
            auto r = std::make_shared<KRTForYouLinkRecommendation>(t.title(), *outside::URL::parse(url), foryou::kDistantPast,
                                                                   Source::KRTForYouLinkRecommendationSourceBookmarks,
                                                                   t.source());
            // Tags the page with its topic, which lets the merge test see whose answers were
            // joined on the shared page.
            r->addOriginalQueries({t.title()});
            return r;
        };
        // For "cats" this gives shared.example and cats.example, so two topics overlap in exactly
        // one page.
        Recommendations answer{make("https://shared.example/"), make("https://" + t.title() + ".example/")};
        // The lambda copies completion and answer because it runs after this call has returned and
        // its locals are gone.
        queue->async([completion, answer] { completion(answer); });
    }
    outside::dispatch::QueuePtr queue = outside::dispatch::Queue::makeSerial("test.echo");
};

class DataSourceTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;

    // Runs one retrieval to its end. The optional stays empty if the completion is not called,
    // which keeps a missing answer apart from an empty list. The callback writes to a local by
    // reference, so the scheduler has to be drained before the return.
    std::optional<Recommendations> gather(KRTForYouRecommendationMediatorDataSource& source, std::vector<KRTForYouTopic> topics) {
        std::optional<Recommendations> result;
        source.recommendationsWithTopics(std::move(topics), [&](Recommendations r) {
            // The stub answers on its own serial queue, so this proves that the base class moves
            // the merged result to the main queue.
            EXPECT_TRUE(outside::dispatch::Queue::main()->isCurrent());
            result = std::move(r);
        });
        scheduler.runUntilIdle();
        return result;
    }
};

}  // namespace

TEST_F(DataSourceTest, AnswersForSeveralTopicsMergeByPageWithAllTheirQueries) {
    auto source = std::make_shared<EchoDataSource>();
    auto merged = gather(*source, {topic("cats"), topic("dogs")});
    ASSERT_TRUE(merged);
    // Two topics with two pages give four answers; the shared page counts once, which leaves
    // three.
    ASSERT_EQ(merged->size(), 3u);
    auto shared = std::find_if(merged->begin(), merged->end(), [](const auto& r) { return r->pageURL().host() == "shared.example"; });
    ASSERT_NE(shared, merged->end());
    EXPECT_EQ((*shared)->originalQueries(), (std::set<std::string>{"cats", "dogs"}));
}

TEST_F(DataSourceTest, NoTopicsOrTheBaseAnswerGiveAnEmptyList) {
    auto base = std::make_shared<KRTForYouRecommendationMediatorDataSource>();
    // Comparing with an empty list also fails on an empty optional, so both lines require that the
    // completion runs even when there is nothing to find.
    EXPECT_EQ(gather(*base, {}), Recommendations{});
    EXPECT_EQ(gather(*base, {topic("cats")}), Recommendations{});
}

TEST_F(DataSourceTest, NotificationsNameTheDataSourceAndCarryTheirDetails) {
    auto source = std::make_shared<KRTForYouRecommendationMediatorDataSource>();
    std::vector<outside::Notification> heard;
    // Both observers name this source as the sender, so a notification posted for another object
    // would not bring heard to two.
    auto a = outside::NotificationCenter::defaultCenter().addObserver(KRTForYouRecommendationMediatorContentDidChangeNotification, source.get(),
                                                                      nullptr, [&](const auto& n) { heard.push_back(n); });
    auto b = outside::NotificationCenter::defaultCenter().addObserver(KRTForYouRecommendationMediatorDidUpdateImageForItemNotification,
                                                                      source.get(), nullptr, [&](const auto& n) { heard.push_back(n); });
    auto r = std::make_shared<KRTForYouLinkRecommendation>("T", *outside::URL::parse("https://a.example/"), foryou::kDistantPast,
                                                           Source::KRTForYouLinkRecommendationSourceBookmarks,
                                                           KRTForYouTopicSource::KRTForYouTopicSourceNone);
    source->notifyContentsDidChangeFromSource(Source::KRTForYouLinkRecommendationSourceNimbraTabs);
    source->notifyImageWasUpdatedForRecommendation(r);
    ASSERT_EQ(heard.size(), 2u);
    // The source travels as its raw number, and 4 is the number of NimbraTabs.
    EXPECT_EQ(heard[0].details.at(KRTForYouRecommendationMediatorContentDidChangeSourceKey).asUInt64(), 4u);
    // any_cast throws unless the stored type matches exactly, so the recommendation must be posted
    // as this shared pointer type. The comparison then checks that it is the same object, not an
    // equal one.
    EXPECT_EQ(std::any_cast<KRTForYouLinkRecommendationPtr>(heard[1].objects.at(KRTForYouRecommendationMediatorRecommendationKey)), r);
}

TEST_F(DataSourceTest, ARetrievalIsASignpostIntervalOfTheDataSource) {
    std::vector<outside::log::Record> records;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        // Ordinary log lines pass through the same sink and would upset the count of two, so
        // records without a signpost type are skipped.
        if (r.signpostType != outside::log::SignpostType::none) records.push_back(r);
    });
    auto source = std::make_shared<EchoDataSource>();
    // The begin marker is emitted by hand, before the retrieval; the end marker comes out of the
    // retrieval itself.
    source->emitStartRetrievingRecommendationsPerformanceMarker();
    gather(*source, {topic("cats")});
    // The sink refers to the local records vector and must be gone before the test returns.
    outside::log::setSinkForTesting(nullptr);
    ASSERT_EQ(records.size(), 2u);
    // The identifier is made from the source's address, so begin and end pair up only if both were
    // emitted for this object.
    const auto identifier = outside::log::signpostIDMakeWithPointer(source.get());
    EXPECT_EQ(records[0].signpostType, outside::log::SignpostType::intervalBegin);
    EXPECT_EQ(records[1].signpostType, outside::log::SignpostType::intervalEnd);
    for (const auto& r : records) {
        EXPECT_EQ(r.signpostName, "RetrieveRecommendations");
        EXPECT_EQ(r.signpostID, identifier);
    }
    // EchoDataSource does not override className, so the begin message carries the name of the
    // base class.
    EXPECT_EQ(records[0].message, "KRTForYouRecommendationMediatorDataSource");
    EXPECT_EQ(records[1].message, " enableTelemetry=YES ");
}

TEST_F(DataSourceTest, CloudTabsWhoseTitlesContainTheTopicBecomeRecommendations) {
    auto provider = KRTCloudTabDeviceProvider::make();
    // One device is well formed but has a tab whose URL does not parse; the other has no name and
    // no tabs. One device with two tabs is left.
    provider->setSyncedRemoteCloudTabDevices("P", KRTCloudTabDeviceProvider::devicesWithDictionaryRepresentations({
        outside::Value(outside::Value::Dictionary{
            {"DeviceName", outside::Value("Laptop")},
            {"Tabs", outside::Value(outside::Value::Array{
                         outside::Value(outside::Value::Dictionary{{"Title", outside::Value("Ten CATS at play")}, {"URL", outside::Value("https://cats.example/")}}),
                         outside::Value(outside::Value::Dictionary{{"Title", outside::Value("Dogs")}, {"URL", outside::Value("https://dogs.example/")}}),
                         outside::Value(outside::Value::Dictionary{{"Title", outside::Value("Cats, unlinked")}, {"URL", outside::Value("not a url")}}),
                     })},
        }),
        outside::Value(outside::Value::Dictionary{{"Tabs", outside::Value(outside::Value::Array{})}}),
    }));
    ASSERT_EQ(provider->syncedRemoteCloudTabDevicesForProfileWithIdentifier("P").size(), 1u);
    ASSERT_EQ(provider->syncedRemoteCloudTabDevicesForProfileWithIdentifier("P").front()->tabs().size(), 2u);

    auto source = KRTForYouCloudTabsDataSource::initWithTabStore(KRTCloudTabStore::storeWithDeviceProvider(provider, "P"));
    // The lowercase topic has to match "Ten CATS at play", so case does not count, and a match
    // inside the title is enough.
    auto found = gather(*source, {topic("cats", KRTForYouTopicSource::KRTForYouTopicSourceVessary)});
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    const auto& r = found->front();
    EXPECT_EQ(r->title(), "Ten CATS at play");
    EXPECT_EQ(r->source(), Source::KRTForYouLinkRecommendationSourceNimbraTabs);
    // The topic source is taken over from the topic that matched, while the source above is fixed
    // by the kind of data source.
    EXPECT_EQ(r->topicSource(), KRTForYouTopicSource::KRTForYouTopicSourceVessary);
    EXPECT_EQ(r->lastSeenDate(), foryou::kDistantPast);
    EXPECT_EQ(r->footnote(), "Tab Opened on “Laptop”");
    EXPECT_EQ(r->originalQueries(), std::set<std::string>{"cats"});
    EXPECT_EQ(gather(*source, {topic("birds")}), Recommendations{});
    // Another profile's devices are not this profile's.
    EXPECT_EQ(gather(*KRTForYouCloudTabsDataSource::initWithTabStore(KRTCloudTabStore::storeWithDeviceProvider(provider, "Q")), {topic("cats", KRTForYouTopicSource::KRTForYouTopicSourceVessary)}), Recommendations{});
}
