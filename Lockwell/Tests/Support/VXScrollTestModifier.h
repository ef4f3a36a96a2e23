// The shared scroll scenario: registers, on its content, the handler of a scroll scenario
// name which, on the main queue after the handler returns, finds the first list or scroll
// view of the window (the root of the view tree the content is shown in) and hands it to the
// harness's scroll runner with a content length of 2000 points and an amplitude of 5. A
// window without one leaves the scenario unstarted.
//
// For tests and benchmarks only; main queue.
#pragma once

#include <string>

#include "Outside/UI/UI.h"

struct VXScrollTestModifier {
    outside::ui::Element content;
    std::string scenarioName;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
