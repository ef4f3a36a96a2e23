// Drawing a layer-hosting view's layers with a QPainter, for the renderer's hosted views and the
// overlay windows. Qt's GUI thread only.
#pragma once

#include <QPainter>
#include <QPalette>

#include "Outside/UI/LayerView.h"

namespace outside::ui::qt {

// Draws the view's layers (their backgrounds over the view's bounds, paths, opacities and
// scales as they stand at `now`) with the painter's origin at the view's top left; the view's y
// axis grows upwards. Nothing for a view without a layer.
void paintLayers(QPainter& p, const LayerHostingView& view, LayerClock::time_point now, const QPalette& palette);
// Takes away the view's animations that are over; true while one still runs.
bool stepLayerAnimations(LayerHostingView& view, LayerClock::time_point now);

}  // namespace outside::ui::qt
