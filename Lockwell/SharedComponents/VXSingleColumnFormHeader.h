// An explanatory text at the top of a single-column form: the footer of an empty section
// without a background, so that it spans the form's width. The text is shown as given (the
// caller localises it), in the secondary colour and the callout font, from the leading edge.
//
// A view value; place it as the first item of a form. Main queue.
#pragma once

#include <string>

#include "Outside/UI/UI.h"

struct VXSingleColumnFormHeader {
    std::string text;

    bool operator==(const VXSingleColumnFormHeader&) const = default;
    outside::ui::Element body(outside::ui::Context&) const {
        using namespace outside::ui;
        Frame fill;
        fill.maxWidth = Frame::infinity;
        fill.alignment = Alignment::leading();
        Element footer = Text(text).frame(fill).foregroundStyle(Color::secondary()).font(Font{Font::Style::callout});
        return Section({}, Element(), std::move(footer))
            .listRowInsets(EdgeInsets{0, 10, 4, 10})
            .style("sectionBackground", std::string("hidden"))
            .accessibilityIdentifier("SingleColumnFormHeader");
    }
};
