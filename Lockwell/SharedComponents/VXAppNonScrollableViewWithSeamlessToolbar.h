// The frame of a detail page whose content does not scroll, under the window's seamless
// toolbar: the content fills the page, centred.
//
// A plain view value; main queue.
#pragma once

#include "Outside/UI/UI.h"

struct VXAppNonScrollableViewWithSeamlessToolbar {
    outside::ui::Element content;

    outside::ui::Element body(outside::ui::Context&) const {
        outside::ui::Frame fill;
        fill.maxWidth = outside::ui::Frame::infinity;
        fill.maxHeight = outside::ui::Frame::infinity;
        return outside::ui::VStack({outside::ui::Spacer(), content, outside::ui::Spacer()}).frame(fill).accessibilityIdentifier("NonScrollableDetailPage");
    }
};
