// What the page answers when element hiding asks about the element under a point, on the fake
// engine: the page controls the answer, so numbers of any size must read as a kind or a set of
// edges, or as none.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/WebEngine/EngineBackend.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillController.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillElement.h"

namespace {

using outside::Value;

class ErasquillPageAnswerTest : public ::testing::Test {
protected:
    void SetUp() override {
        outside::webengine::WebsiteDataStore::setEngineFactory([this](const outside::webengine::WebsiteDataStore&) { return engine_; });
        engine_->setHitTester([](double, double) -> std::optional<outside::webengine::ElementHandle> {
            outside::webengine::ElementHandle handle;
            handle.isInMainFrame = true;
            handle.nodeID = 7;
            handle.localName = "div";
            return handle;
        });
        outside::webengine::WebViewConfiguration configuration;
        configuration.userContentController = outside::webengine::UserContentController::make();
        configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
        view_ = outside::webengine::WebView::make({0, 0, 800, 600}, configuration);
        view_->load("https://shop.example.test/");
        scheduler_.runUntilIdle();
    }
    void TearDown() override {
        view_.reset();
        scheduler_.runUntilIdle();
        outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
    }
    // The element the controller makes of `answer`, the page's description of its targets.
    KRTErasquillElementPtr elementFor(Value answer) {
        engine_->setEvaluator([answer](const outside::webengine::Evaluation&, const std::string&) -> outside::Result<Value> { return answer; });
        auto controller = KRTErasquillController::make(view_);
        KRTErasquillElementPtr found;
        bool done = false;
        controller->getElementAtPoint({10, 10}, [&](KRTErasquillElementPtr element, std::optional<outside::Error>) {
            found = std::move(element);
            done = true;
        });
        scheduler_.runUntilIdle();
        EXPECT_TRUE(done);
        return found;
    }

    outside::dispatch::TestScheduler scheduler_;
    std::shared_ptr<outside::webengine::FakeEngine> engine_ = std::make_shared<outside::webengine::FakeEngine>();
    outside::webengine::WebViewPtr view_;
};

TEST_F(ErasquillPageAnswerTest, PositionAndEdgesOutOfRangeReadAsNone) {
    struct Case {
        Value position, edges;
        std::int64_t expectedPosition;
        std::uint64_t expectedEdges;
    };
    const double huge = 1e300;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {Value(std::int64_t{4}), Value(std::int64_t{10}), 4, 10},
        {Value(2.0), Value(5.0), 2, 5},
        {Value(huge), Value(-huge), 0, 0},
        {Value(-huge), Value(huge), 0, 0},
        {Value(nan), Value(nan), 0, 0},
        {Value(infinity), Value(-infinity), 0, 0},
        {Value(std::int64_t{-3}), Value(std::int64_t{-1}), -3, 0},  // no edge set is negative
        {Value(0x1p63), Value(0x1p64), 0, 0},                       // one past the largest of each
    };
    for (const auto& c : cases) {
        Value::Dictionary target{{"bounds", Value(Value::Array{Value(10.0), Value(20.0), Value(300.0), Value(200.0)})},
                                 {"position", c.position},
                                 {"edges", c.edges},
                                 {"selectors", Value(Value::Array{Value(Value::Array{Value("DIV.promo")})})}};
        auto element = elementFor(Value(Value::Dictionary{{"targets", Value(Value::Array{Value(target)})}, {"zoom", Value(1.0)}}));
        ASSERT_TRUE(element) << c.position.debugDescription();
        ASSERT_FALSE(element->targetedElements.empty());
        EXPECT_EQ(element->targetedElements.front().positionType, c.expectedPosition) << c.position.debugDescription();
        EXPECT_EQ(element->targetedElements.front().offsetEdges, c.expectedEdges) << c.edges.debugDescription();
    }
}

}  // namespace
