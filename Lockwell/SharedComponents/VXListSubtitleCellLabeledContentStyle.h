// Labeled content drawn as a list cell: the label above the content, both from the leading
// edge, `spacing` points apart (the toolkit's own spacing when none). Neither gets a font,
// colour or line limit of its own. Containers install it with the toolkit's labeled-content
// style (`.labeledContentStyle(VXListSubtitleCellLabeledContentStyle{4.0})`), which draws every
// LabeledContent inside with makeBody.
//
// A view value; main queue.
#pragma once

#include <optional>

#include "Outside/UI/UI.h"

struct VXListSubtitleCellLabeledContentStyle {
    std::optional<double> spacing;
    friend bool operator==(const VXListSubtitleCellLabeledContentStyle&, const VXListSubtitleCellLabeledContentStyle&) = default;

    outside::ui::Element makeBody(outside::ui::Element label, outside::ui::Element content) const {
        return outside::ui::VStack({outside::ui::Group({std::move(label), std::move(content)})}, spacing,
                                   outside::ui::HorizontalAlignment::leading);
    }
};
