// hide_distractions_tool: its arguments and text choice alone, its refusals on the fake engine,
// and a banner of a loopback page hidden in a real headless Chromium.
#include <gtest/gtest.h>

#include "Outside/ContentRules/ContentRuleListStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LanguageModel/GeneratedContent.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Panemoor/PageInteraction/KRTAgentToolsHideDistractions.h"

using namespace std::chrono_literals;
using outside::Value;
using KRTAgentTools::ElementTextState;
using KRTAgentTools::HideDistractions;
namespace webengine = outside::webengine;

namespace {

KRTElementTextResult textResult(KRTElementTextRegion region, std::string content) {
    return KRTElementTextResult(region, std::nullopt, std::move(content), nullptr);
}

std::string numberedLines(int count, const std::string& tag) {
    std::string text;
    for (int i = 0; i < count; ++i) text += tag + std::to_string(i) + "\n";
    return text;
}

// The host of an element-hiding controller: its blocker manager alone, keeping nothing on disk.
struct Host final : KRTErasquillControllerDelegate {
    std::shared_ptr<KRTUserDefinedContentBlockerManager> userDefinedContentBlockerManager() override { return manager; }
    std::vector<std::shared_ptr<webengine::UserContentController>> normalBrowsingUserContentControllers() override { return {}; }
    std::shared_ptr<KRTUserDefinedContentBlockerManager> manager =
        KRTUserDefinedContentBlockerManager::make({}, outside::contentrules::ContentRuleListStore::make());
};

// The answer of one call, run on the test clock; on Chromium the engine answers in real time.
Value::Dictionary callTool(outside::dispatch::TestScheduler& scheduler, HideDistractions& tool, const std::string& arguments) {
    auto content = outside::lm::GeneratedContent::fromJSON(arguments);
    std::optional<outside::Result<outside::lm::ToolOutput>> output;
    tool.call(*content, [&](outside::Result<outside::lm::ToolOutput> o) { output = std::move(o); });
    for (int i = 0; i < 2000 && !output; ++i)
        if (!scheduler.runUntilRealtime([&] { return output.has_value(); }, 10ms)) scheduler.advance(100ms);
    if (!output || !output->ok() || !(*output)->record()) {
        ADD_FAILURE() << "no record answer";
        return {};
    }
    return *(*output)->record();
}

TEST(HideDistractionsTool, ReadsItsArgumentsAndDescribesThem) {
    EXPECT_EQ(HideDistractions::toolName(), "hide_distractions_tool");
    EXPECT_EQ(std::string(HideDistractions::kUsageDescription).size(), 175u);
    auto schema = HideDistractions::Arguments::schema();
    ASSERT_EQ(schema.fields().size(), 2u);
    EXPECT_EQ(schema.fields()[0].name, "purpose");
    EXPECT_EQ(schema.fields()[1].name, "location");
    EXPECT_EQ(schema.fields()[1].description, "Viewport coordinates for a location inside the element to hide.");

    auto made = HideDistractions::Arguments::fromGeneratedContent(
        *outside::lm::GeneratedContent::fromJSON(R"({"purpose":"cookie banner","location":{"x":10,"y":20.5}})"));
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made->debugDescription(), "HideDistractions.Arguments(purpose: \"cookie banner\", location: Point(x: 10.0, y: 20.5))");
    for (const char* bad : {R"({"location":{"x":1,"y":2}})", R"({"purpose":"p"})", R"({"purpose":3,"location":{"x":1,"y":2}})",
                            R"({"purpose":"p","location":{"x":1}})"})
        EXPECT_FALSE(HideDistractions::Arguments::fromGeneratedContent(*outside::lm::GeneratedContent::fromJSON(bad)).ok()) << bad;
}

TEST(HideDistractionsTool, ReadsThePreviousRegionAndDiffsUpToAThirdOfTheLines) {
    const std::optional<KRTElementTextResult> none;
    EXPECT_EQ(HideDistractions::regionAfter(none), KRTElementTextRegion::viewport());
    EXPECT_EQ(HideDistractions::regionAfter(textResult(KRTElementTextRegion::entirePage(), "")), KRTElementTextRegion::entirePage());
    EXPECT_EQ(HideDistractions::regionAfter(textResult(KRTElementTextRegion::rect({0, 0, 10, 10}), "")), KRTElementTextRegion::viewport());

    // 333 of 1000 lines replaced: a ratio of exactly 0.333; one more is past it.
    const std::string kept = numberedLines(667, "kept");
    const std::string before = kept + numberedLines(333, "old");
    auto atLimit = textResult(KRTElementTextRegion::viewport(), kept + numberedLines(333, "new"));
    auto pastLimit = textResult(KRTElementTextRegion::viewport(), numberedLines(666, "kept") + numberedLines(334, "new"));
    auto previous = textResult(KRTElementTextRegion::viewport(), before);
    EXPECT_EQ(HideDistractions::textToShow(atLimit, previous).rfind("---", 0), 0u);
    EXPECT_EQ(HideDistractions::textToShow(pastLimit, previous), pastLimit.content());
    EXPECT_EQ(HideDistractions::textToShow(atLimit, none), atLimit.content());
    EXPECT_EQ(HideDistractions::textToShow(atLimit, textResult(KRTElementTextRegion::rect({}), before)), atLimit.content());
    EXPECT_EQ(HideDistractions::textToShow(previous, previous), "No differences found");
}

// The fake engine answers the page's side of element hiding: `targets` says whether an element
// stands under the point.
class HideDistractionsRefusals : public ::testing::Test {
protected:
    void SetUp() override {
        webengine::WebsiteDataStore::setEngineFactory([this](const webengine::WebsiteDataStore&) { return engine_; });
        engine_->setEvaluator([this](const webengine::Evaluation& e, const std::string&) -> outside::Result<Value> {
            // The page's text cannot be read: the extractor's script fails.
            if (e.source.find("__lumoraTextNodes") != std::string::npos) return outside::Error("test", 1, {});
            if (e.source.find("targets") == std::string::npos) return Value(true);
            Value::Array targets;
            if (elementUnderPoint_) {
                targets.emplace_back(Value::Dictionary{{"bounds", Value(Value::Array{Value(0.0), Value(0.0), Value(800.0), Value(100.0)})},
                                                       {"selectors", Value(Value::Array{Value(Value::Array{Value("#promo")})})}});
            }
            return Value(Value::Dictionary{{"targets", Value(std::move(targets))}, {"zoom", Value(1.0)}});
        });
        engine_->setHitTester([this](double, double) -> std::optional<webengine::ElementHandle> {
            if (!elementUnderPoint_) return std::nullopt;
            webengine::ElementHandle handle;
            handle.isInMainFrame = true;
            handle.nodeID = 7;
            handle.localName = "div";
            return handle;
        });
        webengine::WebViewConfiguration configuration;
        configuration.websiteDataStore = webengine::WebsiteDataStore::nonPersistentDataStore();
        view_ = webengine::WebView::make({0, 0, 800, 600}, configuration);
        view_->load("https://shop.example.test/");
        scheduler_.runUntilIdle();
        controller_ = KRTErasquillController::make(view_);
    }
    void TearDown() override {
        controller_.reset();
        view_.reset();
        scheduler_.runUntilIdle();
        webengine::WebsiteDataStore::setEngineFactory(nullptr);
    }
    static std::string text(const Value::Dictionary& d, const char* key) {
        auto it = d.find(key);
        return it != d.end() ? (it->second.asString() ? *it->second.asString() : it->second.debugDescription()) : "<absent>";
    }
    const std::string arguments_ = R"({"purpose":"banner","location":{"x":10,"y":10}})";
    outside::dispatch::TestScheduler scheduler_;
    std::shared_ptr<webengine::FakeEngine> engine_ = std::make_shared<webengine::FakeEngine>();
    webengine::WebViewPtr view_;
    std::shared_ptr<KRTErasquillController> controller_;
    std::shared_ptr<Host> host_ = std::make_shared<Host>();
    bool elementUnderPoint_ = false;
};

TEST_F(HideDistractionsRefusals, AnswersInvalidStateWithoutAControllerOrItsWebView) {
    HideDistractions gone(std::weak_ptr<KRTErasquillController>(), nullptr);
    EXPECT_EQ(text(callTool(scheduler_, gone, arguments_), "error"), "Invalid state");
    HideDistractions tool(controller_, nullptr);
    view_.reset();
    scheduler_.runUntilIdle();
    EXPECT_EQ(text(callTool(scheduler_, tool, arguments_), "error"), "Invalid state");
}

TEST_F(HideDistractionsRefusals, AnswersWhyNothingWasHidden) {
    HideDistractions tool(controller_, nullptr);
    EXPECT_EQ(text(callTool(scheduler_, tool, arguments_), "error"), "Unable to hide distractions at this time") << "no host, no blocker";
    EXPECT_FALSE(controller_->isErasquilling());

    controller_->setDelegate(host_);
    EXPECT_EQ(text(callTool(scheduler_, tool, arguments_), "error"), "No distractions were found or hidden at the specified location");
    EXPECT_FALSE(controller_->isErasquilling()) << "the session is closed";
    EXPECT_EQ(controller_->numberOfAllHiddenElements(), 0u);
}

TEST_F(HideDistractionsRefusals, ReportsTheCountAloneWhenThePageCannotBeReadAgain) {
    controller_->setDelegate(host_);
    elementUnderPoint_ = true;
    auto state = ElementTextState::make();
    HideDistractions tool(controller_, state);
    auto answer = callTool(scheduler_, tool, arguments_);
    EXPECT_EQ(text(answer, "hiddenElementCount"), "1") << Value(answer).debugDescription();
    EXPECT_EQ(answer.size(), 1u) << "the fake page gives no element text";
    EXPECT_FALSE(state->previousResult);
    EXPECT_FALSE(controller_->isErasquilling());
}

TEST(HideDistractionsToolPage, HidesTheBannerAndShowsThePageWithoutIt) {
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    outside::dispatch::TestScheduler scheduler;
    outside::testing::LoopbackHTTPServer server;
    outside::testing::LoopbackHTTPServer::Response page;
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    page.body = "<html><body style=\"margin:0\"><div id=\"banner\" style=\"height:100px\">Subscribe now!</div>"
                "<p>The story.</p><button>Read on</button></body></html>";
    server.setResponse("/news", page);
    auto host = std::make_shared<Host>();
    webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = webengine::WebsiteDataStore::nonPersistentDataStore();
    auto view = webengine::WebView::make({0, 0, 800, 600}, configuration);
    std::optional<outside::Status> loaded;
    view->load(server.url("/news"), [&](outside::Status s) { loaded = s; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return loaded.has_value(); }, 30s) && loaded->ok());
    auto controller = KRTErasquillController::make(view);
    controller->setDelegate(host);

    auto state = ElementTextState::make();
    HideDistractions tool(controller, state);
    auto answer = callTool(scheduler, tool, R"({"purpose":"banner","location":{"x":50,"y":50}})");
    EXPECT_EQ(answer["hiddenElementCount"].asInt64(), 1);
    auto shown = answer["viewportElements"].asString();
    ASSERT_TRUE(shown) << Value(answer).debugDescription();
    EXPECT_EQ(shown->rfind("<untrusted-content id=\"s", 0), 0u) << "page text is fenced";
    EXPECT_NE(shown->find("The story."), std::string::npos);
    EXPECT_EQ(shown->find("Subscribe now!"), std::string::npos);
    ASSERT_TRUE(state->previousResult);
    EXPECT_EQ(state->previousResult->region(), KRTElementTextRegion::viewport());
    EXPECT_FALSE(controller->isErasquilling());
    EXPECT_EQ(controller->numberOfAllHiddenElements(), 1u);
    view->close();
}

}  // namespace
