// Labelled content (a label and its value on one row) that stands side by side at ordinary
// text sizes and stacks at accessibility sizes. Side by side: the label, a flexible space and
// the value, aligned by `verticalAlignment`; the value keeps to one line and so does the label
// unless `labelCanBeMultiline`. Stacked: the label over the value, from the leading edge, two
// points apart, neither limited in lines.
//
// `makeBody` returns a view that reads the text size where it stands, so a change of size
// rearranges the row. The toolkit has no layout that changes axis in place: the label and the
// value are built again in the other stack (they are values, so they show the same). Main queue.
#pragma once

#include "Outside/UI/UI.h"

struct VXAdapativeStackLabeledContentStyle {
    outside::ui::VerticalAlignment verticalAlignment = outside::ui::VerticalAlignment::center;
    bool labelCanBeMultiline = false;

    bool operator==(const VXAdapativeStackLabeledContentStyle&) const = default;
    outside::ui::Element makeBody(outside::ui::Element label, outside::ui::Element value) const;
};
