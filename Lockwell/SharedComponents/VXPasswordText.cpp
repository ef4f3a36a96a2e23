/*
 * Stacks a hidden masked text under the visible one and wraps only the visible one in
 * click-to-copy. The stack tracks hovering, and that state decides whether the visible text is
 * masked.
 */
#include "Lockwell/SharedComponents/VXPasswordText.h"

#include <climits>

#include "Lockwell/SharedComponents/VXObfuscatedText.h"
#include "Lockwell/SharedComponents/VXOneClickCopy.h"

using namespace outside::ui;

Element VXPasswordText::body(Context& cx) const {
    auto isHovering = cx.state<bool>("isHovering", false);
    const Font monospaced = Font{}.monospacedFont();

    // Masked whatever the password or the hover state, so the size it reserves does not change on
    // reveal.
    Element sizing = Element(VXObfuscatedText{password, true, true}).lineLimit(INT_MAX).font(monospaced).hidden();
    Element shown = Element(VXObfuscatedText{password, isObfuscated && !isHovering.get(), true})
                        .lineLimit(INT_MAX)
                        .font(monospaced)
                        .accessibilityIdentifier("PasswordTextValue");
    // Gives the copy producer its own string instead of a reference to this view value.
    const std::string value = password;
    shown = oneClickCopy(std::move(shown), enableOneClickCopy, oneClickCopyLabel, [value] { return value; },
                         Alignment{HorizontalAlignment::trailing, VerticalAlignment::center}, std::nullopt);
    return ZStack({std::move(sizing), std::move(shown)}, alignment)
        .onHover([isHovering](bool inside) { isHovering.set(inside); })
        .accessibilityIdentifier("PasswordText");
}
