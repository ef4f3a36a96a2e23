// A primitive button style that keeps a button's look, role and action but stretches its label,
// and so the button, to the full width it is offered, the label centred in it. Applied with
// `.primitiveButtonStyle(VXHorizontallyExpandingButtonStyle{})` on a button or a group of
// buttons: each button's body is a new button with the button's role, whose action fires the
// button's trigger and whose label is the label in an unbounded-width frame. The new button
// takes whatever (string) button style surrounds it, so it keeps that look and only gains width.
//
// A value; main queue.
#pragma once

#include <functional>

#include "Outside/UI/UI.h"

struct VXHorizontallyExpandingButtonStyle {
    outside::ui::Element makeBody(const outside::ui::ButtonStyleConfiguration& configuration) const;
    // The body for a label, trigger and role given one by one.
    outside::ui::Element makeBody(outside::ui::Element label, std::function<void()> trigger,
                                  outside::ui::ButtonRole role = outside::ui::ButtonRole::none) const {
        return makeBody(outside::ui::ButtonStyleConfiguration{std::move(label), role, std::move(trigger)});
    }
    friend bool operator==(const VXHorizontallyExpandingButtonStyle&, const VXHorizontallyExpandingButtonStyle&) = default;
};
