// Runs an action when a keyboard shortcut is pressed while the modified view is on screen,
// without showing a control for it: a button of no size, hidden from accessibility, under the
// content, carries the shortcut. The content looks and reads as it would without it.
//
// A view value; main queue.
#pragma once

#include <functional>

#include "Outside/UI/UI.h"

struct VXKeyboardShortcutActionViewModifier {
    outside::ui::KeyboardShortcut shortcut;
    std::function<void()> action;
    outside::ui::Element content;

    outside::ui::Element body(outside::ui::Context&) const {
        using namespace outside::ui;
        Element trigger = Button(Text(std::string()), action)
                              .buttonStyle("borderless")
                              .style("accessibilityHidden", true)
                              .frame(0, 0)
                              .keyboardShortcut(shortcut);
        return ZStack({std::move(trigger), content});
    }
};

inline outside::ui::Element onKeyboardShortcut(outside::ui::Element content, outside::ui::KeyboardShortcut shortcut,
                                               std::function<void()> action) {
    return VXKeyboardShortcutActionViewModifier{std::move(shortcut), std::move(action), std::move(content)};
}
