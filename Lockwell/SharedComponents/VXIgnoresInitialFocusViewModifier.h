// Small modifiers that many screens apply to their own views:
// - the initial focus guard keeps a view (a text field of a sheet) from taking the keyboard
//   focus when its window or sheet opens: the content is disabled for its first appearance and
//   enabled one main-queue turn later, for good. With `onlyApplyForAccessibility` it acts only
//   while a screen reader or switch control is on;
// - the minimum row height marker leaves its content as it is.
//
// Plain values; main queue.
#pragma once

#include "Outside/UI/UI.h"

// Whether a screen reader, or switch control, drives the interface. Nothing on this desktop
// sets them yet, so they read false unless a host or a test sets them.
extern const outside::ui::EnvironmentKey<bool> VXVoiceOverEnabledEnvironmentKey;
extern const outside::ui::EnvironmentKey<bool> VXSwitchControlEnabledEnvironmentKey;

struct VXIgnoresInitialFocusViewModifier {
    bool onlyApplyForAccessibility = false;
    outside::ui::Element content;

    outside::ui::Element body(outside::ui::Context& cx) const;
};

inline outside::ui::Element ignoresInitialFocus(outside::ui::Element content, bool onlyApplyForAccessibility) {
    return VXIgnoresInitialFocusViewModifier{onlyApplyForAccessibility, std::move(content)};
}

struct VXIgnoresMinListRowHeight {
    outside::ui::Element content;
    outside::ui::Element body(outside::ui::Context&) const { return content; }
};
