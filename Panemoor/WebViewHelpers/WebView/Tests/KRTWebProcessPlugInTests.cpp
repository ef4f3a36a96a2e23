// The web process plug-in: a page controller per live page, the touch icon extractor's own kind,
// and the settings read from the plug-in controller's parameters.
#include <gtest/gtest.h>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Velloway/Search/KRTSearchProviderContext.h"
#include "Panemoor/SiteMetadata/KRTTouchIconWebProcessPlugInPageController.h"
#include "Panemoor/WebViewHelpers/WebView/KRTWebProcessPlugIn.h"

namespace panemoor {
namespace {

using outside::Value;
using outside::webengine::WebProcessPlugInBrowserContextController;
using outside::webengine::WebProcessPlugInController;

class HookCountingPlugIn : public KRTWebProcessPlugIn {
public:
    int created = 0;
    int destroyed = 0;
    bool delegateClearedBeforeHook = false;

protected:
    void didCreatePageController(const std::shared_ptr<KRTWebProcessPlugInPageController>& page,
                                 const KRTBrowserContextControllerPtr& context) override {
        ++created;
        EXPECT_EQ(pageControllerForBrowserContextController(context), page) << "the hook ran before the entry was made";
    }
    void willDestroyPageController(const std::shared_ptr<KRTWebProcessPlugInPageController>&,
                                   const KRTBrowserContextControllerPtr& context) override {
        ++destroyed;
        delegateClearedBeforeHook = context->loadDelegate() == nullptr;
    }
};

TEST(WebProcessPlugInTest, EachPageHasItsControllerUntilItsEnd) {
    auto plugIn = std::make_shared<HookCountingPlugIn>();
    plugIn->initialize(std::make_shared<WebProcessPlugInController>(), Value());

    struct Case {
        std::optional<std::string> groupIdentifier;
        std::string pageGroupIdentifier;
        bool touchIcon;
    };
    const Case cases[] = {
        {"TouchIconExtractor", "", true},
        {std::nullopt, "TouchIconExtractor", true},
        {"Tabs", "TouchIconExtractor", false},  // the page's own identifier comes first
        {std::nullopt, "Tabs", false},
        {"touchiconextractor", "", false},
    };
    std::vector<KRTBrowserContextControllerPtr> contexts;
    for (const Case& c : cases) {
        outside::webengine::FrameInfo frame;
        frame.frameID = "main-" + std::to_string(contexts.size());
        frame.isMainFrame = true;
        auto context =
            std::make_shared<WebProcessPlugInBrowserContextController>(c.groupIdentifier, c.pageGroupIdentifier, frame);
        plugIn->didCreateBrowserContextController(context);
        auto page = plugIn->pageControllerForBrowserContextController(context);
        ASSERT_TRUE(page);
        EXPECT_EQ(std::dynamic_pointer_cast<KRTTouchIconWebProcessPlugInPageController>(page) != nullptr, c.touchIcon)
            << c.groupIdentifier.value_or("(none)") << " / " << c.pageGroupIdentifier;
        EXPECT_EQ(context->loadDelegate(), page);
        EXPECT_EQ(page->browserContextController(), context);
        EXPECT_EQ(page->webProcessPlugIn(), plugIn);
        EXPECT_EQ(page->mainFrame(), frame);
        contexts.push_back(context);
    }
    EXPECT_EQ(plugIn->created, 5);

    auto page = plugIn->pageControllerForBrowserContextController(contexts[0]);
    plugIn->willDestroyBrowserContextController(contexts[0]);
    EXPECT_EQ(plugIn->destroyed, 1);
    EXPECT_TRUE(plugIn->delegateClearedBeforeHook);
    EXPECT_FALSE(contexts[0]->loadDelegate());
    EXPECT_FALSE(plugIn->pageControllerForBrowserContextController(contexts[0]));
    EXPECT_FALSE(page->browserContextController());
    EXPECT_FALSE(page->mainFrame());
    EXPECT_EQ(contexts[1]->loadDelegate(), plugIn->pageControllerForBrowserContextController(contexts[1]));

    // A page the plug-in never saw, or one already gone, changes nothing.
    plugIn->willDestroyBrowserContextController(contexts[0]);
    plugIn->willDestroyBrowserContextController(std::make_shared<WebProcessPlugInBrowserContextController>(std::nullopt, ""));
    EXPECT_EQ(plugIn->destroyed, 1);

    // Ending every page breaks the plug-in's references to its page controllers and theirs to it.
    for (std::size_t i = 1; i < contexts.size(); ++i) plugIn->willDestroyBrowserContextController(contexts[i]);
    page.reset();
    EXPECT_EQ(plugIn.use_count(), 1);
}

TEST(WebProcessPlugInTest, SettingsAreReadFromTheParametersWhenAsked) {
    auto controller = std::make_shared<WebProcessPlugInController>();
    auto plugIn = std::make_shared<KRTWebProcessPlugIn>();
    plugIn->initialize(controller, Value());

    // Absent: false, 0 or none.
    EXPECT_TRUE(plugIn->searchEnginesForRedirectToSafeSearch().empty());
    EXPECT_FALSE(plugIn->defaultSearchProvider());
    EXPECT_FALSE(plugIn->isABTestingEnabled());
    EXPECT_EQ(plugIn->abGroupIdentifier(), 0u);
    EXPECT_FALSE(plugIn->abStringToAppendToSearchURL());
    EXPECT_FALSE(plugIn->isReaderDrivenByUIProcess());
    EXPECT_FALSE(plugIn->shouldAutoFillCollectsAllFields());
    EXPECT_FALSE(plugIn->isAutoFillDrivenByUIProcess());

    controller->setParameter("searchEnginesForRedirectToSafeSearch", Value(Value::Array{Value("a"), Value("b")}));
    KRTSearchProvider::registerForCoding();
    auto context = std::make_shared<KRTStaticSearchProviderContext>();
    auto provider = KRTSearchProvider::initWithDictionary({{"ScriptingName", Value("Example")},
                                                           {"ShortName", Value("Example")},
                                                           {"SearchEngineID", Value(42)},
                                                           {"SearchEngineIdentifier", Value("org.example.search")},
                                                           {"HostSuffixes", Value(Value::Array{Value(".example.org")})},
                                                           {"SearchURLTemplate", Value("https://www.example.org/search?q={searchTerms}")}},
                                                          context);
    ASSERT_TRUE(provider);
    auto archive = outside::KeyedArchiver::archivedData(*provider);
    ASSERT_TRUE(archive);
    controller->setParameter("defaultSearchEngine", Value(*archive));
    controller->setParameter("abTestingEnabled", Value(1));
    controller->setParameter("abGroupIdentifier", Value(7));
    controller->setParameter("stringToAppendToSearchURL", Value("&ab=7"));
    controller->setParameter("ReaderDrivenByUIProcess", Value(true));
    controller->setParameter("AutoFillWantsAllFields", Value(0));
    controller->setParameter("AutoFilleDrivenByUIProcessEnabled", Value(true));

    EXPECT_EQ(plugIn->searchEnginesForRedirectToSafeSearch().size(), 2u);
    auto passed = plugIn->defaultSearchProvider();
    ASSERT_TRUE(passed) << "the provider the interface process passed";
    EXPECT_EQ(passed->shortName(), "Example");
    EXPECT_EQ(passed->searchURLForUserTypedString("a b")->absoluteString(), provider->searchURLForUserTypedString("a b")->absoluteString());
    EXPECT_TRUE(plugIn->isABTestingEnabled());
    EXPECT_EQ(plugIn->abGroupIdentifier(), 7u);
    EXPECT_EQ(plugIn->abStringToAppendToSearchURL(), "&ab=7");
    EXPECT_TRUE(plugIn->isReaderDrivenByUIProcess());
    EXPECT_FALSE(plugIn->shouldAutoFillCollectsAllFields());
    EXPECT_TRUE(plugIn->isAutoFillDrivenByUIProcess());

    // Entries of the wrong type read as absent; a negative group is no group.
    controller->setParameter("abGroupIdentifier", Value(-3));
    controller->setParameter("abTestingEnabled", Value("yes"));
    controller->setParameter("searchEnginesForRedirectToSafeSearch", Value("a"));
    controller->setParameter("defaultSearchEngine", Value(Value::Dictionary{{"ShortName", Value("Example")}}));
    EXPECT_FALSE(plugIn->defaultSearchProvider()) << "not an archive";
    controller->setParameter("defaultSearchEngine", Value(outside::Data{1, 2, 3}));
    EXPECT_FALSE(plugIn->defaultSearchProvider()) << "not an archive of a search provider";
    EXPECT_EQ(plugIn->abGroupIdentifier(), 0u);
    EXPECT_FALSE(plugIn->isABTestingEnabled());
    EXPECT_TRUE(plugIn->searchEnginesForRedirectToSafeSearch().empty());
}

}  // namespace
}  // namespace panemoor
