// The frame of a detail page whose content does not scroll, under the window's seamless
// toolbar: a grouped form holding nothing but a clear colour (its section background hidden,
// bouncing only when its content outgrows it, which this content never does) gives the window
// its toolbar and scroll-edge look, and the content lies over it, centred. The content never
// scrolls with the form; content that needs scrolling brings its own.
//
// A plain view value; main queue.
#pragma once

#include "Outside/UI/UI.h"

struct VXAppNonScrollableViewWithSeamlessToolbar {
    outside::ui::Element content;

    outside::ui::Element body(outside::ui::Context&) const {
        using namespace outside::ui;
        Frame fill;
        fill.maxWidth = Frame::infinity;
        fill.maxHeight = Frame::infinity;
        Element form = Form({Section({ZStack({}).style("fill", Color::clear())}).style("sectionBackground", std::string("hidden"))})
                           .formStyle("grouped")
                           .style("scrollBounceBehavior", std::string("basedOnSize"))
                           .frame(fill);
        return form.overlay(content.frame(fill)).accessibilityIdentifier("NonScrollableDetailPage");
    }
};
