// The shared scroll performance test: registers, on its content, the handler of the test named
// `name`. Started, the handler schedules the measurement on the main queue and returns; there
// the first scroll view of the window showing the view is measured through the environment's
// current-window action (`withCurrentWindow`, `env::currentToolkitWindow`): its bounds on the
// screen, measured from the top of the screen, and its document view's height as the content
// length (zero bounds and 2000 points wherever something is missing). The platform's runner
// then runs the test with those parameters, scrolling down at five times its step, even when
// the bounds stayed at zero.
//
// Main queue.
#pragma once

#include <memory>

#include "Outside/UI/PerformanceHarness.h"
#include "Outside/UI/ToolkitWindow.h"
#include "Outside/UI/UI.h"

struct VXScrollTestModifier {
    outside::ui::Element content;
    outside::ui::perf::ScenarioName name;

    static constexpr double defaultContentLength = 2000;
    static constexpr double amplitudeFactor = 5;

    // The first scroll view in `view`'s hierarchy: the view itself when it is one, else the
    // first subview, in subview order, whose own hierarchy holds one; null when none does.
    static const outside::ui::ToolkitScrollView* firstScrollView(const outside::ui::View& view);
    // The parameters of the test named `testName` measured in `window` (none: no window).
    static outside::ui::perf::ScrollViewTestParameters testParameters(const std::string& testName,
                                                                      const outside::ui::ToolkitWindow* window);

    // The content with the test's hook; `withCurrentWindow` is read from the environment here.
    outside::ui::Element body(outside::ui::Context& cx) const;
};
