// The sidebar's chiclet: a symbol drawn in white, centred on a rounded rectangle (continuous
// corners) filled with a gradient of a colour, at least of the given size (larger when it is
// offered more room). Rows of the sidebar's
// navigation-list style use it for their icons.
//
// A view operation; build on the main queue.
#pragma once

#include "Outside/UI/UI.h"

outside::ui::Element VXChicletBackground(outside::ui::Element symbol, outside::ui::Color color, double width, double height,
                                         double cornerRadius);
