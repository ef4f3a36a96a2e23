// The shared scroll test: what it measures in the current window, and that it always runs.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

#include "Lockwell/Tests/Support/VXScrollTestModifier.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/PerformanceHarness.h"
#include "Outside/UI/ToolkitWindow.h"

using namespace outside::ui;
using outside::ui::perf::ScenarioHandle;

namespace outside::ui {
// Declared in the namespace of ViewRect because GoogleTest finds PrintTo by argument-dependent
// lookup; elsewhere a failed comparison might not use it.
void PrintTo(const ViewRect& rect, std::ostream* out) {
    *out << "(" << rect.x << ", " << rect.y << ", " << rect.width << " x " << rect.height << ")";
}
}  // namespace outside::ui

namespace {

std::shared_ptr<View> viewAt(ViewRect frame) {
    auto view = std::make_shared<View>();
    view->frame = frame;
    return view;
}

// Without a height the scroll view gets no document view at all, which is not the same as a
// document of height 0. A document is as wide as its scroll view, so only its height varies
// between cases.
std::shared_ptr<ToolkitScrollView> scrollViewAt(ViewRect frame, std::optional<double> documentHeight) {
    auto scrollView = std::make_shared<ToolkitScrollView>();
    scrollView->frame = frame;
    if (documentHeight) scrollView->documentView = viewAt({0, 0, frame.width, *documentHeight});
    return scrollView;
}

// A window 800 x 600 at (100, 50) on a 1440 x 900 screen; a sidebar 200 wide on its left, and
// `detail` on its right.
std::shared_ptr<ToolkitWindow> windowShowing(std::shared_ptr<View> detail) {
    auto window = std::make_shared<ToolkitWindow>();
    window->frame = {100, 50, 800, 600};
    window->screen = Screen{{0, 0, 1440, 900}};
    window->contentView = viewAt({0, 0, 800, 600});
    // The sidebar comes first among the subviews and holds no scroll view, so the search has to
    // move past it to reach the detail. With a null `detail` it is the only subview.
    window->contentView->addSubview(viewAt({0, 0, 200, 600}));
    if (detail) window->contentView->addSubview(std::move(detail));
    return window;
}

std::shared_ptr<View> detailHolding(std::vector<std::shared_ptr<View>> subviews) {
    // The frame is relative to the superview, so one detail nested in another shifts its contents
    // by 200 twice.
    auto detail = viewAt({200, 0, 600, 600});
    for (auto& subview : subviews) detail->addSubview(std::move(subview));
    return detail;
}

// Starts the test named "ScrollTest" over `content` in a view shown in `window`.
std::shared_ptr<ScenarioHandle> runTest(std::shared_ptr<const ToolkitWindow> window) {
    // Declared first so that it outlives the inspector and is there when the handler queues its
    // measurement.
    outside::dispatch::TestScheduler scheduler;
    auto harness = perf::Harness::make();
    // Calls the body at once with the given window, a null one included, which is how the case
    // without a window reaches the test.
    const CurrentToolkitWindowAction withCurrentWindow{[window](const auto& body) { body(window); }};
    Inspector ui(Element(VXScrollTestModifier{VStack({Text("Nothing to scroll")}), perf::ScenarioName("ScrollTest")}),
                 EnvironmentValues().with(perf::harness, harness).with(env::currentToolkitWindow, withCurrentWindow));
    // The inspector has to exist by now, since the test is looked up by name in its graph.
    auto handle = harness->start(perf::ScenarioName("ScrollTest"), ui.graph());
    EXPECT_FALSE(handle->scrollTestParameters()) << "the handler only schedules the measurement";
    EXPECT_EQ(handle->outcome(), ScenarioHandle::Outcome::notStarted);
    // Measuring and finishing both happen here, which is why the checks before and after it
    // differ. The returned handle stays valid after the inspector and the scheduler are gone.
    scheduler.runUntilIdle();
    EXPECT_EQ(handle->outcome(), ScenarioHandle::Outcome::finished) << "the test runs whatever it found";
    return handle;
}

}  // namespace

TEST(VXScrollTestModifier, MeasuresTheFirstScrollViewOfTheCurrentWindowOnItsScreen) {
    // The scroll view, 10 from its superview's left and 20 up from its bottom, is at (310, 70)
    // on the screen: 900 - 70 - 500 = 330 from the screen's top.
    const ViewRect measured{310, 330, 560, 500};
    std::shared_ptr<ToolkitWindow> noScreen = windowShowing(detailHolding({scrollViewAt({10, 20, 560, 500}, 3000)}));
    // Removed after the window is built, so this window still holds a scroll view that could be
    // measured and lacks only its screen.
    noScreen->screen.reset();
    std::shared_ptr<ToolkitWindow> noContent = windowShowing(nullptr);
    noContent->contentView.reset();
    // The content view itself scrolls.
    auto scrollingContent = windowShowing(nullptr);
    // A content view that fills the window lies at (100, 50) on the screen, and 900 - 50 - 600 =
    // 250 from its top.
    scrollingContent->contentView = scrollViewAt({0, 0, 800, 600}, 1200);
    // Positions add up through the superviews and y is then turned to count from the top of the
    // screen. In the nested case x is 100 + 200 + 200 + 10 = 510, and the scroll view of length
    // 9000 loses although it is less deep, because the search finishes one branch before the next.
    // The length falls back to 2000 whenever there is no document, and the bounds are empty only
    // when no scroll view can be placed on a screen.
    const struct {
        const char* name;
        std::shared_ptr<const ToolkitWindow> window;
        ViewRect bounds;
        double contentLength;
    } cases[] = {
        {"a scroll view with its document", windowShowing(detailHolding({scrollViewAt({10, 20, 560, 500}, 3000)})), measured, 3000},
        {"no document view", windowShowing(detailHolding({scrollViewAt({10, 20, 560, 500}, std::nullopt)})), measured, 2000},
        {"the first depth first, in subview order",
         windowShowing(detailHolding({detailHolding({scrollViewAt({10, 20, 560, 500}, 3000)}), scrollViewAt({0, 0, 600, 600}, 9000)})),
         {510, 330, 560, 500}, 3000},
        {"the content view is the scroll view", scrollingContent, {100, 250, 800, 600}, 1200},
        {"no window", nullptr, {}, 2000},
        {"a window on no screen", noScreen, {}, 2000},
        {"a window without a content view", noContent, {}, 2000},
        {"no scroll view in the window", windowShowing(detailHolding({viewAt({0, 0, 600, 600})})), {}, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto handle = runTest(c.window);
        ASSERT_TRUE(handle->scrollTestParameters());
        const perf::ScrollViewTestParameters& parameters = *handle->scrollTestParameters();
        EXPECT_EQ(parameters.testName, "ScrollTest");
        EXPECT_EQ(parameters.scrollBounds, c.bounds);
        EXPECT_EQ(parameters.scrollingContentLength, c.contentLength);
        // The direction, the missing completion handler and the amplitude are the same for all
        // cases, so they do not depend on what was measured.
        EXPECT_EQ(parameters.direction, 1);
        EXPECT_FALSE(parameters.completionHandler);
        EXPECT_EQ(parameters.amplitudeFactor, 5);
    }
}
