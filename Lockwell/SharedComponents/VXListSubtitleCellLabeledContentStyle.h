// Labeled content drawn as a list cell: the label above the content, both from the leading
// edge, `spacing` points apart (the toolkit's own spacing when none). Neither gets a font,
// colour or line limit of its own.
//
// A view value; main queue.
#pragma once

#include <optional>

#include "Outside/UI/UI.h"

struct VXListSubtitleCellLabeledContentStyle {
    std::optional<double> spacing;

    outside::ui::Element makeBody(outside::ui::Element label, outside::ui::Element content) const {
        return outside::ui::VStack({outside::ui::Group({std::move(label), std::move(content)})}, spacing,
                                   outside::ui::HorizontalAlignment::leading);
    }
};
