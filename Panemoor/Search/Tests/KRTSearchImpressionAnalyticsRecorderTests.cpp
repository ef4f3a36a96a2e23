/*
 * Checks which search engine a page impression is credited to, and when one is reported at all. A
 * recording logger stands in for the shared one, and the recorder is given a list of engines and a
 * default before it receives page URLs with a provenance number. What it reports comes back
 * through the logger as the default's name, the serving engine's name and that number.
 */
#include <gtest/gtest.h>

#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Panemoor/Search/KRTSearchImpressionAnalyticsRecorder.h"
#include "Panemoor/Search/KRTSearchProviderDefinitions.h"

namespace {

struct Impression {
    std::optional<std::string> defaultName;
    std::optional<std::string> servedBy;
    std::int64_t provenance;
    bool operator==(const Impression&) const = default;
};

class RecordingLogger : public KRTAnalyticsLogger {
public:
    std::vector<Impression> impressions;
    void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
    void recordSearchResultPageImpressionWithDefaultSearchProviderIdentifier(const std::optional<std::string>& defaultName,
                                                                             const std::optional<std::string>& servedBy,
                                                                             std::int64_t provenance) override {
        impressions.push_back({defaultName, servedBy, provenance});
    }
};

TEST(KRTSearchImpressionAnalyticsRecorderTest, ImpressionsNameTheServingAndTheDefaultEngine) {
    auto logger = std::make_shared<RecordingLogger>();
    // The shared logger is process-wide, so the previous one is kept and put back before the
    // expectation; later tests then do not report into this one.
    auto previous = KRTAnalyticsLogger::sharedLogger();
    KRTAnalyticsLogger::setSharedLogger(logger);
    auto context = std::make_shared<KRTStaticSearchProviderContext>();
    auto google = KRTSearchProvider::initWithDictionary(test_KRTSearchProviderDefinitionGoogle(), context);
    // A second record that accepts the same pages.
    auto copy = KRTSearchProvider::Definition(test_KRTSearchProviderDefinitionGoogle());
    copy["ShortName"] = "Copy";
    auto other = KRTSearchProvider::initWithDictionary(copy, context);
    auto ecosia = KRTSearchProvider::initWithDictionary(test_KRTSearchProviderDefinitionEcosia(), context);
    KRTSearchImpressionAnalyticsRecorder recorder;
    // The copy stands ahead of Google and accepts the same pages, yet the first impression names
    // Google: the default engine wins over list order.
    recorder.setSearchProviders({other, google, ecosia});
    recorder.setDefaultSearchProvider(google);

    recorder.didActualizeImpressionForURL(*outside::URL::parse("https://www.google.com/search?q=a"), 3);
    recorder.didActualizeImpressionForURL(*outside::URL::parse("https://www.ecosia.org/search?q=a"), 3);
    recorder.didActualizeImpressionForURL(*outside::URL::parse("https://elsewhere.example/"), 3);
    recorder.didActualizeImpressionForURL(*outside::URL::parse("https://elsewhere.example/"), 1);
    recorder.didActualizeImpressionForURL(*outside::URL::parse("file:///tmp/search"), 1);
    KRTAnalyticsLogger::setSharedLogger(previous);

    // Five calls leave three impressions. A page that no engine accepts is reported with
    // provenance 1, without a serving name, but not with provenance 3; the last two calls add one
    // entry between them.
    EXPECT_EQ(logger->impressions, (std::vector<Impression>{{"Google", "Google", 3}, {"Google", "Ecosia", 3}, {"Google", std::nullopt, 1}}));
}

TEST(KRTSearchImpressionAnalyticsRecorderTest, AnEmptySlotInTheEngineListIsPassedOver) {
    auto context = std::make_shared<KRTStaticSearchProviderContext>();
    auto ecosia = KRTSearchProvider::initWithDictionary(test_KRTSearchProviderDefinitionEcosia(), context);
    KRTSearchImpressionAnalyticsRecorder recorder;
    // The null comes first, so the lookup has to step over it to reach Ecosia.
    recorder.setSearchProviders({nullptr, ecosia});
    EXPECT_EQ(recorder.searchProviderForURL(*outside::URL::parse("https://www.ecosia.org/search?q=a")), ecosia);
    EXPECT_EQ(recorder.searchProviderForURL(*outside::URL::parse("https://elsewhere.example/")), nullptr);
}

}  // namespace
