// The label of the command that opens the chosen items in windows of their own: "Open in New
// Window" for exactly one item, "Open in New Windows" for any other count (none included).
//
// A view value; main queue.
#pragma once

#include "Outside/UI/UI.h"

struct VXOpenInNewWindowsLabel {
    int count = 0;

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXOpenInNewWindowsLabel&, const VXOpenInNewWindowsLabel&) = default;
};
