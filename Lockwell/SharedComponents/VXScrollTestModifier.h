// The shared scroll scenario: registers, on its content, the handler of a scroll scenario
// name which, on the main queue after the handler returns, finds the first list or scroll
// view of the window (the root of the view tree the content is shown in), depth first, and
// hands it to the harness's scroll runner with an amplitude of 5 and the length of its
// content: a list's rows at the runner's row height, else 2000 points. A window without one
// still runs the scenario, over nothing (so whoever waits for it hears at once).
//
// Main queue.
#pragma once

#include <string>

#include "Outside/UI/UI.h"

namespace outside::ui {
class Node;
}

struct VXScrollTestModifier {
    outside::ui::Element content;
    std::string scenarioName;

    static constexpr double defaultContentLength = 2000;
    // How far the runner scrolls `scrollView` (none: nothing found).
    static double contentLength(const outside::ui::Node* scrollView);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
