#include <gtest/gtest.h>

#include "Outside/Base/POSIXError.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebEngineError.h"
#include "Panemoor/WebViewHelpers/WebView/WebViewPanemoorExtras.h"

using namespace outside;
using namespace outside::webengine;

namespace {

FrameInfo frame(std::string id, std::string parent) {
    FrameInfo f;
    f.frameID = std::move(id);
    f.parentFrameID = std::move(parent);
    f.isMainFrame = f.parentFrameID.empty();
    return f;
}

class WebViewExtrasTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ = std::make_shared<FakeEngine>();
        WebsiteDataStore::setEngineFactory([e = engine_](const WebsiteDataStore&) { return e; });
        WebViewConfiguration c;
        c.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
        view_ = WebView::make({0, 0, 300, 200}, c);
        // Depth first as the engine lists them: main, a, a1, b.
        engine_->setFrames({frame("main", ""), frame("a", "main"), frame("a1", "a"), frame("b", "main")});
    }
    void TearDown() override {
        scheduler_.runUntilIdle();
        WebsiteDataStore::setEngineFactory(nullptr);
    }
    dispatch::TestScheduler scheduler_;
    std::shared_ptr<FakeEngine> engine_;
    WebViewPtr view_;
};

TEST_F(WebViewExtrasTest, FramesAreFoundAndWalkedBreadthFirst) {
    std::vector<std::string> order;
    lumora_getAllFrameInfos(*view_, [&](std::vector<FrameInfo> infos) {
        for (const auto& f : infos) order.push_back(f.frameID);
    });
    scheduler_.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"main", "a", "b", "a1"}));

    std::optional<KRTFrameTreeNode> root, missing;
    bool missingAnswered = false;
    lumora_getFrameTreeNodeForFrameWithHandle(*view_, "main", [&](auto node) { root = node; });
    lumora_getFrameTreeNodeForFrameWithHandle(*view_, "nope", [&](auto node) {
        missing = node;
        missingAnswered = true;
    });
    std::optional<FrameInfo> a1;
    lumora_getFrameInfoForFrameWithHandle(*view_, "a1", [&](auto info) { a1 = info; });
    scheduler_.runUntilIdle();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->children.size(), 2u);
    EXPECT_TRUE(missingAnswered);
    EXPECT_FALSE(missing);
    ASSERT_TRUE(a1);
    EXPECT_EQ(a1->parentFrameID, "a");

    int visited = 0, completions = 0;
    lumora_enumerateAllFramesAsynchronously(*view_, [&](const FrameInfo&, bool& stop) {
        ++visited;
        stop = true;
    }, [&] { ++completions; });
    scheduler_.runUntilIdle();
    EXPECT_EQ(visited, 1);
    EXPECT_EQ(completions, 1);

    engine_->setFrames({});
    std::optional<std::vector<FrameInfo>> none;
    int emptyCompletions = 0;
    lumora_getAllFrameInfos(*view_, [&](auto infos) { none = infos; });
    lumora_enumerateAllFramesAsynchronously(*view_, [](const FrameInfo&, bool&) {}, [&] { ++emptyCompletions; });
    scheduler_.runUntilIdle();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(emptyCompletions, 1);
}

TEST_F(WebViewExtrasTest, LoadsCallBackOnceAndABusyViewRefuses) {
    EXPECT_EQ(lumora_visibleBounds(*view_).width, 300);
    EXPECT_EQ(lumora_visibleBounds(*view_).height, 200);
    std::vector<std::string> outcomes;
    auto record = [&](std::optional<Error> e) { outcomes.push_back(e ? e->localizedDescription() : "done"); };
    engine_->setLoadFailure("https://down.test/", makeWebEngineError(WebEngineError::NavigationFailed, "unreachable"));
    lumora_loadURLRequest(*view_, "https://down.test/", record);
    scheduler_.runUntilIdle();
    lumora_loadURLRequest(*view_, "https://up.test/", record);
    scheduler_.runUntilIdle();
    EXPECT_EQ(outcomes, (std::vector<std::string>{"unreachable", "done"}));

    // The fake finishes loads at once, so the view is busy only between load() and the main
    // queue running: a second request in that window is refused.
    outcomes.clear();
    std::optional<Error> refused;
    view_->load("https://slow.test/");
    lumora_loadURLRequest(*view_, "https://other.test/", [&](std::optional<Error> e) { refused = e; });
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->is(kPOSIXErrorDomain, 16));
    EXPECT_EQ(refused->localizedDescription(), "WebView is already processing a request");
    scheduler_.runUntilIdle();
    EXPECT_EQ(view_->url(), "https://slow.test/");

    lumora_loadHTMLString(*view_, "<p>hi</p>", std::string("https://base.test/dir/"), record);
    scheduler_.runUntilIdle();
    EXPECT_EQ(outcomes, std::vector<std::string>{"done"});
    EXPECT_EQ(view_->url().rfind("data:text/html", 0), 0u);
}

}  // namespace
