// Small modifiers that many screens apply to their own views:
// - the initial focus guard keeps a view (a text field of a sheet) from taking the keyboard
//   focus when its window or sheet opens: the content is disabled for its first appearance and
//   enabled one main-queue turn later, for good. With `onlyApplyForAccessibility` it acts only
//   while a screen reader or switch control is on;
// - the minimum row height marker leaves its content as it is (it reads the environment's
//   default minimum row height, and changes nothing).
// Whether VoiceOver or Switch Control is on comes from the toolkit's environment
// (env::accessibilityVoiceOverEnabled, env::accessibilitySwitchControlEnabled), which the app's
// host feeds from the desktop's accessibility status.
//
// Plain values; main queue.
#pragma once

#include "Outside/UI/UI.h"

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
    outside::ui::Element body(outside::ui::Context& cx) const {
        [[maybe_unused]] const double defaultMinListRowHeight = cx.environment(outside::ui::env::defaultMinListRowHeight);
        return content;
    }
};

inline outside::ui::Element ignoresMinListRowHeight(outside::ui::Element content) { return VXIgnoresMinListRowHeight{std::move(content)}; }
