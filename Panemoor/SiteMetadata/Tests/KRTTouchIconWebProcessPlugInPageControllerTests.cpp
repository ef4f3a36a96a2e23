// The touch icon page controller driven as the engine drives it in a content process.
#include <gtest/gtest.h>

#include "Panemoor/SiteMetadata/KRTTouchIconWebProcessPlugInPageController.h"

namespace panemoor {
namespace {

struct TouchIconPageReport {
    std::vector<std::string> touchIcons, fallbackTouchIcons, favicons, fallbackFavicons;
    std::string page;
};

std::vector<std::string> touchIconPageStrings(const std::vector<outside::URL>& urls) {
    std::vector<std::string> strings;
    for (const outside::URL& url : urls) strings.push_back(url.absoluteString());
    return strings;
}

class TouchIconPageRecordingObserver : public KRTTouchIconObserver {
public:
    void didFetchTouchIconURLs(std::vector<outside::URL> touchIconURLs, std::vector<outside::URL> fallbackTouchIconURLs,
                               std::vector<outside::URL> faviconURLs, std::vector<outside::URL> fallbackFaviconURLs,
                               outside::URL pageURL) override {
        reports.push_back({touchIconPageStrings(touchIconURLs), touchIconPageStrings(fallbackTouchIconURLs),
                           touchIconPageStrings(faviconURLs), touchIconPageStrings(fallbackFaviconURLs), pageURL.absoluteString()});
    }
    std::vector<TouchIconPageReport> reports;
};

// A page with one plug-in, its touch icon controller and a main frame whose scripts answer the
// extractor with fixed icon lists.
struct TouchIconPage {
    TouchIconPage() {
        plugIn->initialize(std::make_shared<outside::webengine::WebProcessPlugInController>(), outside::Value());
        outside::webengine::FrameInfo info;
        info.frameID = "main";
        info.isMainFrame = true;
        info.url = "https://www.example.com/a/page.html";
        context = std::make_shared<outside::webengine::WebProcessPlugInBrowserContextController>(
            std::string(KRTTouchIconWebViewConfigurationGroupIdentifier), "", info);
        context->remoteObjectRegistry().registerExportedObject<KRTTouchIconObserver>(std::string(KRTTouchIconObserverInterfaceName),
                                                                                     observer);
        plugIn->didCreateBrowserContextController(context);
        controller = std::dynamic_pointer_cast<KRTTouchIconWebProcessPlugInPageController>(
            plugIn->pageControllerForBrowserContextController(context));
        mainFrame = std::make_shared<outside::webengine::WebProcessPlugInFrame>(
            info, [](const outside::webengine::WebProcessPlugInScript& script,
                     std::function<void(outside::webengine::WebProcessPlugInScriptAnswer)> completion) {
                EXPECT_NE(script.source.find("MetadataExtractorJS"), std::string::npos);
                auto found = script.arguments.find("name");
                const std::string* name = found == script.arguments.end() ? nullptr : found->second.asString();
                if (name && *name == "extractZanticTouchIconURLs")
                    return completion({outside::Value(outside::Value::Array{"https://www.example.com/t.png", "javascript:void(0)"}), std::nullopt});
                if (name && *name == "extractFaviconURLs")
                    return completion({outside::Value(outside::Value::Array{"https://cdn.example.net/f.ico"}), std::nullopt});
                completion({});
            });
        outside::webengine::FrameInfo subInfo = info;
        subInfo.frameID = "sub";
        subInfo.parentFrameID = "main";
        subInfo.isMainFrame = false;
        subFrame = std::make_shared<outside::webengine::WebProcessPlugInFrame>(subInfo);
    }
    ~TouchIconPage() { plugIn->willDestroyBrowserContextController(context); }

    std::shared_ptr<outside::webengine::WebProcessPlugInLoadDelegate> delegate() const { return context->loadDelegate(); }
    void startLoad(std::uint64_t documentResource) {
        delegate()->didInitiateLoadForResource(context, *mainFrame, documentResource, {mainFrame->url()}, true);
    }
    std::optional<outside::webengine::WebProcessPlugInRequest> send(const outside::webengine::WebProcessPlugInFrame& frame,
                                                                      std::uint64_t resource) {
        return delegate()->willSendRequestForResource(context, frame, resource, {"https://www.example.com/x"}, false);
    }

    std::shared_ptr<KRTWebProcessPlugIn> plugIn = std::make_shared<KRTWebProcessPlugIn>();
    std::shared_ptr<TouchIconPageRecordingObserver> observer = std::make_shared<TouchIconPageRecordingObserver>();
    KRTBrowserContextControllerPtr context;
    std::shared_ptr<KRTTouchIconWebProcessPlugInPageController> controller;
    std::shared_ptr<outside::webengine::WebProcessPlugInFrame> mainFrame, subFrame;
};

TEST(TouchIconWebProcessPlugInPageControllerTest, OnlyTheDocumentIsRequestedAndWithoutCookies) {
    TouchIconPage page;
    ASSERT_TRUE(page.controller);
    ASSERT_EQ(page.delegate(), page.controller);
    page.startLoad(7);
    EXPECT_EQ(page.controller->mainFrameMainResourceId(), 7u);
    // A resource that begins while the page is no longer provisional is not the document.
    page.delegate()->didInitiateLoadForResource(page.context, *page.mainFrame, 8, {"https://www.example.com/s.js"}, false);
    page.delegate()->didInitiateLoadForResource(page.context, *page.subFrame, 9, {"https://www.example.com/f.html"}, true);
    EXPECT_EQ(page.controller->mainFrameMainResourceId(), 7u);

    auto document = page.send(*page.mainFrame, 7);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->url, "https://www.example.com/x");
    EXPECT_FALSE(document->shouldHandleCookies);
    EXPECT_EQ(document->attribution, outside::webengine::WebProcessPlugInRequest::Attribution::User);
    EXPECT_FALSE(page.send(*page.mainFrame, 8)) << "a subresource of the document";
    EXPECT_FALSE(page.send(*page.subFrame, 9)) << "a frame's document";
    EXPECT_FALSE(page.send(*page.subFrame, 7)) << "the document's identifier, but in another frame";

    page.startLoad(20);
    EXPECT_FALSE(page.send(*page.mainFrame, 7)) << "the previous load's document";
    EXPECT_TRUE(page.send(*page.mainFrame, 20));
}

TEST(TouchIconWebProcessPlugInPageControllerTest, ReportsAfterTheDocumentAndAgainAfterOnload) {
    TouchIconPage page;
    page.startLoad(1);
    page.delegate()->didFinishDocumentLoadForFrame(page.context, *page.subFrame);
    page.delegate()->didHandleOnloadEventsForFrame(page.context, *page.subFrame);
    EXPECT_TRUE(page.observer->reports.empty()) << "frames other than the main one say nothing";

    page.delegate()->didFinishDocumentLoadForFrame(page.context, *page.mainFrame);
    ASSERT_EQ(page.observer->reports.size(), 1u);
    const TouchIconPageReport& report = page.observer->reports[0];
    EXPECT_EQ(report.page, "https://www.example.com/a/page.html");
    EXPECT_EQ(report.touchIcons, std::vector<std::string>{"https://www.example.com/t.png"});
    EXPECT_EQ(report.fallbackTouchIcons, (std::vector<std::string>{"https://www.example.com/touch-icon-precomposed.png",
                                                                   "https://www.example.com/touch-icon.png"}));
    EXPECT_EQ(report.favicons, std::vector<std::string>{"https://cdn.example.net/f.ico"});
    EXPECT_EQ(report.fallbackFavicons, std::vector<std::string>{"https://www.example.com/favicon.ico"});

    page.delegate()->didHandleOnloadEventsForFrame(page.context, *page.mainFrame);
    EXPECT_EQ(page.observer->reports.size(), 2u);
    page.delegate()->didHandleOnloadEventsForFrame(page.context, *page.mainFrame);
    EXPECT_EQ(page.observer->reports.size(), 3u) << "each onload after the document reports";

    // Onload handled before the document load finished: one report, at the document's end.
    page.startLoad(2);
    page.delegate()->didHandleOnloadEventsForFrame(page.context, *page.mainFrame);
    EXPECT_EQ(page.observer->reports.size(), 3u);
    page.delegate()->didFinishDocumentLoadForFrame(page.context, *page.mainFrame);
    EXPECT_EQ(page.observer->reports.size(), 4u);
}

TEST(TouchIconWebProcessPlugInPageControllerTest, WithoutAnExportedObserverNothingIsReported) {
    TouchIconPage page;
    page.context->remoteObjectRegistry().unregisterExportedObject(std::string(KRTTouchIconObserverInterfaceName));
    page.startLoad(1);
    page.delegate()->didFinishDocumentLoadForFrame(page.context, *page.mainFrame);
    EXPECT_FALSE(page.controller->touchIconObserver());

    // An object of another type under the name is not the observer.
    page.context->remoteObjectRegistry().registerExportedObject(std::string(KRTTouchIconObserverInterfaceName),
                                                                std::make_shared<int>(1));
    EXPECT_FALSE(page.controller->touchIconObserver());

    page.context->remoteObjectRegistry().registerExportedObject<KRTTouchIconObserver>(std::string(KRTTouchIconObserverInterfaceName),
                                                                                      page.observer);
    EXPECT_EQ(page.controller->touchIconObserver(), page.observer);
    page.delegate()->didHandleOnloadEventsForFrame(page.context, *page.mainFrame);
    EXPECT_EQ(page.observer->reports.size(), 1u);
}

}  // namespace
}  // namespace panemoor
