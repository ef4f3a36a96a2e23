#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/SymbolImages.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/Privacy/KRTPrivacyPreferenceKeys.h"
#include "Outside/Velloway/Search/KRTSearchProviderContext.h"
#include "Panemoor/Search/KRTSearchProviderDefinitions.h"
#include "Panemoor/StartPage/KRTStartPageBanner.h"
#include "Panemoor/StartPage/Privacy/KRTPrivacyProxyAvailabilityManager.h"
#include "Panemoor/StartPage/Privacy/KRTPrivateBrowsingExplanationItem.h"
#include "Panemoor/StartPage/Privacy/KRTPrivateBrowsingExplanationState.h"

namespace {

using namespace outside;

// The built-in engine of that short name.
KRTSearchProvider::Pointer builtInEngine(std::string_view shortName) {
    auto context = std::make_shared<KRTStaticSearchProviderContext>();
    for (const auto& definition : KRTSearchProviderDefinitions())
        if (auto provider = KRTSearchProvider::initWithDictionary(definition, context); provider && provider->shortName() == shortName) return provider;
    return nullptr;
}

class PrivateBrowsingExplanation : public ::testing::Test {
protected:
    // A manager whose persisted values make the account a subscriber with the tier on, or not.
    std::shared_ptr<KRTPrivacyProxyAvailabilityManager> proxy(bool subscriberTierOn) {
        auto defaults = *Defaults::makeUnshared("com.zantic.ExplanationTests", directory.path());
        defaults->setBool(subscriberTierOn, KRTPrivacyProxyAvailabilitySubscriberTier);
        defaults->setInteger(subscriberTierOn ? 2 : 0, KRTPrivacyProxyAvailabilityAccountType);
        return KRTPrivacyProxyAvailabilityManager::make({nullptr, &path, defaults});
    }
    static std::vector<std::string> titles(const KRTPrivateBrowsingExplanationConfiguration& configuration) {
        std::vector<std::string> found;
        for (const auto& item : KRTPrivateBrowsingExplanationItem::itemsForConfiguration(configuration)) found.push_back(item->title());
        return found;
    }

    desktop::NetworkPathEvaluator path{std::nullopt};
    dispatch::TestScheduler scheduler;  // holds the managers' first refresh
    outside::testing::TemporaryDirectory directory;
};

TEST_F(PrivateBrowsingExplanation, ListsTheFourthItemBySearchEngineThenBySubscription) {
    const std::vector<std::string> always = {"Locked Private Browsing", "Advanced Tracking and Fingerprinting Protection",
                                             "Enhanced Extension Control"};
    struct Case {
        const char* engine;
        bool subscriberTierOn;
        const char* fourth;
    };
    const Case cases[] = {
        {"Google", true, "Search Suggestions"},
        {"Google", false, "Search Suggestions"},
        {"Bing", true, "Nimbra Hushroute Location Privacy Enhancements"},
        {"Bing", false, nullptr},
    };
    for (const auto& c : cases) {
        KRTPrivateBrowsingExplanationConfiguration configuration;
        auto engine = builtInEngine(c.engine);
        ASSERT_TRUE(engine) << c.engine;
        configuration.setPrivateBrowsingSearchEngine(engine);
        configuration.setPrivacyProxyAvailabilityManager(proxy(c.subscriberTierOn));
        auto expected = always;
        if (c.fourth) expected.push_back(c.fourth);
        EXPECT_EQ(titles(configuration), expected) << c.engine << (c.subscriberTierOn ? " subscriber" : "");
    }
}

TEST_F(PrivateBrowsingExplanation, ShowsTheDevicesBiometryOnTheLockItem) {
    struct Case {
        std::int64_t biometry;
        const char* symbol;
    };
    for (const auto& c : {Case{1, "fingerprint"}, Case{2, "face.scan"}, Case{4, "lock.fill"}, Case{0, "lock.fill"}}) {
        KRTPrivateBrowsingExplanationConfiguration configuration;
        configuration.setBiometryType(c.biometry);
        auto items = KRTPrivateBrowsingExplanationItem::itemsForConfiguration(configuration);
        ASSERT_EQ(items.size(), 3u);
        EXPECT_TRUE(items[0]->limitedToPrivateBrowsing());
        EXPECT_FALSE(items[2]->limitedToPrivateBrowsing());
        auto expected = imaging::systemSymbolImage(c.symbol);
        auto item = KRTPrivateBrowsingExplanationItem::_initWithImage(expected, items[0]->title(), items[0]->message(), true);
        EXPECT_TRUE(items[0]->isEqual(*item)) << c.biometry;
        ASSERT_TRUE(items[0]->image()) << c.biometry;
        EXPECT_EQ(imaging::symbolNameOfImage(*items[0]->image()), c.symbol);
    }
}

TEST_F(PrivateBrowsingExplanation, TheListIsHandedToItsBannerAsBuilt) {
    KRTPrivateBrowsingExplanationConfiguration configuration;
    auto items = KRTPrivateBrowsingExplanationItem::itemsForConfiguration(configuration);
    auto banner = KRTStartPageBanner::privateBrowsingExplanationBannerWithState(1, items, nullptr);
    EXPECT_EQ(banner->privateBrowsingExplanationItems(), items);
    EXPECT_TRUE(banner->description().ends_with("state = minimized>")) << banner->description();
}

TEST_F(PrivateBrowsingExplanation, ItemsDifferingOnlyInTheLimitedFlagAreUnequalWithEqualHashes) {
    auto limited = KRTPrivateBrowsingExplanationItem::_initWithSymbolName("clock", "Title", "Message", true);
    auto open = KRTPrivateBrowsingExplanationItem::_initWithSymbolName("clock", "Title", "Message", false);
    auto same = KRTPrivateBrowsingExplanationItem::_initWithSymbolName("clock", "Title", "Message", true);
    EXPECT_FALSE(limited->isEqual(*open));
    EXPECT_EQ(limited->hash(), open->hash());
    EXPECT_TRUE(limited->isEqual(*same));
    auto withoutImage = KRTPrivateBrowsingExplanationItem::_initWithImage(nullptr, "Title", "Message", true);
    EXPECT_TRUE(withoutImage->isEqual(*KRTPrivateBrowsingExplanationItem::_initWithImage(nullptr, "Title", "Message", true)));
}

TEST(PrivateBrowsingExplanationState, ConvertsFromIntegersAndToText) {
    struct Case {
        std::int64_t value;
        std::int64_t state;
    };
    for (const auto& c : {Case{0, 0}, Case{1, 1}, Case{2, 0}, Case{-1, 0}, Case{7, 0}})
        EXPECT_EQ(KRTPrivateBrowsingExplanationStateFromInteger(c.value), c.state) << c.value;
    EXPECT_EQ(KRTStringFromPrivateBrowsingExplanationState(0), "expanded");
    EXPECT_EQ(KRTStringFromPrivateBrowsingExplanationState(1), "minimized");
    EXPECT_EQ(KRTStringFromPrivateBrowsingExplanationState(5), "minimized");
}

}  // namespace
