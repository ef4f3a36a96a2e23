// The page a detail column shows for a selection of several items: an empty-state page whose
// label is a stack symbol over the title (for example "3 Items Selected"), with no description
// and no actions. Digits anywhere in it have equal widths, so a count that changes does not
// make the title jump.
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
        // The number-spacing feature that asks for equal-width digits.
        const FontFeatureSetting monospacedDigits{6, 0};
        Font titleFont{Font::Style::title3};
        titleFont.featureSettings = {monospacedDigits};
        Font digits;
        digits.featureSettings = {monospacedDigits};
        return ContentUnavailableView(Label(title, "checkmark.rectangle.stack.fill").font(titleFont).accessibilityIdentifier("MultipleSelectionTitle"))
            .font(digits)
            .accessibilityIdentifier("MultipleSelectionDetailView");
    }
};
