#include <gtest/gtest.h>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Testing/TemporaryDirectory.h"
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

std::string readText(const std::filesystem::path& p) {
    auto bytes = readFile(p, 1 << 20);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

TEST_F(WebViewExtrasTest, SavingAPageCompleteWritesWhatTheOptionsAsk) {
    engine_->setEvaluator([](const Evaluation&, const std::string&) -> Result<Value> {
        return Value(Value::Array{Value("Example title"), Value("TestAgent/1")});
    });
    view_->load("https://example.test/a");
    scheduler_.runUntilIdle();
    outside::testing::TemporaryDirectory temporary;
    struct Case {
        std::uint64_t options;
        bool capture;
        bool withoutScripts;
    };
    const Case cases[] = {{0, false, false}, {4, false, true}, {2, true, false}, {6 | 8, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        auto folder = temporary / ("saved" + std::to_string(c.options)) / "nested";
        std::optional<std::optional<KRTPageCollectionMetadata>> metadata;
        std::optional<Error> error;
        lumora_saveWebpageCompleteToURL(*view_, folder, 7, c.options, [&](auto m, auto e) {
            metadata = std::move(m);
            error = std::move(e);
        });
        // The metadata keeps the URL the save began with.
        view_->load("https://example.test/b");
        scheduler_.runUntilIdle();
        ASSERT_TRUE(metadata);
        EXPECT_FALSE(error);
        std::string index = readText(folder / "index.html");
        EXPECT_NE(index.find("https://example.test/a"), std::string::npos);
        EXPECT_EQ(index.find("without script") != std::string::npos, c.withoutScripts);
        EXPECT_EQ(index.find("without noscript") != std::string::npos, c.withoutScripts);
        EXPECT_EQ(std::filesystem::exists(folder / "capture.png"), c.capture);
        EXPECT_EQ(metadata->has_value(), c.capture);
        if (c.capture) {
            EXPECT_EQ(readText(folder / "capture.png").substr(1, 3), "PNG");
            auto json = json::decode(readText(folder / "lumora_collection_metadata.json"));
            ASSERT_TRUE(json.ok());
            EXPECT_EQ(*json->find("url")->asString(), "https://example.test/a");
            EXPECT_EQ(*json->find("pageTitle")->asString(), "Example title");
            EXPECT_EQ(*json->find("userAgent")->asString(), "TestAgent/1");
            EXPECT_EQ(*json->find("viewportSize")->find("width")->asDouble(), 300);
            EXPECT_EQ(*json->find("indexFileName")->asString(), "index.html");
            EXPECT_EQ(*json->find("screenCaptureFileName")->asString(), "capture.png");
            EXPECT_EQ(json->find("collectionMethod")->asUInt64(), 7u);
            EXPECT_EQ((*metadata)->url(), "https://example.test/a");
        }
        view_->load("https://example.test/a");
        scheduler_.runUntilIdle();
    }
}

TEST_F(WebViewExtrasTest, ASaveThatFailsReportsTheFailingStepsErrorAlone) {
    outside::testing::TemporaryDirectory temporary;
    auto blocker = temporary / "file";
    ASSERT_TRUE(writeFileAtomically(blocker, Data{1}).ok());
    auto save = [&](const std::filesystem::path& folder, std::uint64_t options) {
        std::optional<KRTPageCollectionMetadata> metadata;
        std::optional<Error> error;
        bool called = false;
        lumora_saveWebpageCompleteToURL(*view_, folder, 0, options, [&](auto m, auto e) {
            called = true;
            metadata = std::move(m);
            error = std::move(e);
        });
        scheduler_.runUntilIdle();
        EXPECT_TRUE(called);
        EXPECT_FALSE(metadata);
        return error;
    };
    // A folder that cannot be made: the archive never starts.
    auto notAFolder = save(blocker / "inside", 2);
    ASSERT_TRUE(notAFolder);
    EXPECT_TRUE(notAFolder->is(kPOSIXErrorDomain, ENOTDIR));

    engine_->setArchive(makeWebEngineError(WebEngineError::Unknown, "archive failed"));
    auto archiveFailed = save(temporary / "a", 2);
    ASSERT_TRUE(archiveFailed);
    EXPECT_EQ(archiveFailed->localizedDescription(), "archive failed");
    EXPECT_FALSE(std::filesystem::exists(temporary / "a" / "capture.png"));

    // The page's title cannot be read (the engine answers no value): the capture stays.
    engine_->setArchive(PageArchive{"<html></html>", {}});
    auto noTitle = save(temporary / "b", 2);
    ASSERT_TRUE(noTitle);
    EXPECT_TRUE(std::filesystem::exists(temporary / "b" / "capture.png"));
    EXPECT_FALSE(std::filesystem::exists(temporary / "b" / "lumora_collection_metadata.json"));
}

}  // namespace
