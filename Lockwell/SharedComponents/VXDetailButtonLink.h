// A list row's content with a detail button at its trailing end: the label fills the row (a
// click on it selects the row, as the list does), and the button, the large "info.circle"
// symbol alone, named "Show Detail", runs the detail action. The label's disabled state does
// not reach the button.
//
// A plain view value; main queue.
#pragma once

#include <functional>

#include "Outside/UI/UI.h"

struct VXDetailButtonLink {
    outside::ui::Element label;
    std::function<void()> detailButtonAction;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
