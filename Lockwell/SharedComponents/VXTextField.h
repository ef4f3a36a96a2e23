// The password manager's text field: a label view beside the platform text field that edits
// `text`, with `prompt` as its placeholder. The selection is the caller's when it passes a
// binding, else the field's own, and it goes both ways: a selection set by code is drawn by
// the renderer (the "textSelectionRange" hint: start and end in characters), and the person's
// selecting is written back to it (the "textSelectionBinding" hint). `labelCanBeMultiline` lets the
// label wrap instead of keeping to one line. `isFocused`, when given, is bound to the text
// field's focus.
//
// Main queue only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "Outside/UI/UI.h"

struct VXTextSelection {
    std::size_t start = 0;  // characters from the start of the text
    std::size_t end = 0;
    bool operator==(const VXTextSelection&) const = default;
};

struct VXTextField {
    outside::ui::Binding<std::string> text;
    std::string prompt;
    outside::ui::Axis axis = outside::ui::Axis::horizontal;
    bool labelCanBeMultiline = false;
    std::optional<outside::ui::Binding<std::optional<VXTextSelection>>> selection;
    outside::ui::Element label;
    // The focus of the text field itself, for a caller that follows it.
    std::optional<outside::ui::Binding<bool>> isFocused;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
