// The chiclet background: a view drawn in white, centred on a rounded rectangle (continuous
// corners) filled with a gradient of a colour, at least of the given size (larger when it is
// offered more room), the way an application's icon tile looks. Rows of the sidebar's
// navigation-list style use it for their icons.
//
// A view operation; build on the main queue.
#pragma once

#include "Outside/Imaging/Geometry.h"
#include "Outside/UI/UI.h"

// `view` on its chiclet: `size` is the tile's least width and height in points.
outside::ui::Element chicletBackground(outside::ui::Element view, outside::ui::Color color, outside::imaging::Size size, double cornerRadius);
