// VXSearchable: wraps a view (the main window's split view) in the search field and keeps the
// field's keyboard focus, presentation and enabled state in step with values the caller owns.
//
// - `isFocused` (optional) is the caller's copy of the field's focus: writing it focuses or
//   unfocuses the field, focus the user moves is written back, and leaving the screen writes
//   false. Without it nothing is reported.
// - `isPresented` (optional): without it the view keeps the flag itself, starting false.
// - `isVisible` false never shows the field (its text stays bound); `isEnabled` false disables
//   the field alone, never the content.
// - `prompt` is shown as it stands (already localised); absent, the default placeholder.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <optional>
#include <string>

#include "Outside/UI/UI.h"

struct VXSearchable {
    outside::ui::Element content;
    outside::ui::Binding<std::string> text;
    std::optional<outside::ui::Binding<bool>> isFocused = std::nullopt;
    std::optional<outside::ui::Binding<bool>> isPresented = std::nullopt;
    bool isVisible = true;
    bool isEnabled = true;
    std::optional<std::string> prompt = std::nullopt;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
