// The page a detail column shows for a selection of several items, headed by its title
// (for example "3 Items Selected").
//
// A plain view value; main queue.
#pragma once

#include <string>

#include "Outside/UI/UI.h"

struct VXMultipleSelectionDetailView {
    std::string title;  // shown verbatim (the caller localises it)

    bool operator==(const VXMultipleSelectionDetailView&) const = default;
    outside::ui::Element body(outside::ui::Context&) const {
        using namespace outside::ui;
        Frame fill;
        fill.maxWidth = Frame::infinity;
        fill.maxHeight = Frame::infinity;
        return VStack({Image("square.stack.3d.up.fill").font(Font{Font::Style::largeTitle}).foregroundStyle(Color::secondary()),
                       Text(title).font(Font{Font::Style::title2, Font::Weight::semibold}).accessibilityIdentifier("MultipleSelectionTitle")},
                      12)
            .frame(fill)
            .accessibilityIdentifier("MultipleSelectionDetailView");
    }
};
