// The label of a navigation cell of the accounts list. In a navigation list it lays out the
// icon (title3 font, accent colour, in a 26 × 20 point frame) before the title; in the
// sidebar's source list it hands the label to the sidebar row style with its chiclet icon.
//
// A view value; main queue.
#pragma once

#include "Outside/UI/UI.h"

struct VXAccountsListNavigationCellLabelStyle {
    struct Configuration {
        outside::ui::Element icon;
        outside::ui::Element title;
    };
    outside::ui::Element makeBody(outside::ui::Context& cx, const Configuration& configuration) const;
};
