#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/Image.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"

namespace outside::webengine {
namespace {

using imaging::Bitmap;

// The top edge of a snapshot is one colour when every pixel of its top rows is close to their mean.
TEST(SampledPageTopColor, IsTheEdgesColourWhenItIsOne) {
    const auto sample = [](const Bitmap& bitmap, double scale = 1) { return sampledPageTopColor(bitmap, scale, 30, 5); };
    auto page = Bitmap::filled(20, 80, 16, 16, 32);
    auto sampled = sample(page);
    ASSERT_TRUE(sampled);
    EXPECT_NEAR(sampled->blue, 32 / 255.0, 1e-9);
    // A pixel below the sampled rows does not matter; a pixel within them that stands out does.
    auto below = page;
    below.pixel(3, 30)[0] = 255;
    EXPECT_TRUE(sample(below));
    auto within = page;
    within.pixel(3, 29)[0] = 255;
    EXPECT_FALSE(sample(within));
    // A slight grain (far below the accepted difference) is still one colour.
    auto grain = page;
    grain.pixel(5, 5)[2] = 33;
    EXPECT_TRUE(sample(grain));
    // 30 points at two pixels a point are 60 rows; a shorter snapshot has no edge.
    EXPECT_TRUE(sample(page, 2));
    EXPECT_FALSE(sample(Bitmap::filled(20, 50, 16, 16, 32), 2));
}

class PageColorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        WebsiteDataStore::setEngineFactory([engine = engine_](const WebsiteDataStore&) { return engine; });
        engine_->setEvaluator([this](const Evaluation& evaluation, const std::string&) -> Result<Value> {
            if (evaluation.source.find("theme-color") == std::string::npos) return Value();
            ++colorReads_;
            return Value(colors_);
        });
    }
    void TearDown() override {
        WebsiteDataStore::setEngineFactory(nullptr);
        scheduler_.runUntilIdle();
    }
    WebViewPtr makeView(std::optional<WebViewConfiguration::PageColorSampling> sampling) {
        WebViewConfiguration configuration;
        configuration.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
        configuration.pageColorSampling = sampling;
        return WebView::make({0, 0, 100, 100}, configuration);
    }
    void setColors(Value theme, Value background) {
        colors_ = {{"themeColor", std::move(theme)}, {"underPageBackgroundColor", std::move(background)}};
    }
    dispatch::TestScheduler scheduler_;
    std::shared_ptr<FakeEngine> engine_ = std::make_shared<FakeEngine>();
    Value::Dictionary colors_;
    int colorReads_ = 0;
};

// After each load the view keeps what its page answers; the colour the browser sets comes
// before the page's own background, and a new document drops the last one's colours.
TEST_F(PageColorsTest, TheViewKeepsThePagesColoursAfterEachLoad) {
    auto view = makeView(WebViewConfiguration::PageColorSampling{});
    EXPECT_FALSE(view->themeColor());
    setColors(Value(Value::Array{0.0, 0.0, 0.5, 1.0}), Value(Value::Array{0.98, 0.98, 0.98, 1.0}));
    view->load("https://example.test/");
    scheduler_.runUntilIdle();
    EXPECT_EQ(view->themeColor(), (ViewColor{0, 0, 0.5, 1}));
    EXPECT_EQ(view->underPageBackgroundColor(), (ViewColor{0.98, 0.98, 0.98, 1}));
    EXPECT_FALSE(view->_sampledPageTopColor()) << "no sampling configured";
    view->setUnderPageBackgroundColor(ViewColor{1, 0, 0, 1});
    EXPECT_EQ(view->underPageBackgroundColor(), (ViewColor{1, 0, 0, 1}));
    view->setUnderPageBackgroundColor(std::nullopt);
    EXPECT_EQ(view->underPageBackgroundColor(), (ViewColor{0.98, 0.98, 0.98, 1}));

    // A page whose answer is not colours: none kept, not the last page's.
    setColors(Value("navy"), Value(Value::Array{0.5}));
    view->load("https://example.test/other");
    scheduler_.runUntilIdle();
    EXPECT_FALSE(view->themeColor());
    EXPECT_FALSE(view->underPageBackgroundColor());
    view->close();
}

// A view made without page colour sampling reads nothing of its page.
TEST_F(PageColorsTest, AViewWithoutSamplingReadsNoColours) {
    setColors(Value(Value::Array{0.0, 0.0, 0.5, 1.0}), Value(Value::Array{1.0, 1.0, 1.0, 1.0}));
    auto view = makeView(std::nullopt);
    view->load("https://example.test/");
    scheduler_.runUntilIdle();
    EXPECT_EQ(colorReads_, 0);
    EXPECT_FALSE(view->themeColor());
    EXPECT_FALSE(view->underPageBackgroundColor());
    view->close();
}

}  // namespace
}  // namespace outside::webengine
