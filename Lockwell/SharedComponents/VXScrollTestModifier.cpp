#include "Lockwell/SharedComponents/VXScrollTestModifier.h"

#include "Outside/Dispatch/Queue.h"

using namespace outside::ui;

const ToolkitScrollView* VXScrollTestModifier::firstScrollView(const View& view) {
    if (const auto* scrollView = dynamic_cast<const ToolkitScrollView*>(&view)) return scrollView;
    for (const auto& subview : view.subviews)
        if (subview)
            if (const ToolkitScrollView* found = firstScrollView(*subview)) return found;
    return nullptr;
}

perf::ScrollViewTestParameters VXScrollTestModifier::testParameters(const std::string& testName, const ToolkitWindow* window) {
    ViewRect scrollBounds;
    double contentLength = defaultContentLength;
    const ToolkitScrollView* scrollView = window && window->screen && window->contentView ? firstScrollView(*window->contentView) : nullptr;
    if (scrollView) {
        // The scroll view's frame is in its superview's coordinates, so it is converted to the
        // window's from there: converting it from the scroll view's own coordinates would count
        // the view's origin twice and measure a scroll view that is not at its superview's
        // origin (a list beside a sidebar) off to the side of where it is.
        const ViewRect inWindow =
            scrollView->superview ? scrollView->superview->convertRect(scrollView->frame, nullptr) : scrollView->frame;
        const ViewRect onScreen = window->convertRectToScreen(inWindow);
        scrollBounds = {onScreen.x, window->screen->frame.height - onScreen.y - onScreen.height, onScreen.width, onScreen.height};
        if (scrollView->documentView) contentLength = scrollView->documentView->frame.height;
    }
    perf::ScrollViewTestParameters parameters(testName, scrollBounds, contentLength, perf::ScrollViewTestParameters::downDirection, nullptr);
    parameters.amplitudeFactor = amplitudeFactor;
    return parameters;
}

Element VXScrollTestModifier::body(Context& cx) const {
    const CurrentToolkitWindowAction withCurrentWindow = cx.environment(env::currentToolkitWindow);
    const std::weak_ptr<perf::Harness> harness = cx.environment(perf::harness);
    return perf::scenarioHandler(content, name, [withCurrentWindow, harness, testName = name.value](const std::shared_ptr<perf::ScenarioHandle>&) {
        outside::dispatch::Queue::main()->async([withCurrentWindow, harness, testName] {
            auto parameters = testParameters(testName, nullptr);
            withCurrentWindow([&](const std::shared_ptr<const ToolkitWindow>& window) { parameters = testParameters(testName, window.get()); });
            if (const auto runner = harness.lock()) runner->runScrollingTest(parameters);
        });
    });
}
