/*
 * Checks how the lead image of a page is found and fetched, and how schema data results are read,
 * using a fake web engine and a test provider in place of the image cache. A test sets what the
 * engine returns for page scripts and loads a page. The saver then reads the markup from the web
 * view, sends the image URL through the manager to the provider, and reports a URL, an error or
 * neither. The engine factory is shared beyond a single fixture, so it is installed before and
 * removed after each test.
 */
#include <gtest/gtest.h>

#include "Outside/Base/POSIXError.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/Image.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLeadImageCache.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLeadImageSaver.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTSchemaDataExtractor.h"

namespace {

// Answers lead image requests as soon as they are prepared: with a thumbnail when `hasThumbnail`.
class LeadImageSaverTestCache : public KRTSiteMetadataProvider {
public:
    // Claims requests by their type, so other kinds of request are left to other providers.
    bool canHandleRequest(const KRTSiteMetadataRequestPtr& request) override {
        return dynamic_cast<const KRTLeadImageCacheRequest*>(request.get()) != nullptr;
    }
    KRTSiteMetadataResponsePtr responseForRequest(const KRTSiteMetadataRequestPtr&, bool& willProvideUpdates) override {
        // Gives no answer at once but announces one, which prepareResponseForRequest then delivers
        // through the delegate.
        willProvideUpdates = true;
        return nullptr;
    }
    void prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool) override {
        asked.push_back(request->url()->absoluteString());
        // Without a thumbnail there is still a response, holding a null image, so the requester
        // learns of the failure instead of waiting.
        auto response = std::make_shared<KRTLeadImageCacheResponse>(
            request->url(), hasThumbnail ? outside::imaging::Image::withBitmap(outside::imaging::Bitmap::filled(4, 4, 1, 2, 3)) : nullptr);
        providerDelegate()->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(
            *this, response, KRTSiteMetadataResponseType::Immediate, true, request);
    }

    bool hasThumbnail = true;
    std::vector<std::string> asked;
};

class LeadImageSaverTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = std::make_shared<outside::webengine::FakeEngine>();
        // Installed before the data store and the view are made, so that they use the fake engine.
        // The lambda holds its own shared reference to the engine.
        outside::webengine::WebsiteDataStore::setEngineFactory([engine = engine](const auto&) { return engine; });
        outside::webengine::WebViewConfiguration configuration;
        configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
        view = outside::webengine::WebView::make({0, 0, 100, 100}, configuration);
        manager = KRTSiteMetadataManager::make();
        cache = std::make_shared<LeadImageSaverTestCache>();
        manager->registerSiteMetadataProvider(cache);
        scheduler.runUntilIdle();
    }
    void TearDown() override {
        // Lets go of the view while the engine is still in place, then clears the factory so that
        // later tests do not pick up this engine.
        view.reset();
        outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
        scheduler.runUntilIdle();
    }
    void showPage(outside::Result<outside::Value> markup) {
        // Returns the same result for every script, whatever its text. The pointer to worlds stays
        // with the engine, so the evaluator must not run after the fixture is gone.
        engine->setEvaluator([markup, worlds = &worlds](const outside::webengine::Evaluation& evaluation, const std::string&) {
            worlds->push_back(evaluation.worldName);
            return markup;
        });
        // The evaluator is in place before loading starts, and this address is the base for
        // relative image URLs.
        view->load("https://news.test/story");
        scheduler.runUntilIdle();
    }
    std::pair<std::optional<outside::URL>, std::optional<outside::Error>> save(const std::shared_ptr<outside::webengine::WebView>& webView) {
        std::optional<std::pair<std::optional<outside::URL>, std::optional<outside::Error>>> answer;
        KRTLeadImageSaver::saveLeadImageFromWebView(webView, manager, [&](auto url, auto error) { answer.emplace(url, error); });
        EXPECT_TRUE(scheduler.runUntil([&] { return answer.has_value(); }));
        // If no answer came, both halves are empty, which looks just like a page without an image;
        // the check above tells the two apart.
        return answer.value_or(std::pair<std::optional<outside::URL>, std::optional<outside::Error>>{});
    }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<outside::webengine::FakeEngine> engine;
    std::shared_ptr<outside::webengine::WebView> view;
    std::shared_ptr<KRTSiteMetadataManager> manager;
    std::shared_ptr<LeadImageSaverTestCache> cache;
    std::vector<std::string> worlds;  // of every evaluation
};

TEST_F(LeadImageSaverTest, TheFirstDeclaredImageIsFetchedIntoTheCache) {
    showPage(outside::Value(std::string(R"(<html><head><meta property="og:image" content="/lead.jpg"></head><body></body></html>)")));
    auto [url, error] = save(view);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "https://news.test/lead.jpg");
    EXPECT_FALSE(error);
    EXPECT_EQ(cache->asked, std::vector<std::string>{"https://news.test/lead.jpg"});
    // Read by the link metadata service, out of the page's reach.
    EXPECT_EQ(worlds, std::vector<std::string>{"LumoraDefaultClientWorld"});
}

TEST_F(LeadImageSaverTest, FailuresAreReportedThroughTheError) {
    const std::string posix(outside::kPOSIXErrorDomain);
    // No page at all.
    auto [noViewURL, noViewError] = save(nullptr);
    EXPECT_FALSE(noViewURL);
    ASSERT_TRUE(noViewError);
    // Code 2 in the POSIX domain is ENOENT.
    EXPECT_TRUE(noViewError->is(posix, 2));

    // A page that declares no image: neither URL nor error, and nothing is fetched.
    showPage(outside::Value(std::string("<html><body><p>text</p></body></html>")));
    auto [plainURL, plainError] = save(view);
    EXPECT_FALSE(plainURL);
    EXPECT_FALSE(plainError);
    // The call without a view came before this one, so the empty list shows that neither of them
    // reached the provider.
    EXPECT_TRUE(cache->asked.empty());

    // The image could not be fetched.
    cache->hasThumbnail = false;
    showPage(outside::Value(std::string(R"(<meta property="og:image" content="https://img.test/a.png">)")));
    auto [missingURL, missingError] = save(view);
    // The page does declare an image, but its URL is held back when no thumbnail arrives; the
    // error is POSIX code 5, EIO.
    EXPECT_FALSE(missingURL);
    ASSERT_TRUE(missingError);
    EXPECT_TRUE(missingError->is(posix, 5));

    // Reading the page failed: the engine's error is passed on.
    showPage(outside::Error("test.engine", 42));
    // Domain and code must arrive unchanged, not turned into a POSIX error.
    auto [failedURL, failedError] = save(view);
    EXPECT_FALSE(failedURL);
    ASSERT_TRUE(failedError);
    EXPECT_TRUE(failedError->is("test.engine", 42));
}

// The script itself runs in the real engine (PageScriptExtractors); here the shapes of its result.
TEST_F(LeadImageSaverTest, SchemaDataResultsOfAnotherShapeGiveNothing) {
    using outside::Value;
    const Value dictionary(Value::Dictionary{{"telephone", Value(std::string("1"))}});
    // Only an array of exactly two dictionaries yields values. Three dictionaries, a string in
    // second place or an empty value yield neither values nor an error; an error appears only when
    // the evaluation itself fails.
    struct Case {
        outside::Result<Value> result;
        bool values;
        bool error;
    } cases[] = {
        {Value(Value::Array{dictionary, dictionary}), true, false},
        {Value(Value::Array{dictionary, dictionary, dictionary}), false, false},
        {Value(Value::Array{dictionary, Value(std::string("x"))}), false, false},
        {Value(), false, false},
        {outside::Error("test.engine", 7), false, true},
    };
    for (const Case& c : cases) {
        showPage(c.result);
        std::optional<std::pair<bool, bool>> answer;
        // Keeps only whether values and error are present, not what they contain.
        KRTSchemaDataExtractor::fetchDataFromWebView(view, [&](auto values, auto error) { answer.emplace(values.has_value(), error.has_value()); });
        ASSERT_TRUE(scheduler.runUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, std::make_pair(c.values, c.error));
    }
}

}  // namespace
